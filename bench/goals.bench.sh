#!/bin/sh
# The performance goals of facetor-batch side by side (bench/goals_bench.py):
# every number mix, the reference converter, both readers, pipes, the floor,
# start-up and peak memory, each goal as met or missed. Prints; never fails.
#   sh bench/goals.bench.sh BENCH-BUILD-DIR
python=/usr/bin/python3
[ -x "$python" ] || python=python3
exec "$python" "$(dirname "$0")/goals_bench.py" "${1:-build-bench}"
