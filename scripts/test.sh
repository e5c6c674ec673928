#!/usr/bin/env bash
# Builds both configurations (optimised, and address + undefined-behaviour
# sanitizers) and runs every test in each, then runs each fuzz target
# briefly from the committed corpora.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The set-up installs DOSBox: the tests of DOS programs must run, not skip.
export ZOK_REQUIRE_DOSBOX=1
jobs=$(nproc)
for kind in release sanitize; do
  echo "== $kind build"
  scripts/build.sh "$kind"
  echo "== $kind tests"
  ASAN_OPTIONS=detect_leaks=0 ctest --test-dir "build/$kind" --output-on-failure -j "$jobs" --timeout 600
done
echo "== fuzz targets, ${ZOK_FUZZ_SMOKE_SECONDS:-15} s each"
ZOK_BUILD_JOBS=$jobs scripts/fuzz.sh smoke "${ZOK_FUZZ_SMOKE_SECONDS:-15}"
