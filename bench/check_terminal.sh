#!/usr/bin/env bash
# Seconds a check run of a generated mill program takes in a real terminal:
# kelm in tmux, from the Enter that starts the run (the printer question
# answered N) to " TEST COMPLETED " on the screen, and the plain
# read-and-tokenise of the same file beside it.
# Usage: bench/check_terminal.sh [build-dir] [blocks]   (default 1000000)
source "$(dirname "$0")/terminal_run.sh"
waitfor "CHECK PROGRAM FOR ERRORS"
keys 6; waitfor "ENTER 4-CHARACTER MACHINE FILE NAME"
keys VMC1 Enter; sleep 0.5
keys 0900 Enter; waitfor "OUTPUT ERROR MESSAGES TO PRINTER"
t=$(seconds_until_completed N)
awk -v t="$t" -v n="$blocks" 'BEGIN { printf "check run of %d blocks in a terminal: %.2f s (%.0f blocks/s)\n", n, t, n / t }'
# Beside it, when check_bench is built: the limit, a plain read-and-tokenise
# of the same file (BM_ReadAndTokenise, the median of three), and the ratio.
if [ -x "$build/bin/check_bench" ]; then
  limit=$(NCW_BENCH_PROGRAM="$disk/PROG0900" "$build/bin/check_bench" --benchmark_filter=BM_ReadAndTokenise \
    --benchmark_repetitions=3 --benchmark_format=csv 2>/dev/null | awk -F, '/_median"/ { print $3 / 1000 }')
  awk -v t="$t" -v l="$limit" 'BEGIN { printf "read-and-tokenise of the same file: %.2f s; the run takes %.2f x as long\n", l, t / l }'
fi
