#!/bin/sh
# A DXF name that does not exist: the unhandled-error dialog for error 53 at
# statement 71 comes up, drawn by the program itself on a server with only
# its built-in fonts: its caption, its three lines and its two buttons (Yes
# focused), a modal dialog transient for the main window and centred over
# it. Escape is No: the program ends with status 0, and the OBJ file, opened
# before the DXF file, is left there empty.
. "$(dirname "$0")/e2e_lib.sh"

install_app "$E2E_DIR/app"
start_app "$E2E_DIR/app/facetor"
wid=$(wait_for_main_window)

type_line "nothere.dxf"
type_line "empty.obj"
box=$(wait_for_box "Unhandled Error #53") || exit 1
expect_box_image "$box" yesno 0 "Line:71\nFile not found\nContinue?"
expect_box_dialog "$box" "$wid"
expect_running
xdotool key Escape
expect_exit 2000 0
[ -f "$E2E_DIR/app/empty.obj" ] || fail "the OBJ file was not created"
[ ! -s "$E2E_DIR/app/empty.obj" ] || fail "the OBJ file is not empty"
