#!/usr/bin/env bash
# A store and an erase on data directories of 100, 5,000 and 20,000 programs
# (bench/store_scale.cpp): on the local disk (a directory under /tmp), then,
# as root where glusterd and FUSE are there, on a GlusterFS volume of this
# machine (tools/shared-volume, taken down again at the end). Each line: the
# programs, the transaction, its milliseconds (median and mean over the
# rounds), and per transaction the listings of the data directory, the
# listings of any directory (the program's versions folder too) and the
# names they read, the fsyncs and the reads of CONTENTS.
# Usage: bench/store_scale.sh [build-dir] [rounds] [programs...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-build}")
rounds=${2:-20}
shift $(( $# > 2 ? 2 : $# ))
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(100 5000 20000)
cmake --build "$build" --target store_scale >/dev/null
bin=$build/bin/store_scale

table() {
  echo "$1"
  printf '%8s  %-9s  %8s  %8s  %8s  %8s  %10s  %6s  %8s\n' programs what median mean "data dir" listings "names read" fsyncs CONTENTS
  for n in "${counts[@]}"; do "$bin" "$2" "$n" "$rounds"; done
}

local_dir=$(mktemp -d /tmp/ncw-scale.XXXXXX)
vol=ncw-$$-scale
gdir=$(mktemp -d /tmp/ncw-scale-vol.XXXXXX)
up=0
cleanup() {
  [ $up -eq 0 ] || "$here/tools/shared-volume" down "$vol" "$gdir" $$ || true
  rm -rf "$local_dir" "$gdir"
}
trap cleanup EXIT

table "local disk ($(df --output=fstype "$local_dir" | tail -1))" "$local_dir"

if [ "$(id -u)" -ne 0 ] || ! command -v glusterd >/dev/null || [ ! -e /dev/fuse ]; then
  echo "GlusterFS volume: skipped (needs root, glusterd and FUSE)"
  exit 0
fi
up=1
if ! "$here/tools/shared-volume" up "$vol" "$gdir" $$ >/dev/null; then
  echo "GlusterFS volume: skipped (the volume could not be made)"
  exit 0
fi
echo
table "GlusterFS volume $vol (one brick on this machine, through FUSE)" "$gdir/m1"
