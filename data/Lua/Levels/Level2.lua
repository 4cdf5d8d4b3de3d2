-- Level 2, the garden at dusk. Function definitions only: the play field runs
-- this file again whenever the level gets the focus back.

function LevelDescription()
    local dir = "data/Levels/Level2/"
    local coin = "DATA\\pictures\\common\\coin.PNG"
    return {
        number = 2,
        background = dir .. "background.jpg",
        ambient = {file = "data\\ParticleSystem\\fireflies.psi", x = 620, y = 520},
        photo = "bird",
        tool = {name = "gardenkey", picture = dir .. "key_big.png", target = "padlock", reveals = "pearl",
                needKey = "NEED_KEY"},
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

function OnScenePreLoad(field) Level_Load(field, LevelDescription()) end
function OnSceneFree() Log("level 2 freed") end
function DefaultOnScreenShown() Level_ScreenShown() end
function OnUpdate(dt) end
function OnMouseMove(previous, current) end
function OnObjectMouseEnter(obj) Level_Cursor(obj, true) end
function OnObjectMouseLeave(obj) Level_Cursor(obj, false) end
function DefaultOnObjectMouseEnter(obj) end
function OnObjectMouseDown(obj) return Level_ObjectMouseDown(obj) end
function OnObjectMouseUp(obj) end
function OnToolApply(tool, obj) Level_ToolApply(tool, obj) end
function OnSetTool(tool) Log("tool taken: " .. tool:GetName()) end
function OnToolFound(tool) Log("tool found: " .. tool:GetName()) end
function OnObjectFound(obj) Log("found: " .. obj:GetName()) end
function OnObjectReachPanel(obj) if obj:GetName() == "coin" then PlaySound("36_suck_money_2") end end
function OnPhotoTaken(obj) Level_PhotoTaken(obj) end
function IsPhotoObjects(obj) return obj:GetName() == "bird" end
function GetFindableObjects(all, out) Level_FindableObjects(all, out) end
function GetAdditionalHintObjects(out) Level_AdditionalHintObjects(out) end
function HintCloseButton() return false end
function GetHintZ(obj) return obj:GetZ() + 50 end
function IsExistMiniGame() return false end
function SkipMinigameEnable() end
function OnWin() Level_Win() end
function OnWinLevel() Level_Win() end
function OnButtonPress(name) end
function StartLevelById(n) Level_Jump(n) end
