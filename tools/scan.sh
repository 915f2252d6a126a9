#!/usr/bin/env bash
# make scan: scans one image from the simulated scanner through the whole
# stack and prints where the files are.
#   scan.sh BUILD_DIR [--dpi N] [--mode color|gray|lineart] [--out FOLDER]
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$1"; shift
wine_run="$root/tools/wine/wine-run"
program="$build/bin/veskscan.exe"
keepalive="$build/tools/wine/keepalive.exe"

dpi=150 mode=color out="$root/scans"
while [[ $# -gt 0 ]]; do
  case "$1" in
    --dpi) dpi="${2:-}"; shift 2 ;;
    --mode) mode="${2:-}"; shift 2 ;;
    --out) out="${2:-}"; shift 2 ;;
    *) echo "make scan: unknown option $1 (use DPI=, MODE=, OUT=)" >&2; exit 2 ;;
  esac
done
case "$mode" in color|gray|lineart) ;; *) echo "make scan: MODE is color, gray or lineart" >&2; exit 2 ;; esac
[[ "$dpi" =~ ^[0-9]+$ ]] || { echo "make scan: DPI is a number" >&2; exit 2; }
for tool in wine Xvfb winepath; do
  command -v "$tool" >/dev/null || { echo "make scan: $tool is not installed (run: make deps)" >&2; exit 1; }
done
[[ -f "$program" ]] || { echo "make scan: $program was not built" >&2; exit 1; }

xvfb_pid=""
cleanup() {
  "$wine_run" --stop >/dev/null 2>&1
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  [[ -n "${fifo:-}" ]] && rm -f "$fifo"
}
trap cleanup EXIT

# The data source makes windows (off screen): a private display.
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 30 display <"$fifo" || { echo "make scan: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
"$wine_run" --start "$keepalive" >/dev/null 2>&1 || { echo "make scan: the Wine session did not start" >&2; exit 1; }

mkdir -p "$out"
out="$(cd "$out" && pwd)"
winout="$(WINEPREFIX="$root/.wineprefix" winepath -w "$out" 2>/dev/null)"
[[ -n "$winout" ]] || { echo "make scan: cannot name $out for Windows" >&2; exit 1; }

log="$(mktemp)"
if ! WINEDEBUG=-all "$wine_run" "$program" --dpi "$dpi" --mode "$mode" --out "$winout" >"$log" 2>&1; then
  grep '^veskscan:' "$log" >&2 || echo "make scan: the scan program failed (log: $log)" >&2
  exit 1
fi
echo "Scanned ($mode, $dpi dpi) from the simulated scanner:"
while IFS= read -r line; do
  line="${line%$'\r'}"
  [[ "$line" == *:\\* ]] || continue
  echo "  $(WINEPREFIX="$root/.wineprefix" winepath -u "$line" 2>/dev/null)"
done <"$log"
rm -f "$log"
