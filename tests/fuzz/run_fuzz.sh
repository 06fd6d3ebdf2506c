#!/bin/sh
# Runs one fuzz target for a bounded time on its corpus (WORK/corpus, where
# it keeps what it finds) and its seeds (WORK/seeds): FACETOR_FUZZ_SECONDS
# seconds (60 unless set), each input within 30 seconds. A fault leaves its
# input in WORK (crash-*, timeout-*, oom-*) and fails the run.
# Usage: run_fuzz.sh TARGET WORK [LIBFUZZER-OPTION...]
set -u
target=$1
work=$2
shift 2
seconds=${FACETOR_FUZZ_SECONDS:-60}
mkdir -p "$work/corpus" "$work/seeds"
LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/leak_suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export LSAN_OPTIONS
# A hard bound beyond the fuzzer's own, should it not end by itself.
timeout --kill-after=10 $((seconds + 300)) \
  "$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 -artifact_prefix="$work/" "$@" \
  "$work/corpus" "$work/seeds"
status=$?
if [ "$status" -ne 0 ]; then
  echo "run_fuzz.sh: $(basename "$target") found a fault (status $status); its input is in $work" >&2
  exit 1
fi
