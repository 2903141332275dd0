# Shared by check_terminal.sh and plot_terminal.sh (sourced): kelm in tmux on
# a scratch disk with the sample mill and a generated program 0900 of the
# sample mill program's motion blocks, numbered on and on.
# Sets: build, blocks, sock, disk; defines screen, waitfor, keys, seconds_until.
set -euo pipefail
build=$(realpath "${1:-build}")
blocks=${2:-1000000}
here=${NCW_SOURCE:-$(cd "$(dirname "$0")/.." && pwd)}
sock=ncw-bench-$$
disk=$(mktemp -d)
trap 'tmux -L $sock kill-server 2>/dev/null || true; rm -rf "$disk"' EXIT
cp "$here"/sample/disk/MDF-VMC1 "$disk"/
awk -v n="$blocks" 'BEGIN {
  split("G90 G20 G40 G80|T1 M06|G00 X-0.5 Y0.0 S1800 M03|G43 Z0.1 H01 M08|G01 Z-0.25 F12.|G41 X0.0 Y0.0 D01 F18.|G02 X2.0 Y2.0 I2.0 J0.0|G01 X4.0|G02 X6.0 Y0.0 I0.0 J-2.0|G03 X4.0 Y-2.0 I-2.0 J0.0|G01 X2.0|G03 X0.0 Y0.0 I0.0 J2.0|G40 G00 Z0.1|G28 Z0.1 M09|T2 M06|G00 X1.0 Y1.0 S2400 M03|G43 Z0.1 H02 M08|G81 X1.0 Y1.0 Z-0.6 R0.1 F8.|X5.0|Y-1.0|X1.0|G80 G00 Z1.0 M09", b, "|")
  printf "\": 0900 (GENERATED)\"\r\n"; count = 0
  for (i = 1; i < n; i++) { line = "N" (i % 99999 + 1) " " b[(i - 1) % 22 + 1]; printf "\"%s\"\r\n", line; count += length(line) + 1 }
  printf "\"N99999 M30\"\r\n"; count += 11
  printf "\"0900\",\"GENERATED\",%d\r\n", count > "/dev/stderr" }' > "$disk"/PROG0900 2> "$disk"/CONTENTS
tmux -L $sock -f /dev/null new-session -d -x 80 -y 25 -c "$disk" "NCW_GRAPHICS=braille exec $build/bin/kelm"
screen() { tmux -L $sock capture-pane -p; }
waitfor() { for _ in $(seq 1 200); do screen | grep -q -- "$1" && return 0; sleep 0.05; done; echo "no '$1' on the screen" >&2; screen >&2; exit 1; }
keys() { tmux -L $sock send-keys "$@"; }
# Sends the keys, then the seconds until " TEST COMPLETED " is on the screen.
seconds_until_completed() {
  local start end
  start=$(date +%s.%N)
  keys "$@"
  for _ in $(seq 1 200000); do screen | grep -q "TEST COMPLETED" && break; sleep 0.02; done
  end=$(date +%s.%N)
  screen | grep -q "TEST COMPLETED" || { echo "the run did not complete" >&2; exit 1; }
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f", e - s }'
}
