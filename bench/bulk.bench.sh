#!/bin/sh
# The conversion itself on the 1,000,000-face file, side by side in one run:
# facetor-batch on one thread (-j 1, bulk path on), the same program with
# the statements alone, facetor-batch with its default jobs for comparison,
# the plain reference converter of bench/, and `assimp export` when it is
# installed; wall time (best of 3, assimp once), microseconds per face,
# the ratio to the reference, how many times faster than assimp, peak
# memory, and whether the OBJ files are byte-identical. Then instructions
# per DXF line inside the conversion routine (one thread), counted by callgrind on a
# 20,000-face file (minus a 0-face run), beside the 507 of the statements
# before the bulk path. Prints figures; never fails.
#   sh bench/bulk.bench.sh BENCH-BUILD-DIR [FACES]
build=$(cd "${1:-build-bench}" 2>/dev/null && pwd)
faces=${2:-1000000}
if [ -z "$build" ] || [ ! -x "$build/facetor-batch" ] || [ ! -x "$build/bench/dxfgen" ] ||
   [ ! -x "$build/bench/reference_converter" ] || [ ! -x "$build/bench/conversion_run" ]; then
  echo "bulk: programs missing in ${1:-build-bench}; skipped"
  exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/bulk-bench.XXXXXX") || exit 0
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 0
timer=/usr/bin/time
if [ ! -x "$timer" ]; then
  echo "bulk: /usr/bin/time missing; skipped"
  exit 0
fi

"$build/bench/dxfgen" "$faces" in.dxf || { echo "bulk: dxfgen failed"; exit 0; }
cat in.dxf >/dev/null  # the same warm page cache for every reader

# best NAME RUNS COMMAND...: the run with the smallest wall time, as
# "seconds KiB" in best-NAME.txt; the OBJ file of the command is out-NAME.obj.
best() {
  name=$1
  runs=$2
  shift 2
  : >"best-$name.txt"
  i=0
  while [ "$i" -lt "$runs" ]; do
    "$timer" -f "%e %M" -o time.txt "$@" >/dev/null 2>err.txt || echo "  ($name: exit status $?: $(head -c 200 err.txt))"
    r=$(tail -n 1 time.txt)
    if [ ! -s "best-$name.txt" ] || awk -v a="${r%% *}" -v b="$(cut -d' ' -f1 "best-$name.txt")" 'BEGIN { exit !(a < b) }'; then
      echo "$r" >"best-$name.txt"
    fi
    i=$((i + 1))
  done
}

best bulk 3 "$build/facetor-batch" --quiet -j 1 in.dxf out-bulk.obj
best statements 3 "$build/bench/conversion_run" --statements --quiet -j 1 in.dxf out-statements.obj
best jobs 3 "$build/facetor-batch" --quiet in.dxf out-jobs.obj
best reference 3 "$build/bench/reference_converter" in.dxf out-reference.obj
if command -v assimp >/dev/null 2>&1; then
  best assimp 1 assimp export in.dxf out-assimp.obj
fi

reference_s=$(cut -d' ' -f1 best-reference.txt)
bulk_s=$(cut -d' ' -f1 best-bulk.txt)
echo "$faces faces, $(stat -c %s in.dxf) DXF bytes; goals: <= 1.0 us/face, <= 1.2x the reference, >= 35x faster than assimp, peak < 16 MB"
printf '%-34s %9s %9s %14s %16s %12s %s\n' program "wall s" "us/face" "x reference" "assimp / this" "peak KiB" "OBJ"
for name in bulk statements jobs reference assimp; do
  [ -s "best-$name.txt" ] || continue
  s=$(cut -d' ' -f1 "best-$name.txt")
  kib=$(cut -d' ' -f2 "best-$name.txt")
  case $name in
    bulk) label="facetor-batch -j 1" ;;
    statements) label="facetor-batch -j 1, statements alone" ;;
    jobs) label="facetor-batch, default jobs" ;;
    reference) label="reference converter" ;;
    assimp) label="assimp export" ;;
  esac
  if [ "$name" = assimp ]; then
    same="(other format)"
  elif cmp -s "out-$name.obj" out-bulk.obj; then
    same="identical"
  else
    same="DIFFERS"
  fi
  ratio_assimp="-"
  [ -s best-assimp.txt ] && ratio_assimp=$(awk -v a="$(cut -d' ' -f1 best-assimp.txt)" -v b="$s" 'BEGIN { if (b > 0) printf "%.0f", a / b; else print "-" }')
  awk -v label="$label" -v s="$s" -v f="$faces" -v r="$reference_s" -v ra="$ratio_assimp" -v k="$kib" -v same="$same" \
    'BEGIN { printf "%-34s %9.2f %9.3f %14.2f %16s %12d %s\n", label, s, (f > 0 ? s * 1e6 / f : 0), (r > 0 ? s / r : 0), ra, k, same }'
done
rm -f out-*.obj

# Instructions per DXF line inside the conversion routine.
if command -v valgrind >/dev/null 2>&1; then
  "$build/bench/dxfgen" 20000 small.dxf
  "$build/bench/dxfgen" 0 empty.dxf
  lines=$(($(wc -l <small.dxf) - $(wc -l <empty.dxf)))
  count() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect='facetor::run_conversion()' \
      "$build/bench/conversion_run" "$@" 2>&1 | awk '/Collected/ { print $NF }'
  }
  for mode in bulk statements; do
    flag=""
    [ "$mode" = statements ] && flag=--statements
    n=$(count $flag -j 1 --quiet small.dxf small.obj)
    z=$(count $flag -j 1 --quiet empty.dxf empty.obj)
    awk -v m="$mode" -v n="$n" -v z="$z" -v l="$lines" \
      'BEGIN { if (l > 0 && n > 0) printf "instructions per DXF line, %-10s %6.0f   (the statements before the bulk path: 507)\n", m ":", (n - z) / l }'
  done
else
  echo "instructions per DXF line: valgrind not installed"
fi
exit 0
