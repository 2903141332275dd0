#!/usr/bin/env bash
# The plot run against the rs274 interpreter on one generated program: the
# program of mill_program.sh (N blocks, 10 million unless given) as our
# program 0900 on the sample mill, and the same blocks as plain G-code. Our
# side is plot_bench's BM_PlotRunLoop on that disk (the whole plot run,
# headless, the file read as a stream; the mean of its 3 passes), with its
# limit pass beside it (x_limit, bench/support/read_and_tokenise.h). rs274,
# when it is on PATH, reads the G-code file 3 times (its canonical calls to
# /dev/null; RS274_ARGS adds options, a tool table say); its median counts.
# Prints both times and rs274's time over ours. Without rs274 it prints our
# side only and exits 77.
# Usage: bench/rs274_ratio.sh [build-dir] [blocks]
#   (needs `cmake --build build --target plot_bench`)
set -euo pipefail
build=$(realpath "${1:-build}")
blocks=${2:-10000000}
here=$(cd "$(dirname "$0")/.." && pwd)
bench="$build"/bin/plot_bench
[[ -x $bench ]] || { echo "no $bench: cmake --build $build --target plot_bench" >&2; exit 2; }
disk=$(mktemp -d)
trap 'rm -rf "$disk"' EXIT
cp "$here"/sample/disk/MDF-VMC1 "$disk"/
source "$here"/bench/mill_program.sh
mill_program "$blocks" "$disk" "$disk"/prog.ngc
printf 'program: %d blocks, %d bytes\n' "$blocks" "$(stat -c %s "$disk"/PROG0900)"

NCW_BENCH_DISK="$disk" "$bench" --benchmark_filter=BM_PlotRunLoop --benchmark_format=csv > "$disk"/ours.csv 2> "$disk"/ours.err ||
  { echo "plot_bench failed:" >&2; tail -5 "$disk"/ours.err >&2; exit 1; }
# The columns by their names in the header (real_time in ms, as the benchmark reports it).
read -r ours limit xlimit peak < <(awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); col[$i] = i } }
  NR == 2 { print $col["real_time"] / 1000, $col["limit_ms"] / 1000, $col["x_limit"], $col["peak_MB"] }' "$disk"/ours.csv)
printf 'plot run: %.2f s, peak %.1f MB; limit (read and tokenise): %.2f s; x_limit %.1f\n' "$ours" "$peak" "$limit" "$xlimit"

if ! command -v rs274 > /dev/null; then
  echo "rs274 is not on PATH: no ratio measured"
  exit 77
fi
times=()
for _ in 1 2 3; do
  start=$(date +%s.%N)
  # shellcheck disable=SC2086  # RS274_ARGS is a list of options
  rs274 ${RS274_ARGS:-} "$disk"/prog.ngc > /dev/null 2> "$disk"/rs274.err < /dev/null ||
    { echo "rs274 failed on the program:" >&2; tail -5 "$disk"/rs274.err >&2; exit 1; }
  end=$(date +%s.%N)
  times+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }')")
done
theirs=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 2p)
awk -v t="$theirs" -v o="$ours" 'BEGIN { printf "rs274: %.2f s (median of 3); rs274 / plot run: %.2fx\n", t, t / o }'
