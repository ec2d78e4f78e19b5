#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the sanitizer fuzz target and runs every input of the seed corpus through it once.
# Fails on any crash, sanitizer report or hang. Usage: fuzz/replay.sh [BUILD_DIR]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
fuzzer="$("$here/build.sh" "$@" | tail -n 1)"

# -runs=0 executes the corpus and stops; -timeout turns a hang into a failure.
"$fuzzer" -runs=0 -timeout=20 -rss_limit_mb=2048 "$here/corpus/pdf"
