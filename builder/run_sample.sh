#!/bin/sh
# Makes the synthetic sample image and extracts it into a fresh scratch
# folder, showing every message (Shift_JIS turned into UTF-8 for the
# terminal) and every file written.
# Usage: builder/run_sample.sh [BUILD_DIR]   (default: build)
set -u
build=$(cd "${1:-build}" && pwd) || exit 1
out="$build/sample-out"
rm -rf "$out" && mkdir -p "$out" || exit 1
"$build/make_sample_image" "$build/sample.d88" || exit 1

echo "\$ cd ${1:-build}/sample-out && ../d88extract ../sample.d88"
cd "$out" || exit 1
../d88extract ../sample.d88 >../sample.stdout
status=$?
if command -v iconv >/dev/null 2>&1; then
  iconv -f SHIFT_JIS -t UTF-8 ../sample.stdout
else
  cat ../sample.stdout
fi
echo "(exit status $status)"
echo "\$ ls -l"
ls -l
exit "$status"
