#!/bin/sh
# Started from another folder, relative names resolve against the program's
# own folder: the DXF file is read from there and the OBJ file written there.
. "$(dirname "$0")/e2e_lib.sh"

install_app "$E2E_DIR/app"
mkdir -p "$E2E_DIR/elsewhere"
two_face_dxf "$E2E_DIR/app/faces.dxf"
two_face_obj "$E2E_DIR/expected.obj"
start_app "$E2E_DIR/app/facetor" "$E2E_DIR/elsewhere"
wid=$(wait_for_main_window)

type_line "faces.dxf"
type_line "result.obj"
wait_for_file_bytes "$E2E_DIR/app/result.obj" "$E2E_DIR/expected.obj"
[ ! -e "$E2E_DIR/elsewhere/result.obj" ] || fail "the OBJ file went to the working folder"
"$E2E_SEND_CLOSE" "$wid" || fail "could not send the close request"
expect_exit 2000 0
