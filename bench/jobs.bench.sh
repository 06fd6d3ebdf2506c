#!/bin/sh
# facetor-batch on more than one thread, side by side in one run: -j 1, -j 4,
# the default (the cores the program may use) and `assimp export`, on
# 100,000, 1,000,000 and 3,000,000 faces: wall time (best of 3, assimp
# once), peak memory, and whether the OBJ files of every -j are
# byte-identical to -j 1. Goals: 1,000,000 faces in at most 0.25 s and at
# least 130 times faster than assimp, 3,000,000 in at most 0.6 s, peak
# memory at most 32 MB. Prints figures; never fails.
#   sh bench/jobs.bench.sh BENCH-BUILD-DIR [FACES...]
build=$(cd "${1:-build-bench}" 2>/dev/null && pwd)
[ $# -gt 0 ] && shift
sizes=${*:-100000 1000000 3000000}
if [ -z "$build" ] || [ ! -x "$build/facetor-batch" ] || [ ! -x "$build/bench/dxfgen" ]; then
  echo "jobs: programs missing; skipped"
  exit 0
fi
timer=/usr/bin/time
if [ ! -x "$timer" ]; then
  echo "jobs: /usr/bin/time missing; skipped"
  exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/jobs-bench.XXXXXX") || exit 0
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 0
cores=$(nproc 2>/dev/null || echo "?")

# best RUNS COMMAND...: "seconds KiB" of the run with the smallest wall time.
best() {
  runs=$1
  shift
  result=""
  i=0
  while [ "$i" -lt "$runs" ]; do
    "$timer" -f "%e %M" -o time.txt "$@" >/dev/null 2>err.txt || echo "  (exit status $?: $(head -c 200 err.txt))" >&2
    r=$(tail -n 1 time.txt)
    if [ -z "$result" ] || awk -v a="${r%% *}" -v b="${result%% *}" 'BEGIN { exit !(a < b) }'; then
      result=$r
    fi
    i=$((i + 1))
  done
  echo "$result"
}

echo "cores the program may use: $cores"
printf '%-9s %-26s %9s %10s %14s %s\n' faces run "wall s" "peak KiB" "assimp / this" OBJ
for faces in $sizes; do
  "$build/bench/dxfgen" "$faces" in.dxf || { echo "jobs: dxfgen failed"; continue; }
  cat in.dxf >/dev/null
  one=$(best 3 "$build/facetor-batch" -q -j 1 in.dxf out-1.obj)
  four=$(best 3 "$build/facetor-batch" -q -j 4 in.dxf out-4.obj)
  default=$(best 3 "$build/facetor-batch" -q in.dxf out-default.obj)
  assimp_result=""
  if command -v assimp >/dev/null 2>&1; then
    assimp_result=$(best 1 assimp export in.dxf out-assimp.obj)
  fi
  for run in "-j 1" "-j 4" "default"; do
    case $run in
      "-j 1") r=$one; obj=out-1.obj ;;
      "-j 4") r=$four; obj=out-4.obj ;;
      default) r=$default; obj=out-default.obj ;;
    esac
    same=identical
    cmp -s "$obj" out-1.obj || same=DIFFERS
    ratio="-"
    [ -n "$assimp_result" ] && ratio=$(awk -v a="${assimp_result%% *}" -v b="${r%% *}" 'BEGIN { if (b > 0) printf "%.0f", a / b; else print "-" }')
    printf '%-9s %-26s %9s %10s %14s %s\n' "$faces" "facetor-batch $run" "${r%% *}" "${r##* }" "$ratio" "$same"
  done
  [ -n "$assimp_result" ] && printf '%-9s %-26s %9s %10s %14s %s\n' "$faces" "assimp export" "${assimp_result%% *}" "${assimp_result##* }" 1 "(other format)"
  rm -f in.dxf out-*.obj
done
exit 0
