#!/usr/bin/env bash
# Checks the naming convention of CONTRIBUTING.md with clang-tidy over every source file of a
# configured build (its compile_commands.json); what uic and moc generate is skipped.
#   scripts/check-naming.sh [BUILD_DIR]     (default: build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
database="$build/compile_commands.json"
[ -f "$database" ] || { echo "check-naming: $database is missing; configure and build first" >&2; exit 2; }

grep -o '"file": "[^"]*"' "$database" | cut -d'"' -f4 | sort -u |
  grep "^$PWD/" | grep -v "^$PWD/build/" > "$build/naming-files.txt" || true

echo "check-naming: $(wc -l < "$build/naming-files.txt") files"
if ! xargs -a "$build/naming-files.txt" -P "$(nproc)" -n 4 \
    clang-tidy -p "$build" --quiet > "$build/naming.log" 2>&1; then
  grep -E '(warning|error):' "$build/naming.log" | sort -u >&2
  echo "check-naming: names that break CONTRIBUTING.md (full output: $build/naming.log)" >&2
  exit 1
fi
echo "check-naming: every name follows CONTRIBUTING.md"
