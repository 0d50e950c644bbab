#!/usr/bin/env bash
# Peak memory of reading a huge song: generates a file of EVENTS events
# (10,000,000 unless given), lists it with `velmora-smf dump` under
# /usr/bin/time -v, and compares the largest resident size with the size of
# the event list the song became (events kept times the bytes of one list
# entry). With --keep-everything the song keeps every event of the file, as
# File > Keep Everything does. Run from the source tree after ./test.sh (or
# scripts/build.sh build) has built the Release tree:
#   bench/peak_memory.sh [--keep-everything] [EVENTS] [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
keep=()
if [ "${1:-}" = --keep-everything ]; then
    keep=(--keep-everything)
    shift
fi
events=${1:-10000000}
build=${2:-build}
for tool in "$build/bench/generate_smf" "$build/velmora-smf" /usr/bin/time; do
    [ -x "$tool" ] || { echo "missing: $tool" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-peak.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$build/bench/generate_smf" "$events" "$work/song.mid"
file_bytes=$(stat -c %s "$work/song.mid")
# The listing goes through awk, which keeps only the count of events.
kept=$( { /usr/bin/time -v "$build/velmora-smf" dump "${keep[@]}" "$work/song.mid" 2>"$work/time.txt"; } |
    awk '$1 == "events" { print $2 }')
peak_kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ { print $2 }' "$work/time.txt")
user=$(awk -F': ' '/User time/ { print $2 }' "$work/time.txt")
system=$(awk -F': ' '/System time/ { print $2 }' "$work/time.txt")
entry_bytes=32 # sizeof(EventEntry): the event (24 bytes) and its order number
list_bytes=$((kept * entry_bytes))
awk -v events="$events" -v kept="$kept" -v file="$file_bytes" -v peak="$peak_kib" -v list="$list_bytes" \
    -v wall="$seconds" -v user="$user" -v sys="$system" 'BEGIN {
    printf "file: %d events, %.1f MB; the song keeps %d events\n", events, file / 1e6, kept
    printf "event list: %.1f MB; peak resident: %.1f MB (%.2fx the list)\n", list / 1e6, peak * 1024 / 1e6, peak * 1024 / list
    printf "velmora-smf dump: %s wall, %s s user, %s s system (reading, and listing every event)\n", wall, user, sys
}'
