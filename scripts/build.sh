#!/usr/bin/env bash
# Builds one configuration: scripts/build.sh [release|sanitize|clang|packager]
#   release   optimised, with the default compiler (build/release)
#   sanitize  address + undefined-behaviour sanitizers, no benchmarks
#             (build/sanitize)
#   clang     optimised, with clang (build/clang)
#   packager  as a distribution builds the package: the programs only, with
#             GoogleTest and Google Benchmark not looked for, and the
#             distribution's compiler flags (build/packager)
# Warnings stop the build only when ZOK_WERROR=ON is set in the environment
# (scripts/test.sh sets it); otherwise they are shown and the build goes on.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
jobs=${ZOK_JOBS:-$(nproc)}
werror=-DZOK_WERROR=${ZOK_WERROR:-OFF}
distribution_flags="-O2 -g -fstack-protector-strong -Wformat -Werror=format-security -D_FORTIFY_SOURCE=2"
case "$kind" in
  release)  cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release "$werror" >/dev/null ;;
  sanitize) cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=Debug -DZOK_SANITIZE=ON -DZOK_BENCH=OFF "$werror" >/dev/null ;;
  clang)    cmake -S . -B build/clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ "$werror" >/dev/null ;;
  packager)
    cmake -S . -B build/packager -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="$distribution_flags" \
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=TRUE -DBUILD_TESTING=OFF \
      "$werror" >/dev/null ;;
  *) echo "usage: scripts/build.sh [release|sanitize|clang|packager]" >&2; exit 2 ;;
esac
cmake --build "build/$kind" -j "$jobs"
