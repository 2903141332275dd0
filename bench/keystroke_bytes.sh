#!/usr/bin/env bash
# Bytes kelm sends to the terminal for one typed character and for one Enter
# while editing a 1500-block program. Runs kelm in tmux and captures the
# pane's output with pipe-pane.
# Usage: bench/keystroke_bytes.sh [build-dir]
set -euo pipefail
build=$(realpath "${1:-build}")
sock=ncw-keys-$$
disk=$(mktemp -d)
out=$disk/../ncw-keys-$$.out
trap 'tmux -L $sock kill-server 2>/dev/null || true; rm -rf "$disk" "$out"' EXIT

# A 1500-block program 0001.
{
  printf '": 0001 (BIG)"\r\n'
  for i in $(seq 1 1500); do printf '"G01 X%d"\r\n' $((i % 100)); done
} > "$disk/PROG0001"
count=$(awk 'NR > 1 { n += length($0) - 3 + 1 } END { print n }' "$disk/PROG0001")
printf '"0001","BIG",%d\r\n' "$count" > "$disk/CONTENTS"

tmux -L $sock -f /dev/null new-session -d -x 80 -y 25 -c "$disk" "exec $build/bin/kelm"
t() { tmux -L $sock "$@"; }
wait_for() {
  for _ in $(seq 1 100); do t capture-pane -p | grep -q "$1" && return 0; sleep 0.1; done
  echo "never saw: $1" >&2; t capture-pane -p >&2; exit 1
}
wait_for "GENERATE OR EDIT"
t send-keys 1; wait_for "ENTER NUMBER OR NAME"
t send-keys 1 Enter; wait_for "BLOCKS"
sleep 0.5
: > "$out"
t pipe-pane -o "cat >> '$out'"
sleep 0.3
measure() {
  local before after
  before=$(stat -c %s "$out")
  t send-keys "$@"
  sleep 0.5
  after=$(stat -c %s "$out")
  echo $((after - before))
}
typed=$(measure X)
enter=$(measure Enter)
down=$(measure Down)
echo "bytes to the terminal, 1500-block program: typed character $typed, Enter $enter, Down $down"
