#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it with a
# synthesiser listening (see scripts/sound.sh).
set -euo pipefail
cd "$(dirname "$0")"
source scripts/sound.sh
sound_check_sequencer || exit 1
scripts/install-deps.sh run
scripts/build.sh build -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=OFF -DVELMORA_BENCHMARKS=OFF
status=0
sound_run ./build/velmora "$@" || status=$?
exit "$status"
