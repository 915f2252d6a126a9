# Sourced by the programs that run Windows programs of the build: private
# Xvfb displays and Wine sessions, all ended when the script exits.
#   start_test_session BUILD_DIR [SLOTS] || exit 1
# Slot 0 is the checkout's prefix on the display exported as DISPLAY; every
# further slot is a copy of that prefix with its own server and display.
# Tests that need a prefix, server and display to themselves ask CTest for a
# "wine_slot" (the resource spec file named in $test_slots_spec).
wine_run="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine/wine-run"
xvfb_pids=()
test_slots=0
test_slots_spec=""

stop_test_session() {
  local slot pids=()
  for ((slot = 0; slot < test_slots; ++slot)); do
    VESK_WINE_SLOT=$slot "$wine_run" --stop &
    pids+=($!)
  done
  ((${#pids[@]})) && wait "${pids[@]}"
  ((${#xvfb_pids[@]})) && kill "${xvfb_pids[@]}" 2>/dev/null
  [[ -n "$test_slots_spec" ]] && rm -f "$test_slots_spec"
  true
}

# Starts a private display; its name in $display.
start_display() {
  local fifo number
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$fifo" >/dev/null 2>&1 &
  xvfb_pids+=($!)
  read -r -t 30 number <"$fifo"
  rm -f "$fifo"
  [[ -n "$number" ]] || { echo "Xvfb did not start" >&2; return 1; }
  display=":$number"
}

start_test_session() {
  trap stop_test_session EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  local keepalive="$1/tools/wine/keepalive.exe" slots="${2:-1}" slot display pid ids="" pids=()
  # Slot 0's session starts last: the other slots' prefixes are copies of
  # its prefix, taken while no server writes to it.
  local displays=()
  for ((slot = 0; slot < slots; ++slot)); do
    start_display || return 1
    displays+=("$display")
  done
  test_slots=$slots
  for ((slot = 1; slot < slots; ++slot)); do
    DISPLAY=${displays[slot]} VESK_WINE_SLOT=$slot "$wine_run" --start "$keepalive" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    wait "$pid" || { echo "Wine session did not start" >&2; return 1; }
  done
  export DISPLAY=${displays[0]}
  "$wine_run" --start "$keepalive" || { echo "Wine session did not start" >&2; return 1; }
  for ((slot = 0; slot < slots; ++slot)); do
    ids+="${ids:+,}{\"id\":\"$slot\",\"slots\":1}"
  done
  test_slots_spec=$(mktemp --suffix=.json)
  echo "{\"version\":{\"major\":1,\"minor\":0},\"local\":[{\"wine_slot\":[$ids]}]}" >"$test_slots_spec"
}
