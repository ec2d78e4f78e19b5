#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds every fuzz target (see build.sh) and runs every input of its seed corpus,
# fuzz/corpus/NAME/, through it once. Fails on any crash, sanitizer report or hang.
# Usage: fuzz/replay.sh [BUILD_DIR]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
# The build's own status counts: a target that fails to build must fail the replay, which a
# process substitution alone would pass over.
list="$(mktemp)"
trap 'rm -f "$list"' EXIT
"$here/build.sh" "$@" >"$list"
mapfile -t fuzzers <"$list"
if [ "${#fuzzers[@]}" -eq 0 ]; then
  echo "replay: no fuzz target was built" >&2
  exit 1
fi

for fuzzer in "${fuzzers[@]}"; do
  name="$(basename "$fuzzer" _fuzzer)"
  # -runs=0 executes the corpus and stops; -timeout turns a hang into a failure.
  "$fuzzer" -runs=0 -timeout=20 -rss_limit_mb=2048 "$here/corpus/$name"
done
