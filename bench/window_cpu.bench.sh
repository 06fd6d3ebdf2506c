#!/bin/sh
# CPU time that the windowed program uses under a virtual X server with
# software OpenGL: while it waits at the first prompt, while it converts a
# generated DXF file, and while it waits at "Press any key to continue".
# Read from the threads' run times in /proc (schedstat, else utime + stime
# of /proc/PID/stat). Prints each waiting figure beside its goal; never
# fails.
#   sh bench/window_cpu.bench.sh BENCH-BUILD-DIR
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=$(cd "${1:-build-bench}" 2>/dev/null && pwd)

if [ -z "${WINDOW_CPU_INSIDE:-}" ]; then
  if [ -z "$build" ] || [ ! -x "$build/facetor" ]; then
    echo "window_cpu: no windowed program in ${1:-build-bench}; skipped"
    exit 0
  fi
  for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "window_cpu: $tool missing; skipped"; exit 0; }
  done
  WINDOW_CPU_INSIDE=1 "$root/tools/xvfb-session" sh "$0" "$build" \
    || echo "window_cpu: the measurement did not complete"
  exit 0
fi

set -u
work=$(mktemp -d "${TMPDIR:-/tmp}/window-cpu.XXXXXX") || exit 0
pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
ticks_per_s=$(getconf CLK_TCK)
idle_s=${WINDOW_CPU_IDLE_S:-15}
faces=${WINDOW_CPU_FACES:-200000}

# Processor time of every thread of the process, in microseconds: from the
# threads' exact run times (nanoseconds) where the kernel keeps them, else
# from the tick-sampled user and system times.
cpu_us() {
  if [ -r "/proc/$1/task/$1/schedstat" ]; then
    cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ns += $1} END {printf "%d", ns / 1000}'
  else
    sed 's/^.*) //' "/proc/$1/stat" | awk -v hz="$ticks_per_s" '{printf "%d", ($12 + $13) * 1e6 / hz}'
  fi
}
now_ms() { date +%s%3N; }
# microseconds over milliseconds as the percentage of one core
percent() { awk -v us="$1" -v ms="$2" 'BEGIN { printf "%.2f", (ms > 0 ? us / ms / 10 : 0) }'; }
# microseconds as milliseconds
in_ms() { awk -v us="$1" 'BEGIN { printf "%.1f", us / 1000 }'; }

# The machine's own price of a wake: a window waiting at a prompt wakes about
# 185 times a second (60 redraw ticks with their 4 ms sleeps, 60 main-loop
# rounds), so that alone costs 185 wakes' worth whatever else it does.
if [ -x "$build/bench/wake_cost" ]; then
  wake_us=$("$build/bench/wake_cost")
  echo "window_cpu: one wake from a sleep costs $wake_us us of processor time here; 185 wakes a second cost $(awk -v u="$wake_us" 'BEGIN { printf "%.2f", u * 185 / 1e4 }')% of one core"
fi

cp "$build/facetor" "$work/facetor"
# A DXF file of a grid of plain faces.
"$build/dxfgen" --mix grid --lf "$faces" "$work/big.dxf" || { echo "window_cpu: dxfgen failed"; exit 1; }

"$work/facetor" >/dev/null 2>&1 &
pid=$!
wid=""
deadline=$(( $(now_ms) + 30000 ))
while [ -z "$wid" ] && [ "$(now_ms)" -lt "$deadline" ]; do
  wid=$(xdotool search --name '^Untitled$' 2>/dev/null | head -n 1)
  [ -z "$wid" ] && sleep 0.05
done
[ -n "$wid" ] || { echo "window_cpu: no window appeared"; exit 1; }
# The window takes the keyboard once it is viewable: asked too early, the
# request fails, so it is asked again until it succeeds.
focused=""
deadline=$(( $(now_ms) + 10000 ))
while [ -z "$focused" ] && [ "$(now_ms)" -lt "$deadline" ]; do
  if xdotool windowfocus --sync "$wid" 2>/dev/null; then focused=1; else sleep 0.05; fi
done
[ -n "$focused" ] || { echo "window_cpu: the window never took the keyboard"; exit 1; }

# Let start-up settle, then measure the wait at the prompt.
sleep 1
t0=$(cpu_us "$pid"); m0=$(now_ms)
sleep "$idle_s"
t1=$(cpu_us "$pid"); m1=$(now_ms)
echo "window_cpu: waiting at the prompt: $(percent $((t1 - t0)) $((m1 - m0)))% of one core ($(in_ms $((t1 - t0))) ms of processor time in $((m1 - m0)) ms); goal: at most 2%"

# The conversion: from the second Enter until the last OBJ line is written.
xdotool type --delay 10 "big.dxf"; xdotool key Return
xdotool type --delay 10 "big.obj"
t0=$(cpu_us "$pid"); m0=$(now_ms)
xdotool key Return
deadline=$(( m0 + 600000 ))
while ! tail -c 16 "$work/big.obj" 2>/dev/null | grep -q "elements"; do
  [ "$(now_ms)" -ge "$deadline" ] && { echo "window_cpu: the conversion did not finish"; exit 1; }
  sleep 0.02
done
t1=$(cpu_us "$pid"); m1=$(now_ms)
bytes=$(wc -c <"$work/big.obj")
echo "window_cpu: converting $faces faces: $((m1 - m0)) ms wall, $(percent $((t1 - t0)) $((m1 - m0)))% of one core ($(in_ms $((t1 - t0))) ms of processor time), OBJ $bytes bytes"

# And the wait at "Press any key to continue".
sleep 1
t0=$(cpu_us "$pid"); m0=$(now_ms)
sleep "$idle_s"
t1=$(cpu_us "$pid"); m1=$(now_ms)
echo "window_cpu: waiting at the closing prompt: $(percent $((t1 - t0)) $((m1 - m0)))% of one core ($(in_ms $((t1 - t0))) ms of processor time in $((m1 - m0)) ms); goal: at most 2%"
xdotool key x
exit 0
