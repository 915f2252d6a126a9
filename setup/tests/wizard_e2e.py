#!/usr/bin/python3
"""GANDOR32.EXE end to end in a throwaway Wine prefix, answered by messages.

    wizard_e2e.py WINE_RUN DRIVER UNINSTAL MEDIA WORKDIR VERSION

A copy of the media with every page turned on (one interface card to
choose, the uninstaller stand-in listed) is installed by GANDOR32.EXE, run
by the wizard driver as VERSION ("win95" or "default", Wine's own): custom
install, the network component dropped, another card and the default again,
a typed folder with a blank. The pages seen, the exit code and the files the
install leaves in the prefix are checked.
"""
import os
import shutil
import subprocess
import sys

wine_run, driver, uninstal, media, workdir, version = sys.argv[1:7]
sys.path.insert(0, os.path.dirname(os.path.abspath(wine_run)))
import prefix_snapshot  # noqa: E402

prefix = os.path.join(workdir, "prefix")
failures = []
FOLDER = "C:\\VESK SCAN"


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED:", what)


def run(*args):
    try:
        result = subprocess.run([wine_run, "--prefix", prefix] + list(args), capture_output=True, text=True,
                                timeout=300)
    except subprocess.TimeoutExpired as expired:
        out = expired.stdout.decode() if isinstance(expired.stdout, bytes) else (expired.stdout or "")
        print(out)
        check(False, "%s ended in time" % args[0])
        return subprocess.CompletedProcess(args, -1, out, "")
    print(" ".join(os.path.basename(a) for a in args), "->", result.returncode)
    print(result.stdout.strip())
    return result


def own_display():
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
    copy = os.path.join(prefix, "drive_c", "vskmedia")
    shutil.copytree(media, copy)
    shutil.copy(uninstal, os.path.join(copy, "uninstal.exe"))
    shutil.copy(driver, os.path.join(prefix, "drive_c", "wizard_driver.exe"))
    inf = os.path.join(copy, "SETUP.INF")
    with open(inf, newline="") as f:
        text = f.read()
    size = os.path.getsize(uninstal)
    text = text.replace("InstallUninstaller=FALSE", "InstallUninstaller=TRUE")
    text = text.replace("InstallAllSCSICard=TRUE", "InstallAllSCSICard=FALSE")
    text = text.replace("[Uninstaller]\r\n", "[Uninstaller]\r\n1,uninstal.exe,%d,UNCOMPRESSED\r\n" % size)
    with open(inf, "w", newline="") as f:
        f.write(text)
    if version != "default":
        run("reg", "add", "HKCU\\Software\\Wine\\AppDefaults\\GANDOR32.EXE", "/v", "Version", "/d", version, "/f")

    result = run("C:\\wizard_driver.exe", "C:\\vskmedia\\GANDOR32.EXE", FOLDER)
    lines = result.stdout.splitlines()
    pages = [line.split()[1] for line in lines if line.startswith("page ")]
    print("pages:", " ".join(pages))
    expected = ["welcome", "licence", "method", "components", "adapter", "folder", "confirm"]
    check(pages[:len(expected)] == expected, "interactive pages in order: %s" % pages)
    check("copying" in pages, "the copying page shows")
    check(pages and pages[-1] == "restart", "the last page offers a restart: %s" % pages[-1:])
    check("exit 1" in lines, "GANDOR32.EXE ends with 1")
    boxes = [line for line in lines if line.startswith("box ")]
    check(boxes == [], "no message box: %s" % boxes)
    components = [line for line in lines if line.startswith("page components")]
    check(components and "entries=4" in components[0], "four components offered: %s" % components)
    adapter = [line for line in lines if line.startswith("page adapter")]
    check(adapter and "list enabled then disabled" in adapter[0], "the card radios: %s" % adapter)
    confirm = [line for line in lines if line.startswith("page confirm")]
    check(confirm and ("folder [%s]" % FOLDER) in confirm[0], "the folder confirmed: %s" % confirm)

    subprocess.run([wine_run, "--prefix", prefix, "--flush"], timeout=120)
    installed = os.path.join(prefix, "drive_c", "VESK SCAN")
    check(os.path.exists(os.path.join(installed, "uninstal.ini")), "uninstal.ini in the typed folder")
    windows = os.path.join(prefix, "drive_c", "windows")
    names = [n.lower() for n in os.listdir(windows)]
    check("kemra32.dll" in names, "the driver library is installed")
    check("veskdrv.ini" in names, "the driver ini is written")


display = own_display()
try:
    main()
finally:
    subprocess.run([wine_run, "--prefix", prefix, "--flush"], timeout=120)
    if display:
        display.kill()
    if not failures:
        shutil.rmtree(workdir, ignore_errors=True)
print("wizard end to end (%s): %s" % (version, "ok" if not failures else "%d failures" % len(failures)))
sys.exit(1 if failures else 0)
