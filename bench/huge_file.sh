#!/usr/bin/env bash
# A program file of 8 GB without a line end (sparse, made with truncate) in
# kelm's editor, printing, check and plot, in a real terminal: for each, the
# seconds from the key that starts the reading to "PROGRAM TOO LARGE" on the
# screen, and kelm's peak resident memory (VmHWM) before and after.
# Usage: bench/huge_file.sh [build-dir]
set -euo pipefail
build=$(realpath "${1:-build}")
here=$(cd "$(dirname "$0")/.." && pwd)
sock=ncw-bench-$$
disk=$(mktemp -d)
trap 'tmux -L $sock kill-server 2>/dev/null || true; rm -rf "$disk"' EXIT
cp "$here"/sample/disk/MDF-VMC1 "$disk"/
truncate -s 8G "$disk"/PROG0030
printf '"0030","HUGE",100\r\n' > "$disk"/CONTENTS
tmux -L $sock -f /dev/null new-session -d -x 80 -y 25 -c "$disk" \
  "NCW_DELAY_SCALE=0.05 NCW_PRINTER=$disk/PAPER.PRN NCW_GRAPHICS=braille exec $build/bin/kelm"
pid=$(tmux -L $sock display-message -p '#{pane_pid}')
screen() { tmux -L $sock capture-pane -p; }
waitfor() { for _ in $(seq 1 400); do screen | grep -q -- "$1" && return 0; sleep 0.05; done; echo "no '$1' on the screen" >&2; screen >&2; exit 1; }
keys() { tmux -L $sock send-keys "$@"; }
peak() { awk '/^VmHWM:/ { print $2 }' /proc/"$pid"/status; }
# Sends the keys, then prints what it took until "PROGRAM TOO LARGE".
refused() {
  local what=$1 before start end
  shift
  before=$(peak)
  start=$(date +%s.%N)
  keys "$@"
  for _ in $(seq 1 3000); do screen | grep -q "PROGRAM TOO LARGE" && break; sleep 0.01; done
  end=$(date +%s.%N)
  screen | grep -q "PROGRAM TOO LARGE" || { echo "$what: not refused" >&2; screen >&2; exit 1; }
  awk -v w="$what" -v s="$start" -v e="$end" -v b="$before" -v a="$(peak)" \
    'BEGIN { printf "%-7s refused in %.2f s, peak RSS %d kB before, %d kB after\n", w, e - s, b, a }'
  waitfor "GENERATE OR EDIT PROGRAMS"; sleep 0.3
}
waitfor "GENERATE OR EDIT PROGRAMS"; sleep 0.3
keys 1; waitfor "0030"; keys 0030; refused editor Enter
keys 2; waitfor "0030"; keys 0030 Enter; waitfor "PAUSE TO CHANGE PAPER"; refused print n
keys 6; waitfor "ENTER 4-CHARACTER MACHINE FILE NAME"; keys VMC1 Enter; waitfor "0030"
keys 0030 Enter; waitfor "OUTPUT ERROR MESSAGES TO PRINTER"; refused check N
keys 7; waitfor "ENTER 4-CHARACTER MACHINE FILE NAME"; keys VMC1 Enter; waitfor "0030"
keys 0030 Enter; waitfor "PLANE SELECTION FOR PLOTTING"; keys 1; waitfor "OUTPUT TO RS-232 PLOTTER"; refused plot n
keys 9
