#!/usr/bin/env bash
# Installs what is missing, checks every shell script with shellcheck, builds
# with AddressSanitizer and UndefinedBehaviorSanitizer and strict warnings as
# errors, checks the C++ with clang-tidy, and runs every test (the end-to-end
# tests under Xvfb among them) through CTest, then fuzzes the MIDI file import
# for a minute. The benchmarks are built, not run.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh test
scripts/shellcheck.sh
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_WERROR=ON -DVELMORA_BENCHMARKS=OFF
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DVELMORA_WERROR=ON -DVELMORA_TESTS=OFF -DVELMORA_BENCHMARKS=ON
# The Release tree adds the benchmarks to what the checked tree builds.
scripts/tidy.sh build-asan build
cd build-asan
ctest --output-on-failure -j"$(nproc)"
../scripts/fuzz.sh 60
