#!/usr/bin/python3
"""Adds a level to a copy of the game's data the way docs/CONTENT.md ("How to
add a level") tells an author to: pictures drawn with the functions of
tools/make_scenes.py, a level script that only describes the level, the
texts of its keys, and its path appended to GAME_LEVELS. The tests then check
and play the copy with KV_APP_DIR pointing at it, with no change to their
code. Its last coin lies close to the phone, at the top: found, it flies to
the counter past the phone's screen while the playthrough looks at the task
list there.

usage: make_trial_level.py REPOSITORY APP_DIR
(APP_DIR is made anew from the repository's data/ and app.ini; with APP_DIR
the repository itself, the level is added to its own data/.)
"""
import os
import re
import shutil
import sys

LEVEL = """-- Level {n}, a cellar: added to try the authors' guide.

Level_UseStandardCallbacks()

function LevelDescription()
    local dir = "data/Levels/Level{n}/"
    local coin = "data/Pictures/Common/coin.png"
    return {{
        number = {n},
        background = dir .. "background.jpg",
        ambient = {{file = "data/ParticleSystem/dust.psi", x = 600, y = 400}},
        photo = "painting",
        tool = {{name = "shears", picture = dir .. "shears_big.png", target = "padlock", reveals = "pearl",
                needKey = "NEED_SHEARS"}},
        objects = {{
            {{name = "painting", picture = dir .. "painting.png", x = 640, y = 240}},
            {{name = "taper", picture = dir .. "taper.png", x = 300, y = 420}},
            {{name = "ledger", picture = dir .. "ledger.png", x = 880, y = 360, angle = 12}},
            {{name = "cider", picture = dir .. "cider.png", x = 470, y = 560}},
            {{name = "chest", picture = dir .. "chest.png", x = 700, y = 640, z = 20}},
            {{name = "pearl", picture = dir .. "pearl.png", x = 700, y = 630, z = 21, hidden = true}},
            {{name = "padlock", picture = dir .. "padlock.png", x = 700, y = 652, z = 22}},
            {{name = "shears", picture = dir .. "shears.png", x = 930, y = 690, angle = 25}},
            {{name = "coin", picture = coin, x = 980, y = 520}},
            {{name = "coin", picture = coin, x = 240, y = 100}},
        }},
        tasks = {{
            {{key = "TASK_TAPER", objects = {{"taper"}}}},
            {{key = "TASK_LEDGER", objects = {{"ledger"}}}},
            {{key = "TASK_CIDER", objects = {{"cider"}}}},
            {{key = "TASK_PEARL", objects = {{"pearl"}}}},
            {{key = "TASK_COIN", plural = "TASK_COINS", objects = {{"coin", "coin"}}}},
            {{key = "TASK_PHOTO_PAINTING", objects = {{"painting"}}}},
        }},
    }}
end
"""

TEXTS = {
    "TASK_TAPER": "Taper",
    "TASK_LEDGER": "Ledger",
    "TASK_CIDER": "Cider jug",
    "TASK_PEARL": "Pearl",
    "TASK_COIN": "Gold coin",
    "TASK_COINS": "gold coins",
    "TASK_PHOTO_PAINTING": "Photograph the painting",
    "NEED_SHEARS": "Something could cut this open.",
    "TOOL_SHEARS": "Shears",
}


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    repo, app = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if app != repo:
        shutil.rmtree(app, ignore_errors=True)
        os.makedirs(app)
        shutil.copytree(os.path.join(repo, "data"), os.path.join(app, "data"))
        shutil.copy(os.path.join(repo, "app.ini"), app)
    data = os.path.join(app, "data")
    init = os.path.join(data, "Lua", "GameInit.lua")
    with open(init) as f:
        text = f.read()
    levels = re.search(r"GAME_LEVELS = \{\n(.*?)\}", text, re.S)
    n = len(re.findall(r'"[^"]+"', levels.group(1))) + 1

    # 1. The pictures, drawn as the sample's are.
    sys.path.insert(0, os.path.join(repo, "tools"))
    import make_scenes as ms
    folder = "Levels/Level%d/" % n
    for rel, img in [
            ("background.jpg", ms.attic_background()),
            ("painting.png", ms.portrait()),
            ("taper.png", ms.candle()),
            ("ledger.png", ms.book()),
            ("cider.png", ms.bottle()),
            ("chest.png", ms.chest()),
            ("pearl.png", ms.pearl()),
            ("padlock.png", ms.padlock()),
            ("shears.png", ms.scissors()),
            ("shears_big.png", ms.scissors(1.7))]:
        ms.save(img, data, folder + rel)

    # 2. The level script.
    with open(os.path.join(data, "Lua", "Levels", "Level%d.lua" % n), "w") as f:
        f.write(LEVEL.format(n=n))

    # 3. The texts of its keys that the table does not have yet.
    table = os.path.join(data, "Text", "English.txt")
    with open(table, encoding="utf-8") as f:
        have = set(re.findall(r"^(\w+)\s*=", f.read(), re.M))
    with open(table, "a", encoding="utf-8") as f:
        for key, value in TEXTS.items():
            if key not in have:
                f.write('%s = "%s"\n' % (key, value))

    # 4. Its path appended to GAME_LEVELS.
    entry = '    "data/Lua/Levels/Level%d.lua",\n' % n
    text = text[:levels.end(1)] + entry + text[levels.end(1):]
    with open(init, "w") as f:
        f.write(text)
    print("level %d added to %s" % (n, data))
    return 0


if __name__ == "__main__":
    sys.exit(main())
