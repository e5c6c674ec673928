#!/bin/sh
# Builds the libFuzzer targets of fuzz/ and runs a chosen set of them.
#
#   scripts/fuzz.sh build                 build the targets (build/fuzz)
#   scripts/fuzz.sh seeds                 write the seed corpora (fuzz/corpus;
#                                         seeds of the same name are replaced)
#   scripts/fuzz.sh run SECONDS T1 T2 ... run the targets in parallel, each
#                                         for SECONDS, in the background
#   scripts/fuzz.sh minimise T1 T2 ...    merge each target's grown corpus
#                                         back into fuzz/corpus/<target>
#   scripts/fuzz.sh smoke SECONDS         build, then run every target for
#                                         SECONDS in the foreground, starting
#                                         from the committed corpora and
#                                         reproducers; fails on any finding
#
# Runs use the dictionary fuzz/zok.dict, limits of 5 s and 512 MB per input,
# at most ZOK_FUZZ_JOBS (default 6) targets at once. Each run's log goes to
# build/fuzz/logs/<target>.log; the last status line of each (executions,
# exec/s, edges, corpus) is collected in build/fuzz/logs/summary-<time>.txt.
# Crashes, timeouts and leaks land in build/fuzz/findings/<target>/.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build/fuzz
jobs=${ZOK_FUZZ_JOBS:-6}

all_targets() {
  grep -l '^ZOK_FUZZ_TARGET' fuzz/*.cpp | sed 's|fuzz/||;s|\.cpp$||'
}

build_targets() {
  CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DZOK_FUZZ=ON -DZOK_BENCH=OFF >/dev/null
  set --
  for t in $(all_targets); do set -- "$@" --target "fuzz_$t"; done
  cmake --build "$build" -j"${ZOK_BUILD_JOBS:-4}" "$@" --target fuzz_make_seeds
}

# smoke_one T SECONDS: one short run of T into a scratch corpus (the
# committed one is only read); its exit status lands in smoke/T.status.
smoke_one() {
  t=$1; seconds=$2; dir=$build/smoke/$t
  rm -rf "$dir"
  mkdir -p "$dir/new" "$dir/findings" "$dir/tmp"
  set -- "$dir/new" "$root/fuzz/corpus/$t"
  [ -d "$root/fuzz/regressions/$t" ] && set -- "$@" "$root/fuzz/regressions/$t"
  status=0
  ZOK_FUZZ_TMP="$dir/tmp" "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=512 \
    -dict="$root/fuzz/zok.dict" -artifact_prefix="$dir/findings/" -print_final_stats=1 \
    "$@" >"$dir/log" 2>&1 || status=$?
  echo "$status" >"$dir/status"
}

run_one() {
  t=$1; seconds=$2
  mkdir -p "$build/grown/$t" "$build/findings/$t" "$build/logs" "$build/tmp/$t"
  rm -rf "$build/tmp/$t"/*
  ZOK_FUZZ_TMP="$build/tmp/$t" "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=512 \
    -dict="$root/fuzz/zok.dict" -artifact_prefix="$build/findings/$t/" -print_final_stats=1 \
    "$build/grown/$t" "$root/fuzz/corpus/$t" >"$build/logs/$t.log" 2>&1 || true
}

case "${1:-}" in
  build) build_targets ;;
  seeds) "$build/bin/fuzz_make_seeds" "$root/fuzz/corpus" ;;
  run)
    shift; seconds=$1; shift
    summary=$build/logs/summary-$(date -u +%H%M%S).txt
    (
      running=0
      for t in "$@"; do
        run_one "$t" "$seconds" &
        running=$((running + 1))
        if [ "$running" -ge "$jobs" ]; then wait; running=0; fi
      done
      wait
      : >"$summary"
      for t in "$@"; do
        last=$(grep -a -E '^#[0-9]+' "$build/logs/$t.log" | tail -n 1)
        runs=$(grep -a 'stat::number_of_executed_units' "$build/logs/$t.log" | awk '{print $2}')
        speed=$(grep -a 'stat::average_exec_per_sec' "$build/logs/$t.log" | awk '{print $2}')
        echo "$t: executions ${runs:-?} exec/s ${speed:-?} | $last" >>"$summary"
      done
    ) >/dev/null 2>&1 &
    echo "running in the background; summary in $summary" ;;
  minimise)
    shift
    for t in "$@"; do
      mkdir -p "$build/min/$t" "$build/logs"
      rm -rf "$build/min/$t"/*
      "$build/bin/fuzz_$t" -merge=1 -use_counters=0 -timeout=5 -rss_limit_mb=512 "$build/min/$t" \
        "$root/fuzz/corpus/$t" "$build/grown/$t" >"$build/logs/$t.merge.log" 2>&1
      rm -rf "$root/fuzz/corpus/$t"
      mv "$build/min/$t" "$root/fuzz/corpus/$t"
    done ;;
  smoke)
    seconds=${2:?seconds}
    build_targets
    jobs=$(nproc)
    running=0
    for t in $(all_targets); do
      smoke_one "$t" "$seconds" &
      running=$((running + 1))
      if [ "$running" -ge "$jobs" ]; then wait; running=0; fi
    done
    wait
    failed=0
    for t in $(all_targets); do
      dir=$build/smoke/$t
      runs=$(grep -a 'stat::number_of_executed_units' "$dir/log" | awk '{print $2}')
      if [ "$(cat "$dir/status")" = 0 ] && [ -z "$(ls "$dir/findings")" ]; then
        echo "fuzz_$t: ${runs:-?} executions, no finding"
      else
        echo "fuzz_$t: FAILED (status $(cat "$dir/status")); its log:"
        tail -n 40 "$dir/log"
        failed=1
      fi
    done
    exit "$failed" ;;
  *) sed -n '2,20p' "$0"; exit 2 ;;
esac
