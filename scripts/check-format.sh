#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a C++ file of the project is not laid out as .clang-format says. Changes nothing;
# `clang-format -i FILE` lays a file out.
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files '*.cpp' '*.h')
else
  files=$(find . -path ./build\* -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
fi
# shellcheck disable=SC2086
clang-format --dry-run --Werror $files
