#!/bin/sh
# A stop signal in the first moments of the window program, while it waits
# for the next whole second and opens its window, ends it the orderly way:
# status 0, as every orderly end, never the default action's 143. The
# handlers are the program's first step, so the delays below all fall after
# them and spread over the whole start-up (the clock wait lasts up to one
# second).
. "$(dirname "$0")/e2e_lib.sh"

install_app "$E2E_DIR/app"
runs=0
for delay in 0.1 0.15 0.2 0.25 0.3 0.35 0.4 0.45 0.5 0.55 0.6 0.65 0.7 0.1 0.3 0.5 0.7; do
  start_app "$E2E_DIR/app/facetor"
  sleep "$delay"
  kill -TERM "$APP_PID" 2>/dev/null || fail "the program was gone before the signal ($delay s)"
  wait_for_exit 20000
  [ "$exit_status" -eq 0 ] || { cat "$E2E_DIR/app.err" >&2; fail "SIGTERM after $delay s: status $exit_status"; }
  runs=$((runs + 1))
done
if ls "$E2E_DIR/app" | grep -q "\.obj$"; then fail "an OBJ file was written"; fi
note "$runs stops during the start-up ended with status 0"
