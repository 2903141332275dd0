#!/usr/bin/env bash
# CPU time torval uses while it scans with no requests: portsim with no
# machines on a pseudo-terminal, torval on it with the sample DNCDATA in tmux,
# scanning (start menu 2) for SECONDS (default 30); torval's and portsim's
# user + system time from /proc.
# Usage: bench/torval_idle_cpu.sh [build-dir] [seconds]
set -euo pipefail
build=$(realpath "${1:-build}")
secs=${2:-30}
sock=ncw-dnc-idle-$$
disk=$(mktemp -d)
cp sample/disk/* "$disk"/
"$build/bin/portsim" --link "$disk/com1" --out "$disk" >/dev/null 2>&1 &
sim=$!
trap 'tmux -L $sock kill-server 2>/dev/null || true; kill $sim 2>/dev/null || true; rm -rf "$disk"' EXIT
for _ in $(seq 50); do [ -e "$disk/com1" ] && break; sleep 0.1; done
tmux -L $sock -f /dev/null new-session -d -x 80 -y 25 -c "$disk" "NCW_COM1=$disk/com1 exec $build/bin/torval"
sleep 15  # start-up and the controller sweep
tmux -L $sock send-keys 2
sleep 2
pid=$(tmux -L $sock display -p '#{pane_pid}')
tick=$(getconf CLK_TCK)
read_cpu() { awk '{print $14 + $15}' /proc/"$1"/stat; }
before=$(read_cpu "$pid"); simBefore=$(read_cpu "$sim")
sleep "$secs"
after=$(read_cpu "$pid"); simAfter=$(read_cpu "$sim")
echo "torval scanning without requests: $(( after - before )) ticks ($(awk "BEGIN{printf \"%.2f\", ($after-$before)/$tick/$secs*100}")% of a core) in $secs s"
echo "portsim meanwhile: $(( simAfter - simBefore )) ticks"
