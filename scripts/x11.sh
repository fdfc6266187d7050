# Helpers for the scripts that drive a window under Xvfb; sourced, not run.

# start_xvfb DIR: starts a private Xvfb (its display number written to
# DIR/display), sets xvfb_pid and exports DISPLAY. Returns 1 if it does not
# come up within 10 s. -noreset: by default the server resets when its last
# client leaves and refuses the next program that connects meanwhile.
start_xvfb() {
  Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp 3>"$1/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$1/display" ] && break; sleep 0.1; done
  [ -s "$1/display" ] || { echo "Xvfb did not start" >&2; return 1; }
  DISPLAY=":$(cat "$1/display")"
  export DISPLAY
}

# wait_window REGEX [PID]: waits up to 60 s (a first start may build font
# caches on a busy machine) for a window whose title matches REGEX and prints
# the id of the newest. Gives up at once if process PID has ended.
wait_window() {
  for _ in $(seq 600); do
    xdotool search --name "$1" 2>/dev/null | tail -n 1 | grep . && return 0
    if [ -n "${2:-}" ] && ! kill -0 "$2" 2>/dev/null; then
      echo "the program ended before its window appeared" >&2
      return 1
    fi
    sleep 0.1
  done
  return 1
}
