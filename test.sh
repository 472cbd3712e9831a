#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the release build, then the
# AddressSanitizer + UndefinedBehaviorSanitizer build. Ends with ctest's summary.
# ./test.sh --fast skips the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-packages.sh test

cmake --preset release >/dev/null
cmake --build --preset release
./scripts/check-naming.sh build/release
./scripts/check-floors.sh
ctest --preset release

if [ "${1:-}" != "--fast" ]; then
  cmake --preset asan >/dev/null
  cmake --build --preset asan
  ctest --preset asan
fi
