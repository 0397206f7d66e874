#!/usr/bin/env bash
# CPU (% of one core) and proportional memory of the main and widget window processes in each
# state a user leaves the window in, driven with xdotool, and the time from start to the main
# window's first frame.
# Usage: bench/screens/home/measure.sh [build-folder] [seconds-per-state]
#   QB_MEASURE_STATES="stopped-away guard-nudging"  measures only the states named;
#   QB_MEASURE_SHOTS=folder                          keeps a screen dump (xwd) at each state's end.
# The last row is the reference: Chromium showing a page whose text counts down each second.
#
# Side by side with the timers a Linux user would pick instead, GNOME Pomodoro and Workrave:
#   QB_MEASURE_SIDE_BY_SIDE=1 [QB_MEASURE_INSTALL_PEERS=1] [QB_MEASURE_CORES="5 6 7"] measure.sh build 60
# Each program runs on a core and an Xvfb + openbox of its own, all at once, through the states
# stopped, running, dimmed and widget shown and back in the reverse order; each row
# gives the CPU and PSS of the program's whole process tree and its wake-ups per second
# (voluntary context switches), in all and per thread. While ours is read (running), the
# peers' pointers move over their windows too. The peers are not among the project's
# dependencies and are never installed (they bring a keyring service, fonts and a desktop
# shell that change the other tests): QB_MEASURE_INSTALL_PEERS=1 first fetches their packages
# into a private root (fetch-peers.sh) in QB_MEASURE_PEERS_DIR (by default quorbi-bench-peers
# in the user's cache folder), where later runs find them; else installed ones are taken, and a
# peer that is neither is left out. QB_MEASURE_ACCESSIBILITY=1 turns accessibility on in the
# session before the app starts. Each state is measured once our tree has settled (a dimming
# that runs on into it is not the state's).
# Runs itself in a private network namespace (the instance port is machine-wide) with a D-Bus
# session (and its HOME) of its own, on $DISPLAY when set, else on its own Xvfb with openbox,
# with a private HOME: the user's data stays untouched.
set -euo pipefail
if [ -z "${QB_MEASURE_NETNS:-}" ]; then
  # Named before the private session, which gives the run a HOME of its own.
  QB_MEASURE_PEERS_DIR=$(realpath -m "${QB_MEASURE_PEERS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/quorbi-bench-peers}")
  export QB_MEASURE_PEERS_DIR
  # Before the private network namespace: the packages come from the network.
  [ -z "${QB_MEASURE_INSTALL_PEERS:-}" ] || "$(dirname "$0")/fetch-peers.sh" "$QB_MEASURE_PEERS_DIR"
fi
if [ -z "${QB_MEASURE_NETNS:-}" ] && unshare -n true 2>/dev/null; then
  # The session's own HOME too: the guard turns accessibility on, which lands in dconf there.
  session="$(cd "$(dirname "$0")/../../.." && pwd)/tests/support/private-session.sh"
  exec unshare -n env QB_MEASURE_NETNS=1 bash -c 'ip link set lo up && exec "$@"' bash "$session" bash "$0" "$@"
fi

build=$(cd "${1:-build}" && pwd)
seconds=${2:-20}
exe="$build/quorbi_focus"
[ -x "$exe" ] || { echo "no executable at $exe" >&2; exit 1; }
here=$(cd "$(dirname "$0")/../../.." && pwd)

cleanups=()
cleanup() {
  local i
  for ((i = ${#cleanups[@]} - 1; i >= 0; i--)); do eval "${cleanups[i]}" >/dev/null 2>&1 || true; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

if [ -z "${DISPLAY:-}" ] && [ -z "${QB_MEASURE_SIDE_BY_SIDE:-}" ]; then
  source "$here/scripts/lib/xvfb.sh"
  qb_start_xvfb
fi

home=$(mktemp -d)
cleanups+=("rm -rf '$home'")
data="$home/.local/share/QuorbiFocus/QuorbiFocus"  # the app's data folder under that HOME

# ---- reading a process ----

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
pss_kb() { awk '/^Pss:/ { print $2 }' "/proc/$1/smaps_rollup" 2>/dev/null || echo 0; }
alive() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null; }
# The widget window process the main window started, if one runs.
widget_pid() {
  local child
  for child in $(cat "/proc/$main/task/$main/children" 2>/dev/null); do
    tr '\0' ' ' 2>/dev/null <"/proc/$child/cmdline" | grep -q -- '--widget' && { echo "$child"; return; }
  done
}
wait_for() {  # tries (10 ms apart) command...: until the command succeeds
  local tries=$1 _
  shift
  for _ in $(seq 1 "$tries"); do "$@" && return 0; sleep 0.01; done
  return 1
}

# ---- the app ----

main="" window="" widget="" log="" timer_running=false other="" pin=()
wx=0 wy=0 ww=0 wh=0  # the main window's geometry (read_geometry)
# The app's process group (the widget process goes with it) and the other program, while they run.
cleanups+=('[ -z "$main" ] || kill -- "-$main"' '[ -z "$other" ] || kill "$other"')

# Starts the main window with the look given (linenLight, linenDark, quorbi) and fresh data.
start_app() {
  local look=$1 theme=$1 quorbi=false
  [ "$look" = quorbi ] && theme=linenLight quorbi=true
  rm -rf "$home/.local" && mkdir -p "$data" "$home/cwd"
  printf '{"theme_mode": "%s", "quorbi_mode": %s}\n' "$theme" "$quorbi" >"$data/vizez_avu_settings.json"
  log="$home/$look.log" timer_running=false
  local start_ns
  start_ns=$(date +%s%N)
  # Its own process group, so that the widget process it starts goes with it.
  (cd "$home/cwd" && exec env -i PATH="$PATH" DISPLAY="$DISPLAY" HOME="$home" LANG=C.UTF-8 \
    XDG_RUNTIME_DIR="$home" ${DBUS_SESSION_BUS_ADDRESS:+DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"} setsid "${pin[@]}" "$exe") >"$log" 2>&1 &
  main=$!
  wait_for 2000 main_window || { echo "no main window appeared" >&2; exit 1; }
  first_frame_ms=$((($(date +%s%N) - start_ns) / 1000000))
  wait_for 1000 widget_pid_set || echo "no hidden widget process started" >&2
  sleep 2  # the chrome passes have run
  read_geometry
}
# The main window's id (a change of its chrome may give it a new one).
main_window() {
  window=$(xdotool search --onlyvisible --pid "$main" --name '^Quorbi Focus$' 2>/dev/null | head -1) || true
  [ -n "$window" ] || { alive "$main" || { echo "the main window process ended" >&2; exit 1; }; false; }
}
widget_pid_set() { widget=$(widget_pid); [ -n "$widget" ]; }

stop_app() {
  kill -- "-$main" 2>/dev/null || true  # the widget process too
  wait "$main" 2>/dev/null || true
  main="" widget=""
}

# wx wy ww wh of the main window.
read_geometry() {
  eval "$(xwininfo -id "$window" 2>/dev/null | awk '/Absolute upper-left X/ { print "wx=" $4 } /Absolute upper-left Y/ { print "wy=" $4 }
    /Width:/ { print "ww=" $2 } /Height:/ { print "wh=" $2 }')"
}

# Window coordinates of a part of the full layout, after the home layout's rules (a 580 px
# panel in a scroll area at least 648 px high, five icon buttons after the primary one).
panel_point() {
  awk -v part="$1" -v w="$ww" -v h="$wh" 'BEGIN {
    left = (w >= 720) ? 24 : 16; right = 80; free = w - left - right
    pw = free < 280 ? 280 : (free > 760 ? 760 : free)
    x = left + ((free - pw) / 2 > 0 ? (free - pw) / 2 : 0)
    ch = h > 648 ? h : 648; y = ((ch - 68 - 580) / 2 > 0 ? (ch - 68 - 580) / 2 : 0) + 34
    cx = x + pw / 2; row = 200 + 10 + 40 + 4 * 46; buttons = y + 580 - 24 - 34 - 2 - 21 - 18 - 52
    slot = y + 32 + 44 + (buttons - y - 76 - 208) * 3 / 5 + 30 + 14 + 58  # the big timer
    icon = cx - row / 2 + 210 + 20  # the centre of the first icon button
    if (part == "primary") printf "%d %d\n", cx - row / 2 + 100, buttons + 26
    else if (part == "customize") printf "%d %d\n", icon + 46, buttons + 26
    else if (part == "stats") printf "%d %d\n", icon + 2 * 46, buttons + 26
    else if (part == "popout") printf "%d %d\n", icon + 3 * 46, buttons + 26
    else if (part == "stats-done") {  # the statistics overlay: its panel and the rail, centred
      sw = w - 48 < 360 ? 360 : (w - 48 > 600 ? 600 : w - 48); sh = h - 48 < 440 ? 440 : (h - 48 > 580 ? 580 : h - 48)
      total = sw + 10 + 200; cw = w > total + 48 ? w : total + 48; chh = h > sh + 48 ? h : sh + 48
      printf "%d %d\n", (cw - total) / 2 + sw - 22 - 33, (chh - sh) / 2 + sh - 18 - 20
    }
    else if (part == "timer") printf "%d %d\n", cx, slot
    else if (part == "minimize") printf "%d %d\n", w - 14 - 3 * 44 - 4 + 22, 22
  }'
}
# Clicks a part of the main window's full layout, with the pointer there first so the screen is awake.
click_part() {
  local x y
  read -r x y < <(panel_point "$1")
  xdotool mousemove --sync $((wx + x)) $((wy + y))
  sleep 1.5
  xdotool click 1
}
# The screen corner farthest from the main window.
pointer_away() {
  local sw sh
  read -r sw sh < <(xdotool getdisplaygeometry)
  if [ $((wx + ww / 2)) -lt $((sw / 2)) ]; then xdotool mousemove $((sw - 2)) $((sh - 2)); else xdotool mousemove 1 1; fi
}
pointer_over() {
  local x y
  read -r x y < <(panel_point timer)
  xdotool mousemove --sync $((wx + x)) $((wy + y))
}
# The pointer moves a little over the window now and then, as a reading user's does: no dimming.
# Every other second, the first one second in: well inside the 5 s idle wait, so that no dimming
# starts and turns back within the measurement. Side by side, the peers' displays see the same
# user; 4 px, as Workrave counts no move of 3 px or less as the user's.
keep_awake() {
  (( $1 % 2 )) || return 0
  local d
  for d in "$DISPLAY" "${peer_displays[@]}"; do DISPLAY=$d xdotool mousemove_relative -- $(( $1 / 2 % 2 ? 4 : -4 )) 0 || true; done
}
no_action() { :; }

window_hidden() { xprop -id "$1" _NET_WM_STATE 2>/dev/null | grep -q _NET_WM_STATE_HIDDEN; }
logged() { grep -q -- "$1" "$log"; }

# ---- measuring ----

printed_header=false
# measure NAME [ACTION]: CPU and PSS over the state's seconds; ACTION runs each second with its count.
measure() {
  local name=$1 action=${2:-no_action} i m0 w0 m1 w1 t0 t1 mp wp
  $printed_header || { printf '%-26s %10s %12s %10s %12s\n' state "main CPU %" "main PSS MiB" \
    "widget CPU %" "widget PSS MiB"; printed_header=true; }
  alive "$main" || { echo "the main window process ended before \"$name\"" >&2; exit 1; }
  widget=$(widget_pid)
  t0=$(date +%s%N); m0=$(cpu_ticks "$main"); w0=$(cpu_ticks "${widget:-0}")
  for ((i = 1; i <= seconds; i++)); do sleep 1; "$action" "$i"; done
  t1=$(date +%s%N); m1=$(cpu_ticks "$main"); w1=$(cpu_ticks "${widget:-0}")
  [ -z "${QB_MEASURE_SHOTS:-}" ] || xwd -root -silent >"$QB_MEASURE_SHOTS/$name.xwd"
  mp=$(pss_kb "$main"); wp=""
  alive "$widget" && wp=$(pss_kb "$widget")
  awk -v n="$name" -v m=$((m1 - m0)) -v w=$((w1 - w0)) -v hz="$(getconf CLK_TCK)" -v s="$(((t1 - t0) / 1000000))" \
    -v mp="$mp" -v wp="$wp" 'BEGIN {
    wc = wp == "" ? "-" : sprintf("%.2f", 100000 * w / hz / s); wm = wp == "" ? "-" : sprintf("%.1f", wp / 1024)
    printf "%-26s %10.2f %12.1f %10s %12s\n", n, 100000 * m / hz / s, mp / 1024, wc, wm }'
}
wanted() { [ -z "${QB_MEASURE_STATES:-}" ] || [[ " $QB_MEASURE_STATES " == *" $1 "* ]]; }
skip() { echo "$1: skipped, $2" >&2; }

# ---- the states ----

start_timer() { $timer_running || { click_part primary; timer_running=true; }; }
state_stopped_away() { pointer_away; sleep 3; measure "$1"; }
state_stopped_over() { pointer_over; sleep 3; measure "$1"; }
state_running() { start_timer; pointer_over; sleep 2; measure "$1" keep_awake; }
state_running_dimmed() { start_timer; pointer_away; sleep 8; measure "$1"; }  # 5 s to the dimming, then its animation

# Another program takes the focus over the window; after the 10 s grace the guard nudges.
state_guard_nudging() {
  start_timer
  xlogo -geometry 520x360+$((wx + ww / 2 - 260))+$((wy + wh / 2 - 180)) -title 'Other program' 2>/dev/null &
  other=$!
  local other_window=""
  other_found() { other_window=$(xdotool search --onlyvisible --name '^Other program$' 2>/dev/null | head -1); [ -n "$other_window" ]; }
  wait_for 500 other_found || { echo "the other program's window did not appear" >&2; end_other; return; }
  xdotool windowactivate --sync "$other_window"
  pointer_away
  sleep 12
  logged 'status: Gentle nudge' || echo "guard-nudging: no nudge in the app's log yet" >&2
  measure "$1"
  end_other
  xdotool windowactivate --sync "$window" 2>/dev/null || true
}

end_other() { kill "$other" 2>/dev/null || true; wait "$other" 2>/dev/null || true; other=""; }

# The statistics overlay, with the timer running: the busiest one (its live figures follow the
# clock), closed again with its "Done".
open_overlay() { start_timer; click_part stats; sleep 1; }
close_overlay() { click_part stats-done; sleep 1; }
state_overlay_open() {
  open_overlay || { skip overlay-open "no overlay opens from a key or button yet"; return; }
  pointer_away; sleep 3; measure "$1"; close_overlay
}

# The customize overlay over the stopped timer, left open (the look's run ends with it).
state_customize_open() { click_part customize; sleep 1; pointer_away; sleep 3; measure "$1"; }
# The notes sheet (J) over a running timer, left open.
state_notes_open() { start_timer; xdotool key j; sleep 1; pointer_away; sleep 3; measure "$1"; }

# Pop-out shows the hidden widget window; its Back button hides it and shows the main window.
state_widget_popped_out() {
  [ -n "$(widget_pid)" ] || { skip widget-popped-out "no widget process runs"; return; }
  pointer_over; sleep 3  # a dimmed screen brightens before its buttons take clicks
  click_part popout
  local w="" wwx wwy
  shown() { w=$(xdotool search --onlyvisible --pid "$(widget_pid)" 2>/dev/null | head -1); [ -n "$w" ]; }
  wait_for 300 shown || { echo "widget-popped-out: the widget window did not show" >&2; return; }
  pointer_away; sleep 8  # the main window dims again behind it
  measure "$1"
  eval "$(xwininfo -id "$w" | awk '/Absolute upper-left X/ { print "wwx=" $4 } /Absolute upper-left Y/ { print "wwy=" $4 }')"
  xdotool mousemove --sync $((wwx + 166)) $((wwy + 132)) click 1  # Back, after the compact layout
  sleep 1
  xdotool windowactivate --sync "$window" 2>/dev/null || true
}

state_minimised() {
  click_part minimize
  wait_for 300 window_hidden "$window" || { echo "minimised: the main window did not minimise" >&2; return; }
  pointer_away; sleep 3
  measure "$1"
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowmap "$window" || true
  sleep 1
}

# The main window shows the compact panel itself when its widget process ends within 1.5 s of
# a pop-out: the hidden one is ended, Pop-out starts a new one, and that one is ended at once.
state_compact_panel() {
  local old
  old=$(widget_pid)
  if [ -n "$old" ]; then kill "$old"; wait_for 300 eval '[ -z "$(widget_pid)" ]' || true; fi
  click_part popout
  if wait_for 100 widget_pid_set; then kill -9 "$widget" || true; fi
  compact() { main_window && read_geometry && [ "$ww" -lt 400 ]; }
  wait_for 300 compact || { echo "compact-panel: the window did not turn compact" >&2; return; }
  pointer_away; sleep 3  # the toast is gone
  measure "$1"
}

# ---- now playing: a real player on the session bus ----

player=""
cleanups+=('[ -z "$player" ] || kill "$player"')
# CPU % of one core of the main process's now-playing poll thread over the last measurement.
poll_thread() {
  local task
  for task in /proc/"$main"/task/*; do
    [ "$(cat "$task/comm" 2>/dev/null)" = now-playing ] && { echo "${task##*/}"; return; }
  done
}
# Nanoseconds the thread has run (finer than the clock ticks of stat).
thread_ns() { awk '{ print $1 }' "/proc/$main/task/$1/schedstat" 2>/dev/null || echo 0; }
# measure_with_poll NAME [ACTION]: measure, then the poll thread's share over the same seconds.
measure_with_poll() {
  local tid t0 k0 k1 t1
  tid=$(poll_thread)
  [ -n "$tid" ] || { echo "$1: the poll thread does not run" >&2; measure "$@"; return; }
  t0=$(date +%s%N); k0=$(thread_ns "$tid")
  measure "$@"
  t1=$(date +%s%N); k1=$(thread_ns "$tid")
  awk -v n="$1" -v k=$((k1 - k0)) -v t=$((t1 - t0)) 'BEGIN { printf "%-26s %10.3f   (poll thread)\n", n, 100 * k / t }'
}
start_player() {
  command -v mpv >/dev/null && command -v sox >/dev/null && command -v ffmpeg >/dev/null || return 1
  local plugin
  for plugin in /etc/mpv/scripts/mpris.so /usr/lib/mpv-mpris/mpris.so ""; do [ -e "$plugin" ] && break; done
  [ -n "$plugin" ] || return 1
  sox -n -r 22050 -c 1 "$home/tone.wav" synth 30 sine 330 vol 0.2
  ffmpeg -loglevel error -y -i "$home/tone.wav" -c:a libvorbis -metadata title="Quiet Orbit" \
    -metadata artist="Lena Moss" -metadata album="Night Study" "$home/track.ogg"
  ffmpeg -loglevel error -y -f lavfi -i color=c=0x2f6fb5:s=240x240 -frames:v 1 "$home/cover.png"
  mpv --no-config --script="$plugin" --no-video --ao=null --no-terminal --loop-file=inf "$home/track.ogg" &
  player=$!
  sleep 3  # on the bus, its metadata complete, the card shown
}
player_call() {  # interface member
  dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.mpv /org/mpris/MediaPlayer2 "$1.$2" >/dev/null
}
stop_player() { [ -z "$player" ] || { kill "$player"; wait "$player" 2>/dev/null || true; player=""; }; }

state_now_playing_no_player() { pointer_away; sleep 3; measure_with_poll "$1"; }
state_now_playing_playing() {
  [ -n "$player" ] || start_player || { skip "$1" "no mpv with its MPRIS plugin"; return; }
  pointer_away; sleep 2; measure_with_poll "$1"
}
state_now_playing_dimmed() {
  [ -n "$player" ] || { skip "$1" "no player"; return; }
  start_timer; pointer_away; sleep 8; measure_with_poll "$1"
}
state_now_playing_paused() {
  [ -n "$player" ] || { skip "$1" "no player"; return; }
  player_call org.mpris.MediaPlayer2.Player PlayPause; sleep 2; measure_with_poll "$1"
  player_call org.mpris.MediaPlayer2.Player PlayPause
}
state_now_playing_minimised() {
  [ -n "$player" ] || { skip "$1" "no player"; return; }
  state_minimised "$1"
  stop_player
}

# ---- the reference: a browser tab running a minimal web timer ----

browser=""
cleanups+=('[ -z "$browser" ] || kill -- "-$browser"')
# Ticks of every process of the browser's process group.
group_ticks() {
  local pid sum=0
  for pid in $(pgrep -g "$1"); do sum=$((sum + $(cpu_ticks "$pid"))); done
  echo "$sum"
}
state_browser_tab() {
  command -v chromium >/dev/null || { skip "$1" "no chromium"; return; }
  mkdir -p "$home/browser"
  cat >"$home/timer.html" <<'PAGE'
<!doctype html><title>Web timer</title>
<body style="font: 96px sans-serif; text-align: center"><div id="t">25:00</div><script>
let left = 25 * 60;
setInterval(() => { left = Math.max(0, left - 1);
  document.getElementById("t").textContent = String(Math.floor(left / 60)).padStart(2, "0") + ":" + String(left % 60).padStart(2, "0"); }, 1000);
</script></body>
PAGE
  (exec env -i PATH="$PATH" DISPLAY="$DISPLAY" HOME="$home" LANG=C.UTF-8 XDG_RUNTIME_DIR="$home" setsid chromium \
    --no-sandbox --disable-gpu --no-first-run --disable-background-networking --disable-component-update \
    --disable-sync --window-size=1100,720 --user-data-dir="$home/browser" "file://$home/timer.html") >/dev/null 2>&1 &
  browser=$!
  browser_window() { xdotool search --onlyvisible --pid "$browser" --name 'Web timer' >/dev/null 2>&1; }
  wait_for 3000 browser_window || { echo "$1: the browser window did not appear" >&2; kill -- "-$browser"; browser=""; return; }
  pointer_away; sleep 10  # the page has loaded and the start-up work is over
  local i t0 t1 b0 b1
  t0=$(date +%s%N); b0=$(group_ticks "$browser")
  for ((i = 1; i <= seconds; i++)); do sleep 1; done
  t1=$(date +%s%N); b1=$(group_ticks "$browser")
  awk -v n="$1" -v b=$((b1 - b0)) -v hz="$(getconf CLK_TCK)" -v s="$(((t1 - t0) / 1000000))" \
    'BEGIN { printf "%-26s %10.2f   (all the browser'"'"'s processes)\n", n, 100000 * b / hz / s }'
  kill -- "-$browser" 2>/dev/null || true
  wait "$browser" 2>/dev/null || true
  browser=""
}

# ---- side by side with the peers ----

# Per thread of every process in process group $1: "tid process thread switches", where the
# process is "widget" for our widget window and the program's name otherwise, and switches
# counts the thread's voluntary context switches (each one a sleep, so a wake-up after it).
thread_switches() {
  local pid task name
  for pid in $(pgrep -g "$1" 2>/dev/null); do
    name=$(cat "/proc/$pid/comm" 2>/dev/null) || continue
    tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -q -- '--widget' && name=widget
    for task in /proc/"$pid"/task/*; do
      awk -v tid="${task##*/}" -v p="$name" -v t="$(tr ' ' '_' <"$task/comm" 2>/dev/null)" \
        '/^voluntary_ctxt_switches:/ { print tid, p, t, $2 }' "$task/status" 2>/dev/null || true
    done
  done
}
group_pss_kb() {
  local pid sum=0
  for pid in $(pgrep -g "$1" 2>/dev/null); do sum=$((sum + $(pss_kb "$pid"))); done
  echo "$sum"
}

# One Xvfb + openbox on a free display, both on core $1; sets started_display.
started_display=""
start_display() {
  local core=$1 n xvfb
  for n in $(seq 130 170); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    taskset -c "$core" Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    # Another run may have taken the number in between: its server holds the lock, ours ends.
    ours() { [ -e "/tmp/.X11-unix/X$n" ] && [ "$(tr -d ' ' <"/tmp/.X$n-lock" 2>/dev/null)" = "$xvfb" ]; }
    wait_for 500 eval "ours || ! kill -0 $xvfb 2>/dev/null"
    ours && break
    kill "$xvfb" 2>/dev/null || true
    xvfb=""
  done
  [ -n "$xvfb" ] || { echo "no display of our own" >&2; exit 1; }
  cleanups+=("kill $xvfb")
  DISPLAY=":$n" taskset -c "$core" openbox >/dev/null 2>&1 &
  cleanups+=("kill $!")
  wait_for 300 eval "DISPLAY=:$n xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'" || true
  started_display=":$n"
}

peer_names=() peer_groups=() peer_displays=()
pomodoro_running=""
# Whether a peer can get a mount namespace of its own (see peer_command).
own_mounts=false
[ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null && own_mounts=true
# Sets peer to the command that runs the peer $1 on display $2 with a HOME of its own: from the
# private root fetch-peers.sh made when the peer is there, else the installed one; false when
# there is neither.
peer_command() {
  local name=$1 display=$2 root=${QB_MEASURE_PEERS_DIR:-/nonexistent}/root lib path=$PATH private=()
  if [ -x "$root/usr/bin/$name" ]; then
    lib=$(echo "$root"/usr/lib/*-linux-gnu)
    path="$root/usr/bin:$PATH"
    private=(LD_LIBRARY_PATH="$lib:$root/lib/${lib##*/}" XDG_DATA_DIRS="$root/usr/share:/usr/local/share:/usr/share"
      GSETTINGS_SCHEMA_DIR="$QB_MEASURE_PEERS_DIR/schemas" GI_TYPELIB_PATH="$lib/girepository-1.0")
    # Folders compiled into the peers (GNOME Pomodoro's plugins, Workrave's images and sounds)
    # are found only where an install puts them: the root's are laid over the system's,
    # read-only, in a mount namespace of the peer's own. Nothing on disk changes.
    $own_mounts && private+=(unshare -m sh -c 'mount -t overlay overlay -o "ro,lowerdir=$1:/usr/lib/$3" "/usr/lib/$3" &&
      mount -t overlay overlay -o "ro,lowerdir=$2:/usr/share" /usr/share && shift 3 && exec "$@"' \
      sh "$lib" "$root/usr/share" "${lib##*/}")
  elif ! command -v "$name" >/dev/null; then
    return 1
  fi
  peer=(env -i PATH="$path" DISPLAY="$display" HOME="$home/peer-$name" LANG=C.UTF-8 XDG_RUNTIME_DIR="$home"
    ${DBUS_SESSION_BUS_ADDRESS:+DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"} "${private[@]}" "$name")
}
# Whether the peer $1 shows a window on display $2.
peer_window() { DISPLAY=$2 xdotool search --onlyvisible --pid "$1" --name . >/dev/null 2>&1; }
# Starts the peers that are there, each on its core and display; a peer that does not start is
# left out, with the end of its output.
start_peers() {
  local cores=("$@") i=0 name display
  for name in gnome-pomodoro workrave; do
    peer_command "$name" "" || { echo "side by side: $name is neither fetched nor installed, left out" >&2; continue; }
    start_display "${cores[i]}"
    display=$started_display
    peer_command "$name" "$display"
    [ -x "${QB_MEASURE_PEERS_DIR:-/nonexistent}/root/usr/bin/$name" ] && ! $own_mounts &&
      echo "side by side: $name runs without its compiled-in folders (no mount namespace of its own)" >&2
    mkdir -p "$home/peer-$name"
    (exec setsid taskset -c "${cores[i]}" "${peer[@]}") >"$home/$name.log" 2>&1 &
    peer_names+=("$name") peer_groups+=("$!") peer_displays+=("$display")
    cleanups+=("kill -- -$!")
    i=$((i + 1))
  done
  sleep 5  # their windows are up and their start-up work is over
  for i in "${!peer_names[@]}"; do
    wait_for 1000 peer_window "${peer_groups[i]}" "${peer_displays[i]}" && continue
    echo "side by side: ${peer_names[i]} did not start, left out:" >&2
    tail -n 5 "$home/${peer_names[i]}.log" | sed 's/^/  /' >&2
    kill -- "-${peer_groups[i]}" 2>/dev/null || true
    unset 'peer_names[i]' 'peer_groups[i]' 'peer_displays[i]'
  done
  peer_names=("${peer_names[@]}") peer_groups=("${peer_groups[@]}") peer_displays=("${peer_displays[@]}")
}
# Puts the pointer over each peer's window ($1 = over), as ours is while a user reads it, or in
# the screen corner (away). Workrave's timers count only while its display sees the user.
peers_pointer() {
  local i d w WIDTH HEIGHT
  for i in "${!peer_names[@]}"; do
    d=${peer_displays[i]}
    w=$(DISPLAY=$d xdotool search --onlyvisible --pid "${peer_groups[i]}" --name . 2>/dev/null | head -1) || true
    if [ "$1" = over ] && [ -n "$w" ]; then
      eval "$(DISPLAY=$d xdotool getwindowgeometry --shell "$w")"
      DISPLAY=$d xdotool mousemove --window "$w" $((WIDTH / 2)) $((HEIGHT / 2))
    else
      read -r WIDTH HEIGHT < <(DISPLAY=$d xdotool getdisplaygeometry)
      DISPLAY=$d xdotool mousemove $((WIDTH - 2)) $((HEIGHT - 2))
    fi
  done 2>/dev/null || true
}
workrave_counts() {
  gdbus call --session --dest org.workrave.Workrave --object-path /org/workrave/Workrave/Core \
    --method org.workrave.CoreInterface.IsTimerRunning microbreak 2>/dev/null | grep -q true
}
# GNOME Pomodoro's state on the bus: "null" while its timer stands, "pomodoro" in a study block.
pomodoro_state() {
  gdbus call --session --dest org.gnome.Pomodoro --object-path /org/gnome/Pomodoro \
    --method org.freedesktop.DBus.Properties.Get org.gnome.Pomodoro State 2>/dev/null | tr -d "()<>,' "
}
# GNOME Pomodoro's timer runs in every state but the stopped one; Workrave's timers always run.
peers_to_state() {
  local want=true i state
  [[ "$1" == stopped* ]] && want=false
  [ "$pomodoro_running" = "$want" ] && return
  state=$($want && echo pomodoro || echo null)
  for i in "${!peer_names[@]}"; do
    [ "${peer_names[i]}" = gnome-pomodoro ] || continue
    peer_command gnome-pomodoro "${peer_displays[i]}"
    "${peer[@]}" "$($want && echo --start || echo --stop)" >/dev/null 2>&1 &&
      wait_for 300 eval '[ "$(pomodoro_state)" = "$state" ]' ||
      echo "side by side: gnome-pomodoro did not take the state ($(pomodoro_state), not $state)" >&2
  done
  pomodoro_running=$want
  sleep 2
}

# Voluntary context switches of all threads of process group $1 so far.
group_switches() { thread_switches "$1" | awk '{ s += $4 } END { print s + 0 }'; }
# settle NAME [ACTION]: waits, at most 20 s, until our tree wakes fewer than 200 times in a
# second. A dimming or brightening that runs on into a state (on a loaded machine they outlast
# the waits above) is not the state's: one dimming alone is about 30 000 wake-ups, most of them
# Qt's raster engine handing parts of its large fills to the thread pool's threads.
settle() {
  local name=$1 action=${2:-no_action} i before after
  after=$(group_switches "$main")
  for ((i = 1; i <= 20; i++)); do
    sleep 1; "$action" "$i"
    before=$after after=$(group_switches "$main")
    [ $((after - before)) -lt 200 ] && return 0
  done
  echo "$name: still more than 200 wake-ups a second after 20 s" >&2
}

# The rows of one state for every program, measured over the same seconds.
measure_side_by_side() {
  local name=$1 action=${2:-no_action} i s t0 t1 groups labels
  alive "$main" || { echo "the main window process ended before \"$name\"" >&2; exit 1; }
  peers_to_state "$name"
  peers_pointer "$([ "$action" = keep_awake ] && echo over || echo away)"
  settle "$name" "$action"
  groups=("$main" "${peer_groups[@]}") labels=(ours "${peer_names[@]}")
  $printed_header || { printf '%-20s %-15s %7s %8s %11s  %s\n' state program "CPU %" "PSS MiB" "wake-ups/s" \
    "per thread (wake-ups/s)"; printed_header=true; }
  for i in "${!groups[@]}"; do
    thread_switches "${groups[i]}" >"$home/switches-$i-0"
    echo $(($(group_ticks "${groups[i]}"))) >"$home/ticks-$i-0"
  done
  t0=$(date +%s%N)
  for ((s = 1; s <= seconds; s++)); do sleep 1; "$action" "$s"; done
  t1=$(date +%s%N)
  for i in "${!groups[@]}"; do
    thread_switches "${groups[i]}" >"$home/switches-$i-1"
    awk -v state="$name" -v program="${labels[i]}" -v hz="$(getconf CLK_TCK)" -v ms=$(((t1 - t0) / 1000000)) \
      -v ticks=$(($(group_ticks "${groups[i]}") - $(cat "$home/ticks-$i-0"))) -v pss="$(group_pss_kb "${groups[i]}")" '
      FNR == NR { before[$1] = $4; next }
      { key = $2 ":" $3; rate[key] += ($4 - ($1 in before ? before[$1] : 0)) * 1000 / ms }
      END {
        total = 0; line = ""
        n = 0; for (k in rate) { keys[++n] = k; total += rate[k] }
        for (a = 1; a <= n; a++) for (b = a + 1; b <= n; b++) if (rate[keys[b]] > rate[keys[a]]) { x = keys[a]; keys[a] = keys[b]; keys[b] = x }
        for (a = 1; a <= n && a <= 6; a++) if (rate[keys[a]] >= 0.05) line = line sprintf("%s %.1f  ", keys[a], rate[keys[a]])
        printf "%-20s %-15s %7.2f %8.1f %11.1f  %s\n", state, program, 100000 * ticks / hz / ms, pss / 1024, total, line
      }' "$home/switches-$i-0" "$home/switches-$i-1"
  done
  [ "$action" != keep_awake ] || [[ " ${peer_names[*]} " != *" workrave "* ]] || workrave_counts ||
    echo "side by side: workrave's timers stand while the user is there" >&2
}

stop_timer() { ! $timer_running || { click_part primary; timer_running=false; }; }
side_by_side() {
  local cores
  read -r -a cores <<<"${QB_MEASURE_CORES:-$(($(nproc) - 3)) $(($(nproc) - 2)) $(($(nproc) - 1))}"
  [ "${#cores[@]}" -ge 3 ] || { echo "QB_MEASURE_CORES names three cores" >&2; exit 1; }
  start_display "${cores[0]}"
  export DISPLAY=$started_display
  pin=(taskset -c "${cores[0]}")
  start_peers "${cores[@]:1}"
  measure() { measure_side_by_side "$@"; }
  # QB_MEASURE_ACCESSIBILITY=1: accessibility is on in the session before the app starts, as on
  # a desktop where the guard (or a screen reader) turned it on before.
  if [ -n "${QB_MEASURE_ACCESSIBILITY:-}" ]; then
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
      string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null
  fi
  start_app linenLight
  # The guard's first run turns accessibility on and walks the desktop once: not a state.
  start_timer; sleep 5; stop_timer; sleep 2
  state_stopped_away stopped; state_running running; state_running_dimmed dimmed; state_widget_popped_out widget-shown
  state_widget_popped_out widget-shown; state_running_dimmed dimmed; state_running running
  stop_timer; state_stopped_away stopped
  stop_app
}

# ---- the run ----

if [ -n "${QB_MEASURE_SIDE_BY_SIDE:-}" ]; then
  side_by_side
  exit 0
fi

run_look() {  # look, state functions...
  local look=$1 needed=false s
  shift
  for s in "$@"; do wanted "$(state_name "$s" "$look")" && needed=true; done
  $needed || return 0
  start_app "$look"
  for s in "$@"; do wanted "$(state_name "$s" "$look")" && "$s" "$(state_name "$s" "$look")"; done
  stop_app
}
# The row name of a state function; beyond the first look the look's name follows.
state_name() {
  local n=${1#state_}
  n=${n//_/-}
  [ "$2" = linenLight ] || n="$n-$2"
  echo "$n"
}

run_look linenLight state_stopped_away state_stopped_over state_running state_running_dimmed \
  state_guard_nudging state_overlay_open state_widget_popped_out state_minimised state_compact_panel
ff_light=${first_frame_ms:-}
run_look linenLight state_customize_open
run_look linenLight state_notes_open
run_look linenDark state_stopped_away state_running state_running_dimmed
run_look quorbi state_stopped_away state_running state_running_dimmed
run_look linenLight state_now_playing_no_player state_now_playing_playing state_now_playing_paused \
  state_now_playing_dimmed state_now_playing_minimised
wanted browser-tab && state_browser_tab browser-tab
if [ -n "$ff_light" ]; then echo "start to first frame: $ff_light ms"; fi
