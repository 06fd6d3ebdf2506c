#!/bin/sh
# The window never outlives itself: destroyed from outside during a
# conversion (as a window manager's force-close does), or its connection to
# the X server killed (as xkill does), the process ends within a second
# through the orderly shutdown with status 1 and a line on standard error,
# and the OBJ file holds exactly the whole lines written so far: a prefix of
# the complete conversion that ends at a line end. A dialog that is up when
# the window goes is closed with it and holds nothing up.
. "$(dirname "$0")/e2e_lib.sh"

[ -n "${E2E_BATCH_BIN:-}" ] && [ -x "$E2E_BATCH_BIN" ] || fail "no batch program to convert with"
install_app "$E2E_DIR/app"
# Enough faces that the conversion is still running when the window goes.
awk -v n=400000 'BEGIN {
  print "  0"; print "SECTION"; print "  2"; print "ENTITIES"
  for (i = 0; i < n; i++) {
    x = i % 1000; y = int(i / 1000)
    printf "  0\n3DFACE\n  8\n0\n 10\n%d.0\n 20\n%d.0\n 30\n0.5\n 11\n%d.5\n 21\n%d.0\n 31\n0.5\n 12\n%d.5\n 22\n%d.5\n 32\n0.25\n 13\n%d.5\n 23\n%d.5\n 33\n0.25\n", x, y, x, y, x, y, x, y
  }
  print "  0"; print "ENDSEC"; print "  0"; print "EOF"
}' >"$E2E_DIR/app/big.dxf"
"$E2E_BATCH_BIN" --fixed-layout --quiet "$E2E_DIR/app/big.dxf" "$E2E_DIR/full.obj" || fail "the batch conversion failed"
full_bytes=$(wc -c <"$E2E_DIR/full.obj")

obj_has_lines() { [ -f "$1" ] && [ "$(wc -c <"$1")" -gt 100000 ]; }

for how in windowclose xkill; do
  rm -f "$E2E_DIR/app/big.obj"
  start_app "$E2E_DIR/app/facetor"
  wid=$(wait_for_main_window)
  type_line "big.dxf"
  type_line "big.obj"
  wait_until 60 obj_has_lines "$E2E_DIR/app/big.obj" || fail "$how: the conversion did not start"
  case $how in
    windowclose) xdotool windowclose "$wid" || fail "could not destroy the window" ;;
    xkill) xkill -id "$wid" >/dev/null || fail "could not kill the window's connection" ;;
  esac
  expect_exit 1000 1
  grep -q "^facetor: the .* ending$" "$E2E_DIR/app.err" || { cat "$E2E_DIR/app.err" >&2; fail "$how: no line on standard error"; }
  bytes=$(wc -c <"$E2E_DIR/app/big.obj")
  [ "$bytes" -lt "$full_bytes" ] || fail "$how: the conversion had already ended ($bytes bytes)"
  head -c "$bytes" "$E2E_DIR/full.obj" | cmp -s - "$E2E_DIR/app/big.obj" \
    || fail "$how: the OBJ file is not what the conversion wrote up to there"
  [ "$(tail -c 2 "$E2E_DIR/app/big.obj" | od -An -c | tr -d ' ')" = '\r\n' ] \
    || fail "$how: the OBJ file ends inside a line"
  note "$how: ended with $bytes of $full_bytes bytes, all whole lines"
done

# The window destroyed while the unhandled-error dialog waits for an answer.
start_app "$E2E_DIR/app/facetor"
wid=$(wait_for_main_window)
type_line "nothere.dxf"
type_line "empty.obj"
wait_for_box "Unhandled Error #53" >/dev/null
xdotool windowclose "$wid" || fail "could not destroy the window"
expect_exit 1000 1
! has_named_window "Unhandled Error #53" || fail "the dialog outlived the program"
