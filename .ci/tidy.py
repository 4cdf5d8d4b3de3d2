#!/usr/bin/python3
"""clang-tidy over the program's own files, skipping the units that passed before.

Usage: tidy.py BUILD OUT JOBS, run from the checkout. BUILD is a configured
build folder whose compile_commands.json is used; OUT gets the commands
clang-tidy reads and tidy.log. A unit's key hashes what clang-tidy reads, as
written (comments and suppressions included): the source and every header
the compiler's dependency list names, each with its path taken relative to
the checkout, the unit's compile command with the checkout's path taken out,
every .clang-tidy from the source's folder up, the clang-tidy version and the
options below. Keys that passed are kept in
${XDG_CACHE_HOME:-~/.cache}/korvalin-tidy, outside the checkout, so a fresh
clone in another folder skips them too. Paths are compared resolved, so a
build configured through a symbolic link to the checkout is checked like any
other. Any finding fails as before: exit status 1 and the findings in
OUT/tidy.log; finding no unit of the program to check fails too.
"""
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.realpath(os.getcwd())
PROGRAM = re.compile("^" + re.escape(ROOT) + "/(engine|framework|platform|src)/")
OPTIONS = ["-quiet"]
# Options of the compile command that only say where its outputs go.
OUTPUT_OPTIONS = {"-o", "-MF", "-MT", "-MQ"}
OUTPUT_FLAGS = {"-c", "-MD", "-MMD"}


def clang_args(entry, out):
    """The unit's compile command for clang: GCC's precompiled header is one
    clang cannot read, so its text header is included from a folder without
    it. The copy does not say it is a system header: the program's own
    headers it names (LuaNumbers.h) would be taken for system headers too, and
    their findings never shown."""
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
            with open(pch) as f:
                text = f.read()
            with open(copy, "w") as f:
                f.write(text.replace("#pragma GCC system_header\n", ""))
            res += ["-include", copy]
            i += 1
        else:
            res.append(a)
        i += 1
    return res


class Keys:
    """What a unit's key is made of. The checkout may be named by its resolved
    path or by any other (a symbolic link the build was configured through):
    every such prefix is taken out of the texts hashed."""

    def __init__(self, roots, base):
        self.roots = sorted({r.rstrip("/") for r in roots if r}, key=len, reverse=True)
        self.base = base
        self.files = {}

    def rel(self, text):
        for r in self.roots:
            text = text.replace(r.encode(), b"@ROOT@")
        return text

    def name(self, path):
        """A file's name in the key: relative to the checkout when inside it."""
        real = os.path.realpath(path)
        if real == ROOT or real.startswith(ROOT + "/"):
            return "@ROOT@/" + os.path.relpath(real, ROOT)
        return real

    def digest(self, path):
        real = os.path.realpath(path)
        d = self.files.get(real)
        if d is None:
            with open(real, "rb") as f:
                data = f.read()
            # A generated header (the precompiled one's text) may name the
            # checkout by its path.
            if real.startswith(ROOT + "/"):
                data = self.rel(data)
            d = hashlib.sha256(data).hexdigest()
            self.files[real] = d
        return d

    def configs(self, source):
        """Every .clang-tidy clang-tidy may read for the source: the nearest
        one, and those above it a config may inherit."""
        found, d = [], os.path.dirname(os.path.realpath(source))
        while True:
            c = os.path.join(d, ".clang-tidy")
            if os.path.isfile(c):
                found.append(c)
            up = os.path.dirname(d)
            if up == d:
                return found
            d = up

    def key(self, entry):
        """The hash of what clang-tidy reads for the unit, or None when its
        headers cannot be listed (clang-tidy then runs and says why)."""
        args = entry["arguments"]
        cmd, dep, skip = [], ["clang++"], False
        for a in args[1:]:
            if skip:
                skip = False
                continue
            if a in OUTPUT_OPTIONS:
                skip = True
                continue
            if a not in OUTPUT_FLAGS:
                dep.append(a)
            cmd.append(a)
        # Every file the unit reads, system headers included, as the
        # compiler's dependency list names them.
        r = subprocess.run(dep + ["-M", "-MF", "-"], cwd=entry["directory"], capture_output=True)
        if r.returncode != 0:
            return None
        text = r.stdout.decode("utf-8", "surrogateescape").replace("\\\n", " ")
        text = text.split(":", 1)[1] if ":" in text else ""
        files = [f.replace("\\ ", " ") for f in re.split(r"(?<!\\)\s+", text) if f]
        h = hashlib.sha256(self.base)
        h.update(self.rel(json.dumps(cmd).encode()))
        h.update(self.rel(os.path.relpath(entry["file"], entry["directory"]).encode()))
        try:
            for f in [entry["file"]] + files:
                p = os.path.join(entry["directory"], f)
                h.update(f"\0{self.name(p)}\0{self.digest(p)}".encode())
            for c in self.configs(os.path.join(entry["directory"], entry["file"])):
                h.update(f"\0{self.name(c)}\0{self.digest(c)}".encode())
        except OSError:
            return None
        return h.hexdigest()


def stamp_of(key, cache):
    return key and os.path.join(cache, key[:2], key[2:])


def check(entry, stamp, out):
    r = subprocess.run(["clang-tidy", "-p", out, *OPTIONS, entry["file"]], capture_output=True, text=True)
    if r.returncode == 0 and stamp:
        os.makedirs(os.path.dirname(stamp), exist_ok=True)
        open(stamp, "w").close()
    return entry["file"], False, r.returncode, r.stdout + r.stderr, bool(stamp)


def without(args, drop_with_value, drop):
    res, i = [], 0
    while i < len(args):
        if args[i] in drop_with_value:
            i += 2
            continue
        if args[i] not in drop:
            res.append(args[i])
        i += 1
    return res


def precompile(units):
    """The units that include the same copied header with the same options
    share one clang precompiled header made from it: the luabind headers are
    then parsed once, not once a unit. The header is still read as text for
    the keys, and where it cannot be made the units include it as text."""
    groups = {}
    for e in units:
        args = e["arguments"]
        if "-include" not in args:
            continue
        header = args[args.index("-include") + 1]
        options = without(args, OUTPUT_OPTIONS | {"-include"}, OUTPUT_FLAGS | {e["file"]})
        groups.setdefault((header, tuple(options)), []).append(e)
    for n, ((header, options), members) in enumerate(groups.items()):
        pch = f"{header}.{n}.pch"
        cmd = ["clang++", *options[1:], "-x", "c++-header", header, "-o", pch]
        r = subprocess.run(cmd, cwd=members[0]["directory"], capture_output=True, text=True)
        if r.returncode != 0:
            print(f"static checks: {header} could not be precompiled, so {len(members)} units read it as text:\n"
                  + r.stderr[:2000])
            continue
        for e in members:
            args = e["arguments"]
            i = args.index("-include")
            e["tidy_arguments"] = args[:i] + ["-include-pch", pch] + args[i + 2:]


def source_dir(build):
    """The checkout as the build names it (possibly through a link)."""
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8", errors="replace") as f:
            for line in f:
                if line.startswith("CMAKE_HOME_DIRECTORY:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return ""


def main():
    build, out, jobs = sys.argv[1], os.path.abspath(sys.argv[2]), int(sys.argv[3])
    cache = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "korvalin-tidy")
    os.makedirs(cache, exist_ok=True)
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    units = []
    for e in entries:
        path = os.path.realpath(os.path.join(e["directory"], e["file"]))
        if PROGRAM.match(path):
            units.append(e)
    if not units:
        print(f"static checks: no unit of the program ({PROGRAM.pattern}) among the {len(entries)} "
              f"in {os.path.join(build, 'compile_commands.json')}: nothing was checked")
        return 1
    for e in units:
        e["arguments"] = clang_args(e, out)
        e.pop("command", None)
    version = subprocess.run(["clang-tidy", "--version"], capture_output=True, check=True).stdout
    with open(".clang-tidy", "rb") as f:
        base = version + f.read() + " ".join(OPTIONS).encode()
    roots = {ROOT, os.getcwd(), os.environ.get("PWD", ""), source_dir(build)}
    keys = Keys([r for r in roots if r and os.path.realpath(r) == ROOT], base)
    with ThreadPoolExecutor(jobs) as pool:
        stamps = list(pool.map(lambda e: stamp_of(keys.key(e), cache), units))
    todo = [(e, st) for e, st in zip(units, stamps) if not (st and os.path.exists(st))]
    precompile([e for e, _ in todo])
    with open(os.path.join(out, "compile_commands.json"), "w") as f:
        json.dump([{"directory": e["directory"], "file": e["file"], "arguments": e.get("tidy_arguments", e["arguments"])}
                   for e in units], f, indent=1)
    with ThreadPoolExecutor(jobs) as pool:
        checked = {r[0]: r for r in pool.map(lambda t: check(t[0], t[1], out), todo)}
    results = [checked.get(e["file"], (e["file"], True, 0, "", True)) for e in units]
    cached = sum(1 for r in results if r[1])
    failed = [r for r in results if r[2] != 0]
    with open(os.path.join(out, "tidy.log"), "w") as log:
        for file, _, rc, text, _ in results:
            if rc != 0:
                log.write(f"== {file} (exit {rc})\n{text}\n")
    print(f"static checks: {len(units)} units, {cached} passed before, {len(units) - cached} checked, "
          f"{len(failed)} failed")
    unkeyed = [r[0] for r in results if not r[4]]
    if unkeyed:
        print(f"static checks: the headers of {len(unkeyed)} units could not be listed, so they are checked every "
              f"time (first: {unkeyed[0]})")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
