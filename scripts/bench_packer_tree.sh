#!/usr/bin/env bash
# Packing a real tree: zokpack on one thread and on all processors against
# tar | gzip -6 on the same copy of the tree, in the same run.
#   bench_packer_tree.sh [TREE] [ZOKPACK]
# TREE (default /usr/include) is copied first, so that every tool reads the
# same files from the same disk cache. Prints a table: tool, seconds, MiB/s,
# packed bytes, ratio (packed/data). zokpack leaves out what the format
# cannot hold (names too long, case twins, ...); its warnings are counted.
set -euo pipefail
tree=${1:-/usr/include}
here=$(cd "$(dirname "$0")/.." && pwd)
zokpack=${2:-$here/build/release/bin/zokpack}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a "$tree" "$work/data"
bytes=$(du -sb --apparent-size "$work/data" | cut -f1)
cores=$(nproc)

now() { date +%s.%N; }
row() {  # tool seconds packedBytes
  awk -v t="$1" -v s="$2" -v p="$3" -v b="$bytes" \
    'BEGIN { printf "| %-26s | %8.2f | %8.1f | %12d | %6.3f |\n", t, s, b / 1048576 / s, p, p / b }'
}
echo "data: $bytes bytes in $(find "$work/data" -type f | wc -l) files, $cores processors"
echo "| tool                       |  seconds |    MiB/s | packed bytes |  ratio |"
echo "|----------------------------|----------|----------|--------------|--------|"
start=$(now)
tar -C "$work" -cf - data | gzip -6 >"$work/out.tgz"
end=$(now)
row "tar | gzip -6" "$(echo "$end - $start" | bc)" "$(stat -c %s "$work/out.tgz")"
for method in 1 3 5; do
  for jobs in 1 "$cores"; do
    start=$(now)
    "$zokpack" -q -m "$method" --jobs "$jobs" "$work/out.zok" "$work/data" 2>"$work/warnings" || [ $? -eq 1 ]
    end=$(now)
    row "zokpack -m$method --jobs $jobs" "$(echo "$end - $start" | bc)" "$(stat -c %s "$work/out.zok")"
    rm -f "$work/out.zok"
  done
done
# Solid: one stream through the members, as tar | gzip has; one thread.
start=$(now)
"$zokpack" -q -m 3 -s "$work/out.zok" "$work/data" 2>/dev/null || [ $? -eq 1 ]
end=$(now)
row "zokpack -m3 -s" "$(echo "$end - $start" | bc)" "$(stat -c %s "$work/out.zok")"
rm -f "$work/out.zok"
echo "zokpack warnings (inputs left out or renamed): $(wc -l <"$work/warnings")"
