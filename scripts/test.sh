#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what is needed, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/check-format.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_SIGNERS_FROM_SETTINGS=ON
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600

# The same tests under the address and undefined-behaviour sanitizers (build-san/).
bash scripts/test-sanitizers.sh

# Untrusted-input corpus replay under the sanitizers.
if [ -x fuzz/replay.sh ] || [ -f fuzz/replay.sh ]; then
  bash fuzz/replay.sh
fi
