# Sourced by the measuring scripts: start_xvfb DIR starts an X server of their own on a display
# it picks itself (-displayfd), so that runs side by side never meet, and sets xvfb_pid and
# DISPLAY (exported). Its log and display number go to DIR.
start_xvfb() {
  local dir="$1" _
  : >"$dir/xvfb.display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$dir/xvfb.display" >"$dir/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 200); do [ -s "$dir/xvfb.display" ] && break; sleep 0.05; done
  [ -s "$dir/xvfb.display" ] || { echo "$(basename "$0"): Xvfb did not start ($dir/xvfb.log)" >&2; return 1; }
  export DISPLAY=":$(head -n 1 "$dir/xvfb.display")"
  if command -v xdotool >/dev/null; then
    for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
  else
    sleep 1
  fi
}
