#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer target of the PDF reader with clang, address and undefined-behaviour
# sanitizers. Separate from the CMake build (which uses the default compiler and must not
# need clang). Usage: fuzz/build.sh [BUILD_DIR]   (default: build-fuzz in the repository)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
out="${1:-$root/build-fuzz}"
mkdir -p "$out"

CXX="${CXX_FUZZ:-clang++}"
# Qt headers as system headers: their warnings are not ours to fix.
qt_flags="$(pkg-config --cflags Qt6Core | sed "s/-I/-isystem /g")"
qt_libs="$(pkg-config --libs Qt6Core)"

# Qt's headers ask for position-independent code.
flags=(-std=c++20 -g -O1 -fPIC -fno-omit-frame-pointer
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -DQT_NO_KEYWORDS -Wall -Wextra -Werror -I"$root")

sources=(
  "$root/pdf/PdfCharMap.cpp"
  "$root/pdf/PdfDateExtract.cpp"
  "$root/pdf/PdfTextReader.cpp"
  "$root/tests/pdf/PdfTestFiles.cpp"
  "$here/pdf_fuzzer.cpp"
)

# shellcheck disable=SC2086
"$CXX" "${flags[@]}" $qt_flags "${sources[@]}" \
  $qt_libs -lz -o "$out/pdf_fuzzer"
echo "$out/pdf_fuzzer"
