#!/bin/sh
# The windowed program built with ThreadSanitizer converts two faces and ends
# at a key: no report (a report would end it with status 66 and leave a log).
# Run inside tools/xvfb-session with FACETOR_BIN naming the sanitized program.
. "$(dirname "$0")/../e2e/e2e_lib.sh"

# Presses keys until the program ends, then checks that nothing was reported
# and the status: press_until_exit SECONDS STATUS.
press_until_exit() {
  press_keys_until_exit "$1"
  wait "$APP_PID"
  status=$?
  APP_PID=""
  show_reports
  [ "$status" -eq "$2" ] || { cat "$E2E_DIR/app.err" >&2; fail "exit status $status, expected $2"; }
}

# Prints every report ThreadSanitizer wrote and fails when there is one.
show_reports() {
  for log in "$E2E_DIR"/tsan*; do
    [ -f "$log" ] || continue
    cat "$E2E_DIR"/tsan* >&2
    fail "ThreadSanitizer reported a race"
  done
}

suppressions="$(cd "$(dirname "$0")" && pwd)/window_suppressions.txt"
TSAN_OPTIONS="halt_on_error=0 exitcode=66 log_path=$E2E_DIR/tsan suppressions=$suppressions"
export TSAN_OPTIONS
install_app "$E2E_DIR/app"
two_face_dxf "$E2E_DIR/app/faces.dxf"
two_face_obj "$E2E_DIR/expected.obj"
start_app "$E2E_DIR/app/facetor"
# The sanitized program maps its window slowly: wait until it can be focused.
wait_until 60 has_main_window || fail "no window titled Untitled appeared"
wid=$(find_main_window)
wait_until 30 xdotool windowfocus --sync "$wid" || fail "cannot focus the window"
# Typed slowly: the key buffer holds 15 keys, and a sanitized program under
# load may take them slowly.
slow_line() {
  xdotool type --delay 150 "$1"
  xdotool key Return
  sleep 1
}
slow_line "faces.dxf"
slow_line "faces.obj"
wait_until 120 same_bytes "$E2E_DIR/app/faces.obj" "$E2E_DIR/expected.obj" || fail "the OBJ file does not hold the two faces"
expect_running
press_until_exit 60 0
