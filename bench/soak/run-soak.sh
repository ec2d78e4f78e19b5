#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The day-long window in half an hour: the drug-information window under Xvfb against orca-sim
# with the demo clinic, the list refreshing every 10 seconds and a patient opened every minute.
# Writes soak.csv (one sample a minute: resident memory and open descriptors) and soak.png.
#
#   bash bench/soak/run-soak.sh [BUILD_DIR] [MINUTES] [OUT_DIR]
#
# Build first: cmake --build BUILD_DIR --target tolvane-soak orca-sim
# Needs xvfb-run and gnuplot (scripts/install-deps.sh --bench).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build}"
minutes="${2:-30}"
out="${3:-$build/soak}"
mkdir -p "$out"

work="$(mktemp -d)"
sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$build/tools/orca-sim/orca-sim" --host 127.0.0.1 --port 0 --ready-file "$work/ready" >"$out/orca-sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do [ -s "$work/ready" ] && break; sleep 0.1; done
address="$(sed -n 's/^orca-sim listening on //p' "$work/ready")"
[ -n "$address" ] || { echo "orca-sim did not start" >&2; exit 1; }

mkdir -p "$work/home" "$work/config"
printf '[COKBN]\r\nCHCK=1\r\n[PARAMA]\r\nURL=http://%s/api/\r\nAPIUSER=ormaster\r\nAPIKEY=demo-api-key\r\nKIKANCD=1234567\r\nREFRESH=10\r\n' \
  "$address" >"$work/home/user.ini"

XDG_CONFIG_HOME="$work/config" xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/bench/soak/tolvane-soak" --home "$work/home" --minutes "$minutes" --samples "$out/soak.csv" \
  2>"$out/soak.log"

curl -s "http://$address/__sim/stats" >"$out/orca-sim-stats.json" || true

gnuplot -e "csv='$out/soak.csv'; png='$out/soak.png'" "$here/plot-soak.gp"
echo "orca-sim: $(cat "$out/orca-sim-stats.json")"
echo "samples: $out/soak.csv  plot: $out/soak.png"
awk -F, 'NR==2 {print "start: " $2 " KiB resident, " $3 " descriptors"} END {print "end:   " $2 " KiB resident, " $3 " descriptors, " $4 " patients opened, " $5 " messages"}' "$out/soak.csv"
