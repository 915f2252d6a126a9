#!/usr/bin/python3
"""Install from the media, scan through each transport, uninstall, in a
throwaway Wine prefix.

    install_scan.py WINE_RUN SETUP_STEPS UNINSTAL MEDIA WORKDIR KERNEL_STANDINS BUILD_DIR HOST_FILES...

The prefix has the platform's kernel stand-ins of the NT device chain
(KERNEL_STANDINS install BUILD_DIR: the SCSI port and the scanner class
driver). The install steps install the typical components on the default
adapter, the ISA card, as Wine's own Windows version, and once more on the
PCI card for a machine with an IEEE-1394 scanner too (so the Still Image
driver is installed as well, and the class driver's service is the first
install's); the class driver and miniport services stay as setup made
them. The host program veskscan.exe and the platform's stand-ins (source
manager, Still Image, ASPI manager, NetBIOS, the SCSI scanner class driver,
the device installer and the bridge seam with its launcher) and the
simulated scan server (HOST_FILES) go to a
folder of their own, so the scan uses only what the setup installed. The same
picture on the glass is scanned over the Still Image stand-in, over ASPI as
Windows 95, through the installed Still Image driver over the class driver
(installed as a kernel service, the device from the driver's INF), over the
network through the installed network client to the scan server, and as
Windows NT 4 through the class driver and the installed miniport on the
simulated ISA card and on the simulated PCI card, and through the installed
USB scanner module over the PV8630 bridge, whose kernel driver is the bridge
seam the host's usbhost.exe puts into the program (and into the test
program through its driver): the images must be the same bytes. After each scan the test program is run from the installation folder
and worked as a user would (see test_program). Uninstalling takes the
installed driver away again.
"""
import os
import shutil
import subprocess
import sys

wine_run, setup_steps, uninstal, media, workdir, kernel_standins, build = sys.argv[1:8]
host_files = sys.argv[8:]
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(wine_run)))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import install_checks as ic  # noqa: E402

prefix = os.path.join(workdir, "prefix")
windows = os.path.join(prefix, "drive_c", "windows")
host = "C:\\vskhost"
app_defaults = "HKCU\\Software\\Wine\\AppDefaults\\veskscan.exe"
session = ic.PrefixRun(wine_run, prefix)
SCREENSHOTS = os.path.join(os.path.dirname(os.path.abspath(workdir)), "screenshots", "install_scan")
failures, check, run = session.failures, session.check, session.run


def write_windows_file(name, text, append=False):
    with open(os.path.join(windows, name), "a" if append else "w", newline="") as f:
        f.write(text)


def scanner(transport, extra=""):
    write_windows_file("vesksim.ini", "[Scanner]\r\nTransport=%s\r\nProduct=Dorvan D-52\r\n%s"
                                      "Glass=C:\\vskhost\\glass.bmp\r\n" % (transport, extra))


def with_seam(transport, program):
    """The command that runs a host program: over USB through the launcher
    that gives it the bridge seam."""
    return [host + "\\usbhost.exe", program] if transport == "usb" else [program]


def scan(name, *args):
    os.makedirs(os.path.join(prefix, "drive_c", "scans", name), exist_ok=True)
    result = run(*with_seam(name, host + "\\veskscan.exe"), "--installed", "--dpi", "100", "--out", "C:\\scans\\" + name, *args)
    path = os.path.join(prefix, "drive_c", "scans", name, "scan-color-100.bmp")
    if result.returncode != 0 or not os.path.isfile(path):
        check(False, "%s: no scan (%s)" % (name, result.stdout.strip()[-400:]))
        return None
    with open(path, "rb") as f:
        return f.read()


# What the test program's window shows of the "Dorvan D-52" (version V1.2, a
# one-pass colour bed of 8.5 x 11.7 inches at 600 dpi) after a good link.
LINKED_VALUES = {"model": "Dorvan D-52", "firmware": "V1.2", "driver": "V3.10", "resolution": "9600 dpi",
                 "size": "8.50/11.70 inch", "types": "Black and White|Gray|Color (one pass)"}
VALUE_IDS = {"model": 3270, "firmware": 3271, "driver": 3272, "manager": 3273, "resolution": 3274, "size": 3275,
             "types": 3276}
TRANSPORT_NAMES = {"sti": "STI Module", "usd": "STI Module", "aspi": "ASPI32 Module", "isa": "NT Module",
                   "pci": "NT Module", "usb": "VESK USB Module."}


def test_program(transport):
    """The test program installed in the installation folder, run with the
    transport's Windows settings of the scan and the Still Image stand-in of
    the host folder. A user presses Test, accepts the test scan it offers and
    reads the window. The test scan keeps its image to itself: its end is
    the status line. The program never goes through the network client, so
    the network scanner is out of its reach: the link test fails with the
    scanner error box and offers no scan (and leaves the scan server's one
    session to the scan). Its window goes to a PNG picture under the build
    tree."""
    key = "HKCU\\Software\\Wine\\AppDefaults\\mardo32.exe"
    system32 = os.path.join(windows, "system32", "sti.dll")
    shutil.copy(os.path.join(prefix, "drive_c", "vskhost", "STI.DLL"), system32)
    run("reg", "copy", app_defaults, key, "/s", "/f", expect=None)
    run("reg", "add", key + "\\DllOverrides", "/v", "sti", "/d", "native,builtin", "/f")
    capture = "C:\\scans\\test_program_%s.bmp" % transport
    lines = run(*with_seam(transport, host + "\\mardo32_driver.exe"), "C:\\VESK\\mardo32.exe",
                capture).stdout.splitlines()
    run("reg", "delete", key, "/f")

    def line(start):
        found = [x[len(start):].strip() for x in lines if x.startswith(start)]
        return found[0] if found else None

    what = "test program (%s)" % transport
    check(line("start ") == "[Press Test to check the link to the scanner.]", "%s: the start text" % what)
    values = {name: line("value %d " % number) for name, number in VALUE_IDS.items()}
    pixels = dict(item.split("=") for item in (line("pixels ") or "").split())
    if transport in TRANSPORT_NAMES:
        check(line("question ") == "[Do you want a test scan?] link [The link to the scanner works.]",
              "%s: the test scan offered after a good link: %s" % (what, line("question ")))
        expected = dict(LINKED_VALUES, manager=TRANSPORT_NAMES[transport])
        check({name: (value or "")[1:-1].strip() for name, value in values.items()} == expected,
              "%s: the scanner values %s" % (what, values))
        check(line("status ") == "[The test scan worked.]", "%s: the test scan ends: %s" % (what, line("status ")))
        check(int(pixels.get("model", 0)) > 0, "%s: the model drawn: %s" % (what, pixels))
    else:
        check(line("question ") is None, "%s: no test scan offered" % what)
        check((line("error ") or "").startswith("[The scanner cannot be reached.]"),
              "%s: the scanner error box: %s" % (what, line("error ")))
        check(set(values.values()) == {"[]"}, "%s: no scanner values %s" % (what, values))
        check(line("status ") == "[The scanner could not be reached.]", "%s: the status: %s" % (what, line("status ")))
        check(int(pixels.get("model", 1)) == 0, "%s: no model drawn: %s" % (what, pixels))
    check(line("box ") is None, "%s: no other box: %s" % (what, line("box ")))
    # The status line is drawn; no progress bar is left in the test area.
    check(int(pixels.get("status", 0)) > 0 and pixels.get("bar") == "0", "%s: the window's pixels %s" % (what, pixels))
    check(line("exit ") == "0", "%s: Exit ends the program with 0: %s" % (what, line("exit ")))
    bmp = os.path.join(prefix, "drive_c", "scans", "test_program_%s.bmp" % transport)
    os.makedirs(SCREENSHOTS, exist_ok=True)
    png = os.path.join(SCREENSHOTS, "test_program_%s.png" % transport)
    check(os.path.isfile(bmp) and subprocess.run(["convert", bmp, png]).returncode == 0,
          "%s: the window's picture %s" % (what, png))


def installed(name):
    """Whether the Windows folder holds the file, its name in any case."""
    folder = windows
    for part in name.split("/"):
        entries = {entry.lower(): entry for entry in os.listdir(folder)} if os.path.isdir(folder) else {}
        if part.lower() not in entries:
            return False
        folder = os.path.join(folder, entries[part.lower()])
    return os.path.isfile(folder)


def glass_picture():
    """A 24-bit BMP whose every pixel differs from its neighbours."""
    width, height = 640, 480
    row = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(height):
        line = bytearray((x * 7 + y * 13 + c * 71) * 2654435761 >> 24 & 0xFF for x in range(width) for c in range(3))
        pixels += line + bytes(row - len(line))
    header = b"BM" + (54 + len(pixels)).to_bytes(4, "little") + bytes(4) + (54).to_bytes(4, "little")
    info = (40).to_bytes(4, "little") + width.to_bytes(4, "little") + height.to_bytes(4, "little") + \
        (1).to_bytes(2, "little") + (24).to_bytes(2, "little") + bytes(24)
    return header + info + pixels


def main():
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    subprocess.run([wine_run, "--throwaway", prefix], check=True, timeout=600)
    inf = ic.media_copy(prefix, media, uninstal, [setup_steps])
    with open(inf, newline="") as f:
        plain_inf = f.read()
    for name in os.listdir(windows):
        if name.lower() in ic.LEFTOVERS:
            os.remove(os.path.join(windows, name))
    os.makedirs(os.path.join(windows, "photocd"), exist_ok=True)
    scanner("sti")
    standins = subprocess.run([kernel_standins, "install", build], capture_output=True, text=True, timeout=120,
                              env=dict(os.environ, WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG="-all"))
    check(standins.returncode == 0, "kernel stand-ins: %s" % standins.stderr.strip())

    # The first install is that of an NT machine (the class driver's service
    # is made); the second one, on the PCI card, that of a machine with an
    # IEEE-1394 scanner too (the Still Image driver is installed).
    for adapter, settings in (([], ""), (["--adapter", "DTC-PCI"], "Install1394Driver=TRUE\r\n")):
        with open(inf, "w", newline="") as f:
            f.write(plain_inf.replace("[Settings]\r\n", "[Settings]\r\n" + settings, 1))
        lines = ic.run_to_last_line(wine_run, prefix,
                                    ["C:\\vskmedia\\setup_steps.exe", "--source", "C:\\vskmedia"] + adapter, "done ")
        check(lines and lines[-1] == "done 0", "setup_steps %s: %s" % (adapter, lines[-1] if lines else "no output"))
    for name in ("KEMRA32.DLL", "PORVIN32.DLL", "JW5000FU.DLL", "twain_32/velora32.ds", "system32/drivers/VESKZR27.SYS",
                 "system32/drivers/dtc328x.SYS", "system32/VESKUSD.DLL",
                 "inf/VESKUSD.INF"):
        check(installed(name), "installed: " + name)
    subprocess.run([wine_run, "--prefix", prefix, "--flush"], timeout=120)

    folder = os.path.join(prefix, "drive_c", "vskhost")
    os.makedirs(folder)
    for path in host_files:
        shutil.copy(path, folder)
    with open(os.path.join(folder, "glass.bmp"), "wb") as f:
        f.write(glass_picture())

    images = {"sti": scan("sti")}
    test_program("sti")

    scanner("aspi")
    shutil.copy(os.path.join(folder, "WNASPI32.DLL"), os.path.join(windows, "system32", "wnaspi32.dll"))
    run("reg", "add", app_defaults, "/v", "Version", "/d", "win95", "/f")
    run("reg", "add", app_defaults + "\\DllOverrides", "/v", "wnaspi32", "/d", "native,builtin", "/f")
    images["aspi"] = scan("aspi")
    test_program("aspi")
    run("reg", "delete", app_defaults, "/f")

    # The platform's part of a Still Image device: the SCSI scanner class
    # driver as a kernel service started with the prefix, and the device
    # installed from the INF setup put in the INF folder. Before the network
    # scan: a server named in win.ini puts the data source in network mode.
    scanner("usd")
    shutil.copy(os.path.join(folder, "scsiscan.sys"), os.path.join(windows, "system32", "drivers", "scsiscan.sys"))
    run("sc", "create", "scsiscan", "type=", "kernel", "start=", "auto",
        "binpath=", "C:\\windows\\system32\\drivers\\scsiscan.sys")
    run(host + "\\stidevice.exe", "C:\\windows\\INF\\VESKUSD.INF", "0000", "\\\\.\\Scanner0")
    run("sc", "start", "scsiscan", expect=None)
    images["usd"] = scan("usd")
    test_program("usd")
    run("sc", "stop", "scsiscan", expect=None)
    run("sc", "delete", "scsiscan")

    scanner("network", "Server=VESKSRV\r\n")
    # The data source is in network mode while win.ini names the server.
    with open(os.path.join(windows, "win.ini"), newline="") as f:
        win_ini = f.read()
    write_windows_file("win.ini", "\r\n[VeskScanner]\r\nCaller=VESKUSER\r\nVeloraScan32 V4.71=VESKSRV\r\n", True)
    run("reg", "add", app_defaults + "\\DllOverrides", "/v", "netapi32", "/d", "native,builtin", "/f")
    server = subprocess.Popen([wine_run, "--prefix", prefix, host + "\\scanserver.exe", "--name", "VESKSRV",
                               "--from-prefix", "--once", "--idle-ms", "120000"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, errors="replace")
    ready = server.stdout.readline().strip()
    check(ready == "ready", "the scan server started: %r" % ready)
    if ready == "ready":
        test_program("network")
        images["network"] = scan("network", "--source", "VeloraScan32 V4.71/Network")
    try:
        server.wait(timeout=120)
    except subprocess.TimeoutExpired:
        server.kill()
        check(False, "the scan server did not leave after its session")
    write_windows_file("win.ini", win_ini)

    # The NT device chain as Windows NT 4. The system starts the class
    # driver and the miniports as setup left their services; the miniport
    # of the card the scanner file describes finds it. A restart of the
    # prefix is a restart of the machine with that card.
    run("reg", "add", app_defaults, "/v", "Version", "/d", "nt40", "/f")
    for transport in ("isa", "pci"):
        scanner(transport)
        subprocess.run([wine_run, "--prefix", prefix, "--flush"], timeout=120)
        images[transport] = scan(transport)
        test_program(transport)
    run("reg", "delete", app_defaults, "/f")

    # The USB scanner at Wine's own Windows version: the driver library finds
    # no scanner over Still Image and links the module setup named.
    scanner("usb")
    images["usb"] = scan("usb")
    test_program("usb")

    reference = images["sti"]
    for transport, image in images.items():
        check(image is not None and image == reference,
              "%s: the image is not that of the Still Image scan" % transport)

    run("C:\\VESK\\uninstal.exe")
    check(not os.path.exists(os.path.join(windows, "KEMRA32.DLL")), "uninstalled: KEMRA32.DLL")
    check(not os.path.exists(os.path.join(windows, "PORVIN32.DLL")), "uninstalled: PORVIN32.DLL")
    check(not os.path.exists(os.path.join(windows, "system32", "VESKUSD.DLL")), "uninstalled: VESKUSD.DLL")


ic.run_and_exit(main, "install and scan", wine_run, prefix, workdir, failures)
