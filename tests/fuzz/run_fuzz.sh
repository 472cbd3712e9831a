#!/bin/sh
# Runs the lookup fuzzer (the build's VersionQueryFuzzer target) for a while.
#   run_fuzz.sh FUZZER WORK_DIR SECONDS [MAKE_VERSION_BLOCK]
# MAKE_VERSION_BLOCK, the build's block generator, supplies a well-formed seed.
set -eu

fuzzer=$1
work=$2
seconds=$3
generator=${4:-}

mkdir -p "$work/corpus"
if [ -n "$generator" ]; then
    "$generator" --raw "$work/corpus/program_block" 1.0.4.0 1.0.0.0
fi

"$fuzzer" -max_total_time="$seconds" -max_len=4096 -artifact_prefix="$work/" "$work/corpus"
