#!/bin/sh
# facetor-batch built with ThreadSanitizer: with the window's routine a real
# conversion, one with the screen printed, a missing DXF, and a run stopped
# by SIGTERM in the middle of its faces; with the default reader a real
# conversion, many files at once (-t) and a run stopped by SIGTERM. Each must
# end with its usual status and no report (a report ends the program with
# status 66 and leaves a log).
# Usage: batch_convert.sh SANITIZED_FACETOR_BATCH DXFGEN
set -u
batch=$1
dxfgen=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/facetor-tsan.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
TSAN_OPTIONS="halt_on_error=0 exitcode=66 log_path=$work/tsan"
export TSAN_OPTIONS

fail() {
  echo "FAIL: $*" >&2
  for log in "$work"/tsan*; do [ -f "$log" ] && cat "$log" >&2; done
  exit 1
}

# run EXPECTED_STATUS ARGS...
run() {
  expected=$1
  shift
  "$batch" "$@" >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" -eq "$expected" ] || { cat "$work/err" >&2; fail "facetor-batch $*: status $status, expected $expected"; }
}

"$dxfgen" 20000 "$work/in.dxf" || fail "no DXF file"
"$dxfgen" 600000 "$work/big.dxf" || fail "no big DXF file"
run 0 --fixed-layout --quiet "$work/in.dxf" "$work/out.obj"
grep -q "# 20000 elements" "$work/out.obj" || fail "the conversion is not whole"
run 0 --fixed-layout --quiet --screen "$work/in.dxf" "$work/screen.obj"
grep -q "Press any key to continue" "$work/out" || fail "no screen printed"
run 2 --fixed-layout --quiet "$work/missing.dxf" "$work/missing.obj"

# The default reader: one file, then many at once.
# The file is whole when it ends in its element count (the faces of the
# fixture are four-cornered: as triangles there are more elements than faces).
whole() { tail -n 1 "$1" | grep -q "^# [1-9][0-9]* elements" || fail "$1: the conversion is not whole"; }
run 0 --quiet "$work/in.dxf" "$work/any.obj"
whole "$work/any.obj"
mkdir "$work/many" || fail "no folder"
for i in 1 2 3 4 5 6; do cp "$work/in.dxf" "$work/in$i.dxf" || fail "no copy"; done
run 0 --quiet -j 3 -t "$work/many" "$work"/in[1-6].dxf
for i in 1 2 3 4 5 6; do
  whole "$work/many/in$i.obj"
  cmp -s "$work/many/in$i.obj" "$work/any.obj" || fail "-t: in$i.obj differs from the one-file run"
done

# stop_mid_run ARGS...: SIGTERM once output has reached big.obj.
stop_mid_run() {
  "$batch" --quiet "$@" "$work/big.dxf" "$work/big.obj" 2>"$work/err" &
  pid=$!
  # Stop it once output has reached the file (a hang check bounds the wait).
  i=0
  while [ "$(stat -c %s "$work/big.obj" 2>/dev/null || echo 0)" -lt 100000 ]; do
    kill -0 "$pid" 2>/dev/null || break
    i=$((i + 1))
    [ $i -lt 6000 ] || { kill -9 "$pid"; fail "no output reached the file"; }
    sleep 0.01
  done
  kill -TERM "$pid"
  wait "$pid"
  status=$?
  [ "$status" -eq 143 ] || { cat "$work/err" >&2; fail "stopped run ($*): status $status, expected 143"; }
  rm -f "$work/big.obj"
}
stop_mid_run --fixed-layout
stop_mid_run

for log in "$work"/tsan*; do
  [ -f "$log" ] && fail "ThreadSanitizer reported a race"
done
exit 0
