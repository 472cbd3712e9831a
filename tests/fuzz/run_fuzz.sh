#!/bin/sh
# Builds the lookup fuzzer with clang's libFuzzer and runs it for a while.
#   run_fuzz.sh WORK_DIR SECONDS [MAKE_VERSION_BLOCK]
# MAKE_VERSION_BLOCK, the build's block generator, supplies a well-formed seed.
set -eu

work=$1
seconds=$2
generator=${3:-}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

mkdir -p "$work/corpus"
clang++ -std=c++20 -g -O1 -Wall -Wextra -Werror \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I"$source_dir" \
    "$source_dir/support/VersionInfo.cpp" "$source_dir/tests/fuzz/VersionQueryFuzzer.cpp" \
    -o "$work/version_query_fuzzer"

if [ -n "$generator" ]; then
    "$generator" --raw "$work/corpus/program_block" 1.0.4.0 1.0.0.0
fi

"$work/version_query_fuzzer" -max_total_time="$seconds" -max_len=4096 \
    -artifact_prefix="$work/" "$work/corpus"
