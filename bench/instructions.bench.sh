#!/bin/sh
# Instructions per DXF line on one thread, counted by callgrind on 20,000
# faces of the plain and the real number mix (minus a 0-face run): inside
# the conversion routine with its fast path (--fixed-layout -j 1), the
# routine's statements alone, and the whole exact reference converter.
# Prints figures; never fails.
#   sh bench/instructions.bench.sh BENCH-BUILD-DIR
build=$(cd "${1:-build-bench}" 2>/dev/null && pwd)
if [ -z "$build" ] || [ ! -x "$build/dxfgen" ] || [ ! -x "$build/bench/conversion_run" ] ||
   [ ! -x "$build/bench/reference_converter" ]; then
  echo "instructions: programs missing in ${1:-build-bench}; skipped"
  exit 0
fi
if ! command -v valgrind >/dev/null 2>&1; then
  echo "instructions: valgrind not installed; skipped"
  exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/instructions-bench.XXXXXX") || exit 0
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 0

# Instructions of a command, all of them or those inside one function.
count() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 | awk '/Collected/ { print $NF }'
}
routine() { count --toggle-collect='facetor::run_conversion()' "$build/bench/conversion_run" "$@"; }

"$build/dxfgen" 0 empty.dxf
printf '%-10s %22s %22s %22s\n' mix "fast path, -j 1" "statements alone" "reference converter"
for mix in plain real; do
  "$build/dxfgen" --mix "$mix" 20000 small.dxf
  lines=$(($(wc -l <small.dxf) - $(wc -l <empty.dxf)))
  fast=$(($(routine --fixed-layout -j 1 --quiet small.dxf out.obj) - $(routine --fixed-layout -j 1 --quiet empty.dxf out.obj)))
  alone=$(($(routine --statements --fixed-layout -j 1 --quiet small.dxf out.obj) -
           $(routine --statements --fixed-layout -j 1 --quiet empty.dxf out.obj)))
  reference=$(($(count "$build/bench/reference_converter" small.dxf out.obj) -
               $(count "$build/bench/reference_converter" empty.dxf out.obj)))
  awk -v m="$mix" -v l="$lines" -v a="$fast" -v b="$alone" -v c="$reference" \
    'BEGIN { printf "%-10s %22.0f %22.0f %22.0f\n", m, a / l, b / l, c / l }'
done
exit 0
