#!/usr/bin/env bash
# Seconds a plot run (F8, Braille) of a generated mill program takes in a real
# terminal: kelm in tmux, main menu 7, the X-Y view, no plotter, from F8 to
# " TEST COMPLETED " on the screen.
# Usage: bench/plot_terminal.sh [build-dir] [blocks]   (default 1000000)
source "$(dirname "$0")/terminal_run.sh"
waitfor "CHECK DATA + SCREEN-PLOT"
keys 7; waitfor "ENTER 4-CHARACTER MACHINE FILE NAME"
keys VMC1 Enter; sleep 0.5
keys 0900 Enter; waitfor "PLANE SELECTION FOR PLOTTING"
keys 1; waitfor "OUTPUT TO RS-232 PLOTTER"
keys n; waitfor "0 : 0900"
t=$(seconds_until_completed F8)
awk -v t="$t" -v n="$blocks" 'BEGIN { printf "plot run (F8, Braille) of %d blocks in a terminal: %.2f s (%.0f blocks/s)\n", n, t, n / t }'
