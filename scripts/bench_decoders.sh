#!/usr/bin/env bash
# Whole-process decoding speed: `dezok t` on archives of the same data
# against `gzip -d` and `libdeflate-gunzip` on its gzip -6 form, in one run.
#
#   scripts/bench_decoders.sh [DATA_DIR] [RUNS]
#
# DATA_DIR holds text.txt and bin.dat (any size; 100 MiB each is usual);
# the archives, the .gz files and 100 MiB of 16-bit stereo samples
# (audio.raw, packed in the multimedia mode by bench_audio_archive) are made
# there once and reused. RUNS (default
# 5) runs of each command; the median counts. DEZOK names the extractor
# (default build/release/bin/dezok), ZOKPACK the packer, and BASE_DEZOK an
# older extractor to time on the same archives too (a before/after run).
# Prints MB/s (10^6 bytes of original data per second) and the ratios.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
data=${1:-/work/perfdata}
runs=${2:-5}
dezok=${DEZOK:-$here/build/release/bin/dezok}
zokpack=${ZOKPACK:-$here/build/release/bin/zokpack}
audio_archive=${AUDIO_ARCHIVE:-$here/build/release/bin/bench_audio_archive}
base=${BASE_DEZOK:-}

for tool in gzip libdeflate-gunzip; do
  command -v "$tool" >/dev/null || { echo "bench_decoders: $tool is not installed" >&2; exit 1; }
done

# Archive NAME from SOURCE with zokpack OPTIONS, unless it is there.
make_archive() {
  local name=$1 source=$2
  shift 2
  [[ -f $data/$name ]] && return
  (cd "$data" && "$zokpack" -q "$@" "$name.tmp" "$source" && mv "$name.tmp" "$name")
}
make_archive T64K.ZOK text.txt -m3 -d0 &
make_archive B64K.ZOK bin.dat -m3 -d0 &
make_archive T1M.ZOK text.txt -m3 -d4 &
make_archive B1M.ZOK bin.dat -m3 -d4 &
make_archive T15.ZOK text.txt -m3 -V15 &
make_archive B15.ZOK bin.dat -m3 -V15 &
[[ -f $data/AUDIO.ZOK ]] || (cd "$data" && "$audio_archive" audio.raw AUDIO.ZOK)
for f in text.txt bin.dat audio.raw; do
  [[ -f $data/$f.gz ]] || gzip -6 -c "$data/$f" >"$data/$f.gz" &
done
wait

# Median wall time in seconds of RUNS runs of the command.
median_time() {
  local times=() start end
  for ((i = 0; i < runs; ++i)); do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'
}

mbps() { echo "scale=1; $1 / 1000000 / $2" | bc -l; }
ratio() { echo "scale=2; $2 / $1" | bc -l; }  # speed ratio = time of other / time of ours

printf '%-28s %9s %9s %9s %11s' case "dezok" "MB/s" "x gzip" "x libdefl"
[[ -n $base ]] && printf ' %9s %9s' "base MB/s" "speed-up"
printf '\n'
cd "$data"
for row in "v2.0 64 KB window, text:T64K.ZOK:text.txt" "v2.0 64 KB window, binaries:B64K.ZOK:bin.dat" \
           "v2.0 1 MB window, text:T1M.ZOK:text.txt" "v2.0 1 MB window, binaries:B1M.ZOK:bin.dat" \
           "v2.0 multimedia, 16-bit stereo:AUDIO.ZOK:audio.raw" "v1.5, text:T15.ZOK:text.txt" "v1.5, binaries:B15.ZOK:bin.dat"; do
  IFS=: read -r label archive source <<<"$row"
  bytes=$(stat -c %s "$source")
  ours=$(median_time "$dezok" t "$archive")
  gz=$(median_time gzip -dc "$source.gz")
  ld=$(median_time libdeflate-gunzip -c "$source.gz")
  printf '%-28s %9s %9s %9s %11s' "$label" "${ours}s" "$(mbps "$bytes" "$ours")" "$(ratio "$ours" "$gz")" \
    "$(ratio "$ours" "$ld")"
  if [[ -n $base ]]; then
    old=$(median_time "$base" t "$archive")
    printf ' %9s %9s' "$(mbps "$bytes" "$old")" "$(ratio "$ours" "$old")"
  fi
  printf '\n'
done
