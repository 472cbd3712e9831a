#!/usr/bin/env bash
# The bash completion offers exactly the options each subcommand's --help lists.
# Usage: check-completion.sh ZENTAVO_CLI COMPLETION_FILE
set -euo pipefail
cli="$1"
# shellcheck source=/dev/null
. "$2"
failures=0
for subcommand in read log set selftest serve; do
    COMP_WORDS=(zentavo-cli "$subcommand" --)
    COMP_CWORD=2
    _zentavo_cli
    offered=$(printf '%s\n' "${COMPREPLY[@]}" | sort -u)
    # --help is every subcommand's own, listed once in the program's help.
    documented=$({ "$cli" "$subcommand" --help | grep -o -- '--[a-z][a-z0-9-]*'; echo --help; } | sort -u)
    if [ "$offered" != "$documented" ]; then
        echo "FAIL: $subcommand: the completion offers"
        echo "$offered"
        echo "but --help lists"
        echo "$documented"
        failures=$((failures + 1))
    fi
done
COMP_WORDS=(zentavo-cli log --format "")
COMP_CWORD=3
_zentavo_cli
[ "${COMPREPLY[*]}" = "csv jsonl" ] || { echo "FAIL: log --format offers ${COMPREPLY[*]}"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ]
