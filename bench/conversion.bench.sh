#!/bin/sh
# Whole conversions of generated DXF files, side by side in one run:
# facetor-batch against `assimp export` on the same file (1,000, 100,000 and
# 1,000,000 faces), and a 0-face run against a C++ program that only starts
# and exits. Each figure is the best wall time of three runs launched one
# after the other, with the largest peak resident memory of the three.
# "conversion" is the routine alone, run in one process from a fresh runtime
# (convert_inprocess); "rest" is what a facetor-batch run on one thread
# (--jobs 1, the same conversion) takes beyond it: the process start, the
# threads and the exit. Prints figures and whether the goals are met; never
# fails.
#   sh bench/conversion.bench.sh BENCH-BUILD-DIR
build=$(cd "${1:-build-bench}" 2>/dev/null && pwd)
tools="$build/bench"
for tool in dxfgen measure convert_inprocess empty_program; do
  if [ ! -x "$tools/$tool" ]; then
    echo "conversion: $tool missing in $tools; skipped"
    exit 0
  fi
done
if [ ! -x "$build/facetor-batch" ]; then
  echo "conversion: facetor-batch missing in $build; skipped"
  exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/conversion-bench.XXXXXX") || exit 0
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 0
runs=3
has_jobs=no
"$build/facetor-batch" --help 2>/dev/null | grep -q -- '--jobs' && has_jobs=yes
have_assimp=no
command -v assimp >/dev/null 2>&1 && have_assimp=yes

# "best-ms peak-KiB status" of a command.
measure() { "$tools/measure" "$runs" "$@"; }
field() { echo "$1" | cut -d' ' -f"$2"; }
# Goal lines are gathered and printed after the table.
goals=""
goal() { goals="$goals$1
"; }

printf '%-9s %-11s %-22s %-12s %-12s %-10s %-22s %s\n' faces "DXF bytes" "facetor-batch" "--jobs 1" \
  conversion rest "assimp export" "assimp / batch"
for faces in 0 1000 100000 1000000; do
  dxf="in-$faces.dxf"
  "$tools/dxfgen" "$faces" "$dxf" || { echo "dxfgen failed"; continue; }
  size=$(stat -c %s "$dxf")
  cat "$dxf" >/dev/null  # the same warm page cache for every reader
  batch=$(measure "$build/facetor-batch" --quiet "$dxf" "out-$faces.obj")
  batch_ms=$(field "$batch" 1)
  batch_kib=$(field "$batch" 2)
  [ "$(field "$batch" 3)" = 0 ] || batch_ms="failed($(field "$batch" 3))"
  # The one-thread runs and the in-process conversions take turns, so that
  # a change in the machine's load meets both alike.
  conversion_ms=""
  single_ms=""
  for run in 1 2 3; do
    if [ "$has_jobs" = yes ]; then
      single=$("$tools/measure" 1 "$build/facetor-batch" --quiet --jobs 1 "$dxf" "out-$faces.obj")
    else
      single=$("$tools/measure" 1 "$build/facetor-batch" --quiet "$dxf" "out-$faces.obj")
    fi
    single_ms=$(awk -v a="$(field "$single" 1)" -v b="$single_ms" 'BEGIN { print (b == "" || a < b) ? a : b }')
    conv=$("$tools/convert_inprocess" 1 "$dxf" "inproc-$faces.obj" 2>/dev/null || echo 0)
    conversion_ms=$(awk -v a="$conv" -v b="$conversion_ms" 'BEGIN { print (b == "" || a < b) ? a : b }')
  done
  rest_ms=$(awk -v a="$single_ms" -v b="$conversion_ms" 'BEGIN { printf "%.2f", a - b }')
  if [ "$have_assimp" = yes ] && [ "$faces" -gt 0 ]; then
    assimp_result=$(measure assimp export "$dxf" "assimp-$faces.obj")
    assimp_ms=$(field "$assimp_result" 1)
    assimp_kib=$(field "$assimp_result" 2)
    assimp_text="$assimp_ms ms, $assimp_kib KiB"
    ratio=$(awk -v a="$assimp_ms" -v b="$batch_ms" 'BEGIN { printf "%.1fx", a / b }')
  elif [ "$faces" -eq 0 ]; then
    empty=$(measure "$tools/empty_program")
    empty_ms=$(field "$empty" 1)
    assimp_text="(empty program: $empty_ms ms, $(field "$empty" 2) KiB)"
    ratio="-"
  else
    assimp_text="not installed"
    ratio="-"
  fi
  printf '%-9s %-11s %-22s %-12s %-12s %-10s %-22s %s\n' "$faces" "$size" "$batch_ms ms, $batch_kib KiB" \
    "$single_ms ms" "$conversion_ms ms" "$rest_ms ms" "$assimp_text" "$ratio"

  goal "$(awk -v r="$rest_ms" -v f="$faces" 'BEGIN {
    printf "%s faces: run minus conversion %.2f ms (goal under 5 ms): %s", f, r, (r < 5 ? "met" : "missed") }')"
  goal "$(awk -v k="$batch_kib" -v f="$faces" 'BEGIN {
    printf "%s faces: peak memory %d KiB (goal under 16384 KiB): %s", f, k, (k < 16384 ? "met" : "missed") }')"
  if [ "$faces" -eq 0 ]; then
    goal "$(awk -v a="$batch_ms" -v e="$empty_ms" 'BEGIN {
      printf "0 faces: %.2f ms beyond the empty program (goal within 3 ms): %s", a - e, (a - e <= 3 ? "met" : "missed") }')"
  fi
  if [ "$faces" -eq 1000 ] && [ "$have_assimp" = yes ]; then
    goal "$(awk -v a="$assimp_ms" -v b="$batch_ms" 'BEGIN {
      printf "1000 faces: %.1fx faster than assimp export (goal at least 3x): %s", a / b, (a / b >= 3 ? "met" : "missed") }')"
  fi
  rm -f "$dxf" "out-$faces.obj" "inproc-$faces.obj" "assimp-$faces.obj"
done
echo
printf '%s' "$goals"
exit 0
