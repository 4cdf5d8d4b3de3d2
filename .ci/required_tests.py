#!/usr/bin/python3
"""Fails when a test CI must run was skipped, failed or did not run at all.

ctest counts a skipped test as no failure, and a test that was never built or
was filtered out is not counted at all, so a stage could pass without the
tests it exists for.

Usage: required_tests.py JUNIT (NAME | @FILE)...
       required_tests.py --self-test
JUNIT is the file ctest's --output-junit wrote. Each NAME is a test's name or
a shell-style pattern (Playthrough.*); @FILE reads them from FILE, one a line,
with # starting a comment. Each must match at least one test of the run, and
every test it matches must have run and passed. Exit status 0 when all did.
"""
import fnmatch
import os
import sys
import tempfile
import xml.etree.ElementTree as ET


def results(junit):
    """Each test's name and what became of it: passed, failed, skipped (and why)."""
    got = {}
    for case in ET.parse(junit).getroot().iter("testcase"):
        name = case.get("name", "")
        skipped = case.find("skipped")
        if case.find("failure") is not None or case.find("error") is not None or case.get("status") == "fail":
            got[name] = "failed"
        elif skipped is not None or case.get("status") not in ("run", None):
            why = skipped.get("message", "") if skipped is not None else case.get("status", "")
            # GoogleTest's reason is the line after its "file:line: Skipped".
            out = (case.findtext("system-out") or "").strip().splitlines()
            said = [" ".join(out[i:i + 2]) for i, line in enumerate(out) if line.endswith(": Skipped")]
            got[name] = "skipped (" + "; ".join(filter(None, [why] + said[:1])) + ")"
        else:
            got[name] = "passed"
    return got


def names(args):
    found = []
    for a in args:
        if a.startswith("@"):
            with open(a[1:]) as f:
                for line in f:
                    line = line.split("#", 1)[0].strip()
                    if line:
                        found.append(line)
        else:
            found.append(a)
    return found


def check(junit, wanted):
    """The problems found, one line each."""
    got = results(junit)
    problems = []
    for pattern in wanted:
        matched = sorted(n for n in got if fnmatch.fnmatchcase(n, pattern))
        if not matched:
            problems.append(f"{pattern}: did not run (no such test in this run)")
        for n in matched:
            if got[n] != "passed":
                problems.append(f"{n}: {got[n]}")
    return problems


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) < 3:
        print(__doc__.strip())
        return 2
    junit, wanted = argv[1], names(argv[2:])
    if not wanted:
        print("required tests: none named")
        return 1
    problems = check(junit, wanted)
    for p in problems:
        print("required test " + p)
    print(f"required tests: {len(wanted)} named, {len(problems)} problems")
    return 1 if problems else 0


CASE = '<testcase name="{n}" classname="{n}" time="1" status="{s}">{body}</testcase>'


def junit_text(cases):
    body = {
        "run": "",
        "fail": '<failure message=""/>',
        "notrun": '<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/><system-out>t.cpp:1: Skipped\nno X</system-out>',
    }
    return "<testsuite>" + "".join(CASE.format(n=n, s=s, body=body[s]) for n, s in cases) + "</testsuite>"


def self_test():
    run = [("A.One", "run"), ("A.Two", "run"), ("B.Child", "notrun"), ("C.Bad", "fail"), ("D.Skip", "notrun")]
    # names asked for, expected problems
    cases = [
        (["A.One", "A.Two"], 0),
        (["A.*"], 0),
        (["D.Skip"], 1),
        (["C.Bad"], 1),
        (["E.Missing"], 1),
        (["E.*"], 1),
        (["A.*", "D.Skip", "E.Missing"], 2),
    ]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        junit = os.path.join(tmp, "junit.xml")
        with open(junit, "w") as f:
            f.write(junit_text(run))
        for wanted, want in cases:
            got = check(junit, wanted)
            if len(got) != want:
                failures += 1
                print(f"FAILED {wanted}: {len(got)} problems, expected {want}: {got}")
        listed = os.path.join(tmp, "list")
        with open(listed, "w") as f:
            f.write("# a comment\nA.One  # why\n\nD.Skip\n")
        if names(["@" + listed]) != ["A.One", "D.Skip"]:
            failures += 1
            print(f"FAILED reading a list: {names(['@' + listed])}")
        if "no X" not in check(junit, ["D.Skip"])[0]:
            failures += 1
            print("FAILED: a skip does not say why")
    print(f"required_tests.py checks: {len(cases) + 2} cases, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
