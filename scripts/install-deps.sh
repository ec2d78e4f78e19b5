#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs every build, test and demo dependency from Debian 12's packages.
# Idempotent: packages already present are left alone.
# --bench adds what only the benchmarks need: Java and iText 5 for the PDF benchmark's iText
# document and gnuplot for the soak's plot (the build and the tests never need them).
# --fixtures adds what only tests/signature/fixtures/make-fixtures.sh needs to make the signed
# program files again (the tests read the committed ones).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev
  libcurl4-openssl-dev libssl-dev openssl zlib1g-dev
  libcpp-httplib-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  fonts-noto-cjk
  clang clang-format libclang-rt-14-dev
  poppler-utils python3
  xvfb xauth xdotool
  curl ca-certificates
)
if [ "${1:-}" = "--bench" ]; then
  PACKAGES+=(default-jdk-headless libitext5-java gnuplot-nox)
fi
if [ "${1:-}" = "--fixtures" ]; then
  PACKAGES+=(binutils-mingw-w64-x86-64 binutils-mingw-w64-i686 osslsigncode cpp)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
