#!/usr/bin/python3
"""clang-tidy over the program's own files, skipping the units that passed before.

Usage: tidy.py BUILD OUT JOBS. BUILD is a configured build folder whose
compile_commands.json is used; OUT gets the commands clang-tidy reads and
tidy.log. A unit's key hashes its preprocessed text with the checkout's path
taken out, its flags, .clang-tidy, the clang-tidy version and the options
below. Keys that passed are kept in ${XDG_CACHE_HOME:-~/.cache}/korvalin-tidy,
outside the checkout, so a fresh clone in another folder skips them too. Any
finding fails as before: exit status 1 and the findings in OUT/tidy.log.
"""
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

ROOT = os.getcwd()
PROGRAM = re.compile("^" + re.escape(ROOT) + "/(engine|framework|platform|src)/")
OPTIONS = ["-quiet"]
build, out, jobs = sys.argv[1], os.path.abspath(sys.argv[2]), int(sys.argv[3])
cache = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "korvalin-tidy")
os.makedirs(cache, exist_ok=True)
os.makedirs(out, exist_ok=True)


def clang_args(entry):
    """The unit's compile command for clang: GCC's precompiled header is one
    clang cannot read, so its text header is included from a folder without it."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    res, i = [], 0
    while i < len(args):
        a = args[i]
        if a == "-Winvalid-pch":
            pass
        elif a == "-include" and args[i + 1].endswith("cmake_pch.hxx"):
            pch = args[i + 1]
            copy = os.path.join(out, "pch", os.path.relpath(pch, entry["directory"]))
            os.makedirs(os.path.dirname(copy), exist_ok=True)
            shutil.copyfile(pch, copy)
            res += ["-include", copy]
            i += 1
        else:
            res.append(a)
        i += 1
    return res


def rel(text):
    return text.replace(ROOT.encode(), b"@ROOT@")


def key(entry, base):
    """The hash of what clang-tidy would see, or None when it cannot be
    preprocessed (clang-tidy then runs and says why)."""
    args = entry["arguments"]
    pp, skip = ["clang++"], False
    for a in args[1:]:
        if skip:
            skip = False
        elif a == "-o":
            skip = True
        elif a != "-c":
            pp.append(a)
    r = subprocess.run(pp + ["-E", "-o", "-"], cwd=entry["directory"], capture_output=True)
    if r.returncode != 0:
        return None
    h = hashlib.sha256(base)
    h.update(rel(" ".join(pp[1:]).encode()))
    h.update(rel(r.stdout))
    return h.hexdigest()


def check(entry, base):
    k = key(entry, base)
    stamp = k and os.path.join(cache, k[:2], k[2:])
    if stamp and os.path.exists(stamp):
        return entry["file"], True, 0, ""
    r = subprocess.run(["clang-tidy", "-p", out, *OPTIONS, entry["file"]], capture_output=True, text=True)
    if r.returncode == 0 and stamp:
        os.makedirs(os.path.dirname(stamp), exist_ok=True)
        open(stamp, "w").close()
    return entry["file"], False, r.returncode, r.stdout + r.stderr


def main():
    with open(os.path.join(build, "compile_commands.json")) as f:
        units = [e for e in json.load(f) if PROGRAM.match(e["file"])]
    for e in units:
        e["arguments"] = clang_args(e)
        e.pop("command", None)
    with open(os.path.join(out, "compile_commands.json"), "w") as f:
        json.dump(units, f, indent=1)
    version = subprocess.run(["clang-tidy", "--version"], capture_output=True, check=True).stdout
    with open(".clang-tidy", "rb") as f:
        base = version + f.read() + " ".join(OPTIONS).encode()
    with ThreadPoolExecutor(jobs) as pool:
        results = list(pool.map(lambda e: check(e, base), units))
    cached = sum(1 for r in results if r[1])
    failed = [r for r in results if r[2] != 0]
    with open(os.path.join(out, "tidy.log"), "w") as log:
        for file, _, rc, text in results:
            if rc != 0:
                log.write(f"== {file} (exit {rc})\n{text}\n")
    print(f"static checks: {len(units)} units, {cached} passed before, {len(units) - cached} checked, "
          f"{len(failed)} failed")
    return 1 if failed else 0


sys.exit(main())
