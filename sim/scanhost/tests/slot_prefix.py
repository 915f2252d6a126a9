"""The Wine prefix and display of the test's slot (tools/wine/slot.sh), for
the wine and winepath commands the checks run themselves."""
import os
import subprocess


def use_slot_prefix(scan_sh):
    """Sets WINEPREFIX and DISPLAY as the slot has them; returns the prefix."""
    slot_sh = os.path.join(os.path.dirname(os.path.abspath(scan_sh)), 'wine', 'slot.sh')
    run = subprocess.run(['bash', '-c', 'source "$0" && echo "$WINEPREFIX" && echo "${DISPLAY:-}"', slot_sh],
                         capture_output=True, text=True, check=True)
    prefix, display = (run.stdout.split('\n') + [''])[:2]
    os.environ['WINEPREFIX'] = prefix
    if display:
        os.environ['DISPLAY'] = display
    return prefix
