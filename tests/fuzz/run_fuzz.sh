#!/bin/sh
# Runs the lookup fuzzer (the build's VersionQueryFuzzer target) for a while.
#   run_fuzz.sh FUZZER WORK_DIR SECONDS [MAKE_VERSION_BLOCK FILE_VERSION PRODUCT_VERSION]
# MAKE_VERSION_BLOCK, the build's block generator, supplies a well-formed seed with the
# program's two versions.
set -eu

fuzzer=$1
work=$2
seconds=$3
generator=${4:-}

mkdir -p "$work/corpus"
if [ -n "$generator" ]; then
    "$generator" --raw "$work/corpus/program_block" "$5" "$6"
fi

"$fuzzer" -max_total_time="$seconds" -max_len=4096 -artifact_prefix="$work/" "$work/corpus"
