#!/bin/sh
# The two readers of facetor-batch on the same generated 1,000,000-face DXF
# file (the fixed layout, which both read): the fixed-layout routine (with
# its default jobs and with one job) and the group reader of --any-layout
# (one reading thread and one writing thread), with and without --quads. Best wall time of
# three runs, the largest peak resident memory, and the DXF bytes read per
# second. Both OBJ files are compared too: where both readers read a file
# they write the same bytes. Prints figures; never fails.
#   sh bench/any_layout.bench.sh BENCH-BUILD-DIR
build=$(cd "${1:-build-bench}" 2>/dev/null && pwd)
tools="$build/bench"
for tool in dxfgen measure; do
  if [ ! -x "$tools/$tool" ]; then
    echo "any-layout: $tool missing in $tools; skipped"
    exit 0
  fi
done
if [ ! -x "$build/facetor-batch" ]; then
  echo "any-layout: facetor-batch missing in $build; skipped"
  exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/any-layout-bench.XXXXXX") || exit 0
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 0
faces=1000000
dxf=in.dxf
"$tools/dxfgen" "$faces" "$dxf" || { echo "any-layout: dxfgen failed"; exit 0; }
size=$(stat -c %s "$dxf")
cat "$dxf" >/dev/null  # the same warm page cache for every run

printf '%-28s %-9s %-11s %-10s %-10s %s\n' reader faces "DXF bytes" "best ms" "peak KiB" "MB/s"
row() {
  name=$1
  shift
  result=$("$tools/measure" 3 "$build/facetor-batch" "$@")
  ms=$(echo "$result" | cut -d' ' -f1)
  kib=$(echo "$result" | cut -d' ' -f2)
  status=$(echo "$result" | cut -d' ' -f3)
  [ "$status" = 0 ] || ms="failed($status)"
  rate=$(awk -v b="$size" -v m="$ms" 'BEGIN { if (m + 0 > 0) printf "%.0f", b / m / 1000; else print "?" }')
  printf '%-28s %-9s %-11s %-10s %-10s %s\n' "$name" "$faces" "$size" "$ms" "$kib" "$rate"
}
row "fixed layout (default)" --quiet "$dxf" fixed.obj
row "fixed layout, --jobs 1" --quiet --jobs 1 "$dxf" fixed-one.obj
row "--any-layout" --any-layout "$dxf" any.obj
row "--any-layout --quads" --any-layout --quads "$dxf" quads.obj
if cmp -s fixed.obj any.obj; then
  echo "the two readers wrote the same OBJ bytes"
else
  echo "the two readers wrote different OBJ files"
fi
exit 0
