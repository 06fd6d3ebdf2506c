#!/bin/sh
# Ctrl+Break at the second prompt ends the program (status 0) without opening
# any file.
. "$(dirname "$0")/e2e_lib.sh"

install_app "$E2E_DIR/app"
two_face_dxf "$E2E_DIR/app/faces.dxf"
start_app "$E2E_DIR/app/facetor"
wid=$(wait_for_main_window)

type_line "faces.dxf"
expect_running
xdotool key ctrl+Pause
expect_exit 2000 0
[ ! -e "$E2E_DIR/app/faces.obj" ] || fail "the OBJ file was opened"
