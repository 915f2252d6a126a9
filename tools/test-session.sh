# Sourced by the programs that run Windows programs of the build: a private
# Xvfb and one Wine session, both ended when the script exits.
#   start_test_session BUILD_DIR || exit 1
wine_run="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine/wine-run"
xvfb_pid=""

stop_test_session() {
  "$wine_run" --stop
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  [[ -n "${session_fifo:-}" ]] && rm -f "$session_fifo"
}

start_test_session() {
  trap stop_test_session EXIT
  # Private display: Xvfb picks a free number and reports it on a pipe.
  session_fifo=$(mktemp -u)
  mkfifo "$session_fifo"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$session_fifo" >/dev/null 2>&1 &
  xvfb_pid=$!
  local display
  read -r -t 30 display <"$session_fifo" || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$display"
  "$wine_run" --start "$1/tools/wine/keepalive.exe" || { echo "Wine session did not start" >&2; return 1; }
}
