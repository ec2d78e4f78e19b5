#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the whole test suite again and again, as CI machines of other sizes and loads would:
# five times with a job per core, twice with two jobs, and three times with a job per core while
# a busy loop runs on every core. Stops at the first failing run.
# Usage: scripts/stress-tests.sh [BUILD_DIR] [CTEST_ARGS...]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
cores="$(nproc)"
log="$dir/stress"
mkdir -p "$log"

loops=()
stop_loops() {
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${loops[@]}"; do wait "$pid" 2>/dev/null || true; done
  loops=()
}
trap stop_loops EXIT

run() {
  local name="$1" jobs="$2"
  if ctest --test-dir "$dir" -j"$jobs" --timeout 900 "${@:3}" >"$log/$name.txt" 2>&1; then
    echo "$name: passed ($(grep -o 'Total Test time (real) = *[0-9.]* sec' "$log/$name.txt" | grep -o '[0-9.]* sec'))"
  else
    echo "$name: FAILED"
    sed -n '/The following tests FAILED/,$p' "$log/$name.txt"
    exit 1
  fi
}

for i in 1 2 3 4 5; do run "j$cores-$i" "$cores" "$@"; done
for i in 1 2; do run "j2-$i" 2 "$@"; done
for _ in $(seq "$cores"); do
  (while :; do :; done) &
  loops+=("$!")
done
for i in 1 2 3; do run "loaded-j$cores-$i" "$cores" "$@"; done
stop_loops
echo "every run passed"
