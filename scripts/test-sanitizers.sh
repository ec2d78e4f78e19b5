#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the unit and integration tests with AddressSanitizer and UndefinedBehaviorSanitizer in
# a build folder of their own and runs them. Any sanitizer report fails the run: an address
# error or undefined behaviour ends the program at once (the build does not recover from
# either), and a leak ends it with an error status when it exits.
# Usage: scripts/test-sanitizers.sh [BUILD_DIR]   (default: build-san in the repository)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
dir="${1:-build-san}"

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_SANITIZE=ON -DTOLVANE_BUILD_BENCH=OFF -DTOLVANE_SIGNERS_FROM_SETTINGS=ON
cmake --build "$dir" -j"$(nproc)"

# The tests start helpers (orca-sim, tolvane-cli, Quorvel.exe) from the same build: the
# options reach them through the environment. Address errors and leaks of every process are
# also written to a file of their own in the reports folder, so a report of a helper whose exit
# status no test looks at fails the run as well. Undefined behaviour ends the process with an
# error status (its report goes to standard error whatever log_path says).
reports="$(cd "$dir" && pwd)/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:log_path=$reports/asan"
# Leaks inside system libraries (libdbus under the X11 platform plugin) are not ours to fix.
export LSAN_OPTIONS="suppressions=$root/scripts/lsan-suppressions.txt:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
status=0
ctest --test-dir "$dir" --output-on-failure -j"$(nproc)" --timeout 900 || status=$?

if [ -n "$(ls -A "$reports")" ]; then
  for report in "$reports"/*; do
    echo "== $report"
    cat "$report"
  done
  echo "sanitizer reports: $(ls "$reports" | wc -l)" >&2
  exit 1
fi
exit "$status"
