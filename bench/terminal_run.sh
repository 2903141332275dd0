# Shared by check_terminal.sh and plot_terminal.sh (sourced): kelm in tmux on
# a scratch disk with the sample mill and the generated program 0900 of
# mill_program.sh.
# Sets: build, blocks, sock, disk; defines screen, waitfor, keys, seconds_until.
set -euo pipefail
build=$(realpath "${1:-build}")
blocks=${2:-1000000}
here=${NCW_SOURCE:-$(cd "$(dirname "$0")/.." && pwd)}
sock=ncw-bench-$$
disk=$(mktemp -d)
trap 'tmux -L $sock kill-server 2>/dev/null || true; rm -rf "$disk"' EXIT
cp "$here"/sample/disk/MDF-VMC1 "$disk"/
source "$here"/bench/mill_program.sh
mill_program "$blocks" "$disk"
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
