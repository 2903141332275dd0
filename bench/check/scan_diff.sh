#!/usr/bin/env bash
# The block scan, the rules and the program source of this tree against those
# of another revision: both builds write what they make of the same random
# blocks and files (scan_dump), and the two outputs must be the same.
# Usage: bench/check/scan_diff.sh [build-dir] [revision] [blocks] [files]
#        (defaults: build, main, 900000, 2000)
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-build}")
rev=${2:-main}
blocks=${3:-900000}
files=${4:-2000}
old=$(mktemp -d)
trap 'rm -rf "$old"' EXIT
git -C "$here" archive "$rev" | tar -x -C "$old"
# The dump as this tree has it, built in the other tree as well.
cp "$here"/bench/check/scan_dump.cpp "$old"/bench/check/
grep -q scan_dump "$old"/bench/CMakeLists.txt || sed -n '/^# What the scan, the rules/,$p' "$here"/bench/CMakeLists.txt >> "$old"/bench/CMakeLists.txt
cmake -S "$old" -B "$old"/build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
ninja -C "$old"/build -j4 scan_dump > /dev/null
ninja -C "$build" -j4 scan_dump > /dev/null
"$old"/build/bin/scan_dump "$blocks" "$files" > "$old"/before.txt
"$build"/bin/scan_dump "$blocks" "$files" > "$old"/after.txt
lines=$(wc -l < "$old"/after.txt)
if cmp -s "$old"/before.txt "$old"/after.txt; then
  echo "$blocks random blocks and $files random files: $lines lines, no difference from $rev"
else
  echo "$blocks random blocks and $files random files: the output differs from $rev's:"
  diff "$old"/before.txt "$old"/after.txt | head -20
  exit 1
fi
