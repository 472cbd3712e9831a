#!/usr/bin/env bash
# The bash completion offers exactly the options each subcommand's --help lists, the parser
# takes each of them, and the man page names each.
# Usage: check-completion.sh ZENTAVO_CLI COMPLETION_FILE MAN_PAGE
set -euo pipefail
cli="$1"
# shellcheck source=/dev/null
. "$2"
failures=0
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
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
    for option in $documented; do
        [ "$option" = --help ] && continue
        # An empty value is wrong for every option, so the parser stops before the card; an
        # option it does not know would be "unknown" instead.
        if status=0; "$cli" "$subcommand" "$option=" >/dev/null 2>"$errors" || status=$?; [ "$status" -ne 2 ] || grep -q "unknown option" "$errors"; then
            echo "FAIL: $subcommand $option: listed by --help, but the parser says: $(cat "$errors")"
            failures=$((failures + 1))
        fi
        if ! grep -qF -- "$(printf '%s' "$option" | sed 's/-/\\-/g')" "$3"; then
            echo "FAIL: $subcommand $option: not in the man page"
            failures=$((failures + 1))
        fi
    done
done
COMP_WORDS=(zentavo-cli log --format "")
COMP_CWORD=3
_zentavo_cli
[ "${COMPREPLY[*]}" = "csv jsonl" ] || { echo "FAIL: log --format offers ${COMPREPLY[*]}"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ]
