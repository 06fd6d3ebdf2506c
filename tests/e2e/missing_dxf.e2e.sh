#!/bin/sh
# A DXF name that does not exist: the unhandled-error dialog for error 53 at
# statement 71 comes up; No ends the program with status 0, and the OBJ file,
# opened before the DXF file, is left there empty.
. "$(dirname "$0")/e2e_lib.sh"

install_app "$E2E_DIR/app"
start_app "$E2E_DIR/app/facetor"
wid=$(wait_for_main_window)

type_line "nothere.dxf"
type_line "empty.obj"
answer_box "Unhandled Error #53" Escape
expect_exit 2000 0
[ -f "$E2E_DIR/app/empty.obj" ] || fail "the OBJ file was not created"
[ ! -s "$E2E_DIR/app/empty.obj" ] || fail "the OBJ file is not empty"
: "$wid"
