#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang, address and undefined-behaviour sanitizers. Separate
# from the CMake build (which uses the default compiler and must not need clang).
#
# A target NAME is three things in fuzz/: NAME.sources (the sources it needs, one path a line,
# relative to the repository; blank lines and lines starting with # are skipped), the entry
# point NAME_fuzzer.cpp and its seed corpus corpus/NAME/. Every target links Qt Core and Xml, curl, zlib and
# OpenSSL.
#
# The script writes a Ninja file into the build folder and runs Ninja on it: a source that
# several targets share is compiled once, and a second run compiles only what changed.
#
# Usage: fuzz/build.sh [BUILD_DIR [NAME...]]   (default: build-fuzz in the repository, every
# target). Prints the path of each program built, one a line.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
out="${1:-$root/build-fuzz}"
[ "$#" -gt 0 ] && shift
mkdir -p "$out"
out="$(cd "$out" && pwd)"

names=("$@")
if [ "${#names[@]}" -eq 0 ]; then
  for f in "$here"/*.sources; do
    names+=("$(basename "$f" .sources)")
  done
fi

CXX="${CXX_FUZZ:-clang++}"
# Qt headers as system headers: their warnings are not ours to fix.
qt_flags="$(pkg-config --cflags Qt6Core Qt6Xml | sed "s/-I/-isystem /g")"
qt_libs="$(pkg-config --libs Qt6Core Qt6Xml)"

# Qt's headers ask for position-independent code.
flags="-std=c++20 -g -O1 -fPIC -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined"
flags+=" -fno-sanitize-recover=undefined -DQT_NO_KEYWORDS -DTOLVANE_SIGNERS_FROM_SETTINGS=1 -Wall -Wextra -Werror -I$root $qt_flags"

# Ninja's own escaping: "$", " " and ":" in paths.
esc() { printf '%s' "$1" | sed -e 's/\$/$$/g' -e 's/ /$ /g' -e 's/:/$:/g'; }

ninja_file="$out/build.ninja"
{
  echo "cxx = $CXX"
  echo "flags = $flags"
  echo "libs = $qt_libs -lcurl -lz -lssl -lcrypto"
  echo "rule cxx"
  echo "  command = \$cxx \$flags -MD -MF \$out.d -c \$in -o \$out"
  echo "  depfile = \$out.d"
  echo "  deps = gcc"
  echo "  description = CXX \$in"
  echo "rule link"
  echo "  command = \$cxx \$flags \$in \$libs -o \$out"
  echo "  description = LINK \$out"
} >"$ninja_file.new"

declare -A compiled=()
programs=()
for name in "${names[@]}"; do
  list="$here/$name.sources"
  [ -f "$list" ] || { echo "no fuzz target $name ($list)" >&2; exit 2; }
  sources=()
  while IFS= read -r line || [ -n "$line" ]; do
    line="${line%%#*}"
    line="$(echo "$line" | xargs)"
    [ -n "$line" ] && sources+=("$line")
  done <"$list"
  sources+=("fuzz/${name}_fuzzer.cpp")
  objects=()
  declare -A listed=()
  for source in "${sources[@]}"; do
    # A source named twice (the entry point in its own list, say) is linked once.
    [ -n "${listed[$source]:-}" ] && continue
    listed[$source]=1
    object="obj/${source%.*}.o"
    if [ -z "${compiled[$source]:-}" ]; then
      compiled[$source]=1
      echo "build $(esc "$out/$object"): cxx $(esc "$root/$source")" >>"$ninja_file.new"
    fi
    objects+=("$(esc "$out/$object")")
  done
  echo "build $(esc "$out/${name}_fuzzer"): link ${objects[*]}" >>"$ninja_file.new"
  unset listed
  programs+=("$out/${name}_fuzzer")
done
mv "$ninja_file.new" "$ninja_file"

# Ninja's progress goes to standard error: standard output lists the programs.
ninja -C "$out" -f build.ninja "${programs[@]}" >&2
printf '%s\n' "${programs[@]}"
