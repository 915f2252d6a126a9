#!/usr/bin/python3
"""Snapshot of a Wine prefix taken from the host: the hash of every file
below drive_c and the keys and values of the registry hives (the prefix's
server must have ended, so the hives are written).

    prefix_snapshot.py PREFIX OUT.json      write a snapshot
As a module: take(prefix), compare(before, after).
"""
import hashlib
import json
import os
import sys

HIVES = ("system.reg", "user.reg", "userdef.reg")


def _files(prefix):
    root = os.path.join(prefix, "drive_c")
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            digest = hashlib.sha1()
            with open(path, "rb") as f:
                for chunk in iter(lambda: f.read(1 << 20), b""):
                    digest.update(chunk)
            found[os.path.relpath(path, root).replace(os.sep, "/").lower()] = digest.hexdigest()
    return found


def _registry(prefix):
    keys = {}
    for hive in HIVES:
        path = os.path.join(prefix, hive)
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read().replace("\\\n", "")
        key = None
        for line in text.splitlines():
            if line.startswith("["):
                # "[name] timestamp": the timestamp changes on every write.
                key = hive + ":" + line[1:line.rfind("]")].lower()
                keys.setdefault(key, [])
            elif key and line and not line.startswith("#"):
                keys[key].append(line)
    return {k: sorted(v) for k, v in keys.items()}


def take(prefix):
    return {"files": _files(prefix), "registry": _registry(prefix)}


def compare(before, after):
    """What changed from before to after: files and registry keys added,
    removed or changed."""
    out = {}
    for part in ("files", "registry"):
        a, b = before[part], after[part]
        out[part] = {
            "added": sorted(set(b) - set(a)),
            "removed": sorted(set(a) - set(b)),
            "changed": sorted(k for k in set(a) & set(b) if a[k] != b[k]),
        }
    return out


if __name__ == "__main__":
    with open(sys.argv[2], "w") as f:
        json.dump(take(sys.argv[1]), f)
