#!/usr/bin/env bash
# Packer throughput per method on a tree of mixed files, against gzip -6 and
# xz -6 on the same data (a tar of the tree), in the same run.
#   bench_packer.sh [MIB] [ZOKPACK]
# MIB (default 1024) is the size of the data: a third text (documentation
# of the host), a third programs and libraries, a third random bytes.
# Prints a table: tool, seconds, MiB/s, packed bytes, ratio (packed/data).
set -euo pipefail
mib=${1:-1024}
here=$(cd "$(dirname "$0")/.." && pwd)
zokpack=${2:-$here/build/release/bin/zokpack}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=$work/data
mkdir -p "$data/text" "$data/programs" "$data/random"
third=$((mib * 1024 * 1024 / 3))

# Copies the files found below $1 (sorted, each at most 8 MiB) into $2
# until $third bytes are there; goes round again when they run out.
fill() {
  local from=$1 to=$2 total=0 n=0
  mapfile -t files < <(find "$from" -type f -size -8M -size +0 2>/dev/null | LC_ALL=C sort)
  [ ${#files[@]} -gt 0 ] || { echo "no files below $from" >&2; exit 1; }
  while [ $total -lt $third ]; do
    for f in "${files[@]}"; do
      [ -r "$f" ] || continue
      local size
      size=$(stat -c %s "$f")
      [ $((total + size)) -le $third ] || size=$((third - total))
      head -c "$size" "$f" >"$to/$n.dat"
      total=$((total + size))
      n=$((n + 1))
      [ $total -lt $third ] || break
    done
  done
}
fill /usr/share/doc "$data/text"
fill /usr/lib "$data/programs"
head -c "$third" /dev/urandom >"$data/random/noise.bin"
bytes=$(du -sb --apparent-size "$data" | cut -f1)

now() { date +%s.%N; }
row() {  # tool seconds packedBytes
  awk -v t="$1" -v s="$2" -v p="$3" -v b="$bytes" \
    'BEGIN { printf "| %-22s | %8.2f | %8.1f | %12d | %6.3f |\n", t, s, b / 1048576 / s, p, p / b }'
}
echo "data: $bytes bytes in $(find "$data" -type f | wc -l) files"
echo "| tool                   |  seconds |    MiB/s | packed bytes |  ratio |"
echo "|------------------------|----------|----------|--------------|--------|"
for method in 0 1 2 3 4 5; do
  start=$(now)
  "$zokpack" -q -m "$method" "$work/out.zok" "$data"
  end=$(now)
  row "zokpack -m$method" "$(echo "$end - $start" | bc)" "$(stat -c %s "$work/out.zok")"
  rm -f "$work/out.zok"
done
start=$(now)
"$zokpack" -q -m 5 -d 4 -s "$work/out.zok" "$data"
end=$(now)
row "zokpack -m5 -d4 -s" "$(echo "$end - $start" | bc)" "$(stat -c %s "$work/out.zok")"
rm -f "$work/out.zok"
tar -C "$work" -cf "$work/data.tar" data
for tool in "gzip -6" "xz -6"; do
  start=$(now)
  $tool -c "$work/data.tar" >"$work/out.cmp"
  end=$(now)
  row "$tool (tar)" "$(echo "$end - $start" | bc)" "$(stat -c %s "$work/out.cmp")"
done
