#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian machine.
set -euo pipefail
need=()
for pkg in cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev nlohmann-json3-dev dpkg-dev clang \
  python3 lintian nasm dosbox libdeflate-dev libdeflate-tools; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
done
export DEBIAN_FRONTEND=noninteractive
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq
  apt-get install -y -qq "${need[@]}"
fi
# The fuzz targets link clang's libFuzzer runtime, packaged per clang version.
runtime=libclang-rt-$(clang -dumpversion | cut -d. -f1)-dev
if ! dpkg -s "$runtime" >/dev/null 2>&1; then
  apt-get update -qq
  apt-get install -y -qq "$runtime"
fi
