#!/usr/bin/env bash
# The floor check on a small tree of its own: it passes includes that go down and names the file,
# the include and the rule of one that goes up.
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{contract,common,devicelib,cli}
echo '#pragma once' >"$tree/contract/Facts.h"
printf '#include "contract/Facts.h"\n' >"$tree/common/Words.cpp"
printf '#include "common/Words.h"\n#include <vector>\n#include "ui_Form.h"\n' >"$tree/cli/Main.cpp"
"$check" "$tree" >/dev/null

printf '#include "contract/Facts.h"\n#include "devicelib/Card.h"\n' >"$tree/cli/Reach.cpp"
printf '#include "cli/Main.h"\n' >"$tree/common/Up.h"
if "$check" "$tree" 2>"$tree/errors"; then
  echo "an include of devicelib/ from cli/ and one of cli/ from common/ passed" >&2
  exit 1
fi
grep -qF 'cli/Reach.cpp:2: includes "devicelib/Card.h", but cli/ stands only on' "$tree/errors"
grep -qF 'common/Up.h:1: includes "cli/Main.h", but common/ stands only on contract' "$tree/errors"
grep -qF 'check-floors: 2 include(s)' "$tree/errors"
echo "check-floors: passes includes down, names each one up"
