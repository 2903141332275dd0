#!/usr/bin/env bash
# CPU time kelm uses while it waits at the main menu: runs it in tmux for
# SECONDS (default 30) and reads its user + system time from /proc.
# Usage: bench/idle_cpu.sh [build-dir] [seconds]
set -euo pipefail
build=${1:-build}
secs=${2:-30}
sock=ncw-idle-$$
disk=$(mktemp -d)
trap 'tmux -L $sock kill-server 2>/dev/null || true; rm -rf "$disk"' EXIT
tmux -L $sock -f /dev/null new-session -d -x 80 -y 25 -c "$disk" "exec $(realpath "$build")/bin/kelm"
sleep 4   # past the title, at the menu
pid=$(tmux -L $sock display -p '#{pane_pid}')
tick=$(getconf CLK_TCK)
read_cpu() { awk '{print $14 + $15}' /proc/"$pid"/stat; }
before=$(read_cpu)
sleep "$secs"
after=$(read_cpu)
echo "kelm idle at the main menu: $(( after - before )) ticks ($(awk "BEGIN{print ($after-$before)/$tick}") CPU seconds) in $secs s"
