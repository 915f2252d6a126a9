#!/usr/bin/python3
"""Adds to a resource script's dependency file the files its resource
statements name (pictures, icons, cursors, raw data), which the
preprocessor that wrote the file does not see.

    rc-file-deps.py DEPFILE -I DIR ... (the resource compiler's include options)

The scripts read are the ones the dependency file already names.
"""
import os
import re
import sys

# <name> <type> "<file>": a resource taken whole from a file.
FILE_STATEMENT = re.compile(r'^[ \t]*\w+[ \t]+\w+[ \t]+"([^"]+)"[ \t]*\r?$', re.M)


def read_depfile(path):
    with open(path) as f:
        text = f.read().replace("\\\n", " ")
    target, _, deps = text.partition(": ")
    names = re.findall(r"(?:\\ |[^\s])+", deps)
    return target, [n.replace("\\ ", " ") for n in names]


def include_dirs(args):
    dirs, i = [], 0
    while i < len(args):
        if args[i] == "-I" and i + 1 < len(args):
            dirs.append(args[i + 1])
            i += 2
        elif args[i].startswith("-I"):
            dirs.append(args[i][2:])
            i += 1
        else:
            i += 1
    return dirs


def named_files(script, dirs):
    with open(script, errors="replace") as f:
        names = FILE_STATEMENT.findall(f.read())
    for name in names:
        for folder in [os.path.dirname(script)] + dirs:
            path = os.path.join(folder, name)
            if os.path.isfile(path):
                yield os.path.abspath(path)
                break


def main():
    depfile, dirs = sys.argv[1], include_dirs(sys.argv[2:])
    target, deps = read_depfile(depfile)
    added = []
    for dep in deps:
        if os.path.isfile(dep) and not dep.endswith(".h"):
            added += [p for p in named_files(dep, dirs) if p not in deps and p not in added]
    if not added:
        return 0
    with open(depfile, "w") as f:
        f.write(target + ":")
        for path in deps + added:
            f.write(" \\\n  " + path.replace(" ", "\\ "))
        f.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
