-- Level 2, the garden at dusk: its description and what it does otherwise
-- than the standard level callbacks of GameInit.lua. The play field runs this
-- file again whenever the level gets the focus back, so it only (re)defines
-- functions.

Level_UseStandardCallbacks()

function LevelDescription()
    local dir = "data/Levels/Level2/"
    local coin = "data/Pictures/Common/coin.png"
    return {
        number = 2,
        background = dir .. "background.jpg",
        ambient = {file = "data/ParticleSystem/fireflies.psi", x = 620, y = 520},
        photo = "bird",
        tool = {name = "gardenkey", picture = dir .. "key_big.png", target = "padlock", reveals = "pearl",
                needKey = "NEED_KEY", missKey = "MISS_KEY"},
        objects = {
            {name = "bench", picture = dir .. "bench.png", x = 700, y = 620},
            {name = "chest", picture = dir .. "chest.png", x = 820, y = 700, z = 20},
            {name = "pearl", picture = dir .. "pearl.png", x = 820, y = 690, z = 21, hidden = true},
            {name = "padlock", picture = dir .. "padlock.png", x = 820, y = 712, z = 22},
            {name = "bird", picture = dir .. "bird.png", x = 800, y = 228},
            {name = "shell", picture = dir .. "shell.png", x = 420, y = 700, angle = 10},
            {name = "bottle", picture = dir .. "bottle.png", x = 300, y = 560, angle = -6},
            {name = "lantern", picture = dir .. "lantern.png", x = 480, y = 368},
            {name = "teapot", picture = dir .. "teapot.png", x = 660, y = 534},
            {name = "apple", picture = dir .. "apple.png", x = 960, y = 120},
            {name = "gardenkey", picture = dir .. "key.png", x = 380, y = 620, angle = 30},
            {name = "coin", picture = coin, x = 250, y = 720},
            {name = "coin", picture = coin, x = 990, y = 640},
            {name = "coin", picture = coin, x = 620, y = 460},
        },
        tasks = {
            {key = "TASK_SHELL", objects = {"shell"}},
            {key = "TASK_BOTTLE", objects = {"bottle"}},
            {key = "TASK_LANTERN", objects = {"lantern"}},
            {key = "TASK_TEAPOT", objects = {"teapot"}},
            {key = "TASK_APPLE", objects = {"apple"}},
            {key = "TASK_PEARL", objects = {"pearl"}},
            {key = "TASK_COIN", plural = "TASK_COINS", objects = {"coin", "coin", "coin"}},
            {key = "TASK_PHOTO_BIRD", objects = {"bird"}},
        },
    }
end

-- A coin reaching the counter rings the second coin sound here.
function OnObjectReachPanel(obj)
    if obj:GetName() == "coin" then PlaySound("36_suck_money_2") end
end
