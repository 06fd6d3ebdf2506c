#!/bin/sh
# The window system's close request at the first prompt ends the process
# through the shutdown with status 0; the window is not destroyed before.
. "$(dirname "$0")/e2e_lib.sh"

install_app "$E2E_DIR/app"
start_app "$E2E_DIR/app/facetor"
wid=$(wait_for_main_window)
expect_running

"$E2E_SEND_CLOSE" "$wid" || fail "could not send the close request"
expect_exit 2000 0
if ls "$E2E_DIR/app" | grep -q "\.obj$"; then fail "an OBJ file was written"; fi
# An orderly end leaves no line of the program's on standard error (the
# window that the process end itself destroys is no lost window).
! grep -q "^facetor:" "$E2E_DIR/app.err" || { cat "$E2E_DIR/app.err" >&2; fail "a line on standard error"; }
