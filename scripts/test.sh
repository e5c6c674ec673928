#!/usr/bin/env bash
# What CI runs. With warnings as errors, builds three configurations
# (optimised with the default compiler, address + undefined-behaviour
# sanitizers, optimised with clang) and runs every test in each; then builds
# the programs as a distribution does (no GoogleTest, no Google Benchmark,
# the distribution's compiler flags) and checks the Debian package made from
# them; then runs each fuzz target briefly from the committed corpora.
# ZOK_JOBS (default: the number of processors) bounds the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The set-up installs DOSBox: the tests of DOS programs must run, not skip.
export ZOK_REQUIRE_DOSBOX=1
jobs=${ZOK_JOBS:-$(nproc)}
export ZOK_WERROR=ON ZOK_JOBS=$jobs
for kind in release sanitize clang; do
  echo "== $kind build"
  scripts/build.sh "$kind"
  echo "== $kind tests"
  ASAN_OPTIONS=detect_leaks=0 ctest --test-dir "build/$kind" --output-on-failure -j "$jobs" --timeout 600
done
echo "== packager build: the programs without GoogleTest, with a distribution's flags, and their package"
scripts/build.sh packager
scripts/check_package.sh build/packager .
echo "== fuzz targets, ${ZOK_FUZZ_SMOKE_SECONDS:-15} s each"
ZOK_BUILD_JOBS=$jobs scripts/fuzz.sh smoke "${ZOK_FUZZ_SMOKE_SECONDS:-15}"
