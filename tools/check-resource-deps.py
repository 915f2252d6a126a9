#!/usr/bin/python3
"""Checks that every compiled resource script is rebuilt when a file it
includes changes: ninja's dependency log must name, for each resource
object, every file its script includes with #include "...", followed through
the included files, and every file a resource statement names (a picture,
an icon). Reads the build tree only, so a build or test run beside it is
left alone.

    check-resource-deps.py BUILD_DIR FILE...

Each FILE (a file name, e.g. local_keys.inc) must be among the dependencies
of at least one resource object: the check fails if nothing includes it.
"""
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
FILE_STATEMENT = re.compile(r'^[ \t]*\w+[ \t]+\w+[ \t]+"([^"]+)"[ \t]*\r?$', re.M)


def resource_objects(build):
    """Resource object -> its script, from build.ninja."""
    objects = {}
    rule = re.compile(r"^build (\S+\.res): RC_COMPILER__\S+ (\S+)", re.M)
    with open(os.path.join(build, "build.ninja")) as f:
        for out, source in rule.findall(f.read()):
            objects[out] = source
    return objects


def recorded_deps(build):
    """Resource object -> the files ninja's dependency log names for it."""
    text = subprocess.run(["ninja", "-C", build, "-t", "deps"], check=True, capture_output=True,
                          text=True).stdout
    deps, current = {}, None
    for line in text.splitlines():
        if line and not line.startswith(" "):
            current = line.split(":")[0]
            deps[current] = []
        elif line.strip() and current:
            deps[current].append(os.path.normpath(os.path.join(build, line.strip())))
    return deps


def missing_includes(script, deps):
    """The includes of the script (and of what it includes) the deps lack."""
    missing, seen, todo = [], set(), [script]
    while todo:
        path = todo.pop()
        if path in seen or not os.path.exists(path):
            continue
        seen.add(path)
        with open(path, errors="replace") as f:
            text = f.read()
        for name in FILE_STATEMENT.findall(text):
            if not any(d.endswith("/" + name) for d in deps):
                missing.append(name)
        for name in INCLUDE.findall(text):
            here = os.path.normpath(os.path.join(os.path.dirname(path), name))
            found = here if here in deps else next((d for d in deps if d.endswith("/" + name)), None)
            if found is None:
                missing.append(name)
            else:
                todo.append(found)
    return missing


def main():
    build, wanted = sys.argv[1], sys.argv[2:]
    objects = resource_objects(build)
    deps = recorded_deps(build)
    if not objects:
        print("no resource objects in", build)
        return 1
    failures = 0
    named = {w: 0 for w in wanted}
    for out, script in sorted(objects.items()):
        script = os.path.normpath(os.path.join(build, script))
        have = deps.get(out)
        if not have:
            print(f"{out}: no dependencies recorded (is it built?)")
            failures += 1
            continue
        for name in missing_includes(script, have):
            print(f"{out}: includes {name} but is not rebuilt when it changes")
            failures += 1
        for w in wanted:
            named[w] += any(os.path.basename(d) == w for d in have)
    for w, count in named.items():
        if not count:
            print(f"no resource object is rebuilt when {w} changes")
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
