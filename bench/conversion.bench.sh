#!/bin/sh
# Whole conversions of generated DXF files by facetor-batch: wall time and
# peak memory for 1,000, 100,000 and 1,000,000 faces, beside `wc -l` on the
# same file and `assimp export` when it is installed. Prints figures; never
# fails.
#
# Every run of facetor-batch carries a fixed start-up cost: the clock base
# waits for the next whole second (0 to 1 s) and the line editor takes one
# typed key per 10 ms poll. The names are typed relative to the work folder
# to keep the second part small. The first part is taken out of the figures
# by launching every run 30 ms before a whole second; the row for 0 faces
# shows what is left of the fixed cost, and a run launched at a random time
# takes 0.5 s longer on average. The best of three runs is shown.
#   sh bench/conversion.bench.sh BENCH-BUILD-DIR
build=$(cd "${1:-build-bench}" 2>/dev/null && pwd)
if [ -z "$build" ] || [ ! -x "$build/facetor-batch" ] || [ ! -x "$build/bench/dxfgen" ]; then
  echo "conversion: facetor-batch or dxfgen missing in ${1:-build-bench}; skipped"
  exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/conversion-bench.XXXXXX") || exit 0
trap 'rm -rf "$work"' EXIT
timer=/usr/bin/time
[ -x "$timer" ] || timer=""

# Runs a command, printing "wall seconds, peak KiB" from GNU time.
measure() {
  if [ -n "$timer" ]; then
    "$timer" -f "%e s, %M KiB peak" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt"
    status=$?
    cat "$work/time.txt" | tail -n 1
  else
    start=$(date +%s.%N)
    "$@" >/dev/null 2>"$work/err.txt"
    status=$?
    end=$(date +%s.%N)
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }') s"
  fi
  [ "$status" -eq 0 ] || echo "  (exit status $status: $(head -c 200 "$work/err.txt"))"
}

# Sleeps until 30 ms before the next whole second.
near_whole_second() {
  pause=$(awk -v n="$(date +%N)" 'BEGIN { s = 0.97 - n / 1e9; if (s < 0.005) s += 1; printf "%.3f", s }')
  sleep "$pause"
}

cd "$work" || exit 0
printf '%-10s %-12s %-28s %-28s %s\n' faces "DXF bytes" "facetor-batch (best of 3)" "wc -l" "assimp export"
for faces in 0 1000 100000 1000000; do
  dxf="in-$faces.dxf"
  "$build/bench/dxfgen" "$faces" "$dxf" || { echo "dxfgen failed"; continue; }
  size=$(stat -c %s "$dxf")
  cat "$dxf" >/dev/null  # the same warm page cache for every reader
  batch=""
  for run in 1 2 3; do
    near_whole_second
    result=$(measure "$build/facetor-batch" --quiet "$dxf" "out-$faces.obj")
    # Keep the run with the smallest wall time.
    if [ -z "$batch" ] || awk -v a="${result%% s*}" -v b="${batch%% s*}" 'BEGIN { exit !(a < b) }'; then
      batch=$result
    fi
  done
  wc=$(measure wc -l "$dxf")
  if command -v assimp >/dev/null 2>&1; then
    assimp_result=$(measure assimp export "$dxf" "assimp-$faces.obj")
  else
    assimp_result="not installed"
  fi
  printf '%-10s %-12s %-28s %-28s %s\n' "$faces" "$size" "$batch" "$wc" "$assimp_result"
  rm -f "$dxf" "out-$faces.obj" "assimp-$faces.obj"
done
exit 0
