#!/bin/sh
# A window that has nothing new to draw draws nothing, but what the window
# system asks to be drawn again is: at "Press any key to continue" (no cursor,
# nothing blinks) another window passes over ours, and once it is gone the
# window shows the whole closing screen again.
. "$(dirname "$0")/e2e_lib.sh"

[ -n "${E2E_RENDER_SCREEN:-}" ] && [ -x "$E2E_RENDER_SCREEN" ] || fail "no screen renderer"
install_app "$E2E_DIR/app"
two_face_dxf "$E2E_DIR/app/faces.dxf"
two_face_obj "$E2E_DIR/expected.obj"
start_app "$E2E_DIR/app/facetor"
wid=$(wait_for_main_window)

type_line "faces.dxf"
type_line "faces.obj"
wait_for_file_bytes "$E2E_DIR/app/faces.obj" "$E2E_DIR/expected.obj"
expected_screen_lines "faces.dxf" "faces.obj" >"$E2E_DIR/screen.txt"
"$E2E_RENDER_SCREEN" "$E2E_DIR/screen.txt" "$E2E_DIR/expected.png" || fail "the renderer failed"
matches() {
  import -window "$wid" "$E2E_DIR/window.png" 2>/dev/null || return 1
  diff_pixels=$(compare -metric AE "$E2E_DIR/window.png" "$E2E_DIR/expected.png" null: 2>&1)
  [ "$diff_pixels" = "0" ]
}
wait_until 20 matches || fail "the closing screen is not shown ($diff_pixels pixels differ)"

"$E2E_COVER_WINDOW" 100 50 400 300 300 || fail "could not cover the window"
wait_until 10 matches || fail "the uncovered part is not drawn again ($diff_pixels pixels differ)"
expect_running
xdotool key x
expect_exit 1000 0
