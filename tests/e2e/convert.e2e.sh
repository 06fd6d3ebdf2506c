#!/bin/sh
# A whole conversion in the window: the window opens at 640 by 400 titled
# "Untitled", two typed names give the exact OBJ file, the screen ends on
# " Done ! " and "Press any key to continue", and one key ends the process
# with status 0 within a second.
. "$(dirname "$0")/e2e_lib.sh"

install_app "$E2E_DIR/app"
two_face_dxf "$E2E_DIR/app/faces.dxf"
two_face_obj "$E2E_DIR/expected.obj"
start_app "$E2E_DIR/app/facetor"

wid=$(wait_for_main_window)
size=$(window_size "$wid")
[ "$size" = "640x400" ] || fail "the window measures $size, not 640x400"

type_line "faces.dxf"
type_line "faces.obj"
wait_for_file_bytes "$E2E_DIR/app/faces.obj" "$E2E_DIR/expected.obj"
expect_running

# The closing prompt: compare the window with the expected text screen once
# the end statement has drawn it (pixel for pixel, when the renderer is built).
if [ -n "${E2E_RENDER_SCREEN:-}" ] && [ -x "$E2E_RENDER_SCREEN" ]; then
  expected_screen_lines "faces.dxf" "faces.obj" >"$E2E_DIR/screen.txt"
  "$E2E_RENDER_SCREEN" "$E2E_DIR/screen.txt" "$E2E_DIR/expected.png" \
    || fail "the renderer could not draw the expected screen"
  matches() {
    import -window "$wid" "$E2E_DIR/window.png" 2>/dev/null || return 1
    diff_pixels=$(compare -metric AE "$E2E_DIR/window.png" "$E2E_DIR/expected.png" null: 2>&1)
    [ "$diff_pixels" = "0" ]
  }
  wait_until 20 matches || fail "the window does not show the expected screen ($diff_pixels pixels differ)"
  # Still the same window size after the whole run.
  [ "$(window_size "$wid")" = "640x400" ] || fail "the window changed its size"
else
  note "no screen renderer: the pixel comparison is skipped"
  # Without a picture to compare with, give the end statement time to reach
  # its wait; keys pressed before "Press any key to continue" are discarded.
  sleep 1
fi

expect_running
xdotool key x
expect_exit 1000 0
