#!/usr/bin/env bash
# Runs the whole test suite: private Xvfb, one Wine session, ctest, clean-up.
#   run-tests.sh BUILD_DIR [ctest args...]
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$1"; shift
wine_run="$root/tools/wine/wine-run"
keepalive="$build/tools/wine/keepalive.exe"

xvfb_pid=""
cleanup() {
  "$wine_run" --stop
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  [[ -n "${fifo:-}" ]] && rm -f "$fifo"
}
trap cleanup EXIT

# Private display: Xvfb picks a free number and reports it on a pipe.
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 30 display <"$fifo" || { echo "run-tests: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"

"$wine_run" --start "$keepalive" || { echo "run-tests: Wine session did not start" >&2; exit 1; }

cd "$build" && ctest --output-on-failure -j"$(nproc)" "$@"
