#!/usr/bin/python3
"""Install from the media, scan through each transport, uninstall, in a
throwaway Wine prefix.

    install_scan.py WINE_RUN SETUP_STEPS UNINSTAL MEDIA WORKDIR KERNEL_STANDINS BUILD_DIR HOST_FILES...

The prefix has the platform's kernel stand-ins of the NT device chain
(KERNEL_STANDINS install BUILD_DIR: the SCSI port and the scanner class
driver). The install steps install the typical components on the default
adapter, the ISA card, as Wine's own Windows version, and once more on the
PCI card; the class driver and miniport services stay as setup made them. The host program veskscan.exe and the
platform's stand-ins (source manager, Still Image, ASPI manager, NetBIOS)
and the simulated scan server (HOST_FILES) go to a folder of their own, so
the scan uses only what the setup installed. The same picture on the glass is
scanned over the Still Image stand-in, over ASPI as Windows 95, over the
network through the installed network client to the scan server, and as
Windows NT 4 through the class driver and the installed miniport on the
simulated ISA card and on the simulated PCI card: the images must be the same
bytes. Uninstalling takes the installed driver away again.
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
failures, check, run = session.failures, session.check, session.run


def write_windows_file(name, text, append=False):
    with open(os.path.join(windows, name), "a" if append else "w", newline="") as f:
        f.write(text)


def scanner(transport, extra=""):
    write_windows_file("vesksim.ini", "[Scanner]\r\nTransport=%s\r\nProduct=Dorvan D-52\r\n%s"
                                      "Glass=C:\\vskhost\\glass.bmp\r\n" % (transport, extra))


def scan(name, *args):
    os.makedirs(os.path.join(prefix, "drive_c", "scans", name), exist_ok=True)
    result = run(host + "\\veskscan.exe", "--installed", "--dpi", "100", "--out", "C:\\scans\\" + name, *args)
    path = os.path.join(prefix, "drive_c", "scans", name, "scan-color-100.bmp")
    if result.returncode != 0 or not os.path.isfile(path):
        check(False, "%s: no scan (%s)" % (name, result.stdout.strip()[-400:]))
        return None
    with open(path, "rb") as f:
        return f.read()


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
    ic.media_copy(prefix, media, uninstal, [setup_steps])
    for name in os.listdir(windows):
        if name.lower() in ic.LEFTOVERS:
            os.remove(os.path.join(windows, name))
    os.makedirs(os.path.join(windows, "photocd"), exist_ok=True)
    scanner("sti")
    standins = subprocess.run([kernel_standins, "install", build], capture_output=True, text=True, timeout=120,
                              env=dict(os.environ, WINEPREFIX=prefix, WINEARCH="win32", WINEDEBUG="-all"))
    check(standins.returncode == 0, "kernel stand-ins: %s" % standins.stderr.strip())

    for adapter in ([], ["--adapter", "DTC-PCI"]):
        lines = ic.run_to_last_line(wine_run, prefix,
                                    ["C:\\vskmedia\\setup_steps.exe", "--source", "C:\\vskmedia"] + adapter, "done ")
        check(lines and lines[-1] == "done 0", "setup_steps %s: %s" % (adapter, lines[-1] if lines else "no output"))
    for name in ("KEMRA32.DLL", "PORVIN32.DLL", "JW5000FU.DLL", "twain_32/velora32.ds", "system32/drivers/VESKZR27.SYS",
                 "system32/drivers/dtc328x.SYS"):
        check(installed(name), "installed: " + name)
    subprocess.run([wine_run, "--prefix", prefix, "--flush"], timeout=120)

    folder = os.path.join(prefix, "drive_c", "vskhost")
    os.makedirs(folder)
    for path in host_files:
        shutil.copy(path, folder)
    with open(os.path.join(folder, "glass.bmp"), "wb") as f:
        f.write(glass_picture())

    images = {"sti": scan("sti")}

    scanner("aspi")
    shutil.copy(os.path.join(folder, "WNASPI32.DLL"), os.path.join(windows, "system32", "wnaspi32.dll"))
    run("reg", "add", app_defaults, "/v", "Version", "/d", "win95", "/f")
    run("reg", "add", app_defaults + "\\DllOverrides", "/v", "wnaspi32", "/d", "native,builtin", "/f")
    images["aspi"] = scan("aspi")
    run("reg", "delete", app_defaults, "/f")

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
    run("reg", "delete", app_defaults, "/f")

    reference = images["sti"]
    for transport, image in images.items():
        check(image is not None and image == reference,
              "%s: the image is not that of the Still Image scan" % transport)

    run("C:\\VESK\\uninstal.exe")
    check(not os.path.exists(os.path.join(windows, "KEMRA32.DLL")), "uninstalled: KEMRA32.DLL")
    check(not os.path.exists(os.path.join(windows, "PORVIN32.DLL")), "uninstalled: PORVIN32.DLL")


ic.run_and_exit(main, "install and scan", wine_run, prefix, workdir, failures)
