# Sourced by the scripts that run Windows programs of the build: points
# WINEPREFIX at the test slot CTest gave the test (a resource "wine_slot"),
# or at the checkout's own prefix outside a slot. Slot 0 is that prefix with
# the session's display; slot N is a copy of it, with its own server and
# display (recorded in the copy by the runner that started its session).
# VESK_WINE_SLOT names the slot for that runner.
wine_base="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/.wineprefix"
wine_slot="${VESK_WINE_SLOT:-}"
if [[ -z "$wine_slot" && "${CTEST_RESOURCE_GROUP_0_WINE_SLOT:-}" =~ ^id:([0-9]+) ]]; then
  wine_slot="${BASH_REMATCH[1]}"
  if [[ "$wine_slot" != 0 && -f "$wine_base-slot$wine_slot/.display" ]]; then
    export DISPLAY="$(<"$wine_base-slot$wine_slot/.display")"
  fi
fi
export WINEPREFIX="$wine_base"
if [[ -n "$wine_slot" && "$wine_slot" != 0 ]]; then
  export WINEPREFIX="$wine_base-slot$wine_slot"
fi
