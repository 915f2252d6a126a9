#!/usr/bin/python3
"""Install and uninstall round trip in a throwaway Wine prefix.

    roundtrip.py WINE_RUN SETUP_STEPS UNINSTAL MEDIA WORKDIR VERSION WNASPI32 ZR27UTIL

A copy of the media, with the uninstaller stand-in in its "Uninstaller"
section, is installed by the install steps (VERSION "win95" or "default",
Wine's own) on the machine's adapters, the scanner of the prefix's
vesksim.ini attached; the new files must be exactly those uninstal.ini lists
and the configuration the setup writes beside it. As Windows 95 the search
names the scanner; as Wine's own version a second install after a restart of
the service manager disables the other card's service. The user then adds a
scan and a job list in the installation folder and an ini file of their own;
uninstal.exe and a restart must leave the prefix as it was plus those files
and the configuration no log names.
"""
import configparser
import os
import re
import shutil
import subprocess
import sys

wine_run, setup_steps, uninstal, media, workdir, version, wnaspi32, zr27util = sys.argv[1:9]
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
    # Explorer's view settings: Wine opens a window on every group made.
    "user.reg:software\\\\microsoft\\\\windows\\\\currentversion\\\\explorer\\\\advanced",
    "user.reg:volatile environment",
    # Console window settings, written when a console program first runs.
    "user.reg:console",
    "user.reg:environment",
)


# What the setup writes that no log names, and so stays after uninstalling:
# file patterns (below drive_c, lower case) per Windows version.
UNLOGGED_FILES = {
    "win95": [r"windows/veskdrv\.ini", r"windows/kpcms\.ini", r"windows/photocd/kpprefs\.cfg",
              r"windows/system\.vsk", r"windows/system\.tmp", r"windows/zr27_16\.log"],
    "default": [r"windows/veskdrv\.ini", r"windows/kpcms\.ini", r"windows/photocd/kpprefs\.cfg"],
}
# Files the setup changes in place or removes.
CHANGED_FILES = {"win95": [r"windows/win\.ini", r"windows/system\.ini"], "default": [r"windows/win\.ini"]}
REMOVED_FILES = {"win95": [r"windows/zr27_16\.exe"], "default": []}
# The program items: made by the install, removed by the uninstaller.
PROGRAM_ITEM = r"users/[^/]+/appdata/roaming/microsoft/windows/start menu/programs/velorascan/[^/]+\.lnk"
# Registry keys the setup writes and no log names.
SERVICES = "system.reg:system\\\\currentcontrolset\\\\services\\\\"
UNLOGGED_KEYS = {
    "win95": [],
    "default": [SERVICES + name for name in ("dtc328x", "kemrant", "veskmini", "veskzr27")],
}
MAPPING = "system.reg:software\\\\kodak\\\\inifilemapping\\\\kpcms.ini"
MAPPING_KEYS = [MAPPING + "\\\\icc profiles", MAPPING + "\\\\kcp", MAPPING + "\\\\keps precision"]
MAPPING_PARENTS = ["system.reg:software\\\\kodak", "system.reg:software\\\\kodak\\\\inifilemapping", MAPPING]


def matching(paths, patterns):
    return sorted(p for p in paths if any(re.fullmatch(x, p) for x in patterns))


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


def group_folders():
    users = os.path.join(prefix, "drive_c", "users")
    return [os.path.join(users, user, "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/VeloraScan")
            for user in os.listdir(users)]


def run_setup():
    """The install steps. Wine opens a window on every program group made,
    a process that keeps the program's output open: the result is read from
    the last line, then the prefix's server is ended."""
    process = subprocess.Popen([wine_run, "--prefix", prefix, "C:\\vskmedia\\setup_steps.exe", "--source",
                                "C:\\vskmedia"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    lines = []
    for line in process.stdout:
        lines.append(line.rstrip())
        if line.startswith("done "):
            break
    subprocess.run([wine_run, "--prefix", prefix, "--flush"], timeout=120)
    process.wait(timeout=120)
    print("\n".join(lines))
    check(lines and lines[-1] == "done 0", "setup_steps: %s" % (lines[-1] if lines else "no output"))
    return "\n".join(lines)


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


def registry_value(snapshot, key, name):
    for line in snapshot["registry"].get(key, []):
        if line.startswith('"%s"=' % name):
            return line.split("=", 1)[1]
    return None


def main():
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    subprocess.run([wine_run, "--throwaway", prefix], check=True, timeout=600)

    # A machine without the suite: what the tests of other programs may have
    # left in the copied prefix's Windows folder (the ini is also the
    # uninstaller's to remove) goes first.
    windows = os.path.join(prefix, "drive_c", "windows")
    for name in os.listdir(windows):
        if name.lower() in ("velora32.ini", "veskdrv.ini", "kpcms.ini", "kemra32.dll", "velora40.loc",
                            "qexsp_32.dll", "vesksim.ini"):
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

    # The machine: a scanner on the SCSI bus; as Windows 95 the ASPI manager
    # and the card's utility, which the setup runs once and deletes.
    # The colour engine's table folder, where the setup writes kpprefs.cfg.
    os.makedirs(os.path.join(windows, "photocd"), exist_ok=True)
    with open(os.path.join(windows, "vesksim.ini"), "w", newline="") as f:
        f.write("[Scanner]\r\nTransport=aspi\r\nProduct=JW-II\r\n")
    if version != "default":
        key = "HKCU\\Software\\Wine\\AppDefaults\\setup_steps.exe"
        run("reg", "add", key, "/v", "Version", "/d", version, "/f")
        run("reg", "add", key + "\\DllOverrides", "/v", "wnaspi32", "/d", "native,builtin", "/f")
        shutil.copy(wnaspi32, os.path.join(windows, "system32", "wnaspi32.dll"))
        shutil.copy(zr27util, os.path.join(windows, "zr27_16.exe"))

    before = snapshot()
    output = run_setup()
    expected_search = "scanner found: JarvoWend II" if version == "win95" else "no scanner"
    check(expected_search in output, "search: " + expected_search)
    check("program groups: 1" in output, "program groups made")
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
    check(any(p.endswith("/velora32.ini") for p in listed), "the data-source ini is listed")
    added = change["files"]["added"]
    items = matching(added, [PROGRAM_ITEM])
    check(len(items) == 1 and items[0].endswith("/velorascan user guide.lnk"), "program item made: %s" % items)
    check(any(os.path.isdir(g) for g in group_folders()), "the program group is made")
    unlogged = matching(added, UNLOGGED_FILES[version])
    check(len(unlogged) == len(UNLOGGED_FILES[version]), "configuration files written: %s" % unlogged)
    check(sorted(set(added) - set(items) - set(unlogged)) == sorted(listed),
          "other new files are those the log lists:\n  new %s\n  listed %s" % (added, sorted(listed)))
    check(matching(change["files"]["changed"], CHANGED_FILES[version]) == change["files"]["changed"],
          "files changed: %s" % change["files"]["changed"])
    check(change["files"]["removed"] == matching(change["files"]["removed"], REMOVED_FILES[version]) and
          len(change["files"]["removed"]) == len(REMOVED_FILES[version]),
          "files removed: %s" % change["files"]["removed"])
    check(any(p.endswith("/kemra32.dll") for p in listed), "the driver library is installed")
    uninstall_key = "system.reg:software\\\\microsoft\\\\windows\\\\currentversion\\\\uninstall\\\\vesk velorascan"
    registered = uninstall_key in installed["registry"]
    check(registered == (version == "win95"), "Uninstall entry only on Windows 9x")
    if registered:
        check('"UninstallString"="C:\\\\VESK\\\\uninstal.exe"' in installed["registry"][uninstall_key],
              "uninstall command: %s" % installed["registry"][uninstall_key])
    for key in MAPPING_KEYS:
        check(key in installed["registry"], "colour engine mapping " + key)
    for key in UNLOGGED_KEYS[version]:
        check(registry_value(installed, key, "Start") is not None, "service key " + key)

    if version == "default":
        # The service manager knows the new services after a restart; a
        # second install then disables the card it does not register last.
        run_setup()
        again = snapshot()
        check(registry_value(again, SERVICES + "veskmini", "Start") == "dword:00000004",
              "the older card's service disabled: %s" % registry_value(again, SERVICES + "veskmini", "Start"))
        check(registry_value(again, SERVICES + "veskzr27", "Start") == "dword:00000001",
              "the newer card's service starts at boot")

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
    added = change["files"]["added"]
    check(matching(added, [PROGRAM_ITEM]) == [], "the program items are gone")
    check(not any(os.path.isdir(g) for g in group_folders()), "the program group is gone")
    check(not any(p.endswith("/velora32.ini") for p in added), "the data-source ini is gone")
    expected = sorted([p.lower() for p in user_files] + matching(added, UNLOGGED_FILES[version]))
    check(len(matching(added, UNLOGGED_FILES[version])) == len(UNLOGGED_FILES[version]) and added == expected,
          "after uninstalling only the user's files and the unlogged configuration are new: %s" % added)
    check(change["files"]["removed"] == matching(change["files"]["removed"], REMOVED_FILES[version]),
          "removed: %s" % change["files"]["removed"])
    check(change["files"]["changed"] == matching(change["files"]["changed"], CHANGED_FILES[version]),
          "changed: %s" % change["files"]["changed"])
    registry = relevant(change["registry"]["added"] + change["registry"]["removed"] +
                        change["registry"]["changed"])
    left = sorted(set(UNLOGGED_KEYS[version] + MAPPING_KEYS + MAPPING_PARENTS))
    unexpected = sorted(k for k in registry if k not in left)
    check(unexpected == [], "registry as before but the table: %s" % unexpected)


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
