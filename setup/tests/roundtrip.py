#!/usr/bin/python3
"""Install and uninstall round trip in a throwaway Wine prefix.

    roundtrip.py WINE_RUN SETUP_STEPS UNINSTAL MEDIA WORKDIR VERSION

A copy of the media, with the uninstaller stand-in in its "Uninstaller"
section, is installed by the install steps (VERSION "win95" or "default",
Wine's own); the new files must be exactly those uninstal.ini lists (the
data-source ini aside, which a later step writes). The user then adds a scan
and a job list in the installation folder and an ini file of their own;
uninstal.exe and a restart must leave the prefix as it was plus those files.
"""
import configparser
import os
import shutil
import subprocess
import sys

wine_run, setup_steps, uninstal, media, workdir, version = sys.argv[1:7]
sys.path.insert(0, os.path.dirname(os.path.abspath(wine_run)))
import prefix_snapshot  # noqa: E402

prefix = os.path.join(workdir, "prefix")
failures = []

# Keys Wine itself rewrites on every start, whatever a program does.
VOLATILE_KEYS = (
    "system.reg:software\\\\microsoft\\\\windows nt\\\\currentversion\\\\perflib",
    "system.reg:system\\\\currentcontrolset\\\\control\\\\session manager\\\\environment",
    "system.reg:hardware\\\\",
    # The display adapter, written again by every start of the desktop.
    "system.reg:system\\\\currentcontrolset\\\\control\\\\class\\\\{4d36e968-e325-11ce-bfc1-08002be10318}",
    "system.reg:system\\\\currentcontrolset\\\\control\\\\video",
    "system.reg:system\\\\currentcontrolset\\\\enum\\\\display\\\\",
    "user.reg:software\\\\wine\\\\",
    "user.reg:volatile environment",
    "user.reg:environment",
)


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED:", what)


def run(*args, expect=0):
    result = subprocess.run([wine_run, "--prefix", prefix] + list(args), capture_output=True, text=True,
                            timeout=300)
    print(" ".join(os.path.basename(a) for a in args), "->", result.returncode)
    if result.stdout.strip():
        print(result.stdout.strip())
    check(expect is None or result.returncode == expect, "%s exit %d" % (args[0], result.returncode))
    return result


def snapshot():
    subprocess.run([wine_run, "--prefix", prefix, "--flush"], timeout=120)
    return prefix_snapshot.take(prefix)


def relevant(keys):
    return [k for k in keys if not k.startswith(VOLATILE_KEYS)]


def unix_path(windows_path):
    """C:\\a\\b -> the prefix's file, as the snapshot names it."""
    drive, rest = windows_path.split(":", 1)
    check(drive.upper() == "C", "path on drive C: " + windows_path)
    return rest.strip("\\").replace("\\", "/").lower()


def own_display():
    """A private X server for the throwaway prefix; None when there is no Xvfb."""
    if not shutil.which("Xvfb"):
        return None
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0",
                               "1024x768x24"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        number = f.readline().strip()
    if not number:
        server.kill()
        return None
    os.environ["DISPLAY"] = ":" + number
    return server


def main():
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    subprocess.run([wine_run, "--throwaway", prefix], check=True, timeout=600)

    # A machine without the suite: what the tests of other programs may have
    # left in the copied prefix's Windows folder (the ini is also the
    # uninstaller's to remove) goes first.
    windows = os.path.join(prefix, "drive_c", "windows")
    for name in os.listdir(windows):
        if name.lower() in ("velora32.ini", "kemra32.dll", "velora40.loc", "qexsp_32.dll", "vesksim.ini"):
            os.remove(os.path.join(windows, name))

    # The media copy: the uninstaller stand-in ships and is logged.
    copy = os.path.join(prefix, "drive_c", "vskmedia")
    shutil.copytree(media, copy)
    shutil.copy(uninstal, os.path.join(copy, "uninstal.exe"))
    shutil.copy(setup_steps, os.path.join(copy, "setup_steps.exe"))
    inf = os.path.join(copy, "SETUP.INF")
    with open(inf, newline="") as f:
        text = f.read()
    size = os.path.getsize(uninstal)
    text = text.replace("InstallUninstaller=FALSE", "InstallUninstaller=TRUE")
    text = text.replace("[Uninstaller]\r\n", "[Uninstaller]\r\n1,uninstal.exe,%d,UNCOMPRESSED\r\n" % size)
    with open(inf, "w", newline="") as f:
        f.write(text)
    if version != "default":
        run("reg", "add", "HKCU\\Software\\Wine\\AppDefaults\\setup_steps.exe", "/v", "Version", "/d", version,
            "/f")

    before = snapshot()
    run("C:\\vskmedia\\setup_steps.exe", "--source", "C:\\vskmedia", "--printer-port")
    installed = snapshot()

    log_path = os.path.join(prefix, "drive_c", "VESK", "uninstal.ini")
    check(os.path.exists(log_path), "uninstal.ini written")
    if not os.path.exists(log_path):
        return
    log = configparser.RawConfigParser(strict=False)
    log.optionxform = str
    log.read(log_path, encoding="latin-1")
    listed = set()
    for section in log.sections():
        for i in range(int(log.get(section, "NumOfFiles", fallback="0"))):
            listed.add(unix_path(log.get(section, "File%d" % i)))
    change = prefix_snapshot.compare(before, installed)
    ini = [p for p in listed if p.endswith("/velora32.ini")]
    check(len(ini) == 1, "the data-source ini is listed")
    expected = sorted(listed - set(ini))
    check(change["files"]["added"] == expected,
          "new files are those the log lists:\n  new %s\n  listed %s" % (change["files"]["added"], expected))
    check(change["files"]["changed"] == [] and change["files"]["removed"] == [],
          "no file changed or removed: %s" % (change["files"]["changed"] + change["files"]["removed"]))
    check(any(p.endswith("/kemra32.dll") for p in expected), "the driver library is installed")
    uninstall_key = "system.reg:software\\\\microsoft\\\\windows\\\\currentversion\\\\uninstall\\\\vesk velorascan"
    registered = uninstall_key in installed["registry"]
    check(registered == (version == "win95"), "Uninstall entry only on Windows 9x")
    if registered:
        check('"UninstallString"="C:\\\\VESK\\\\uninstal.exe"' in installed["registry"][uninstall_key],
              "uninstall command: %s" % installed["registry"][uninstall_key])

    # What the user makes of the installation.
    user_files = {"VESK/scan0001.tif": b"II*\0scan", "VESK/scans.vjl": b"[JobList]\r\nCount=1\r\n",
                  "windows/velora32d.ini": b"[Setting]\r\nUser=1\r\n"}
    for path, data in user_files.items():
        with open(os.path.join(prefix, "drive_c", path), "wb") as f:
            f.write(data)

    run("C:\\VESK\\uninstal.exe")
    run("wineboot.exe", "-r", expect=None)
    after = snapshot()
    change = prefix_snapshot.compare(before, after)
    check(change["files"]["added"] == sorted(p.lower() for p in user_files),
          "after uninstalling only the user's files are new: %s" % change["files"]["added"])
    check(change["files"]["removed"] == [] and change["files"]["changed"] == [],
          "nothing else changed: %s" % (change["files"]["removed"] + change["files"]["changed"]))
    registry = relevant(change["registry"]["added"] + change["registry"]["removed"] +
                        change["registry"]["changed"])
    check(registry == [], "registry as before: %s" % registry)


display = own_display()
try:
    main()
finally:
    subprocess.run([wine_run, "--prefix", prefix, "--flush"], timeout=120)
    if display:
        display.kill()
    if not failures:
        shutil.rmtree(workdir, ignore_errors=True)
print("round trip (%s): %s" % (version, "ok" if not failures else "%d failures" % len(failures)))
sys.exit(1 if failures else 0)
