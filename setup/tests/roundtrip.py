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
import os
import shutil
import subprocess
import sys

wine_run, setup_steps, uninstal, media, workdir, version, wnaspi32, zr27util = sys.argv[1:9]
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(wine_run)))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import install_checks as ic  # noqa: E402
import prefix_snapshot  # noqa: E402

prefix = os.path.join(workdir, "prefix")
session = ic.PrefixRun(wine_run, prefix)
failures, check, run = session.failures, session.check, session.run

UNLOGGED_KEYS = {
    "win95": [],
    "default": [ic.SERVICES + name for name in ("dtc328x", "kemrant", "veskmini", "veskzr27")],
}


def group_folders():
    users = os.path.join(prefix, "drive_c", "users")
    return [os.path.join(users, user, "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/VeloraScan")
            for user in os.listdir(users)]


def run_setup():
    """The install steps; the result is their last line."""
    lines = ic.run_to_last_line(wine_run, prefix, ["C:\\vskmedia\\setup_steps.exe", "--source", "C:\\vskmedia"],
                                "done ")
    check(lines and lines[-1] == "done 0", "setup_steps: %s" % (lines[-1] if lines else "no output"))
    return "\n".join(lines)


def relevant(keys):
    return [k for k in keys if not k.startswith(ic.VOLATILE_KEYS)]


def snapshot():
    return ic.snapshot(wine_run, prefix)


def main():
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    subprocess.run([wine_run, "--throwaway", prefix], check=True, timeout=600)

    # A machine without the suite, a scanner on the SCSI bus; the media
    # copy ships and logs the uninstaller stand-in.
    ic.media_copy(prefix, media, uninstal, [setup_steps])
    ic.prepare_machine(prefix, version, run, "setup_steps.exe", wnaspi32, zr27util)

    before = snapshot()
    output = run_setup()
    expected_search = "scanner found: JarvoWend II" if version == "win95" else "no scanner"
    check(expected_search in output, "search: " + expected_search)
    check("program groups: 1" in output, "program groups made")
    installed = snapshot()
    services = [key[len(ic.SERVICES):] for key in UNLOGGED_KEYS[version]]
    if ic.check_install(prefix, before, installed, version, "VESK", services, check) is None:
        return
    check(any(os.path.isdir(g) for g in group_folders()), "the program group is made")

    if version == "default":
        # The service manager knows the new services after a restart; a
        # second install then disables the card it does not register last.
        run_setup()
        again = snapshot()
        check(ic.registry_value(again, ic.SERVICES + "veskmini", "Start") == "dword:00000004",
              "the older card's service disabled: %s" % ic.registry_value(again, ic.SERVICES + "veskmini", "Start"))
        check(ic.registry_value(again, ic.SERVICES + "veskzr27", "Start") == "dword:00000001",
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
    check(ic.matching(added, [ic.PROGRAM_ITEM]) == [], "the program items are gone")
    check(not any(os.path.isdir(g) for g in group_folders()), "the program group is gone")
    check(not any(p.endswith("/velora32.ini") for p in added), "the data-source ini is gone")
    expected = sorted([p.lower() for p in user_files] + ic.matching(added, ic.UNLOGGED_FILES[version]))
    check(len(ic.matching(added, ic.UNLOGGED_FILES[version])) == len(ic.UNLOGGED_FILES[version]) and added == expected,
          "after uninstalling only the user's files and the unlogged configuration are new: %s" % added)
    check(change["files"]["removed"] == ic.matching(change["files"]["removed"], ic.REMOVED_FILES[version]),
          "removed: %s" % change["files"]["removed"])
    check(change["files"]["changed"] == ic.matching(change["files"]["changed"], ic.CHANGED_FILES[version]),
          "changed: %s" % change["files"]["changed"])
    registry = relevant(change["registry"]["added"] + change["registry"]["removed"] +
                        change["registry"]["changed"])
    left = sorted(set(UNLOGGED_KEYS[version] + ic.MAPPING_KEYS + ic.MAPPING_PARENTS))
    unexpected = sorted(k for k in registry if k not in left)
    check(unexpected == [], "registry as before but the table: %s" % unexpected)


ic.run_and_exit(main, "round trip (%s)" % version, wine_run, prefix, workdir, failures)
