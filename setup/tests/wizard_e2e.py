#!/usr/bin/python3
"""GANDOR32.EXE end to end in a throwaway Wine prefix, answered by messages.

    wizard_e2e.py WINE_RUN DRIVER UNINSTAL MEDIA WORKDIR VERSION WNASPI32 ZR27UTIL BROWSER

A copy of the media with every page turned on (the language page, one
interface card to choose, the notice, the uninstaller stand-in listed) is installed by GANDOR32.EXE, run
by the wizard driver as VERSION ("win95" or "default", Wine's own) on a
machine with a "JW-II" scanner on the SCSI bus: custom install with the
user guide and colour matching, another card and the default again, a typed
folder with a blank. The pages seen, the exit code and the prefix compared
with its snapshot before the install are checked. As Windows 95 the last
page names the scanner. As Wine's own version the user guide is offered
and opened in the stand-in browser, the card's driver is held open during
the copy and replaced by a restart; then the start failures' exit codes, a
German command line and the older SETUP.EXE with its source folder on the
command line are run.
"""
import os
import re
import shutil
import subprocess
import sys

wine_run, driver, uninstal, media, workdir, version, wnaspi32, zr27util, browser = sys.argv[1:10]
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(wine_run)))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import install_checks as ic  # noqa: E402

prefix = os.path.join(workdir, "prefix")
drive_c = os.path.join(prefix, "drive_c")
failures = []
FOLDER = "VESK SCAN"
HELD = "windows\\system32\\drivers\\VESKZR27.SYS"
BROWSER_LOG = "browser.log"


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED:", what)


def run(*args):
    try:
        result = subprocess.run([wine_run, "--prefix", prefix] + list(args), capture_output=True, text=True,
                                errors="replace", timeout=300)
    except subprocess.TimeoutExpired as expired:
        out = expired.stdout.decode() if isinstance(expired.stdout, bytes) else (expired.stdout or "")
        print(out)
        check(False, "%s ended in time" % args[0])
        return subprocess.CompletedProcess(args, -1, out, "")
    print(" ".join(os.path.basename(a) for a in args), "->", result.returncode)
    print(result.stdout.strip())
    return result


def run_driver(program, folder, *options):
    """The driver's log as lines; the pages seen are printed."""
    lines = ic.run_to_last_line(wine_run, prefix, ["C:\\wizard_driver.exe", program, folder] + list(options),
                                "exit ")
    check(any(line.startswith("exit ") for line in lines), "%s ended" % program)
    pages = [line.split()[1] for line in lines if line.startswith("page ")]
    print("pages:", " ".join(pages))
    return lines, pages


def line_of(lines, start):
    found = [line for line in lines if line.startswith(start)]
    return found[0] if found else ""


def set_keys(inf, pairs):
    with open(inf, newline="") as f:
        text = f.read()
    for old, new in pairs:
        check(old in text, "SETUP.INF holds " + old)
        text = text.replace(old, new)
    with open(inf, "w", newline="") as f:
        f.write(text)


def register_browser():
    """The stand-in browser for ".htm", not running: the setup starts it."""
    shutil.copy(browser, os.path.join(drive_c, "vesk_browser.exe"))
    command = '"C:\\vesk_browser.exe" NETSCAPE "C:\\%s" --idle 5000 %%1' % BROWSER_LOG
    for key, value in ((".htm", "NetscapeMarkup"),
                       ("NetscapeMarkup\\shell\\open\\ddeexec\\application", "NETSCAPE"),
                       ("NetscapeMarkup\\shell\\open\\command", command)):
        run("reg", "add", "HKCR\\" + key, "/ve", "/d", value, "/f")


def install(inf):
    lines, pages = run_driver("C:\\vskmedia\\GANDOR32.EXE", "C:\\" + FOLDER,
                              *(["--restart", "--hold", "C:\\" + HELD] if version == "default" else []))
    expected = ["language", "welcome", "licence", "method", "components", "adapter", "folder", "confirm",
                "copying"]
    check(pages[:len(expected)] == expected, "interactive pages in order: %s" % pages)
    check("exit 1" in lines, "GANDOR32.EXE ends with 1")
    check([line for line in lines if line.startswith("box ")] == [], "no message box")
    components = line_of(lines, "page components")
    check("entries=4" in components, "four components offered: %s" % components)
    sizes = re.findall(r"\[([^\]]*)\]", components)
    check(len(sizes) == 3 and sizes[0] == sizes[2] and sizes[1] > sizes[0],
          "colour matching's size added and dropped again: %s" % components)
    check("list enabled then disabled" in line_of(lines, "page adapter"), "the card radios")
    confirm = line_of(lines, "page confirm")
    check("interface [KRV-ZR27,EPP]" in confirm and "folder [C:\\%s]" % FOLDER in confirm,
          "the confirmation's summaries: %s" % confirm)
    chosen = re.findall(r"components \[([^\]]*)\]", confirm)
    check(chosen and re.findall(r"[a-e]\..*?(?=\s+[a-e]\.|\s*$)", chosen[0]) ==
          ["a.VeloraScan data source and drivers", "b.User guide", "c.Colour matching"],
          "the chosen components: %s" % chosen)
    check("[Please read the notes on the media before you use the scanner.]" in line_of(lines, "page notice"),
          "the notice after the search")
    if version == "win95":
        check(pages[-2:] == ["notice", "scanner-found"], "the last page names the scanner: %s" % pages[-2:])
        check("model [JarvoWend II]" in line_of(lines, "page scanner-found"), "the model name")
    else:
        check(pages[-3:] == ["notice", "help", "restart"], "the guide offered, then a restart: %s" % pages[-3:])
        check("hold open" in lines, "the card's driver held open")
        log = os.path.join(drive_c, BROWSER_LOG)
        requests = open(log, errors="replace").read().splitlines() if os.path.exists(log) else []
        url = "file:///C:\\%s\\HELP\\VELOSCAN.HTM,,0xFFFFFFFF,0x1,,," % FOLDER
        check("WWW_Activate\t0xFFFFFFFF,0x0" in requests and "WWW_OpenURL\t" + url in requests,
              "the guide opened in the browser: %s" % requests)


def start_failures():
    """No SETUP.INF: 10002 and 0; an NT machine the media does not support:
    10009 and 1."""
    empty = os.path.join(drive_c, "nomedia")
    os.makedirs(empty)
    shutil.copy(os.path.join(media, "GANDOR32.EXE"), empty)
    lines, _ = run_driver("C:\\nomedia\\GANDOR32.EXE", "C:\\X")
    box = line_of(lines, "box ")
    check("exit 0" in lines and box.startswith("box [Error]") and
          "[Setup information file C:\\nomedia\\SETUP.INF not found!]" in box, "no SETUP.INF: %s" % lines)
    nt_off = os.path.join(drive_c, "ntoff")
    os.makedirs(nt_off)
    for name in ("GANDOR32.EXE", "SETUP.INF", "ADAPTER.INF", "SETUP.LOC", "LICENSE.TXT"):
        shutil.copy(os.path.join(media, name), nt_off)
    set_keys(os.path.join(nt_off, "SETUP.INF"), [("SupportNT=TRUE", "SupportNT=FALSE")])
    lines, _ = run_driver("C:\\ntoff\\GANDOR32.EXE", "C:\\X")
    check("exit 1" in lines and "[This version of scanner drivers does not support Windows NT.]" in
          line_of(lines, "box "), "SupportNT off on NT: %s" % lines)


def german():
    """"GERMAN" on the command line: the German texts of the fixture."""
    folder = os.path.join(drive_c, "german")
    os.makedirs(folder)
    for name in ("GANDOR32.EXE", "SETUP.INF", "ADAPTER.INF", "LICENSE.TXT"):
        shutil.copy(os.path.join(media, name), folder)
    german_texts = {"DlgButtonNext": "Weiter >", "DlgButtonExit": "Beenden",
                    "DlgWelcome": "Willkommen zu VeloraScan Setup"}
    with open(os.path.join(media, "SETUP.LOC"), newline="") as f:
        lines = f.read().split("\n")
    for i, line in enumerate(lines):
        key = line.split(" ", 1)[0]
        if key in german_texts:
            lines[i] = key + " " + german_texts[key] + ("\r" if line.endswith("\r") else "")
    with open(os.path.join(folder, "SETUP.GER"), "w", newline="") as f:
        f.write("\n".join(lines))
    set_keys(os.path.join(folder, "SETUP.INF"),
             [("English=LICENSE.TXT", "English=LICENSE.TXT\r\nGerman=LICENSE.TXT"),
              ("[String-English]", "[String-German]\r\n%LocalFile=SETUP.GER\r\n\r\n[String-English]")])
    lines, pages = run_driver("C:\\german\\GANDOR32.EXE", "C:\\X", "--args", "GERMAN", "--quit")
    check(pages == ["welcome", "quit"], "German run: %s" % pages)
    check("[Willkommen zu VeloraScan Setup] next [Weiter >] exit [Beenden]" in line_of(lines, "page welcome"),
          "German labels: %s" % line_of(lines, "page welcome"))


def aborted_copy():
    """A media copy that lacks a file: Abort in the copy-error dialog leads
    to the failure page, whose Exit ends the program."""
    broken = os.path.join(drive_c, "broken")
    shutil.copytree(os.path.join(drive_c, "vskmedia"), broken)
    os.remove(os.path.join(broken, "KEMRA32.DL_"))
    lines, pages = run_driver("C:\\broken\\GANDOR32.EXE", "C:\\VESK BROKEN", "--abort")
    boxes = [line for line in lines if line.startswith("box ")]
    check(len(boxes) == 1 and "KEMRA32.DL_ cannot be copied." in boxes[0], "the copy error: %s" % boxes)
    check(pages[-1:] == ["failed"] and "exit 1" in lines, "the failure page, then the end: %s" % pages)


def older_build():
    """SETUP.EXE from another folder, the media named on its command line
    without a trailing backslash: the driver ini of the older build."""
    os.makedirs(os.path.join(drive_c, "older"))
    shutil.copy(os.path.join(media, "SETUP.EXE"), os.path.join(drive_c, "older"))
    ini = os.path.join(drive_c, "windows", "veskdrv.ini")
    os.remove(ini)
    lines, pages = run_driver("C:\\older\\SETUP.EXE", "C:\\VESK OLD", "--args", "C:\\vskmedia")
    check("exit 1" in lines and "confirm" in pages, "SETUP.EXE installs: %s" % pages)
    check(os.path.exists(os.path.join(drive_c, "VESK OLD", "uninstal.ini")), "SETUP.EXE's folder")
    check(line_of(lines, "box ") == "", "no message box")
    text = open(ini, errors="replace").read() if os.path.exists(ini) else ""
    check("PeripheralType=VESKSCSI" in text and "FirmwareModule" not in text, "older driver ini: %s" % text)


def main():
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    subprocess.run([wine_run, "--throwaway", prefix], check=True, timeout=600)
    inf = ic.media_copy(prefix, media, uninstal)
    set_keys(inf, [("InstallAllSCSICard=TRUE", "InstallAllSCSICard=FALSE"),
                   ("SupportLocalize=FALSE", "SupportLocalize=TRUE"),
                   ("SupportCustomInstall=TRUE", "SupportCustomInstall=TRUE\r\nInstallVedudUzorezu=TRUE")])
    shutil.copy(driver, os.path.join(drive_c, "wizard_driver.exe"))
    ic.prepare_machine(prefix, version, run, "GANDOR32.EXE", wnaspi32, zr27util)
    if version == "default":
        set_keys(inf, [("ShowHelp=FALSE", "ShowHelp=TRUE")])
        register_browser()

    before = ic.snapshot(wine_run, prefix)
    install(inf)
    services = []
    if version == "default":
        # The restart carries out the delayed replacement of the held driver.
        run("wineboot.exe", "-r")
        with open(os.path.join(media, "VESKZR27.SYS"), "rb") as f:
            shipped = f.read()
        held = os.path.join(drive_c, HELD.replace("\\", "/"))
        check(os.path.exists(held) and open(held, "rb").read() == shipped, "the held driver replaced")
        os.remove(os.path.join(drive_c, BROWSER_LOG))
        services = ["veskzr27"]
    installed = ic.snapshot(wine_run, prefix)
    ic.check_install(prefix, before, installed, version, FOLDER, services, check)
    if version == "win95":
        aborted_copy()
    if version == "default":
        start_failures()
        german()
        older_build()


display = ic.own_display()
try:
    main()
finally:
    ic.close_prefix(wine_run, prefix, display)
    if not failures:
        shutil.rmtree(workdir, ignore_errors=True)
print("wizard end to end (%s): %s" % (version, "ok" if not failures else "%d failures" % len(failures)))
sys.exit(1 if failures else 0)
