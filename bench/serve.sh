#!/usr/bin/env bash
# ncw serve over a shop of 104 machines (13 torval hosts of 8 ports, each
# with its status record) and a merged activity log of 1 GB: the time from
# the start to listening, the time to answer the Machines view's JSON
# (/api/status) and the Log view's (/api/log: the last 200 entries, one
# host's, a text's), each the median of 20 requests, and the server's peak
# resident memory (VmHWM); and the worst case, a filter that no entry
# passes, which reads the whole log. The log is made in a temporary directory and
# removed at the end.
# Usage: bench/serve.sh [build-dir] [log-megabytes]
set -euo pipefail
build=$(realpath "${1:-build}")
megabytes=${2:-1024}
disk=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$disk"' EXIT
now=$(date +%s)
printf 'COM1:9600\r\nPPPPPPPP\r\nACTIVITY\r\n9600\r\n0\r\n\r\n\r\n\r\n' > "$disk/DNCDATA"
for h in $(seq -w 1 13); do
  {
    printf 'format=torval-status 1\nhost=MILL-%s\npid=%d\nstarted=%d\nstarted.text=-\n' "$h" "$((1000 + 10#$h))" "$now"
    printf 'time=%d\ntime.text=-\nsequence=7\nstale.after=90\nmode=scanning\nports=8\n' "$now"
    for p in 1 2 3 4 5 6 7 8; do
      printf 'port.%d.state=sending\nport.%d.program=00%02d\nport.%d.unit=bytes\n' "$p" "$p" "$p" "$p"
      printf 'port.%d.done=%d\nport.%d.total=90000\nport.%d.block=N%d\nport.%d.held=0\n' "$p" "$((p * 1000))" "$p" "$p" "$p" "$p"
      printf 'port.%d.request=Request for file 00%02d\nport.%d.request.time=%d\n' "$p" "$p" "$p" "$now"
      printf 'port.%d.event=Program 00%02d transmitted\nport.%d.event.time=%d\n' "$p" "$p" "$p" "$now"
      printf 'port.%d.error=\nport.%d.error.time=0\n' "$p" "$p"
    done
  } > "$disk/.torval-MILL-$h.status"
done
# A megabyte of the shared log's lines, written over and over, then a last
# stretch of the day's entries that the filters below look for.
chunk="$disk/chunk"
awk 'BEGIN {
  for (i = 0; length(s) < 1048576; i++) {
    h = sprintf("MILL-%02d", i % 13 + 1); p = i % 8 + 1; t = sprintf("%02d:%02d:%02d", (i / 3600) % 24, (i / 60) % 60, i % 60)
    s = s sprintf("[%s] Port %d:Request for file %04d         01-02-2027  %s\r\n", h, p, i % 100, t)
    s = s sprintf("[%s] Port %d:Program %04d transmitted      01-02-2027  %s\r\n", h, p, i % 100, t)
  }
  printf "%s", s }' > "$chunk"
for _ in $(seq 1 "$megabytes"); do cat "$chunk"; done > "$disk/ACTIVITY"
awk 'BEGIN { for (i = 0; i < 2000; i++) printf "[MILL-%02d] Port %d:Program %04d received         01-03-2027  08:%02d:%02d\r\n", i % 13 + 1, i % 8 + 1, i % 100, (i / 60) % 60, i % 60 }' >> "$disk/ACTIVITY"
rm "$chunk"
size=$(stat -c %s "$disk/ACTIVITY")

start=$(date +%s.%N)
"$build/bin/ncw" -C "$disk" serve --port 0 > "$disk/out" 2> /dev/null &
pid=$!
for _ in $(seq 1 500); do grep -q '^ncw serve: http' "$disk/out" 2>/dev/null && break; sleep 0.002; done
listening=$(date +%s.%N)
url=$(grep -o 'http://[^ ]*' "$disk/out")
awk -v s="$start" -v e="$listening" 'BEGIN { printf "listening after %.3f s\n", e - s }'
printf 'log: %d bytes; machines: %d\n' "$size" 104

# The median time of 20 answers of a path, and the size of one.
measure() {
  local what=$1 path=$2 count=${3:-20} times=()
  for _ in $(seq 1 "$count"); do times+=("$(curl -s -o /dev/null -w '%{time_total}' "$url${path#/}")"); done
  local bytes
  bytes=$(curl -s "$url${path#/}" | wc -c)
  printf '%s\n' "${times[@]}" | sort -n | awk -v w="$what" -v b="$bytes" \
    '{ t[NR] = $1 } END { printf "%-34s median %7.1f ms  (max %7.1f ms)  %8d bytes\n", w, t[int((NR + 1) / 2)] * 1000, t[NR] * 1000, b }'
}
measure "Machines: /api/status" "/api/status"
measure "Log: the last 200" "/api/log"
measure "Log: one host's last 200" "/api/log?host=MILL-07"
measure "Log: a text's last 200" "/api/log?text=received&port=3"
measure "Log: 200 of a host, program, time" "/api/log?host=MILL-02&program=0015&since=2027-01-03"
measure "the page" "/"
# The worst case: a filter that nothing passes reads the whole log back to its start.
measure "Log: a text found nowhere (3 times)" "/api/log?text=NOSUCHTEXT" 3
awk '/^VmHWM:/ { printf "server peak RSS (VmHWM): %d kB\n", $2 }' "/proc/$pid/status"
