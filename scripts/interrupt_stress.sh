#!/bin/bash
# User breaks and end signals at random points of an extraction, run by run
# (not a unit test: it depends on timing).
#
#   scripts/interrupt_stress.sh [RUNS] [SEED]     (defaults 50 and 1)
#
# With ZOK_KEEP set to a folder, the folders of failed runs are copied there.
# Packs a mixed archive with zokpack (solid, encrypted, a 256 KB window,
# a sub-folder), then for each run extracts it (x) in a fresh folder on a
# machine that pages the window to the temporary file and spills the member
# list, and sends SIGINT, SIGTERM or SIGHUP (chosen by the seed) after a
# seeded random delay within the time of an undisturbed run. T1.TXT is
# there before each run, so that one member replaces a file. A run must end
# with status 255 (or 0 if it finished first, or by the signal itself when
# that came before dezok began), leave no "$ZOK$_" file and no
# partial output: every file present equals its source, or for T1.TXT the
# file that was there. Then a run is killed with SIGKILL, and the next run in
# the same folder must step past the leftover "$ZOK$_" names and finish.
# Uses the programs of build/release/bin (or ZOK_BIN).
set -u
cd "$(dirname "$0")/.."
bin=${ZOK_BIN:-$(pwd)/build/release/bin}
runs=${1:-50}
RANDOM=${2:-1}
work=$(mktemp -d /tmp/zok_interrupt_XXXXXX)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/src/SUB"
head -c 300000 /dev/urandom >"$work/src/FAR.BIN"
head -c 300000 "$work/src/FAR.BIN" >>"$work/src/FAR.BIN"
for i in 1 2 3 4 5 6; do
  yes "line $i of a text file that packs well" | head -n $((i * 3000)) >"$work/src/T$i.TXT"
done
yes "below" | head -n 5000 >"$work/src/SUB/IN.TXT"
(cd "$work/src" && "$bin/zokpack" -q -m 3 -d 2 -s -p SECRET "$work/MIXED.ZOK" FAR.BIN T1.TXT T2.TXT T3.TXT \
  T4.TXT T5.TXT T6.TXT SUB) || { echo "zokpack failed"; exit 1; }

export ZOK_MEMORY=150000 ZOK_EMS=none
args=(x -y -pSECRET MIXED "*.*" "SUB\\*.*")

# The file a member replaces.
echo "the user's older T1.TXT" >"$work/OLD_T1.TXT"

# Compares every extracted file with its source (T1.TXT may still be the
# older file); prints the partial ones.
check_outputs() {
  local dir=$1 bad=0 f
  for f in FAR.BIN T1.TXT T2.TXT T3.TXT T4.TXT T5.TXT T6.TXT SUB/IN.TXT; do
    if [ "$f" = T1.TXT ] && cmp -s "$dir/$f" "$work/OLD_T1.TXT"; then
      continue
    fi
    if [ -e "$dir/$f" ] && ! cmp -s "$dir/$f" "$work/src/$f"; then
      echo "  partial output $f"
      bad=1
    fi
  done
  return $bad
}

# One undisturbed run for the time window.
mkdir "$work/base" && cp "$work/MIXED.ZOK" "$work/base/"
start=$(date +%s%N)
(cd "$work/base" && "$bin/dezok" "${args[@]}" >/dev/null </dev/null)
status=$?
window_ms=$((($(date +%s%N) - start) / 1000000))
check_outputs "$work/base" || exit 1
[ "$status" -eq 0 ] || { echo "undisturbed run: status $status"; exit 1; }
echo "undisturbed run: ${window_ms} ms"

signals=(INT TERM HUP)
failures=0 broken=0 finished=0 early=0
for run in $(seq 1 "$runs"); do
  dir="$work/run$run"
  mkdir "$dir" && cp "$work/MIXED.ZOK" "$work/OLD_T1.TXT" "$dir/" && mv "$dir/OLD_T1.TXT" "$dir/T1.TXT"
  delay_ms=$((RANDOM % (window_ms + 1)))
  sig=${signals[$((RANDOM % 3))]}
  env -C "$dir" "$bin/dezok" "${args[@]}" >"$dir.out" </dev/null &
  pid=$!
  sleep "$(printf '0.%03d' "$delay_ms")" 2>/dev/null || sleep "$((delay_ms / 1000))"
  kill -"$sig" "$pid" 2>/dev/null
  wait "$pid"
  status=$?
  ok=1
  case $status in
    255) broken=$((broken + 1)) ;;
    0) finished=$((finished + 1)) ;;
    *)
      # A signal that comes before dezok has set up its break handler (it
      # then has written nothing, not even its banner) ends it the host's
      # way.
      if [ "$status" -gt 128 ] && [ ! -s "$dir.out" ]; then
        early=$((early + 1))
      else
        echo "run $run (SIG$sig after ${delay_ms} ms): status $status"
        ok=0
      fi
      ;;
  esac
  if ls "$dir" "$dir/SUB" 2>/dev/null | grep -q '^\$ZOK\$_'; then
    echo "run $run (SIG$sig after ${delay_ms} ms): temporary file left"
    ok=0
  fi
  check_outputs "$dir" || ok=0
  if [ $ok -eq 1 ]; then
    rm -rf "$dir" "$dir.out"
  else
    failures=$((failures + 1))
    [ -n "${ZOK_KEEP:-}" ] && cp -r "$dir" "$dir.out" "$ZOK_KEEP/"
  fi
done
echo "breaks and signals: $runs runs, $broken ended as a break (255), $finished finished first," \
  "$early ended by the signal before starting, $failures failed"

# SIGKILL leaves the temporary files behind; the next run steps past them.
dir="$work/killed"
mkdir "$dir" && cp "$work/MIXED.ZOK" "$dir/"
env -C "$dir" "$bin/dezok" "${args[@]}" >/dev/null </dev/null &
pid=$!
sleep "$(printf '0.%03d' $((window_ms / 2)))" 2>/dev/null
kill -KILL "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
left=$(ls -a "$dir" | grep -c '^\$ZOK\$_')
(cd "$dir" && "$bin/dezok" "${args[@]}" >/dev/null </dev/null)
status=$?
after=$(ls -a "$dir" | grep -c '^\$ZOK\$_')
echo "after SIGKILL: $left temporary files left; the next run: status $status, $after temporary files then"
if [ "$status" -ne 0 ] || [ "$after" -ne "$left" ] || ! check_outputs "$dir"; then
  failures=$((failures + 1))
fi
[ $failures -eq 0 ]
