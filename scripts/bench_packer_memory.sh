#!/usr/bin/env bash
# Peak resident memory of packing one large sparse file, stored and packed,
# as the system counts it (the child's maximum resident set).
#   bench_packer_memory.sh [GIB] [ZOKPACK]
# GIB defaults to 3. Needs GIB gigabytes of free disk for the stored archive.
set -euo pipefail
gib=${1:-3}
here=$(cd "$(dirname "$0")/.." && pwd)
zokpack=${2:-$here/build/release/bin/zokpack}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/in"
truncate -s "${gib}G" "$work/in/big.img"
echo "| method | seconds | peak resident KiB | archive bytes |"
echo "|--------|---------|-------------------|---------------|"
for method in 0 1; do
  /usr/bin/time -f "%e %M" -o "$work/time" "$zokpack" -q -m "$method" "$work/out.zok" "$work/in"
  read -r seconds peak <"$work/time"
  printf "| -m%-5s| %7s | %17s | %13s |\n" "$method" "$seconds" "$peak" "$(stat -c %s "$work/out.zok")"
  rm -f "$work/out.zok"
done
