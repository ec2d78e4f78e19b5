#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds every fuzz target (see build.sh) and runs every input of its seed corpus,
# fuzz/corpus/NAME/, through it once. Fails on any crash, sanitizer report or hang.
# Usage: fuzz/replay.sh [BUILD_DIR]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
mapfile -t fuzzers < <("$here/build.sh" "$@")

for fuzzer in "${fuzzers[@]}"; do
  name="$(basename "$fuzzer" _fuzzer)"
  # -runs=0 executes the corpus and stops; -timeout turns a hang into a failure.
  "$fuzzer" -runs=0 -timeout=20 -rss_limit_mb=2048 "$here/corpus/$name"
done
