"""Checks that ctest runs the tests with the limits and environment they were
declared with: every test of a test program has the offscreen video driver,
and every test of the game's program (whole-game replays among them) has its
own 900-second limit, which no --timeout of the caller shortens or lifts.

Usage: check_test_limits.py CTEST BUILD_DIR
"""
import json
import subprocess
import sys


def main():
    ctest, build = sys.argv[1], sys.argv[2]
    out = subprocess.run([ctest, "--show-only=json-v1"], cwd=build, check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    faults = []
    game = 0
    for test in json.loads(out)["tests"]:
        command = test.get("command") or []
        program = command[0].rsplit("/", 1)[-1] if command else ""
        if not program.startswith("test_"):
            continue
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        name = test["name"]
        if "SDL_VIDEODRIVER=offscreen" not in props.get("ENVIRONMENT", []):
            faults.append("%s: runs without SDL_VIDEODRIVER=offscreen (its ENVIRONMENT is %s)"
                          % (name, props.get("ENVIRONMENT")))
        if program == "test_game":
            game += 1
            if props.get("TIMEOUT") != 900:
                faults.append("%s: its TIMEOUT is %s, not 900" % (name, props.get("TIMEOUT")))
    if game == 0:
        faults.append("no test of test_game is known to ctest")
    for f in faults[:20]:
        print(f)
    if len(faults) > 20:
        print("... and %d more" % (len(faults) - 20))
    if faults:
        print("The properties of the discovered tests are set in tests/CMakeLists.txt "
              "(gtest_discover_tests ... PROPERTIES): give each property one value.")
        return 1
    print("%d tests of test_game, each with its 900-second limit" % game)
    return 0


if __name__ == "__main__":
    sys.exit(main())
