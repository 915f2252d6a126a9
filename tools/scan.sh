#!/usr/bin/env bash
# make scan: scans one image from the simulated scanner through the whole
# stack and prints where the files are. The scanner is a device of the Wine
# prefix: this script writes it into the prefix's scanner file (vesksim.ini in
# the Windows folder) on the chosen transport, optionally with a picture on
# its glass, and puts the file back as it was afterwards.
# With a picture the scan frame is the picture's whole extent from the bed's
# top-left corner.
# --transport: sti (the Still Image stand-in, Wine's own Windows version),
# aspi (the ASPI manager stand-in, the program run as Windows 95) or network
# (the network source through PORVIN32.DLL to a simulated scan server started
# for the scan and named in win.ini, which is put back afterwards too), usd
# (the Still Image stand-in serving the device through VESKUSD.DLL, installed
# from its INF as the device installer does, over the SCSI scanner class
# driver stand-in scsiscan.sys as a kernel service of the prefix; all of it
# taken away again afterwards), isa or pci (the program run as Windows NT 4
# through the NT device chain: the system's SCSI port and scanner class
# drivers as the prefix's kernel stand-ins, the card's miniport started as a
# service on the simulated card; services, drivers and files are put back
# afterwards), or usb (the USB scanner module JW5000FU.DLL in the Windows
# folder, named by the driver's ini, over the PV8630 bridge: the program runs
# through usbhost.exe, whose seam is the bridge's kernel driver; the module
# and the ini are put back afterwards).
# --ui opens the data source with its windows: on the user's display (the
# image is the one the Scan button starts; closing the windows scans nothing),
# or without a display on a private one, where the Scan button is pressed for
# the user after a picture of the screen (ui-screen.png in the output folder).
# The files are named by the mode and resolution scanned.
#   scan.sh BUILD_DIR [--transport aspi|sti|usd|network|isa|pci|usb] [--dpi N]
#                     [--mode color|gray|lineart] [--out FOLDER]
#                     [--glass PICTURE] [--ui] [--in-session] [--press-exit]
# --in-session uses the display and Wine session already running (tests);
# --press-exit (tests) presses the Exit button instead of Scan.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$1"; shift
wine_run="$root/tools/wine/wine-run"
program="$build/bin/veskscan.exe"
keepalive="$build/tools/wine/keepalive.exe"
# The checkout's prefix, or in the tests the slot's prefix and display.
source "$root/tools/wine/slot.sh"

dpi=150 mode=color out="$root/scans" glass="" in_session="" ui="" transport=sti press=--press-scan miniport=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --transport) transport="${2:-}"; shift 2 ;;
    --dpi) dpi="${2:-}"; shift 2 ;;
    --mode) mode="${2:-}"; shift 2 ;;
    --out) out="${2:-}"; shift 2 ;;
    --glass) glass="${2:-}"; shift 2 ;;
    --ui) ui=1; shift ;;
    --in-session) in_session=1; shift ;;
    --press-exit) press=--press-exit; shift ;;
    *) echo "make scan: unknown option $1 (use TRANSPORT=, DPI=, MODE=, OUT=, GLASS=, UI=1)" >&2; exit 2 ;;
  esac
done
case "$transport" in
  aspi|sti|usd|network|usb) ;;
  isa) miniport=VESKZR27 ;;
  pci) miniport=dtc328x ;;
  *) echo "make scan: TRANSPORT is aspi, sti, usd, network, isa, pci or usb" >&2; exit 2 ;;
esac
case "$mode" in color|gray|lineart) ;; *) echo "make scan: MODE is color, gray or lineart" >&2; exit 2 ;; esac
[[ "$dpi" =~ ^[0-9]+$ ]] || { echo "make scan: DPI is a number" >&2; exit 2; }
if [[ -n "$glass" ]]; then
  [[ -f "$glass" && -r "$glass" ]] || { echo "make scan: GLASS=$glass is not a readable file" >&2; exit 2; }
  glass="$(cd "$(dirname "$glass")" && pwd)/$(basename "$glass")"
fi
for tool in wine Xvfb winepath; do
  command -v "$tool" >/dev/null || { echo "make scan: $tool is not installed (run: make deps)" >&2; exit 1; }
done
[[ -f "$program" ]] || { echo "make scan: $program was not built" >&2; exit 1; }

xvfb_pid="" fifo="" saved_ini="" ini="" saved_winini="" winini="" server_pid="" server_log="" aspi="" saved_aspi=""
usb_module="" saved_usb_module="" driver_ini="" saved_driver_ini=""
usd_files=() usd_saved=() usd_keys="" usd_service=""
# The Still Image driver's device: its files, its registration and the class
# driver's service, each put back as it was.
usd_device_class='HKLM\System\CurrentControlSet\Control\Class\{6bdd1fc6-810f-11d0-bec7-08002be2092f}\0000'
usd_driver_class='HKCR\CLSID\{C0E0CAD1-AEDD-11D3-A05F-0000E840B4B9}'
usd_service_key='HKLM\System\CurrentControlSet\Services\scsiscan'
wine_quiet() { WINEDEBUG=-all wine "$@" >/dev/null 2>&1; }
usd_remove() {
  if [[ -n "$usd_service" ]]; then
    wine_quiet sc.exe stop scsiscan
    wine_quiet sc.exe delete scsiscan
    wine_quiet reg delete "$usd_service_key" /f
  fi
  if [[ -n "$usd_keys" ]]; then
    wine_quiet reg delete "$usd_device_class" /f
    wine_quiet reg delete "$usd_driver_class" /f
    local saved
    for saved in "$usd_keys"/*.reg; do
      [[ -f "$saved" ]] && wine_quiet reg import "$(winepath -w "$saved")"
    done
    rm -rf "$usd_keys"
  fi
  local i
  for i in "${!usd_files[@]}"; do
    put_back "${usd_files[$i]}" "${usd_saved[$i]}"
  done
}
kernel=""
# Puts a file of the prefix back as it was: the saved copy, or no file.
put_back() {
  if [[ -n "$2" ]]; then mv -f "$2" "$1"; else rm -f "$1"; fi
}
cleanup() {
  [[ -n "$kernel" ]] && "$root/tools/wine/kernel-standins" down "$miniport" >/dev/null 2>&1
  [[ -n "$server_pid" ]] && kill -- "-$server_pid" 2>/dev/null
  [[ -n "$server_log" ]] && rm -f "$server_log"
  [[ -n "$ini" ]] && put_back "$ini" "$saved_ini"
  [[ -n "$winini" ]] && put_back "$winini" "$saved_winini"
  [[ -n "$aspi" ]] && put_back "$aspi" "$saved_aspi"
  [[ -n "$usb_module" ]] && put_back "$usb_module" "$saved_usb_module"
  [[ -n "$driver_ini" ]] && put_back "$driver_ini" "$saved_driver_ini"
  usd_remove
  [[ -n "$ini" ]] && WINEDEBUG=-all wine reg delete "$app_defaults" /f >/dev/null 2>&1
  [[ -n "$in_session" ]] && return
  "$wine_run" --stop >/dev/null 2>&1
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  [[ -n "$fifo" ]] && rm -f "$fifo"
}
trap cleanup EXIT

# With UI=1 and a display the user presses Scan; without one (and in the test
# session) it is pressed here.
user_display=""
[[ -n "$ui" && -n "${DISPLAY:-}" && -z "$in_session" ]] && user_display=1
if [[ -z "$in_session" ]]; then
  if [[ -z "$user_display" ]]; then
    # The data source makes windows (off screen unless UI=1): a private display.
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$fifo" >/dev/null 2>&1 &
    xvfb_pid=$!
    read -r -t 30 display <"$fifo" || { echo "make scan: Xvfb did not start" >&2; exit 1; }
    export DISPLAY=":$display"
  fi
  "$wine_run" --start "$keepalive" >/dev/null 2>&1 || { echo "make scan: the Wine session did not start" >&2; exit 1; }
fi

mkdir -p "$out"
out="$(cd "$out" && pwd)"
winout="$(winepath -w "$out" 2>/dev/null)"
[[ -n "$winout" ]] || { echo "make scan: cannot name $out for Windows" >&2; exit 1; }

# The driver library takes Still Image at Wine's default Windows version and
# ASPI on Windows 95. Settings an older version of this program left for it
# would change that.
app_defaults='HKCU\Software\Wine\AppDefaults\veskscan.exe'
WINEDEBUG=-all wine reg delete "$app_defaults" /f >/dev/null 2>&1
windows="$(winepath -u 'C:\windows' 2>/dev/null)"
[[ -d "$windows" ]] || { echo "make scan: the prefix has no Windows folder" >&2; exit 1; }
if [[ "$transport" == aspi ]]; then
  # The ASPI manager of the machine in the system folder, as its adapter's
  # software installs it.
  aspi="$windows/system32/wnaspi32.dll"
  if [[ -f "$aspi" ]]; then
    saved_aspi="$(mktemp)"
    cp -f "$aspi" "$saved_aspi"
  fi
  cp -f "$build/bin/WNASPI32.DLL" "$aspi" || exit 1
  { WINEDEBUG=-all wine reg add "$app_defaults" /v Version /d win95 /f &&
    WINEDEBUG=-all wine reg add "$app_defaults\\DllOverrides" /v wnaspi32 /d native,builtin /f; } >/dev/null 2>&1 ||
    { echo "make scan: cannot set the program's Windows version" >&2; exit 1; }
fi
# A copy of a file of the prefix for its put-back, or nothing without one.
save_copy() {
  [[ -f "$1" ]] || return 0
  local saved
  saved="$(mktemp)"
  cp -f "$1" "$saved" && echo "$saved"
}
if [[ "$transport" == usb ]]; then
  # The module in the Windows folder and the driver's ini naming it, as setup
  # leaves them on a machine with the USB scanner.
  usb_module="$windows/JW5000FU.DLL"
  saved_usb_module="$(save_copy "$usb_module")"
  cp -f "$build/bin/JW5000FU.DLL" "$usb_module" || exit 1
  driver_ini="$windows/veskdrv.ini"
  saved_driver_ini="$(save_copy "$driver_ini")"
  printf '[VESK_Drivers]\r\nPeripheralType=USB\r\nFirmwareModule=JW5000FU.DLL\r\n' >"$driver_ini" || exit 1
fi
# Copies a file into the prefix, the one it replaces kept for the put-back.
usd_place() {
  local saved=""
  if [[ -f "$2" ]]; then
    saved="$(mktemp)"
    cp -f "$2" "$saved"
  fi
  usd_files+=("$2")
  usd_saved+=("$saved")
  mkdir -p "$(dirname "$2")" && cp -f "$1" "$2"
}
if [[ "$transport" == usd ]]; then
  # What setup puts on a machine with the Still Image driver, the device
  # installed from the INF, and the class driver the platform runs for it.
  usd_keys="$(mktemp -d)"
  for key in "$usd_device_class" "$usd_driver_class"; do
    wine_quiet reg export "$key" "$(winepath -w "$usd_keys")\\$(basename "${key//\\//}").reg"
  done
  usd_place "$build/bin/VESKUSD.DLL" "$windows/system32/VESKUSD.DLL" &&
    usd_place "$root/setup/media/VESKUSD.INF" "$windows/inf/VESKUSD.INF" &&
    usd_place "$build/bin/scsiscan.sys" "$windows/system32/drivers/scsiscan.sys" || exit 1
  WINEDEBUG=-all "$wine_run" "$build/bin/stidevice.exe" 'C:\windows\inf\VESKUSD.INF' 0000 '\\.\Scanner0' >/dev/null ||
    { echo "make scan: the Still Image device was not installed" >&2; exit 1; }
fi
if [[ -n "$miniport" ]]; then
  # The driver library takes the NT device on Windows NT 4.
  WINEDEBUG=-all wine reg add "$app_defaults" /v Version /d nt40 /f >/dev/null 2>&1 ||
    { echo "make scan: cannot set the program's Windows version" >&2; exit 1; }
fi
ini="$windows/vesksim.ini"
if [[ -f "$ini" ]]; then
  saved_ini="$(mktemp)"
  cp -f "$ini" "$saved_ini"
fi
server=VESKSRV
{
  printf '[Scanner]\r\nTransport=%s\r\nProduct=Dorvan D-52\r\n' "$transport"
  [[ "$transport" == network ]] && printf 'Server=%s\r\n' "$server"
  if [[ -n "$glass" ]]; then
    winglass="$(winepath -w "$glass" 2>/dev/null)"
    [[ -n "$winglass" ]] || { echo "make scan: cannot name $glass for Windows" >&2; exit 1; }
    printf 'Glass=%s\r\n' "$winglass"
  fi
} >"$ini" || exit 1

if [[ "$transport" == usd ]]; then
  # The class driver makes its ports for the scanners of the file when it starts.
  usd_service=1
  wine_quiet sc.exe stop scsiscan
  wine_quiet sc.exe delete scsiscan
  wine_quiet sc.exe create scsiscan type= kernel start= auto binpath= 'C:\windows\system32\drivers\scsiscan.sys'
  WINEDEBUG=-all wine sc.exe start scsiscan >/dev/null 2>&1
  WINEDEBUG=-all wine sc.exe query scsiscan 2>/dev/null | grep -q 'STATE.*RUNNING' ||
    { echo "make scan: the class driver scsiscan.sys did not start" >&2; exit 1; }
fi
# The system's drivers of the NT device chain and the card's miniport,
# started with the scanner file in place.
if [[ -n "$miniport" ]]; then
  kernel=1
  "$root/tools/wine/kernel-standins" up "$build" "$miniport" >/dev/null || exit 1
fi

source_args=()
if [[ "$transport" == network ]]; then
  # The data source is in network mode when win.ini names the server for it.
  winini="$windows/win.ini"
  if [[ -f "$winini" ]]; then
    saved_winini="$(mktemp)"
    cp -f "$winini" "$saved_winini"
    awk 'BEGIN { IGNORECASE = 1 } /^\[/ { skip = ($0 ~ /^\[VeskScanner\]/) } !skip' "$saved_winini" >"$winini" || exit 1
  fi
  printf '[VeskScanner]\r\nCaller=VESKUSER\r\nVeloraScan32 V4.71=%s\r\n' "$server" >>"$winini" || exit 1
  # The program's NetBIOS is the stand-in beside it, as the scan server's.
  WINEDEBUG=-all wine reg add "$app_defaults\\DllOverrides" /v netapi32 /d native,builtin /f >/dev/null 2>&1 ||
    { echo "make scan: cannot set the program's NetBIOS library" >&2; exit 1; }
  server_log="$(mktemp)"
  setsid "$wine_run" "$build/bin/scanserver.exe" --name "$server" --from-prefix --once --idle-ms 120000 \
    >"$server_log" 2>&1 </dev/null &
  server_pid=$!
  for _ in $(seq 300); do
    grep -q '^ready' "$server_log" && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.2
  done
  grep -q '^ready' "$server_log" || { echo "make scan: the scan server did not start: $(cat "$server_log")" >&2; exit 1; }
  source_args=(--source "VeloraScan32 V4.71/Network")
fi

ui_args=()
[[ -n "$glass" ]] && ui_args=(--glass "$winglass")
if [[ -n "$ui" && -n "$user_display" ]]; then
  ui_args+=(--ui)
  echo "make scan: the data source's windows are on $DISPLAY; press its Scan button"
elif [[ -n "$ui" ]]; then
  ui_args+=(--ui "$press" --screenshot "$winout\\ui-screen.bmp")
fi
# Over USB the program runs with the bridge seam.
launch=("$program")
[[ "$transport" == usb ]] && launch=("$build/bin/usbhost.exe" "$(winepath -w "$program" 2>/dev/null)")
log="$(mktemp)"
if ! WINEDEBUG=-all "$wine_run" "${launch[@]}" "${source_args[@]}" --dpi "$dpi" --mode "$mode" --out "$winout" "${ui_args[@]}" >"$log" 2>&1; then
  grep '^veskscan:' "$log" >&2 || echo "make scan: the scan program failed (log: $log)" >&2
  exit 1
fi
# The program names the files it wrote in the output folder, in Windows form.
files=()
while IFS= read -r line; do
  line="${line%$'\r'}"
  [[ "$line" == *:\\* ]] || continue
  files+=("$out/${line##*\\}")
done <"$log"
rm -f "$log"
if [[ ${#files[@]} -eq 0 ]]; then
  echo "make scan: the data source's windows were closed without a scan; nothing was saved"
else
  echo "Scanned through $transport from the simulated scanner${glass:+ with $glass on the glass}:"
  for file in "${files[@]}"; do
    echo "  $file"
  done
fi
if [[ -f "$out/ui-screen.bmp" ]]; then
  echo "The screen with the data source's windows, before its button was pressed:"
  if convert "$out/ui-screen.bmp" "$out/ui-screen.png" 2>/dev/null; then
    rm -f "$out/ui-screen.bmp"
    echo "  $out/ui-screen.png"
  else
    echo "  $out/ui-screen.bmp"
  fi
fi
