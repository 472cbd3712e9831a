#!/usr/bin/env bash
# Fails when a source file includes a folder that is not below its own: the folders are the
# architecture, and each stands only on the ones below it (docs/architecture.md draws the same
# order). tests/ and bench/ stand above everything and are not checked.
#   check-floors.sh [TOP]   TOP: the source tree, by default the one this script is in
set -euo pipefail
top=${1:-"$(dirname "$0")/.."}
cd "$top"

# Each folder and the folders it stands on; a file may include these and its own folder, nothing
# else of ours. The program side (device, support, controls, instrument, transports, panel, cli)
# and the card libraries (devicelib) meet only in contract and common.
rules='
contract:
common: contract
devicelib: contract common
support: common
device: contract common
controls: support common
instrument: device contract common
transports: instrument common
panel: controls device support contract common
cli: transports instrument device support contract common
'

folders=()
for folder in $(awk -F: 'NF { print $1 }' <<<"$rules"); do
  [ -d "$folder" ] && folders+=("$folder")
done
{ grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.c' --include='*.x' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*/' "${folders[@]}" || true; } |
  awk -v rules="$rules" '
    BEGIN {
      count = split(rules, lines, "\n")
      for (i = 1; i <= count; i++) {
        if (lines[i] == "") continue
        split(lines[i], parts, ":")
        ours[parts[1]] = 1
        below[parts[1]] = parts[2]
        words = split(parts[2], names, " ")
        for (j = 1; j <= words; j++) allowed[parts[1] "/" names[j]] = 1
      }
    }
    {
      file = $0; sub(/:.*/, "", file)
      rest = substr($0, length(file) + 2)
      line = rest; sub(/:.*/, "", line)
      included = rest; sub(/^[^"]*"/, "", included); sub(/".*/, "", included)
      own = file; sub(/\/.*/, "", own)
      folder = included; sub(/\/.*/, "", folder)
      # A folder that is not ours (a generated header, a system path) is not ours to judge.
      if (folder == own || !(folder in ours) || ((own "/" folder) in allowed)) next
      stands = below[own]; sub(/^ +/, "", stands)
      printf "%s:%s: includes \"%s\", but %s/ stands only on %s: %s/ is not below it\n",
             file, line, included, own, (stands == "" ? "nothing" : stands), folder > "/dev/stderr"
      failures++
    }
    END {
      if (failures > 0) {
        printf "check-floors: %d include(s) against the order of the folders (docs/architecture.md)\n",
               failures > "/dev/stderr"
        exit 1
      }
      print "check-floors: every include stands on a folder below its own"
    }'
