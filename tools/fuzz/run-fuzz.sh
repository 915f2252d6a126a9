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
targets=("$@")
[[ ${#targets[@]} -eq 0 ]] && read -r -a targets <"$build/tools/fuzz/fuzz-targets.txt"
source "$root/tools/test-session.sh"
start_test_session "$build" || exit 1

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
