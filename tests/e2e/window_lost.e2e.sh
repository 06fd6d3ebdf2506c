#!/bin/sh
# The window never outlives itself: destroyed from outside during a
# conversion (as a window manager's force-close does), or its connection to
# the X server killed (as xkill does), the process ends at once (within a
# second on a quiet machine)
# through the orderly shutdown with status 1 and a line on standard error
# (the limit below is a hang guard, wide enough for a loaded machine),
# and the OBJ file holds exactly the whole lines written so far: a prefix of
# the complete conversion that ends at a line end. A dialog that is up when
# the window goes is closed with it and holds nothing up.
. "$(dirname "$0")/e2e_lib.sh"

[ -n "${E2E_BATCH_BIN:-}" ] && [ -x "$E2E_BATCH_BIN" ] || fail "no batch program to convert with"
install_app "$E2E_DIR/app"
# Enough faces that the conversion is still running when the window goes.
"$E2E_DXFGEN" --mix grid --lf 400000 "$E2E_DIR/app/big.dxf" || fail "cannot write the DXF file"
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
  expect_exit 3000 1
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
expect_exit 3000 1
! has_named_window "Unhandled Error #53" || fail "the dialog outlived the program"
