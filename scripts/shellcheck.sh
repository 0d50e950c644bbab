#!/usr/bin/env bash
# Runs shellcheck over every shell script of the project: the files ending in
# .sh and those that start with a shell's #! line (.ci/run). Settings are in
# .shellcheckrc. Fails on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."

# The project's own files: those git tracks when this is a checkout, else
# everything outside the build trees.
project_files() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files --cached --others --exclude-standard
    else
        find . -path './build*' -prune -o -path './fuzz/corpus-work' -prune -o -type f -print | sed 's|^\./||'
    fi
}

scripts=()
while IFS= read -r file; do
    [ -f "$file" ] || continue
    case ${file##*/} in
    *.sh) scripts+=("$file") ;;
    *.*) ;;
    *) if head -n 1 "$file" | grep -Eq '^#!.*\b(ba|da)?sh\b'; then scripts+=("$file"); fi ;;
    esac
done < <(project_files)

[ ${#scripts[@]} -gt 0 ] || { echo "shellcheck.sh: no shell scripts found" >&2; exit 1; }
shellcheck "${scripts[@]}"
echo "shellcheck: ${#scripts[@]} scripts clean"
