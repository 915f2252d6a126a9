"""What the install scripts share: a private display, the machine made ready
in a throwaway prefix, and the check that an install left in the prefix
exactly the files its uninstall log lists plus the configuration no log
names.
"""
import configparser
import os
import re
import shutil
import subprocess
import sys
import threading

import prefix_snapshot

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
MAPPING = "system.reg:software\\\\kodak\\\\inifilemapping\\\\kpcms.ini"
MAPPING_KEYS = [MAPPING + "\\\\icc profiles", MAPPING + "\\\\kcp", MAPPING + "\\\\keps precision"]
MAPPING_PARENTS = ["system.reg:software\\\\kodak", "system.reg:software\\\\kodak\\\\inifilemapping", MAPPING]
UNINSTALL_KEY = "system.reg:software\\\\microsoft\\\\windows\\\\currentversion\\\\uninstall\\\\vesk velorascan"
# Left in the prefix's Windows folder by the tests of other programs.
LEFTOVERS = ("velora32.ini", "veskdrv.ini", "kpcms.ini", "kemra32.dll", "velora40.loc", "qexsp_32.dll",
             "vesksim.ini", "porvin32.dll", "jw5000fu.dll")


def matching(paths, patterns):
    return sorted(p for p in paths if any(re.fullmatch(x, p) for x in patterns))


class PrefixRun:
    """The failures of a test in a throwaway prefix and the programs it runs
    there: each run prints its program, exit code and output, and an exit
    code other than EXPECT (None: any) is a failure."""

    def __init__(self, wine_run, prefix):
        self.wine_run = wine_run
        self.prefix = prefix
        self.failures = []

    def check(self, ok, what):
        if not ok:
            self.failures.append(what)
            print("FAILED:", what)

    def run(self, *args, expect=0):
        result = subprocess.run([self.wine_run, "--prefix", self.prefix] + list(args), capture_output=True,
                                text=True, errors="replace", timeout=300)
        print(" ".join(os.path.basename(a) for a in args), "->", result.returncode)
        if result.stdout.strip():
            print(result.stdout.strip())
        self.check(expect is None or result.returncode == expect, "%s exit %d" % (args[0], result.returncode))
        return result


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


def run_and_exit(main, what, wine_run, prefix, workdir, failures):
    """Runs main on a private display, writes the prefix out, keeps the work
    folder only when something failed, and ends the script with the result."""
    display = own_display()
    try:
        main()
    finally:
        close_prefix(wine_run, prefix, display)
        if not failures:
            shutil.rmtree(workdir, ignore_errors=True)
    print("%s: %s" % (what, "ok" if not failures else "%d failures" % len(failures)))
    sys.exit(1 if failures else 0)


def registry_value(snapshot, key, name):
    for line in snapshot["registry"].get(key, []):
        if line.startswith('"%s"=' % name):
            return line.split("=", 1)[1]
    return None


def snapshot(wine_run, prefix):
    subprocess.run([wine_run, "--prefix", prefix, "--flush"], timeout=120)
    return prefix_snapshot.take(prefix)


def close_prefix(wine_run, prefix, display):
    """Ends the prefix's server, its registry written, and the private X
    server of own_display (None: none was started)."""
    subprocess.run([wine_run, "--prefix", prefix, "--flush"], timeout=120)
    if display:
        display.kill()


def run_to_last_line(wine_run, prefix, args, last):
    """Runs a program in the prefix and answers its output's lines up to the
    first that starts with LAST. Wine opens a window on every program group
    made, a process that keeps the output open: the prefix's server is
    ended after that line. A dialog nobody answers must not hold the run:
    past a watchdog the program is ended and its lines so far answered."""
    process = subprocess.Popen([wine_run, "--prefix", prefix] + list(args), stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, text=True, errors="replace")

    def flush():
        subprocess.run([wine_run, "--prefix", prefix, "--flush"], timeout=120)

    watchdog = threading.Timer(240, lambda: (process.kill(), flush()))
    watchdog.start()
    lines = []
    for line in process.stdout:
        lines.append(line.rstrip())
        if line.startswith(last):
            break
    watchdog.cancel()
    flush()
    process.wait(timeout=120)
    print("\n".join(lines))
    return lines


def media_copy(prefix, media, uninstal, extra=()):
    """The media in the prefix's C:\\vskmedia with the uninstaller stand-in
    shipped and logged; answers the path of its SETUP.INF."""
    copy = os.path.join(prefix, "drive_c", "vskmedia")
    shutil.copytree(media, copy)
    shutil.copy(uninstal, os.path.join(copy, "uninstal.exe"))
    for path in extra:
        shutil.copy(path, copy)
    inf = os.path.join(copy, "SETUP.INF")
    with open(inf, newline="") as f:
        text = f.read()
    size = os.path.getsize(uninstal)
    text = text.replace("InstallUninstaller=FALSE", "InstallUninstaller=TRUE")
    text = text.replace("[Uninstaller]\r\n", "[Uninstaller]\r\n1,uninstal.exe,%d,UNCOMPRESSED\r\n" % size)
    with open(inf, "w", newline="") as f:
        f.write(text)
    return inf


def prepare_machine(prefix, version, run, program, wnaspi32, zr27util):
    """A machine without the suite and with a scanner on the SCSI bus; as
    Windows 95 PROGRAM runs as that version with the ASPI manager, and the
    card's utility waits to be run once and deleted."""
    windows = os.path.join(prefix, "drive_c", "windows")
    for name in os.listdir(windows):
        if name.lower() in LEFTOVERS:
            os.remove(os.path.join(windows, name))
    # The colour engine's table folder, where the setup writes kpprefs.cfg.
    os.makedirs(os.path.join(windows, "photocd"), exist_ok=True)
    with open(os.path.join(windows, "vesksim.ini"), "w", newline="") as f:
        f.write("[Scanner]\r\nTransport=aspi\r\nProduct=JW-II\r\n")
    if version != "default":
        key = "HKCU\\Software\\Wine\\AppDefaults\\" + program
        run("reg", "add", key, "/v", "Version", "/d", version, "/f")
        run("reg", "add", key + "\\DllOverrides", "/v", "wnaspi32", "/d", "native,builtin", "/f")
        shutil.copy(wnaspi32, os.path.join(windows, "system32", "wnaspi32.dll"))
        shutil.copy(zr27util, os.path.join(windows, "zr27_16.exe"))


def unix_path(windows_path, check):
    """C:\\a\\b -> the prefix's file, as the snapshot names it."""
    drive, rest = windows_path.split(":", 1)
    check(drive.upper() == "C", "path on drive C: " + windows_path)
    return rest.strip("\\").replace("\\", "/").lower()


def check_install(prefix, before, installed, version, folder, services, check):
    """The install into FOLDER (a path below C:\\): new files are exactly
    those its uninstall log lists, one program item, the configuration no
    log names, and the registry entries the install makes (the services
    named). Answers the log's paths, None without a log."""
    log_path = os.path.join(prefix, "drive_c", folder, "uninstal.ini")
    check(os.path.exists(log_path), "uninstal.ini written")
    if not os.path.exists(log_path):
        return None
    log = configparser.RawConfigParser(strict=False)
    log.optionxform = str
    log.read(log_path, encoding="latin-1")
    listed = set()
    for section in log.sections():
        for i in range(int(log.get(section, "NumOfFiles", fallback="0"))):
            listed.add(unix_path(log.get(section, "File%d" % i), check))
    change = prefix_snapshot.compare(before, installed)
    check(any(p.endswith("/velora32.ini") for p in listed), "the data-source ini is listed")
    added = change["files"]["added"]
    items = matching(added, [PROGRAM_ITEM])
    check(len(items) == 1 and items[0].endswith("/velorascan user guide.lnk"), "program item made: %s" % items)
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
    registered = UNINSTALL_KEY in installed["registry"]
    check(registered == (version == "win95"), "Uninstall entry only on Windows 9x")
    if registered:
        # A path with a blank is quoted.
        path = "C:\\\\%s\\\\uninstal.exe" % folder.replace("\\", "\\\\")
        command = '"UninstallString"="%s"' % (path if " " not in path else '\\"%s\\"' % path)
        check(command in installed["registry"][UNINSTALL_KEY], "uninstall command: %s" % installed["registry"][UNINSTALL_KEY])
    for key in MAPPING_KEYS:
        check(key in installed["registry"], "colour engine mapping " + key)
    for name in services:
        check(registry_value(installed, SERVICES + name, "Start") is not None, "service key " + name)
    return listed
