#!/usr/bin/env bash
# Peak resident memory of packing GIB gigabytes of sparse files, stored and
# packed, as the system counts it (the child's maximum resident set). The
# files have 1 GiB each and go to volumes of 1 GiB, as no member or archive
# file reaches 2 GiB (what dezok reads).
#   bench_packer_memory.sh [GIB] [ZOKPACK]
# GIB defaults to 3. Needs GIB gigabytes of free disk for the stored archive.
set -euo pipefail
gib=${1:-3}
here=$(cd "$(dirname "$0")/.." && pwd)
zokpack=${2:-$here/build/release/bin/zokpack}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
for i in $(seq "$gib"); do truncate -s 1G "$work/in/big$i.img"; done
echo "| method | seconds | peak resident KiB | archive bytes |"
echo "|--------|---------|-------------------|---------------|"
for method in 0 1; do
  /usr/bin/time -f "%e %M" -o "$work/time" "$zokpack" -q -m "$method" -v 1G "$work/out.zok" "$work/in"
  read -r seconds peak <"$work/time"
  printf "| -m%-5s| %7s | %17s | %13s |\n" "$method" "$seconds" "$peak" "$(cat "$work"/out.* | wc -c)"
  rm -f "$work"/out.*
done
