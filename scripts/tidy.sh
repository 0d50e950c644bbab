#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy) over the program's sources (src/,
# tools/) in the compile_commands.json of one or more build trees:
#   tidy.sh BUILD_DIR...
# With TIDY_ALL=1 it checks the tests, benchmarks and stand-ins too, which
# takes several times as long (GoogleTest's macros are costly to analyse).
# A file in several trees is checked once, in the first tree that has it, so
# a second tree only adds what the first does not build (the benchmarks of
# the Release tree). Sources outside the project (none today) are skipped.
# Without clang-tidy it says so and succeeds; scripts/install-deps.sh test
# installs it. Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || { echo "usage: tidy.sh BUILD_DIR..." >&2; exit 2; }
tidy=$(command -v clang-tidy || true)
if [ -z "$tidy" ]; then
    echo "tidy.sh: clang-tidy is not installed; skipping the C++ checks" >&2
    exit 0
fi

root=$PWD
seen=$(mktemp)
trap 'rm -f "$seen"' EXIT
status=0
for dir in "$@"; do
    [ -f "$dir/compile_commands.json" ] || { echo "tidy.sh: $dir/compile_commands.json is missing" >&2; exit 2; }
    files=$(python3 -c '
import json, os, sys
root = sys.argv[2]
for entry in json.load(open(sys.argv[1])):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    inside = path[len(root):]
    wanted = os.environ.get("TIDY_ALL") == "1" or inside.startswith(("/src/", "/tools/"))
    if path.startswith(root + "/") and "/build" not in inside and wanted:
        print(path)' "$dir/compile_commands.json" "$root" | sort -u | grep -vxF -f "$seen" || true)
    [ -n "$files" ] || continue
    printf '%s\n' "$files" >>"$seen"
    echo "clang-tidy: $(wc -l <<<"$files") files of $dir"
    # clang-tidy counts the warnings it suppressed in headers of other
    # projects on stderr; only the findings are of interest.
    if ! xargs -P "$(nproc)" -n 1 "$tidy" -p "$dir" --quiet <<<"$files" 2>&1 |
        { grep -Ev '^[0-9]+ (warnings?|errors?)( and [0-9]+ errors?)? generated\.$' || true; }; then
        status=1
    fi
done
[ "$status" -eq 0 ] && echo "clang-tidy: clean"
exit "$status"
