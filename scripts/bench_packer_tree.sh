#!/usr/bin/env bash
# Packing a real tree: zokpack on one thread and on all processors against
# tar | gzip -6 on the same copy of the tree, in the same run.
#   bench_packer_tree.sh [TREE] [ZOKPACK]
# TREE (default /usr/include) is copied first, so that every tool reads the
# same files from the same disk cache. Every tool runs ROUNDS times (default
# 5), the tools taking turns, and the best time counts. "one core" rows run
# under `taskset -c CORE` (default: the last processor), tar and gzip both
# on that one core; the others may use every processor. SOLID=1 adds the
# solid archives (-m3 -s and -m5 -d4 -s), one round each, as they are slow.
# BEFORE=path adds the same zokpack rows for another build (an earlier
# one), taking turns with the rest.
# Prints the load (uptime) and a table: tool, seconds (wall), user and
# system seconds of that run, MiB/s, packed bytes, ratio (packed/data).
# zokpack leaves out what the format cannot hold (names too long, case
# twins, ...); its warnings are counted.
set -euo pipefail
tree=${1:-/usr/include}
here=$(cd "$(dirname "$0")/.." && pwd)
zokpack=$(realpath "${2:-$here/build/release/bin/zokpack}")
rounds=${ROUNDS:-5}
cores=$(nproc)
core=${CORE:-$((cores - 1))}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -a "$tree" "$work/data"
bytes=$(du -sb --apparent-size "$work/data" | cut -f1)

# The tools: a label and a command (run by bash in $work, writing out.*).
labels=()
commands=()
tool() { labels+=("$1"); commands+=("$2"); }
one="taskset -c $core"
tool "tar | gzip -6, one core" "$one bash -c 'tar -cf - data | gzip -6 >out.tgz'"
tool "tar | gzip -6" "tar -cf - data | gzip -6 >out.tgz"
builds=("$zokpack")
[ -z "${BEFORE:-}" ] || builds+=("$(realpath "$BEFORE")")
for method in 1 3 5; do
  for build in "${builds[@]}"; do
    name=zokpack
    [ "$build" = "$zokpack" ] || name="before"
    tool "$name -m$method --jobs 1, one core" "$one $build -q -m $method --jobs 1 out.zok data"
    tool "$name -m$method --jobs 1" "$build -q -m $method --jobs 1 out.zok data"
    tool "$name -m$method --jobs $cores" "$build -q -m $method --jobs $cores out.zok data"
  done
done

# Runs tool $1 once: "wall user system packedBytes".
measure() {
  rm -f "$work"/out.*
  (cd "$work" && /usr/bin/time -o "$work/time" -f "%e %U %S" bash -c "${commands[$1]}" 2>"$work/warnings") || true
  local out
  out=$(ls "$work"/out.* 2>/dev/null | head -1)
  # A tool that wrote nothing (it failed) shows 0 packed bytes.
  echo "$(tail -1 "$work/time") $(if [ -n "$out" ]; then stat -c %s "$out"; else echo 0; fi)"
}
row() {  # label wall user system packedBytes
  awk -v t="$1" -v s="$2" -v u="$3" -v y="$4" -v p="$5" -v b="$bytes" \
    'BEGIN { printf "| %-34s | %7.2f | %6.2f | %6.2f | %7.1f | %12d | %6.4f |\n", t, s, u, y, b / 1048576 / s, p, p / b }'
}

best=()
for ((r = 0; r < rounds; ++r)); do
  for i in "${!labels[@]}"; do
    result=$(measure "$i")
    if [ -z "${best[$i]:-}" ] || awk -v a="${result%% *}" -v b="${best[$i]%% *}" 'BEGIN { exit !(a < b) }'; then
      best[$i]=$result
    fi
  done
done
echo "data: $bytes bytes in $(find "$work/data" -type f | wc -l) files, $cores processors, best of $rounds"
echo "load: $(uptime)"
echo "| tool                               | seconds |   user | system |   MiB/s | packed bytes |  ratio |"
echo "|------------------------------------|---------|--------|--------|---------|--------------|--------|"
for i in "${!labels[@]}"; do
  # shellcheck disable=SC2086
  row "${labels[$i]}" ${best[$i]}
done
if [ "${SOLID:-0}" = 1 ]; then
  labels=() commands=()
  for build in "${builds[@]}"; do
    name=zokpack
    [ "$build" = "$zokpack" ] || name="before"
    tool "$name -m3 -s, one core" "$one $build -q -m 3 -s out.zok data"
    tool "$name -m5 -d4 -s, one core" "$one $build -q -m 5 -d 4 -s out.zok data"
  done
  for i in "${!labels[@]}"; do
    # shellcheck disable=SC2046
    row "${labels[$i]}" $(measure "$i")
  done
fi
"$zokpack" -q -m 3 "$work/out.zok" "$work/data" 2>"$work/warnings" || [ $? -eq 1 ]
echo "zokpack warnings (inputs left out or renamed): $(wc -l <"$work/warnings")"
