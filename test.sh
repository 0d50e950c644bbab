#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test (the end-to-end tests under
# Xvfb among them) through CTest, then fuzzes the MIDI file import for a
# minute. The benchmarks are built, not run.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_WERROR=ON -DVELMORA_BENCHMARKS=OFF
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DVELMORA_WERROR=ON -DVELMORA_TESTS=OFF -DVELMORA_BENCHMARKS=ON
cd build-asan
ctest --output-on-failure -j"$(nproc)"
../scripts/fuzz.sh 60
