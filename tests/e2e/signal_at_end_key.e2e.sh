#!/bin/sh
# SIGINT, SIGTERM and SIGHUP at "Press any key to continue": the window
# program ends through the orderly shutdown with status 0, as after every
# orderly end, and the whole OBJ file on disk. A SIGINT that the shell left ignored
# (a background job of a script) stays ignored: the program waits on for its
# key.
. "$(dirname "$0")/e2e_lib.sh"

install_app "$E2E_DIR/app"
two_face_dxf "$E2E_DIR/app/faces.dxf"
two_face_obj "$E2E_DIR/expected.obj"

# Presses keys until the program ends, then checks its status:
# press_until_exit SECONDS STATUS.
press_until_exit() {
  press_keys_until_exit "$1"
  expect_exit 1000 "$2"
}

# Converts the two faces and waits at the end key: convert_to_end_key [env ARGS].
convert_to_end_key() {
  rm -f "$E2E_DIR/app/faces.obj"
  (cd "$E2E_DIR/app" && exec "$@" ./facetor) >"$E2E_DIR/app.out" 2>"$E2E_DIR/app.err" &
  APP_PID=$!
  wait_for_main_window >/dev/null
  type_line "faces.dxf"
  type_line "faces.obj"
  wait_for_file_bytes "$E2E_DIR/app/faces.obj" "$E2E_DIR/expected.obj"
  # The end statement closes the file, then waits for the key.
  sleep 0.5
  expect_running
}

for pair in INT:2 TERM:15 HUP:1; do
  sig=${pair%%:*}
  number=${pair#*:}
  # Started with the signal's default action, as from a terminal.
  convert_to_end_key env --default-signal="$sig"
  kill "-$number" "$APP_PID"
  expect_exit 10000 0
  cmp -s "$E2E_DIR/app/faces.obj" "$E2E_DIR/expected.obj" || fail "SIG$sig: the OBJ file changed"
done

# This shell starts background jobs with SIGINT ignored.
convert_to_end_key env
kill -2 "$APP_PID"
sleep 1
expect_running
press_until_exit 30 0
cmp -s "$E2E_DIR/app/faces.obj" "$E2E_DIR/expected.obj" || fail "the OBJ file changed"
