#!/usr/bin/env bash
# Builds the MIDI file import fuzzer with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs it for a bounded time,
# 60 seconds unless given: fuzz.sh [SECONDS]. The work corpus in
# fuzz/corpus-work (not tracked) is seeded from the shared MIDI files and
# keeps growing between runs; inputs are kept to 8 KB so that the time goes
# into many small files rather than a few big ones (the seeds are cut there).
# Any crash, leak or sanitizer report fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORA_FUZZ=ON -DVELMORA_TESTS=OFF -DVELMORA_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz --target fuzz_smf_import -j"$(nproc)"

corpus=fuzz/corpus-work
mkdir -p "$corpus"
for seed in ../shared/midi-corpus/*.mid ../shared/midi-corpus/*.rmi; do
  [ -e "$seed" ] && cp -n "$seed" "$corpus/"
done

build-fuzz/fuzz/fuzz_smf_import -max_total_time="$seconds" -max_len=8192 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/ "$corpus" 2>build-fuzz/fuzz.log || {
  tail -n 60 build-fuzz/fuzz.log >&2
  exit 1
}
grep -E '^Done [0-9]+ runs' build-fuzz/fuzz.log
