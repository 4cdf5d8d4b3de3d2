-- Level 1, the attic: its description; the standard level callbacks of
-- GameInit.lua play it. The play field runs this file again whenever the
-- level gets the focus back, so it only (re)defines functions.

Level_UseStandardCallbacks()

function LevelDescription()
    local dir = "data/Levels/Level1/"
    return {
        number = 1,
        background = dir .. "background.jpg",
        ambient = {file = "data/ParticleSystem/dust.psi", x = 600, y = 330},
        photo = "portrait",
        tool = {name = "scissors", picture = dir .. "scissors_big.png", target = "ribbon", reveals = "letter",
                needKey = "NEED_SCISSORS", missKey = "MISS_SCISSORS"},
        objects = {
            {name = "portrait", picture = dir .. "portrait.png", x = 440, y = 236},
            {name = "lamp", picture = dir .. "lamp.png", x = 690, y = 400},
            {name = "candle", picture = dir .. "candle.png", x = 520, y = 422},
            {name = "book", picture = dir .. "book.png", x = 330, y = 352},
            {name = "hat", picture = dir .. "hat.png", x = 880, y = 270},
            {name = "watch", picture = dir .. "watch.png", x = 760, y = 330, angle = -8},
            {name = "key", picture = dir .. "key.png", x = 720, y = 700, angle = 15},
            {name = "scissors", picture = dir .. "scissors.png", x = 900, y = 650, angle = -20},
            {name = "parcel", picture = dir .. "parcel.png", x = 560, y = 620, z = 20},
            {name = "letter", picture = dir .. "letter.png", x = 560, y = 600, z = 21, hidden = true},
            {name = "ribbon", picture = dir .. "ribbon.png", x = 560, y = 620, z = 22},
            {name = "coin", picture = "data/Pictures/Common/coin.png", x = 300, y = 700},
            {name = "coin", picture = "data/Pictures/Common/coin.png", x = 960, y = 600},
            {name = "coin", picture = "data/Pictures/Common/coin.png", x = 400, y = 520},
            {name = "coin", picture = "data/Pictures/Common/coin.png", x = 990, y = 430},
        },
        tasks = {
            {key = "TASK_KEY", objects = {"key"}},
            {key = "TASK_CANDLE", objects = {"candle"}},
            {key = "TASK_BOOK", objects = {"book"}},
            {key = "TASK_HAT", objects = {"hat"}},
            {key = "TASK_WATCH", objects = {"watch"}},
            {key = "TASK_LETTER", objects = {"letter"}},
            {key = "TASK_COIN", plural = "TASK_COINS", objects = {"coin", "coin", "coin", "coin"}},
            {key = "TASK_PHOTO_PORTRAIT", objects = {"portrait"}},
        },
    }
end
