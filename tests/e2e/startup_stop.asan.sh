#!/bin/sh
# The process never ends under a window thread that is still opening the
# window (loading the window library and the OpenGL driver). Run with an
# address-sanitized program: a stop during start-up must end cleanly every
# time, with no report of freed or doubly freed memory.
#  - a hand-over file that fails its checks gives the unhandled-error dialog
#    at the routine's first statement, before the window is up; the box is
#    closed (No) as soon as it shows;
#  - SIGTERM at several moments of start-up.
# A clean end: status 0 for the No, 0 or 128 + 15 for the signal (the
# orderly stop, or the default action before the handlers are in place),
# and nothing from the sanitizer.
. "$(dirname "$0")/e2e_lib.sh"

install_app "$E2E_DIR/app"
tail='(unique-tag:=/@*$+-)chain001.tmp'
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export ASAN_OPTIONS

clean_end() {
  if grep -q "Sanitizer" "$E2E_DIR/app.err"; then
    cat "$E2E_DIR/app.err" >&2
    fail "$1: the sanitizer reported an error"
  fi
}

runs=${STARTUP_STOP_RUNS:-8}
i=0
while [ "$i" -lt "$runs" ]; do
  i=$((i + 1))
  # Too short for its own header: "Input past end of file" (the file is kept).
  printf 'abcd' >"$E2E_DIR/app/chain001.tmp"
  start_app "$E2E_DIR/app/facetor" "$E2E_DIR" "$tail"
  wait_until 60 has_named_window "Unhandled Error #62" || { cat "$E2E_DIR/app.err" >&2; fail "run $i: no dialog for the hand-over file"; }
  "$E2E_SEND_CLOSE" "$(find_named_window "Unhandled Error #62")" || fail "run $i: could not close the dialog"
  wait_for_exit 20000
  clean_end "hand-over run $i"
  [ "$exit_status" -eq 0 ] || { cat "$E2E_DIR/app.err" >&2; fail "hand-over run $i: status $exit_status"; }
done

for delay in 0.01 0.05 0.1 0.2 0.3 0.5 0.8 1.2 2; do
  start_app "$E2E_DIR/app/facetor"
  sleep "$delay"
  kill -TERM "$APP_PID" 2>/dev/null
  wait_for_exit 20000
  clean_end "SIGTERM after $delay s"
  case $exit_status in
    0 | 143) ;;
    *) cat "$E2E_DIR/app.err" >&2; fail "SIGTERM after $delay s: status $exit_status" ;;
  esac
done
note "$runs hand-over stops and 9 signal stops ended cleanly"
