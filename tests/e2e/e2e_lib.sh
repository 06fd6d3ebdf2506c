# Helpers of the windowed end-to-end tests, sourced by each test script.
# They run inside tools/xvfb-session (DISPLAY is set, no window manager).
# Every wait polls with a deadline; nothing sleeps for long on a guess.
#
# Environment: FACETOR_BIN (the windowed program), E2E_SEND_CLOSE (the
# close-request helper), E2E_DXFGEN (the DXF fixture writer),
# FACETOR_AUTHOR (the credit in the OBJ header), E2E_RENDER_SCREEN
# (optional: the text-screen renderer).

set -u

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

note() { echo "e2e: $*" >&2; }

# A folder of its own for the test, removed at the end together with any
# program the test started and left running.
E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/facetor-e2e.XXXXXX") || fail "no temporary folder"
APP_PID=""
e2e_cleanup() {
  if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then
    kill "$APP_PID" 2>/dev/null
    sleep 0.2
    kill -9 "$APP_PID" 2>/dev/null
  fi
  rm -rf "$E2E_DIR"
}
trap e2e_cleanup EXIT

# Milliseconds since the epoch.
now_ms() { date +%s%3N; }

# True while the process runs (a zombie counts as ended).
is_running() {
  [ -r "/proc/$1/stat" ] || return 1
  state=$(sed 's/^.*) //' "/proc/$1/stat" | cut -d' ' -f1)
  [ "$state" != "Z" ] && [ "$state" != "X" ]
}

# Copies the program into a folder of the test, so that the names it resolves
# against its own folder land there: install_app FOLDER.
install_app() {
  mkdir -p "$1" && cp "$FACETOR_BIN" "$1/facetor" || fail "cannot copy $FACETOR_BIN"
}

# Starts the program in the background:
# start_app PROGRAM [WORKING-FOLDER [ARGUMENT...]].
start_app() {
  app_program=$1
  app_folder=${2:-$E2E_DIR}
  shift
  [ $# -gt 0 ] && shift
  (cd "$app_folder" && exec "$app_program" "$@") >"$E2E_DIR/app.out" 2>"$E2E_DIR/app.err" &
  APP_PID=$!
}

# Waits up to TIMEOUT_MS for the program to end and leaves its status in
# exit_status, with no check of its own (not in a subshell: only this shell
# can wait for the program): wait_for_exit TIMEOUT_MS.
wait_for_exit() {
  deadline=$(( $(now_ms) + $1 ))
  while is_running "$APP_PID"; do
    [ "$(now_ms)" -ge "$deadline" ] && fail "the program still runs $1 ms later"
    sleep 0.01
  done
  wait "$APP_PID"
  exit_status=$?
  APP_PID=""
}

# Polls CMD every 50 ms until it succeeds or TIMEOUT seconds pass.
wait_until() {
  timeout_s=$1
  shift
  deadline=$(( $(now_ms) + timeout_s * 1000 ))
  while ! "$@" >/dev/null 2>&1; do
    [ "$(now_ms)" -ge "$deadline" ] && return 1
    sleep 0.05
  done
  return 0
}

find_main_window() { xdotool search --name '^Untitled$' 2>/dev/null | head -n 1; }
has_main_window() { [ -n "$(find_main_window)" ]; }

# Whether the window shows something other than black: its first frame
# (the greeting in light grey) has been drawn.
window_drawn() {
  [ "$(import -window "$1" png:- 2>/dev/null | convert png:- -format '%[max]' info: 2>/dev/null)" != "0" ]
}

# Waits for the window, puts it at the top left and gives it the keyboard;
# prints its id once the window has drawn its first frame. Until then the
# window thread may be busy (the OpenGL driver compiles its shaders for the
# first drawing): keys typed meanwhile would reach the program in one burst,
# and a burst of more than 15 overfills the key ring, which drops the rest.
wait_for_main_window() {
  wait_until 30 has_main_window || fail "no window titled Untitled appeared"
  wid=$(find_main_window)
  xdotool windowmove --sync "$wid" 0 0 >/dev/null 2>&1 || xdotool windowmove "$wid" 0 0
  wait_until 10 xdotool windowfocus --sync "$wid" || fail "cannot focus the window"
  wait_until 30 window_drawn "$wid" || fail "the window shows nothing"
  echo "$wid"
}

# Width and height of a window, "WxH".
window_size() {
  xwininfo -id "$1" | awk '/^  Width:/ {w=$2} /^  Height:/ {h=$2} END {print w "x" h}'
}

# The id of a top-level window with exactly this name (message boxes are
# found this way), or nothing.
find_named_window() {
  xwininfo -name "$1" 2>/dev/null | awk '/Window id:/ {print $4; exit}'
}
has_named_window() { [ -n "$(find_named_window "$1")" ]; }

# Waits for a message box with this caption, gives it the keyboard and
# prints its id: wait_for_box CAPTION.
wait_for_box() {
  wait_until 20 has_named_window "$1" || fail "no message box \"$1\""
  box=$(find_named_window "$1")
  # The box may still be mapping; focusing succeeds once it is viewable.
  wait_until 10 xdotool windowfocus --sync "$box" || fail "cannot focus box \"$1\""
  echo "$box"
}

# Waits for a message box with this caption and answers it with a key.
answer_box() {
  box=$(wait_for_box "$1") || exit 1
  xdotool key "$2"
}

# Checks what a box shows, pixel for pixel, against the image of the text and
# buttons drawn with the program's glyph tables:
# expect_box_image BOX-ID yesno|ok FOCUSED-BUTTON TEXT (\n between lines).
expect_box_image() {
  [ -n "${E2E_RENDER_SCREEN:-}" ] && [ -x "$E2E_RENDER_SCREEN" ] || fail "no screen renderer to draw the box"
  printf '%b\n' "$4" >"$E2E_DIR/box.txt"
  "$E2E_RENDER_SCREEN" --box "$2" --focus "$3" "$E2E_DIR/box.txt" "$E2E_DIR/box-expected.png" \
    || fail "the renderer could not draw the expected box"
  box_matches() {
    import -window "$1" "$E2E_DIR/box.png" 2>/dev/null || return 1
    box_diff=$(compare -metric AE "$E2E_DIR/box.png" "$E2E_DIR/box-expected.png" null: 2>&1)
    [ "$box_diff" = "0" ]
  }
  box_diff="no grab"
  wait_until 10 box_matches "$1" || fail "the box does not show \"$4\" with button $3 focused ($box_diff pixels differ)"
}

# Checks that a box is a dialog, modal and transient for the main window,
# and centred over it: expect_box_dialog BOX-ID MAIN-ID.
expect_box_dialog() {
  props=$(xprop -id "$1" _NET_WM_WINDOW_TYPE _NET_WM_STATE WM_TRANSIENT_FOR) || fail "no properties on the box"
  echo "$props" | grep -q "_NET_WM_WINDOW_TYPE_DIALOG" || fail "the box is not a dialog: $props"
  echo "$props" | grep -q "_NET_WM_STATE_MODAL" || fail "the box is not modal: $props"
  echo "$props" | grep -q "window id # $(printf '0x%x' "$2")\$" || fail "the box is not transient for the window: $props"
  centre() {
    xwininfo -id "$1" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4}
      /^  Width:/ {w=$2} /^  Height:/ {h=$2} END {print int(x + w / 2), int(y + h / 2)}'
  }
  box_centre=$(centre "$1")
  main_centre=$(centre "$2")
  [ "$box_centre" = "$main_centre" ] || fail "the box is centred at $box_centre, the window at $main_centre"
}

# Types a line at a prompt: the text, then Return.
type_line() {
  xdotool type --delay 20 "$1"
  xdotool key Return
}

# Waits up to TIMEOUT_MS for the program to end and checks its status:
# expect_exit TIMEOUT_MS STATUS.
expect_exit() {
  deadline=$(( $(now_ms) + $1 ))
  while is_running "$APP_PID"; do
    if [ "$(now_ms)" -ge "$deadline" ]; then
      fail "the program still runs $1 ms later"
    fi
    sleep 0.01
  done
  wait "$APP_PID"
  status=$?
  APP_PID=""
  [ "$status" -eq "$2" ] || { cat "$E2E_DIR/app.err" >&2; fail "exit status $status, expected $2"; }
}

# Presses a key every half second while the program runs, for at most
# SECONDS (a key pressed before "Press any key to continue" appears is
# discarded); fails when it still runs then: press_keys_until_exit SECONDS.
# A hang check, not a timing.
press_keys_until_exit() {
  tries=$(( $1 * 2 ))
  while is_running "$APP_PID" && [ "$tries" -gt 0 ]; do
    xdotool key space
    sleep 0.5
    tries=$((tries - 1))
  done
  is_running "$APP_PID" && fail "the program still runs $1 s later"
  return 0
}

# True while the program runs; fails the test when it ended early.
expect_running() {
  is_running "$APP_PID" || { cat "$E2E_DIR/app.err" >&2; fail "the program ended early"; }
}

# Waits until a file exists and holds exactly the bytes of another:
# wait_for_file_bytes FILE EXPECTED.
same_bytes() { [ -f "$1" ] && cmp -s "$1" "$2"; }
wait_for_file_bytes() {
  wait_until 30 same_bytes "$1" "$2" || {
    echo "--- expected" >&2; od -c "$2" | head -20 >&2
    echo "--- got" >&2; [ -f "$1" ] && od -c "$1" | head -20 >&2
    fail "$1 does not hold the expected bytes"
  }
}

# Writes a DXF file with two faces, LF line ends: two_face_dxf FILE.
two_face_dxf() {
  "$E2E_DXFGEN" --lf --face "0.0 0.0 0.0 1.0 0.0 0.0 1.0 1.0 0.0" \
    --face "0.5 -0.25 2.0 10000000 0.1 3 -1.5 4.0 1E1" "$1" || fail "cannot write $1"
}

# The OBJ file that the two faces above give, CR LF line ends.
two_face_obj() {
  printf '%s\r\n' "# generated by FACETOR // Software by ${FACETOR_AUTHOR}        DXF to OBJ Utility " \
    "v 0 0 0" "v 1 0 0" "v 1 1 0" \
    "v .5 -.25 2" "v 1E+07 .1 3" "v -1.5 4 10" \
    "# 6 vertices" "# 0 normals " "f 1 2 3" "f 4 5 6" "# 2 elements " >"$1"
}

# The 25 rows of the text screen at "Press any key to continue" after a
# whole conversion that typed these DXF and OBJ names.
expected_screen_lines() {
  printf '%s\n' " " "Software by ${FACETOR_AUTHOR}" \
    "Input files and output files must be 8 character prefix and " \
    "3 character suffix (DOS standard). " \
    " Beta software use at your own risk." " " "" \
    " Convert AutoCAD (.DXF) file to Wavefront Object file (.OBJ)." "" \
    " ENTER AutoCAD (.DXF) file: " "? $1" \
    " ENTER Wavefront Object file (.OBJ): " "? $2" "" "" " Done ! " \
    "" "" "" "" "" "" "" "" "Press any key to continue"
}
