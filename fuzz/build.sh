#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang, address and undefined-behaviour sanitizers. Separate
# from the CMake build (which uses the default compiler and must not need clang).
#
# A target NAME is three things in fuzz/: NAME.sources (the sources it needs, one path a line,
# relative to the repository; blank lines and lines starting with # are skipped), the entry
# point NAME_fuzzer.cpp and its seed corpus corpus/NAME/. Every target links Qt Core, zlib and
# OpenSSL.
#
# Usage: fuzz/build.sh [BUILD_DIR [NAME...]]   (default: build-fuzz in the repository, every
# target). Prints the path of each program built, one a line.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
out="${1:-$root/build-fuzz}"
[ "$#" -gt 0 ] && shift
mkdir -p "$out"

names=("$@")
if [ "${#names[@]}" -eq 0 ]; then
  for f in "$here"/*.sources; do
    names+=("$(basename "$f" .sources)")
  done
fi

CXX="${CXX_FUZZ:-clang++}"
# Qt headers as system headers: their warnings are not ours to fix.
qt_flags="$(pkg-config --cflags Qt6Core | sed "s/-I/-isystem /g")"
qt_libs="$(pkg-config --libs Qt6Core)"

# Qt's headers ask for position-independent code.
flags=(-std=c++20 -g -O1 -fPIC -fno-omit-frame-pointer
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -DQT_NO_KEYWORDS -Wall -Wextra -Werror -I"$root")

for name in "${names[@]}"; do
  list="$here/$name.sources"
  [ -f "$list" ] || { echo "no fuzz target $name ($list)" >&2; exit 2; }
  sources=()
  while IFS= read -r line || [ -n "$line" ]; do
    line="${line%%#*}"
    line="$(echo "$line" | xargs)"
    [ -n "$line" ] && sources+=("$root/$line")
  done <"$list"
  sources+=("$here/${name}_fuzzer.cpp")
  # shellcheck disable=SC2086
  "$CXX" "${flags[@]}" $qt_flags "${sources[@]}" \
    $qt_libs -lz -lssl -lcrypto -o "$out/${name}_fuzzer"
  echo "$out/${name}_fuzzer"
done
