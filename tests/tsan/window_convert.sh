#!/bin/sh
# The windowed program built with ThreadSanitizer converts two faces and ends
# at a key: no report (a report would end it with status 66 and leave a log).
# Run inside tools/xvfb-session with FACETOR_BIN naming the sanitized program.
. "$(dirname "$0")/../e2e/e2e_lib.sh"

TSAN_OPTIONS="halt_on_error=0 exitcode=66 log_path=$E2E_DIR/tsan"
export TSAN_OPTIONS
install_app "$E2E_DIR/app"
two_face_dxf "$E2E_DIR/app/faces.dxf"
two_face_obj "$E2E_DIR/expected.obj"
start_app "$E2E_DIR/app/facetor"
# The sanitized program maps its window slowly: wait until it can be focused.
wait_until 60 has_main_window || fail "no window titled Untitled appeared"
wid=$(find_main_window)
wait_until 30 xdotool windowfocus --sync "$wid" || fail "cannot focus the window"
type_line "faces.dxf"
type_line "faces.obj"
wait_for_file_bytes "$E2E_DIR/app/faces.obj" "$E2E_DIR/expected.obj"
# Keys pressed before "Press any key to continue" are discarded; the
# sanitized program is slow, so give its end statement time to wait.
sleep 2
expect_running
xdotool key space
# A hang check for a slow program, not a timing.
status=0
expect_exit 60000 0 || status=$?
for log in "$E2E_DIR"/tsan*; do
  [ -f "$log" ] || continue
  cat "$log" >&2
  fail "ThreadSanitizer reported a race"
done
exit $status
