#!/usr/bin/env bash
# Whole-process extraction speed beside its peers, in one run:
#  - stored `dezok x` of a 200 MiB tree (2,000 small files of 1-64 KiB in
#    20 folders, and 24 large ones) against `cp -r` of the same tree;
#  - stored `dezok t` of it against one process that reads the archive and
#    computes its CRC-32 (bench_read_crc: zlib's crc32, and with --ours
#    dezok's own);
#  - `dezok x` of 100,000 empty members (one folder) against `tar x` of the
#    same tree, into the current folder and into a destination typed as a
#    DOS path (C:\TMP\OUT\).
#
#   scripts/bench_extract.sh [DATA_DIR] [RUNS]
#
# DATA_DIR (default a new temporary folder, removed at the end) holds the
# trees and archives, made once and reused when the folder is given. RUNS
# (default 5) runs of each command, interleaved with its peers; the best
# counts. DEZOK names the extractor (default build/release/bin/dezok),
# ZOKPACK the packer, READ_CRC the CRC peer, and BASE_DEZOK an older
# extractor timed in the same rounds (a before/after run).
# Prints seconds, MB/s (10^6 bytes of member data per second) and ratios.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
runs=${2:-5}
dezok=${DEZOK:-$here/build/release/bin/dezok}
zokpack=${ZOKPACK:-$here/build/release/bin/zokpack}
read_crc=${READ_CRC:-$here/build/release/bin/bench_read_crc}
base=${BASE_DEZOK:-}
if [[ -n ${1:-} ]]; then
  data=$1
  mkdir -p "$data"
else
  data=$(mktemp -d /tmp/zok_bench_extract_XXXXXX)
  trap 'rm -rf "$data"' EXIT
fi
data=$(cd "$data" && pwd)

# The stored tree and its archive.
if [[ ! -f $data/TREE.ZOK ]]; then
  rm -rf "$data/SRC"
  mkdir -p "$data/SRC"
  python3 - "$data/SRC" <<'EOF'
import os, random, sys
root = sys.argv[1]
rng = random.Random(1234)
small = 0
for i in range(2000):
    folder = os.path.join(root, "SMALL", "D%02d" % (i // 100))
    os.makedirs(folder, exist_ok=True)
    size = rng.randint(1024, 64 * 1024)
    small += size
    with open(os.path.join(folder, "F%04d.DAT" % i), "wb") as f:
        f.write(rng.randbytes(size))
large = (200 * 1024 * 1024 - small) // 24
for i in range(24):
    with open(os.path.join(root, "LARGE%02d.BIN" % i), "wb") as f:
        f.write(rng.randbytes(large))
EOF
  (cd "$data/SRC" && "$zokpack" -q -m0 ../TREE.ZOK.tmp SMALL LARGE*.BIN && mv ../TREE.ZOK.tmp ../TREE.ZOK)
fi
# 100,000 empty files, their archive and their tar file.
if [[ ! -f $data/EMPTY.ZOK || ! -f $data/EMPTY.tar ]]; then
  rm -rf "$data/E"
  mkdir -p "$data/E/MANY"
  (cd "$data/E/MANY" && seq -f 'F%06g.TXT' 0 99999 | xargs touch)
  (cd "$data/E" && "$zokpack" -q -m0 ../EMPTY.ZOK.tmp MANY && mv ../EMPTY.ZOK.tmp ../EMPTY.ZOK)
  tar -cf "$data/EMPTY.tar" -C "$data/E" MANY
fi
tree_bytes=$(find "$data/SRC" -type f -printf '%s\n' | awk '{s += $1} END {print s}')

# Seconds of one run of the command (output to /dev/null); PREPARE, when
# set, runs before it untimed.
time_once() {
  local start end
  [[ -n ${PREPARE:-} ]] && eval "$PREPARE"
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 </dev/null || { echo "bench_extract: failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
min() { printf '%s\n' "$@" | sort -g | head -1; }
mbps() { echo "scale=1; $1 / 1000000 / $2" | bc -l; }
ratio() { echo "scale=2; $1 / $2" | bc -l; }  # time of the peer / time of ours: speed relative to the peer

echo "load: $(uptime)"
cd "$data"
sync

# Best times of each labelled command over RUNS interleaved rounds. Each
# entry: LABEL|PREPARE|COMMAND...
declare -A best
run_rounds() {
  local entry label prepare t
  for ((round = 0; round < runs; ++round)); do
    for entry in "$@"; do
      IFS='|' read -r label prepare cmd <<<"$entry"
      t=$(PREPARE=$prepare time_once bash -c "$cmd")
      if [[ -z ${best[$label]:-} ]] || (( $(echo "$t < ${best[$label]}" | bc -l) )); then best[$label]=$t; fi
    done
  done
}

drives="ZOK_DRIVES='C=$data' ZOK_CURRENT_DRIVE=C"
clean_out="rm -rf '$data/OUT' '$data/TMP' '$data/COPY' && mkdir -p '$data/OUT' '$data/TMP/OUT'"

entries=(
  "x|$clean_out|cd '$data/OUT' && '$dezok' x -y ../TREE.ZOK"
  "cp|$clean_out|cp -r '$data/SRC' '$data/COPY'"
  "t||cd '$data' && '$dezok' t TREE.ZOK"
  "crc||'$read_crc' '$data/TREE.ZOK'"
  "crc_ours||'$read_crc' --ours '$data/TREE.ZOK'"
  "empty_here|$clean_out|cd '$data/OUT' && '$dezok' x -y ../EMPTY.ZOK"
  "empty_dos|$clean_out|cd '$data' && $drives '$dezok' x -y 'C:\\EMPTY.ZOK' 'C:\\TMP\\OUT\\'"
  "tar|$clean_out|tar -xf '$data/EMPTY.tar' -C '$data/OUT'"
)
if [[ -n $base ]]; then
  entries+=(
    "base_x|$clean_out|cd '$data/OUT' && '$base' x -y ../TREE.ZOK"
    "base_t||cd '$data' && '$base' t TREE.ZOK"
    "base_empty_here|$clean_out|cd '$data/OUT' && '$base' x -y ../EMPTY.ZOK"
    "base_empty_dos|$clean_out|cd '$data' && $drives '$base' x -y 'C:\\EMPTY.ZOK' 'C:\\TMP\\OUT\\'"
  )
fi
run_rounds "${entries[@]}"
eval "$clean_out"
rm -rf "$data/OUT" "$data/TMP" "$data/COPY"

printf '%-34s %9s %9s   %s\n' case seconds "MB/s" "ratio"
printf '%-34s %9.3f %9s   %s\n' "stored x, 200 MiB tree" "${best[x]}" "$(mbps "$tree_bytes" "${best[x]}")" \
  "$(ratio "${best[cp]}" "${best[x]}") x cp -r's speed"
printf '%-34s %9.3f %9s\n' "  cp -r" "${best[cp]}" "$(mbps "$tree_bytes" "${best[cp]}")"
printf '%-34s %9.3f %9s   %s\n' "stored t, 200 MiB tree" "${best[t]}" "$(mbps "$tree_bytes" "${best[t]}")" \
  "$(ratio "${best[crc]}" "${best[t]}") x read+crc32 (zlib), $(ratio "${best[crc_ours]}" "${best[t]}") x read+crc32 (ours)"
printf '%-34s %9.3f %9s\n' "  read + CRC-32 (zlib)" "${best[crc]}" "$(mbps "$tree_bytes" "${best[crc]}")"
printf '%-34s %9.3f %9s\n' "  read + CRC-32 (ours)" "${best[crc_ours]}" "$(mbps "$tree_bytes" "${best[crc_ours]}")"
printf '%-34s %9.3f %9s   %s\n' "x 100,000 empty, current folder" "${best[empty_here]}" "" \
  "$(ratio "${best[empty_here]}" "${best[tar]}") x tar x's time ($(printf '%.1f' "$(echo "${best[empty_here]} * 10" | bc -l)") us/member)"
printf '%-34s %9.3f %9s   %s\n' "x 100,000 empty, C:\\TMP\\OUT\\" "${best[empty_dos]}" "" \
  "$(ratio "${best[empty_dos]}" "${best[tar]}") x tar x's time ($(printf '%.1f' "$(echo "${best[empty_dos]} * 10" | bc -l)") us/member)"
printf '%-34s %9.3f\n' "  tar x" "${best[tar]}"
if [[ -n $base ]]; then
  echo "before (BASE_DEZOK), same rounds:"
  printf '%-34s %9.3f %9s   %s\n' "stored x" "${best[base_x]}" "$(mbps "$tree_bytes" "${best[base_x]}")" \
    "$(ratio "${best[cp]}" "${best[base_x]}") x cp -r's speed"
  printf '%-34s %9.3f %9s   %s\n' "stored t" "${best[base_t]}" "$(mbps "$tree_bytes" "${best[base_t]}")" \
    "$(ratio "${best[crc]}" "${best[base_t]}") x read+crc32 (zlib), $(ratio "${best[crc_ours]}" "${best[base_t]}") x (ours)"
  printf '%-34s %9.3f %9s   %s\n' "x 100,000 empty, current folder" "${best[base_empty_here]}" "" \
    "$(ratio "${best[base_empty_here]}" "${best[tar]}") x tar x's time"
  printf '%-34s %9.3f %9s   %s\n' "x 100,000 empty, C:\\TMP\\OUT\\" "${best[base_empty_dos]}" "" \
    "$(ratio "${best[base_empty_dos]}" "${best[tar]}") x tar x's time"
fi
echo "load: $(uptime)"
