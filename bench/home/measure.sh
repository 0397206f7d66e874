#!/usr/bin/env bash
# CPU and memory of the main and widget window processes with the timer running and the guard
# on, over 30 s, and the time from start to the main window's first frame.
# Usage: bench/home/measure.sh [build-folder] [seconds]
# Runs on $DISPLAY when set, else on its own Xvfb with openbox.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
seconds=${2:-30}
exe="$build/quorbi_focus"
[ -x "$exe" ] || { echo "no executable at $exe" >&2; exit 1; }

cleanups=()
cleanup() { for c in "${cleanups[@]}"; do eval "$c" >/dev/null 2>&1 || true; done; }
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  here=$(cd "$(dirname "$0")/../.." && pwd)
  source "$here/scripts/lib/xvfb.sh"
  qb_start_xvfb
fi

home=$(mktemp -d)
cleanups+=("rm -rf '$home'")
mkdir -p "$home/cwd"

# Jiffies of user and system time of a process.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }

start_ns=$(date +%s%N)
(cd "$home/cwd" && exec env -u QT_QPA_PLATFORM XDG_DATA_HOME="$home/xdg" "$exe") >/dev/null 2>&1 &
main=$!
cleanups+=("kill $main")
window=""
for _ in $(seq 1 2000); do
  window=$(xdotool search --onlyvisible --pid "$main" --name '^Quorbi Focus$' 2>/dev/null | tail -1) || true
  [ -n "$window" ] && break
  kill -0 "$main" 2>/dev/null || { echo "the main window process ended (is another one running?)" >&2; exit 1; }
  sleep 0.01
done
[ -n "$window" ] || { echo "no main window appeared" >&2; exit 1; }
first_frame_ms=$(( ($(date +%s%N) - start_ns) / 1000000 ))

widget=""
for _ in $(seq 1 100); do
  widget=$(cat "/proc/$main/task/$main/children" 2>/dev/null | awk '{ print $1 }')
  [ -n "$widget" ] && break
  sleep 0.1
done
sleep 2  # the chrome passes have run

# Start the study block with the primary button, where the main panel lays it out.
eval "$(xwininfo -id "$window" | awk '/Absolute upper-left X/ { print "wx=" $4 } /Absolute upper-left Y/ { print "wy=" $4 }
  /Width:/ { print "ww=" $2 } /Height:/ { print "wh=" $2 }')"
read -r bx by < <(awk -v w="$ww" -v h="$wh" 'BEGIN {
  left = (w >= 720) ? 24 : 16; right = 80; pw = w - left - right; if (pw < 280) pw = 280; if (pw > 760) pw = 760;
  free = w - left - right; x = left + ((free - pw) / 2 > 0 ? (free - pw) / 2 : 0);
  y = ((h - 68 - 580) / 2 > 0 ? (h - 68 - 580) / 2 : 0) + 34;
  top = y + 580 - 24 - 34 - 2 - 21 - 18 - 52; row = 200 + 10 + 40 + 4 * 46;
  printf "%d %d\n", x + pw / 2 - row / 2 + 100, top + 26 }')
xdotool mousemove --sync $((wx + bx)) $((wy + by)) click 1
sleep 1
xdotool mousemove 5 5  # away from the window; the screen dims after 5 s
sleep 8                # measure the steady state, after the one dimming animation

hz=$(getconf CLK_TCK)
m0=$(cpu_ticks "$main"); w0=$(cpu_ticks "$widget")
sleep "$seconds"
m1=$(cpu_ticks "$main"); w1=$(cpu_ticks "$widget")
main_rss=$(rss_kb "$main"); widget_rss=$(rss_kb "$widget")

awk -v m=$((m1 - m0)) -v w=$((w1 - w0)) -v hz="$hz" -v s="$seconds" -v mr="$main_rss" -v wr="$widget_rss" -v ff="$first_frame_ms" 'BEGIN {
  printf "main window:   %.2f %% of one core, %.1f MB resident\n", 100 * m / hz / s, mr / 1024
  printf "widget window: %.2f %% of one core, %.1f MB resident\n", 100 * w / hz / s, wr / 1024
  printf "start to first frame: %d ms\n", ff }'
