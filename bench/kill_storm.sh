#!/bin/bash
# Kills runs of d88extract with SIGKILL at random moments and counts the
# runs that left a temporary (.NAME.xxxxxx) behind. SIGKILL cannot be
# caught, so this measures how much of a run is exposed: the instants
# between a temporary getting its name and its rename. Not a test; the
# figure depends on the file system and the machine.
#
# Usage: bench/kill_storm.sh BUILD_DIR [RUNS] [DIR]
#   RUNS  killed runs to count (default 500)
#   DIR   a folder on the file system to measure (default $TMPDIR or /tmp);
#         the runs write into a scratch folder made there
set -u
usage="usage: bench/kill_storm.sh BUILD_DIR [RUNS] [DIR]"
build=$(cd "${1:?$usage}" && pwd) || exit 1
runs=${2:-500}
base=${3:-${TMPDIR:-/tmp}}
command -v timeout >/dev/null || { echo "kill_storm.sh: needs timeout (coreutils)" >&2; exit 1; }
work=$(mktemp -d "$base/kill-storm.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# The sample (Disk A, a disk that is neither, Disk B) 21 times over: 63
# disks, 189 files cut per run.
"$build/make_sample_image" "$work/sample.d88" || exit 1
for _ in $(seq 21); do cat "$work/sample.d88"; done >"$work/image.d88"
mkdir "$work/out" && cd "$work/out" || exit 1

# A whole run first, so that every file of a later run replaces one and goes
# through a temporary.
"$build/d88extract" ../image.d88 >/dev/null 2>&1
[ "$?" -le 1 ] || { echo "kill_storm.sh: d88extract does not run" >&2; exit 1; }

# How long a whole run takes: the kills fall anywhere within it.
start=$(date +%s%N)
for _ in $(seq 20); do "$build/d88extract" ../image.d88 >/dev/null 2>&1; done
whole=$((($(date +%s%N) - start) / 20000))
[ "$whole" -ge 2 ] || whole=2
[ "$whole" -le 999999 ] || whole=999999

killed=0
left=0
total=0
while [ "$killed" -lt "$runs" ]; do
  delay=$(((RANDOM * 32768 + RANDOM) % whole + 1))
  # timeout dies of the child's signal too; the shell's note of it is dropped.
  { timeout -s KILL "$(printf '0.%06d' "$delay")" "$build/d88extract" ../image.d88 >/dev/null 2>&1; } 2>/dev/null
  status=$?
  total=$((total + 1))
  [ "$status" -eq 137 ] || continue
  killed=$((killed + 1))
  leftovers=$(find . -maxdepth 1 -name '.*.??????' | wc -l)
  if [ "$leftovers" -gt 0 ]; then
    left=$((left + 1))
    find . -maxdepth 1 -name '.*.??????' -delete
  fi
done

fs=$(stat -f -c %T . 2>/dev/null || echo "?")
echo "$left of $killed killed runs left a temporary" \
  "($total runs, a whole run ${whole} us, $fs at $base)"
