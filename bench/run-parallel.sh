#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The work that waits on ORCA, with one and four connections side by side, against orca-sim
# delaying every answer by 20 and 100 ms: opening 00031, the own-clinic history of 00036 in all
# mode, a reception list of 30 patients with marks, and a full checkup export of 2,000 patients
# (each export case in a process of its own, for its peak memory). Prints one table.
#
#   bash bench/run-parallel.sh [BUILD_DIR] [--quick | --no-export]
#
# BUILD_DIR holds bench_open, bench_export and orca-sim (default build-rel; see
# docs/performance.md). --quick leaves out the export with 100 ms and one connection (some
# seven minutes by itself), --no-export every export case.
set -euo pipefail

build=build-rel
quick=0
export=1
for arg in "$@"; do
  case "$arg" in
    --quick) quick=1 ;;
    --no-export) export=0 ;;
    -*) echo "unknown option $arg" >&2; exit 2 ;;
    *) build=$arg ;;
  esac
done
for program in bench/open/bench_open bench/export/bench_export; do
  if [[ ! -x "$build/$program" ]]; then
    echo "$build/$program is missing: build the benchmarks first (docs/performance.md)" >&2
    exit 1
  fi
done

csv=$(mktemp)
trap 'rm -f "$csv" "$csv".*' EXIT

"$build/bench/open/bench_open" --benchmark_filter='BM_(OpenPatient|SelfAllMode|ReceptionList)/' \
  --benchmark_format=csv >"$csv.open" 2>/dev/null
cat "$csv.open" >"$csv"
cases=()
[[ $export == 0 ]] || cases=("20/1" "20/4" "100/4")
[[ $export == 0 || $quick == 1 ]] || cases+=("100/1")
for c in "${cases[@]}"; do
  "$build/bench/export/bench_export" --benchmark_filter="BM_ExportDelayed/$c/" \
    --benchmark_format=csv 2>/dev/null >>"$csv"
done

# Each program's CSV header names its counters; one line per benchmark case.
awk -F, '
function col(name) { return (name in at) ? $(at[name]) : "" }
$1 == "name" {
  split("", at)
  for (i = 1; i <= NF; i++) { h = $i; gsub(/"/, "", h); at[h] = i }
  next
}
function num(v) { if (v == "") return ""; return sprintf("%.0f", v) }
/^"?BM_/ {
  name = $1; gsub(/"/, "", name)
  split(name, part, "/")
  work = part[1]; delay = part[2]; conns = part[3]
  if (delay == 0) next
  sub(/^BM_/, "", work)
  if (col("error_occurred") == "true") { printf "%s/%s/%s: %s\n", work, delay, conns, col("error_message") > "/dev/stderr"; next }
  key = work "/" delay
  wall[key "/" conns] = (col("wall_ms") != "") ? col("wall_ms") : col("real_time")
  row[++rows] = key "/" conns
  req[key "/" conns] = col("requests"); acc[key "/" conns] = col("connections")
  fl[key "/" conns] = col("in_flight"); op[key "/" conns] = col("open")
  cr[key "/" conns] = col("critical"); mem[key "/" conns] = col("peak_rss_mib")
  ms[key "/" conns] = delay
}
END {
  printf "| Work | Delay | Conn. | Wall | × one conn. | Requests | Requests × delay | Critical path × delay | Wall / critical | Floor | Wall / floor | Accepted | Most in flight | Most open | Peak MiB |\n"
  printf "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n"
  for (r = 1; r <= rows; r++) {
    k = row[r]; split(k, p, "/"); one = p[1] "/" p[2] "/1"
    ratio = ""
    if ((one in wall) && wall[one] > 0) ratio = sprintf("%.2f", wall[k] / wall[one])
    crit = cr[k] * ms[k]
    overCritical = ""
    if (crit > 0) overCritical = sprintf("%.2f", wall[k] / crit)
    floor = cr[k]
    n = p[3] + 0
    if (n > 0 && req[k] / n > floor) floor = req[k] / n
    peak = ""
    if (mem[k] != "") peak = sprintf("%.1f", mem[k])
    overFloor = ""
    if (floor > 0) overFloor = sprintf("%.2f", wall[k] / (floor * ms[k]))
    printf "| %s | %s ms | %s | %s ms | %s | %s | %s ms | %s ms (%s) | %s | %s ms | %s | %s | %s | %s | %s |\n", p[1], p[2], p[3], num(wall[k]), ratio, \
      num(req[k]), num(req[k] * ms[k]), num(crit), num(cr[k]), overCritical, num(floor * ms[k]), overFloor, num(acc[k]), num(fl[k]), num(op[k]), peak
  }
}' "$csv"
