#!/bin/sh
# Runs each fuzz target for a bounded time from the seed corpus, failing on
# any crash, leak, sanitizer report or timeout.
# Usage: fuzz/run.sh BUILD_DIR SECONDS_PER_TARGET [libFuzzer options, e.g. -jobs=8 -workers=8]
# The extraction target changes its working folder, so every path given to
# libFuzzer is absolute.
set -eu
[ $# -ge 2 ] || { echo "Usage: $0 BUILD_DIR SECONDS_PER_TARGET [libFuzzer options]" >&2; exit 2; }
build=$(cd "$1" && pwd)
seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)

mkdir -p "$build/fuzz-seeds" "$build/fuzz-seeds-archive" "$build/fuzz-artifacts"
"$build/make_fuzz_corpus" "$build/fuzz-seeds"
"$build/make_fuzz_corpus" --archives "$build/fuzz-seeds-archive"
# No writer here makes cabinets; gcab does, of the image seeds.
if command -v gcab >/dev/null; then
  gcab -c --nopath "$build/fuzz-seeds-archive/cab.bin" "$build/fuzz-seeds/disk_b.d88" "$build/fuzz-seeds/a_twice.d88" >/dev/null
fi
for target in reader extract list archive; do
  seeds="$build/fuzz-seeds"
  [ "$target" = archive ] && seeds="$build/fuzz-seeds-archive"
  corpus="$build/fuzz-corpus/$target"
  mkdir -p "$corpus"
  echo "== ${target}_fuzzer for ${seconds}s"
  # Warnings about short runs on stderr are expected; the fuzzer's own
  # output and sanitizer reports still come through.
  quiet=""
  [ "$target" = extract ] || [ "$target" = archive ] && quiet="-close_fd_mask=2"
  # ISO 9660 keeps 32 KiB of system area and some 30 KiB of descriptors and
  # tables before a member's first byte.
  max_len=65536
  [ "$target" = archive ] && max_len=131072
  # Archives run under the program's memory budget (input/budget.h): no
  # single allocation past the largest LZMA dictionary it lets a stream
  # declare (128 MiB) and what the decoder adds to it, and no more in all
  # than the budget's 64 MiB and the sanitizers' own (their shadow memory
  # and quarantine), so that a dictionary bomb the checks let through is a
  # finding, not an out-of-memory stop.
  limits="-rss_limit_mb=2048"
  [ "$target" = archive ] && limits="-rss_limit_mb=768 -malloc_limit_mb=160"
  (cd "$build" && "$build/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -max_len=$max_len \
      $limits -print_final_stats=1 $quiet \
      -dict="$here/d88.dict" -artifact_prefix="$build/fuzz-artifacts/$target-" "$@" \
      "$corpus" "$seeds")
done
