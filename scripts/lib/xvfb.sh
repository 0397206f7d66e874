# Starts Xvfb on a free display with openbox as window manager; sets DISPLAY.
qb_start_xvfb() {
  local n
  for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  local xvfb=$!
  cleanups+=("kill $xvfb")
  for _ in $(seq 1 50); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    sleep 0.1
  done
  [ -e "/tmp/.X11-unix/X$n" ] || return 1
  export DISPLAY=":$n"
  openbox >/dev/null 2>&1 &
  cleanups+=("kill $!")
  # Give the window manager a moment to take the screen.
  for _ in $(seq 1 30); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
  return 0
}
