#!/usr/bin/python3
"""Checks .ci/tidy.py on a small made-up checkout in a temporary folder.

Each case starts from a checkout whose one unit passes with its findings
suppressed, runs tidy.py once to fill the record of units that passed, changes
something and runs it again with the record warm: a unit must be skipped only
when nothing clang-tidy reads changed. The real sources are never touched.
Usage: test_tidy.py (from anywhere); exit status 0 when every case holds.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

TIDY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tidy.py")

CONFIG = """Checks: '-*,bugprone-integer-division'
WarningsAsErrors: '*'
HeaderFilterRegex: '^.*/src/.*'
"""
HEADER = """#pragma once
inline double Third(int a)
{
    return a / 3 * 1.0; // NOLINT(bugprone-integer-division)
}
"""
SOURCE = """#include "src/a.h"
double Half(int a)
{
    return a / 2 * 1.0; // NOLINT(bugprone-integer-division)
}
"""


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def edit(path, old, new):
    with open(path) as f:
        text = f.read()
    assert old in text, (path, old)
    write(path, text.replace(old, new))


def make_checkout(where, named_as=None, files=("src/a.cpp",), pch=False):
    """A checkout at WHERE whose build names it NAMED_AS (a link to it). With
    PCH, the build's precompiled header (as CMake writes it) names the
    program's header, and every unit includes it first."""
    named = named_as or where
    write(os.path.join(where, ".clang-tidy"), CONFIG)
    write(os.path.join(where, "src/a.h"), HEADER)
    write(os.path.join(where, "src/a.cpp"), SOURCE)
    write(os.path.join(where, "tests/t.cpp"), "int Unchecked() { return 1 / 2; }\n")
    include = ""
    if pch:
        header = f"{named}/build/CMakeFiles/t.dir/cmake_pch.hxx"
        write(os.path.join(where, "build/CMakeFiles/t.dir/cmake_pch.hxx"),
              f'#pragma GCC system_header\n#include "{named}/src/a.h"\n#include <vector>\n')
        include = f"-Winvalid-pch -include {header} "
    units = []
    for f in files:
        units.append({
            "directory": f"{named}/build",
            "command": f"/usr/bin/c++ -I{named} -std=c++17 {include}-o {f}.o -c {named}/{f}",
            "file": f"{named}/{f}",
        })
    write(os.path.join(where, "build/compile_commands.json"), json.dumps(units))
    write(os.path.join(where, "build/CMakeCache.txt"), f"CMAKE_HOME_DIRECTORY:INTERNAL={named}\n")


def run(cwd, cache, pwd=None):
    env = dict(os.environ, XDG_CACHE_HOME=cache, PWD=pwd or cwd)
    r = subprocess.run([sys.executable, TIDY, "build", "build-tidy", "2"], cwd=cwd, env=env,
                       capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def passed_before(text):
    for line in text.splitlines():
        if line.startswith("static checks:") and "passed before" in line:
            return int(line.split(",")[1].split()[0])
    return None


# name, change made after the record was filled (in the checkout's folder),
# expected exit status and units skipped as passed before.
CASES = [
    ("nothing changed", lambda d: None, 0, 1),
    ("suppression removed from the source",
     lambda d: edit(f"{d}/src/a.cpp", "// NOLINT(bugprone-integer-division)", ""), 1, 0),
    ("suppression removed from a header",
     lambda d: edit(f"{d}/src/a.h", "// NOLINT(bugprone-integer-division)", ""), 1, 0),
    ("a comment changed in the source", lambda d: edit(f"{d}/src/a.cpp", "double Half", "// why\ndouble Half"), 0, 0),
    ("the configuration changed",
     lambda d: edit(f"{d}/.clang-tidy", "bugprone-integer-division", "bugprone-integer-division,misc-*"), 0, 0),
    ("a configuration in the source's folder",
     lambda d: write(f"{d}/src/.clang-tidy", CONFIG.replace("'-*,", "'-*,misc-*,")), 0, 0),
]


def main():
    failures = []

    def expect(name, what, got, want, log):
        if got != want:
            failures.append(f"{name}: {what} {got}, expected {want}\n{log}")

    with tempfile.TemporaryDirectory() as tmp:
        for i, (name, change, rc, before) in enumerate(CASES):
            d, cache = os.path.join(tmp, f"case{i}"), os.path.join(tmp, f"cache{i}")
            make_checkout(d)
            got, log = run(d, cache)
            expect(name, "first run's exit status", got, 0, log)
            change(d)
            got, log = run(d, cache)
            expect(name, "exit status", got, rc, log)
            expect(name, "units passed before", passed_before(log), before, log)

        # A fresh clone in another folder skips what passed in the first.
        cache = os.path.join(tmp, "cache-clones")
        for n, want in ((1, 0), (2, 1)):
            d = os.path.join(tmp, f"clone{n}")
            make_checkout(d)
            got, log = run(d, cache)
            expect("another folder", "exit status", got, 0, log)
            expect("another folder", "units passed before", passed_before(log), want, log)

        # A build configured through a symbolic link to the checkout names
        # the link; the script runs in the resolved folder (as `cd` leaves
        # it) or in the link itself.
        real, link = os.path.join(tmp, "real"), os.path.join(tmp, "link")
        make_checkout(real, named_as=link)
        os.symlink(real, link)
        for cwd, pwd in ((real, real), (link, link)):
            got, log = run(cwd, os.path.join(tmp, "cache-link"), pwd)
            expect("linked checkout", "exit status", got, 0, log)
            expect("linked checkout", "units", "static checks: 1 units" in log, True, log)
        edit(f"{real}/src/a.cpp", "// NOLINT(bugprone-integer-division)", "")
        got, log = run(link, os.path.join(tmp, "cache-link"), link)
        expect("linked checkout, suppression removed", "exit status", got, 1, log)

        # A header the build's precompiled header names is checked as any
        # other, though the precompiled header calls itself a system header.
        d, cache = os.path.join(tmp, "pch"), os.path.join(tmp, "cache-pch")
        make_checkout(d, pch=True)
        got, log = run(d, cache)
        expect("precompiled header", "first run's exit status", got, 0, log)
        edit(f"{d}/src/a.h", "// NOLINT(bugprone-integer-division)", "")
        got, log = run(d, cache)
        expect("precompiled header, suppression removed from its header", "exit status", got, 1, log)
        expect("precompiled header, suppression removed from its header", "finding shown",
               "src/a.h" in open(os.path.join(d, "build-tidy/tidy.log")).read(), True, log)

        # No unit of the program to check is a failure, not a pass.
        d = os.path.join(tmp, "none")
        make_checkout(d, files=("tests/t.cpp",))
        got, log = run(d, os.path.join(tmp, "cache-none"))
        expect("no unit of the program", "exit status", got, 1, log)
        expect("no unit of the program", "says so", "nothing was checked" in log, True, log)
        shutil.rmtree(d)

    for f in failures:
        print("FAILED", f)
    print(f"tidy.py checks: {len(CASES) + 5} cases, {len(failures)} expectations failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
