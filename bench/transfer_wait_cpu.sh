#!/usr/bin/env bash
# CPU time kelm uses while a transfer waits on a serial line: kelm runs in
# tmux with COM1 a socat pseudo-terminal, is led to the wait, and its user +
# system time is read from /proc for SECONDS (default 20) of each wait:
#   load    waiting for data (the machine sends nothing)
#   remote  a punch waiting for remote start (the machine sends nothing)
#   xoff    a punch held by XOFF (the machine sent XOFF and stays silent)
# and, for comparison, while a long punch goes out at 9600 baud.
# Usage: bench/transfer_wait_cpu.sh [build-dir] [seconds]
set -euo pipefail
build=${1:-build}
secs=${2:-20}
kelm=$(realpath "$build")/bin/kelm
work=$(mktemp -d)
sock=ncw-wait-$$
socat_pid=
cleanup() {
  tmux -L $sock kill-server 2>/dev/null || true
  [ -n "$socat_pid" ] && kill "$socat_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
tick=$(getconf CLK_TCK)
printf '"0012","FLANGE",16\r\n' > "$work/CONTENTS"
printf '": 0012 (FLANGE)"\r\n"N10 G00"\r\n"N20 M30"\r\n' > "$work/PROG0012"
# A program that takes longer than the measurement to punch at 9600 baud.
printf '"0013","LONG",60000\r\n' >> "$work/CONTENTS"
{
  printf '": 0013 (LONG)"\r\n'
  for i in $(seq 2000); do printf '"N%d G01 X1.2345 Y2.3456 F200"\r\n' "$i"; done
} > "$work/PROG0013"

wait_for() {  # text on the screen, within 10 s
  for _ in $(seq 100); do
    tmux -L $sock capture-pane -p | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  echo "never saw: $1" >&2
  tmux -L $sock capture-pane -p >&2
  exit 1
}

measure() {  # name, machine script, keys...
  local name=$1 machine=$2
  shift 2
  printf '#!/bin/sh\n%s\n' "$machine" > "$work/machine.sh"
  chmod +x "$work/machine.sh"
  rm -f "$work/com1"
  socat pty,raw,echo=0,link="$work/com1" EXEC:"$work/machine.sh" &
  socat_pid=$!
  for _ in $(seq 50); do [ -e "$work/com1" ] && break; sleep 0.1; done
  tmux -L $sock -f /dev/null new-session -d -x 80 -y 25 -c "$work" \
    "exec env NCW_COM1=$work/com1 $kelm"
  wait_for "GENERATE OR EDIT PROGRAMS"
  local step last=
  for step in "$@"; do
    case $step in
      see:*) wait_for "${step#see:}"; last=${step#see:} ;;
      text:*) tmux -L $sock send-keys -l "${step#text:}" ;;
      *) tmux -L $sock send-keys "$step" ;;
    esac
  done
  sleep 1
  local pid before after
  pid=$(tmux -L $sock display -p '#{pane_pid}')
  before=$(awk '{print $14 + $15}' /proc/"$pid"/stat)
  sleep "$secs"
  after=$(awk '{print $14 + $15}' /proc/"$pid"/stat)
  # Still in the wait, not finished or gone back to the menu.
  tmux -L $sock capture-pane -p | grep -qF -- "$last" || { echo "$name: left the wait" >&2; exit 1; }
  echo "$name: $(( after - before )) ticks in $secs s = $(awk "BEGIN{printf \"%.2f\", 100*($after-$before)/$tick/$secs}")% of a core"
  tmux -L $sock kill-server 2>/dev/null || true
  kill "$socat_pid" 2>/dev/null || true
  wait "$socat_pid" 2>/dev/null || true
  socat_pid=
}

measure "waiting for data (load)" "exec sleep 100000" \
  4 see:"TAPE CODES" 3 see:"BAUD RATES" 7 see:ENTER text:14 Enter see:"ENTER PROGRAM NAME" Enter \
  see:"WAITING FOR DATA"
measure "remote-start wait" "exec sleep 100000" \
  3 see:"TAPE CODES" 3 see:"BAUD RATES" M-7 see:ENTER text:12 Enter see:"WAITING FOR REMOTE START"
measure "held by XOFF (punch)" "printf '\\023'; exec sleep 100000" \
  3 see:"TAPE CODES" 3 see:"BAUD RATES" 7 see:ENTER text:12 Enter see:"PUNCHING PROGRAM"
measure "sending at 9600 baud (punch)" "exec cat > /dev/null" \
  3 see:"TAPE CODES" 3 see:"BAUD RATES" 7 see:ENTER text:13 Enter see:"PUNCHING PROGRAM"
