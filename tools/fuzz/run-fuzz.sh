#!/usr/bin/env bash
# make fuzz: every fuzz target in its own Wine process for a stated time,
# under a private Xvfb and Wine session. A failure is minimised to a
# reproducer (fuzz-found/<kind>-<target>-<hash>.bin.min) and the target goes
# on with the next seed until its time is spent.
#   run-fuzz.sh BUILD_DIR SECONDS_PER_TARGET [FIRST_SEED] [TARGET...]
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "$1" && pwd)"
seconds="${2:-600}"
seed="${3:-1}"
shift $(( $# < 3 ? $# : 3 ))
wine_run="$root/tools/wine/wine-run"
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && read -r -a targets <"$build/tools/fuzz/fuzz-targets.txt"

xvfb_pid=""
cleanup() {
  "$wine_run" --stop
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  [[ -n "${fifo:-}" ]] && rm -f "$fifo"
}
trap cleanup EXIT
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$fifo" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 30 display <"$fifo" || { echo "run-fuzz: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"
"$wine_run" --start "$build/tools/wine/keepalive.exe" || { echo "run-fuzz: Wine session did not start" >&2; exit 1; }

out="$build/fuzz-found"
mkdir -p "$out"
failures=0
cd "$build"
for target in "${targets[@]}"; do
  exe="bin/fuzz_$target.exe"
  left=$seconds
  s=$seed
  while (( left > 0 )); do
    start=$(date +%s)
    "$wine_run" "$exe" --seed "$s" --time "$left" --out fuzz-found
    rc=$?
    left=$(( left - ($(date +%s) - start) ))
    s=$((s + 1))
    (( rc == 0 )) && continue
    if (( rc == 2 )); then echo "run-fuzz: $target could not start"; failures=$((failures + 1)); break; fi
    failures=$((failures + 1))
    newest=$(ls -t fuzz-found/*-"$target"-*.bin 2>/dev/null | head -1)
    [[ -n "$newest" ]] && "$wine_run" "$exe" --minimize "${newest//\//\\}" "${newest//\//\\}.min"
  done
done
echo "run-fuzz: $failures failure(s); reproducers in $out"
exit $(( failures > 0 ))
