#!/usr/bin/env bash
# Runs every benchmark of the build: lines of bench-manifest.txt, "wine EXE"
# through the project's Wine prefix, anything else as a host command.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "$1" && pwd)"
wine_run="$root/tools/wine/wine-run"
trap '"$wine_run" --stop' EXIT
unset DISPLAY
"$wine_run" --start "$build/tools/wine/keepalive.exe"
status=0
while IFS= read -r line; do
  [[ -z "$line" ]] && continue
  echo "== $line"
  if [[ "$line" == wine\ * ]]; then
    (cd "$build" && "$wine_run" ${line#wine }) || status=1
  else
    (cd "$build" && bash -c "$line") || status=1
  fi
done <"$build/bench-manifest.txt"
exit $status
