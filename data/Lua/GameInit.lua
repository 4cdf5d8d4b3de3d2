-- The start-up script, run once when the game manager is made (before the
-- profiles are loaded and before the Lua class "GameApp" exists). It names
-- the game's screens and levels, answers the load screen's precache calls and
-- holds the helpers that the screen and level scripts share.
--
-- Screen and level scripts are run again each time their screen gets the
-- focus back, so running one must only (re)define functions: each starts by
-- taking the standard callbacks of its kind (Screen_UseStandardCallbacks,
-- Level_UseStandardCallbacks below) and then defines what differs. Everything
-- that must last lives in the tables made here or in their load callbacks.

MAIN_MENU_SCRIPT = "data/Lua/Screens/MainMenu.lua"
OPTIONS_SCRIPT = "data/Lua/Screens/Options.lua"
CREDITS_SCRIPT = "data/Lua/Screens/Credits.lua"
GAME_LEVELS = {
    "data/Lua/Levels/Level1.lua",
    "data/Lua/Levels/Level2.lua",
}

-- Sound tracks (name -> file without its extension; ".ogg" is tried first,
-- then ".wav").
GAME_SOUNDS = {
    hint = "data/Sound/hint",
    mouse_punish = "data/Sound/mouse_punish",
    ["36_suck_money_1"] = "data/Sound/36_suck_money_1",
    ["36_suck_money_2"] = "data/Sound/36_suck_money_2",
    OnButtonPress = "data/Sound/OnButtonPress",
    MouseOver = "data/Sound/MouseOver",
    found = "data/Sound/found",
    tool = "data/Sound/tool",
    tool_use = "data/Sound/tool_use",
    wrong = "data/Sound/wrong",
    photo = "data/Sound/photo",
    win = "data/Sound/win",
}
GAME_MUSIC = {
    theme = "data/Music/theme",
    level = "data/Music/level",
}

MAX_PROFILES = 6
MAX_NAME_LENGTH = 12

-- ---- the load screen's calls ------------------------------------------------

function PrecacheAnimationResources()
    GetAnimation("CursorArrowAnimation")
    GetAnimation("HintTimer")
end

-- Loads what every level shows before the first level starts: the coin
-- (one reference kept for the whole run) and the phone's and top bar's
-- buttons.
function PrecacheGameResources()
    if not g_coinTexture then g_coinTexture = GetTexture("data/Pictures/Common/coin.png") end
    for _, kind in ipairs({"PhoneBttnHint", "PhoneTab", "PhoneArrowLeft", "PhoneArrowRight", "PanelButton"}) do
        for _, state in ipairs({"Up", "Over", "Down"}) do GetSprite(kind .. state) end
    end
    GetSprite("PhoneBttnHintOff")
end

function PreloadSounds()
    for name, file in pairs(GAME_SOUNDS) do
        if not LoadSound(name, file) then Log("sound not loaded: " .. name) end
    end
    for name, file in pairs(GAME_MUSIC) do
        if not LoadMusic(name, file) then Log("music not loaded: " .. name) end
    end
end

function PrecacheMenuResources()
    for _, kind in ipairs({"Menu", "Small"}) do
        for _, state in ipairs({"Up", "Over", "Down"}) do GetSprite(kind .. "Button" .. state) end
    end
end

function ExitToMainMenu()
    Game_MainMenu()
end

-- ---- the developer console ----------------------------------------------------

GAME_CONSOLE_COMMANDS = { "help", "level", "menu" }

function RegisterConsoleCommands()
    for _, name in ipairs(GAME_CONSOLE_COMMANDS) do Console:RegisterCommand(name) end
end

-- "level N" starts level N from wherever the player is (a running level is
-- left, the menus are closed); "menu" goes back to the main menu.
function ProcessConsoleCommand(console, line)
    local word, rest = string.match(line, "^%s*(%S*)%s*(.-)%s*$")
    if word == "help" then return table.concat(GAME_CONSOLE_COMMANDS, " ") end
    if word == "level" then
        local n = tonumber(rest)
        if n and GAME_LEVELS[n] then
            if g_level then
                Game_LeaveLevel(n)
            else
                Game_CloseMenus()
                Game_StartLevel(n)
            end
            return "level " .. n
        end
        return "no such level: " .. rest
    end
    if word == "menu" then
        -- A running level (loaded or not) goes with its top bar and phone.
        if g_level then Game_LeaveLevel("menu") else Game_MainMenu() end
        return "menu"
    end
    return "unknown command: " .. word
end

function GetAutocompletion(console, typed, line)
    for _, name in ipairs(GAME_CONSOLE_COMMANDS) do
        if string.sub(name, 1, #typed) == typed then return name end
    end
    return typed
end

-- ---- messages from the program ------------------------------------------------

function AppFocusLost()
    Log("focus lost")
end

function AppFocusGain()
    Log("focus gained")
end

function DisplayMessage(caption, text)
    Game_ShowMessage(caption .. " " .. text)
end

-- On a level the phone, at its place, covers the screen left of this x; a
-- message stands on the scene right of it.
PHONE_RIGHT_EDGE = 230
MESSAGE_BAND = "data/Pictures/Common/message_band.png"

-- A text over the current screen that fades after a few seconds; it goes
-- with the screen. It stands in the middle of the scene (on a level, the part
-- of the screen right of the phone) on a dark band that keeps it readable
-- over any picture. A long one (a folder name and a reason) is broken into
-- lines that fit the scene, and stays longer.
function Game_ShowMessage(text)
    local left = (g_lv and not g_lv.leaving) and PHONE_RIGHT_EDGE or 0
    local pad, margin, step = 14, 10, 24
    local fit = 1024 - left - 2 * (pad + margin)
    local t = CreateTextEntity(LABEL_FONT, text)
    local screen = GM:GetCurrentScreen()
    if screen then t:AttachTo(screen) end
    local lines, line = {}, ""
    local function add(word)
        local longer = (line == "") and word or (line .. " " .. word)
        if line ~= "" and t:GetWidth(longer) > fit then
            table.insert(lines, line)
            line = word
        else
            line = longer
        end
    end
    for word in string.gmatch(text, "%S+") do
        -- A word wider than the scene (a long path) is cut where it must be.
        while #word > 1 and t:GetWidth(word) > fit do
            local n = #word - 1
            while n > 1 and t:GetWidth(string.sub(word, 1, n)) > fit do n = n - 1 end
            add(string.sub(word, 1, n))
            word = string.sub(word, n + 1)
        end
        add(word)
    end
    table.insert(lines, line)
    local widest = 0
    for _, l in ipairs(lines) do widest = math.max(widest, t:GetWidth(l)) end
    t:SetText(table.concat(lines, "\n"))
    local x, y = (left + 1024) / 2, 730 - step * (#lines - 1)
    t:SetXY(x, y)
    t:SetLayer(40000)
    t:SetZ(900)
    -- The band goes and fades with the text, just behind it.
    local band = CreateSprite()
    band:SetSprite(MESSAGE_BAND)
    band:AttachTo(t)
    band:SetXY(0, step * (#lines - 1) / 2)
    band:SetZ(-1)
    -- The plain picture repeats over the lines' size (a sprite is never
    -- stretched unevenly); the rectangle is a position and a size.
    local w, h = widest + 2 * pad, step * #lines + pad
    local r = Rect()
    r.x1, r.y1, r.x2, r.y2 = 0, 0, w, h
    band:SetTextureRect(r)
    band:SetHotSpot(w / 2, h / 2)
    local shown = 4 + 2 * (#lines - 1)
    local fade = CreateAnimationEffector()
    fade:AttachTo(t)
    fade:SetKey(4, 0, 1)
    fade:SetKey(4, shown, 1)
    fade:SetKey(4, shown + 1, 0)
    fade:Play()
end

-- ---- shared building blocks ------------------------------------------------------

-- The whole picture as one frame, turning about its middle.
function Game_Animation(path)
    local a = CreateAnimationByPath(path)
    a:SetHotSpot(a:GetWidth() / 2, a:GetHeight() / 2)
    return a
end

-- The height of a caption line of the font "Main" (its letters' cells).
CAPTION_LINE_HEIGHT = 31

-- A push button with the picture set kind ("Menu", "Small" or "Panel") that
-- reports to the listener (a screen) by name; the caption is a text key;
-- scale (default 1) sizes the whole button; captionScale (default 1 on a
-- "Menu" button, else 0.7) sizes its caption. The pictures turn about their
-- middle. A caption line is drawn from half the font's full height above its
-- point, so a caption drawn smaller moves down by half of what it lost to
-- stay in the middle (and a larger one up).
function Game_Button(listener, name, caption, x, y, kind, scale, captionScale)
    local k = kind or "Menu"
    local s = scale or 1
    local b = ButtonExEntity(k .. "ButtonUp", k .. "ButtonOver", k .. "ButtonDown", name, listener)
    b:AttachTo(listener)
    b:SetXY(x, y)
    b:SetZ(10)
    if s ~= 1 then b:SetScale(s) end
    if caption then b:SetCaption(caption) end
    local c = b:GetCaption()
    local cs = captionScale or (k == "Menu" and 1 or 0.7)
    if cs ~= 1 then c:SetScale(cs) end
    c:SetY(CAPTION_LINE_HEIGHT * (1 - s * cs) / 2 / s)
    return b
end

-- Labels and messages of the scripted screens. The program's own "Default"
-- font is drawn large (the top bar's coin counter and the phone show it
-- scaled down), so labels take this one.
LABEL_FONT = "Arial20"

-- A label in LABEL_FONT, a little smaller than the font's own size.
function Game_Label(parent, text, x, y)
    local t = Game_Text(parent, LABEL_FONT, text, x, y)
    t:SetScale(0.85)
    return t
end

function Game_Text(parent, fontName, text, x, y)
    local t = CreateTextEntity(fontName, text)
    t:AttachTo(parent)
    t:SetXY(x, y)
    t:SetZ(10)
    return t
end

function Game_SetState(gs, name, value)
    if gs:HasState(name) then gs:RemoveState(name) end
    gs:AddState(name, value)
end

function Game_GetState(name, default)
    local p = GM:GetCurrPlayer()
    if not p then return default end
    local gs = p:GetGameState()
    if not gs:HasState(name) then return default end
    return gs:GetState(name):Get(0)
end

-- ---- the standard callbacks ----------------------------------------------------
-- The program calls screen and level callbacks by global name, and every
-- screen and level shares those names. So a screen or level file starts with
-- Screen_UseStandardCallbacks() or Level_UseStandardCallbacks(), which (re)set
-- every callback of its kind to the standard one below, and then defines only
-- what differs. The file runs again whenever its screen gets the focus back,
-- which sets the same functions again; and nothing a level overrides is left
-- behind for the next one.

SCREEN_CALLBACKS = {
    OnSceneLoad = function(screen) end,
    OnGainFocus = function() end,
    OnLostFocus = function() end,
    OnScreenShown = function() end,
    OnUpdate = function(dt) end,
    OnMouseMove = function(previous, current) end,
    OnObjectMouseEnter = function(obj) end,
    OnObjectMouseLeave = function(obj) end,
    DefaultOnObjectMouseEnter = function(obj) end,
    OnObjectMouseDown = function(obj) end,
    OnObjectMouseUp = function(obj) end,
    OnObjectRightMouseDown = function(obj) end,
    OnObjectRightMouseUp = function(obj) end,
    OnToolApply = function(tool, obj) end,
    OnSetTool = function(tool) end,
    OnButtonPress = function(name) end,
    OnButtonMouseEnter = function(name) PlaySound("MouseOver") end,
    OnButtonMouseLeave = function(name) end,
    IsExistMiniGame = function() return false end,
    SkipMinigameEnable = function() end,
}

-- A level file defines LevelDescription() (see Level_Load); these callbacks
-- play any level so described.
LEVEL_CALLBACKS = {
    OnScenePreLoad = function(field) Level_Load(field, LevelDescription()) end,
    OnSceneFree = function() Log("level " .. tostring(g_levelLoaded) .. " freed") end,
    DefaultOnScreenShown = function() Level_ScreenShown() end,
    OnUpdate = function(dt) end,
    OnMouseMove = function(previous, current) end,
    OnObjectMouseEnter = function(obj) Level_Cursor(obj, true) end,
    OnObjectMouseLeave = function(obj) Level_Cursor(obj, false) end,
    DefaultOnObjectMouseEnter = function(obj) end,
    OnObjectMouseDown = function(obj) return Level_ObjectMouseDown(obj) end,
    OnObjectMouseUp = function(obj) end,
    OnToolApply = function(tool, obj) Level_ToolApply(tool, obj) end,
    OnToolMiss = function(tool) Level_ToolMissed(tool) end,
    OnSetTool = function(tool) Log("tool taken: " .. tool:GetName()) end,
    OnToolFound = function(tool) Log("tool found: " .. tool:GetName()) end,
    OnObjectFound = function(obj) Log("found: " .. obj:GetName()) end,
    OnObjectReachPanel = function(obj) if obj:GetName() == "coin" then PlaySound("36_suck_money_1") end end,
    OnPhotoTaken = function(obj) Level_PhotoTaken(obj) end,
    IsPhotoObjects = function(obj) return g_lv ~= nil and obj:GetName() == g_lv.desc.photo end,
    GetFindableObjects = function(all, out) Level_FindableObjects(all, out) end,
    GetAdditionalHintObjects = function(out) Level_AdditionalHintObjects(out) end,
    HintCloseButton = function() return false end,
    GetHintZ = function(obj) return obj:GetZ() + 50 end,
    IsExistMiniGame = function() return false end,
    SkipMinigameEnable = function() end,
    OnWin = function() Level_Win() end,
    OnWinLevel = function() Level_Win() end,
    OnButtonPress = function(name) end,
    StartLevelById = function(n) Level_Jump(n) end,
}

function Screen_UseStandardCallbacks()
    for name, f in pairs(SCREEN_CALLBACKS) do _G[name] = f end
end

function Level_UseStandardCallbacks()
    for name, f in pairs(LEVEL_CALLBACKS) do _G[name] = f end
end

-- ---- the game's flow --------------------------------------------------------------

function Game_MainMenu()
    load_screen(MAIN_MENU_SCRIPT)
end

-- Play: the player's next level, or the first one again after the last.
function Game_Continue()
    local n = tonumber(Game_GetState("Level", "1")) or 1
    if n < 1 or n > #GAME_LEVELS then n = 1 end
    Game_StartLevel(n)
end

-- g_level is the running level's screen from its start to its end, also
-- when its script did not run (then g_lv never comes): the top bar's Menu
-- and the console leave it either way.
function Game_StartLevel(n)
    g_levelNumber = n
    g_afterLevel = nil
    g_lv = nil
    -- Every level file defines it again when it runs.
    OnScenePreLoad = nil
    Log("starting level " .. n)
    load_level(GAME_LEVELS[n])
    local field = play_field
    g_level = {screen = field and field:GetLevelScreen(), number = n, leaving = false}
    -- Not loaded: the file did not run, or its load callback (the standard
    -- one or the level's own) stopped before its end.
    if OnScenePreLoad == nil or not (field and field:IsLoaded()) then
        -- The game log names the file, the line and the fault; the player
        -- is told in one line and goes back to the menu.
        Log("level " .. n .. " could not be loaded: " .. GAME_LEVELS[n])
        g_afterLevelMessage = "LEVEL_NOT_LOADED"
        Game_LeaveLevel("menu")
    end
end

-- The win goes into the player's state at once: "Level" is the level to play
-- next, "LevelsWon" lists every level won.
function Game_RecordWin(n)
    local p = GM:GetCurrPlayer()
    if not p then return end
    local gs = p:GetGameState()
    if not (gs:HasState("LevelsWon") and gs:GetState("LevelsWon"):HasValue(tostring(n))) then
        gs:AddState("LevelsWon", tostring(n))
    end
    Game_SetState(gs, "Level", tostring(n + 1))
    GM:SavePlayers()
end

-- Leaves the running level (after its fade-out) for what g_afterLevel names:
-- "menu", a level number, or nothing for the level after this one.
-- Asked again while the level is leaving, only where to go changes.
function Game_LeaveLevel(after)
    g_afterLevel = after
    StopMusic("level", true)
    local running = g_level
    if running and running.leaving then return end
    if running then
        running.leaving = true
        if g_lv then
            g_lv.leaving = true
            g_lv.field:SetEnabled(false)
        end
        if running.screen then
            running.screen:DestroySelf()
            running.screen:ScreenDestroy()
        end
    end
    Timer("Game_AfterLevel", 0.8, GM:GetTimer())
end

function Game_AfterLevel()
    local after = g_afterLevel
    g_lv = nil
    g_level = nil
    if after == "menu" then
        Game_MainMenu()
        local message = g_afterLevelMessage
        g_afterLevelMessage = nil
        if message and g_menu then Menu_Say(message) end
    elseif type(after) == "number" and GAME_LEVELS[after] then
        Game_StartLevel(after)
    elseif GAME_LEVELS[(g_levelNumber or 0) + 1] then
        Game_StartLevel(g_levelNumber + 1)
    else
        Game_ShowCredits(true)
    end
end

-- Closes the menu screens that are open (each table lives while its screen
-- does).
function Game_CloseMenus()
    for _, name in ipairs({"g_options", "g_credits", "g_menu"}) do
        local t = _G[name]
        if t and t.screen then t.screen:ScreenDestroy() end
        _G[name] = nil
    end
    StopMusic("theme", true)
end

function Game_ShowCredits(fromGame)
    g_creditsFromGame = fromGame
    load_screen(CREDITS_SCRIPT)
end

-- ---- what every level does -----------------------------------------------------------
-- A level file describes its scene with LevelDescription(); the standard
-- callbacks hand it to the functions below; g_lv holds the running level's
-- state.

function Level_Load(field, desc)
    g_levelLoaded = desc.number
    local level = field:GetLevelScreen()
    g_lv = {desc = desc, field = field, level = level, phone = level:GetPhone(), panel = level:GetPanel(),
            won = false, leaving = false, loaded = false}
    field:CreateObject("background", Game_Animation(desc.background), 512, 384, 0, 0, 1, 1)
    field:IgnoreOnTestPoint("background")
    for i, o in ipairs(desc.objects) do
        local s = o.scale or 1
        local obj = field:CreateObject(o.name, Game_Animation(o.picture), o.x, o.y, o.z or (10 + i), o.angle or 0, s, s)
        if o.hidden then obj:SetOpacity(0) end
        if o.name == "coin" then
            obj:AddParticleSystem("data/ParticleSystem/sparkle.psi", "ZoneHighlightParticle", true)
        end
    end
    for _, t in ipairs(desc.tasks) do
        local task = Task(t.key, t.plural or "")
        for _, name in ipairs(t.objects) do task:AddObject(name) end
        level:AddTask(task)
    end
    if desc.ambient then
        local ps = CreateParticleSystemEntity(desc.ambient.file, GetSprite("ZoneHighlightParticle"))
        ps:AttachTo(field)
        ps:SetXY(desc.ambient.x, desc.ambient.y)
        ps:SetZ(5)
    end
    g_lv.loaded = true
end

function Level_ObjectMouseDown(obj)
    local lv = g_lv
    if not lv or lv.won then return false end
    local name = obj:GetName()
    local tool = lv.desc.tool
    if name == tool.name then
        local picture = lv.field:CreateObject(tool.name .. "_picture", Game_Animation(tool.picture), 0, 0, 1, 0, 1, 1)
        lv.field:OnToolFound(obj, picture)
        PlaySound("tool")
        return false
    end
    if name == tool.target then
        Game_ShowMessage(GetString(tool.needKey))
        return false
    end
    if lv.level:IsTaskObject(name) and lv.level:GetTask(name):HasObject(name) then
        if name == lv.desc.photo then
            -- The phone flies over the object; OnPhotographing follows.
            lv.phone:MakePhoto(obj)
        else
            PlaySound("found")
            lv.field:OnObjectFound(obj)
        end
        return false
    end
    -- Scenery: a click here is a miss, and five quick misses are punished.
    return true
end

function Level_ToolApply(tool, obj)
    local lv = g_lv
    if not lv then return end
    local t = lv.desc.tool
    lv.field:SetTool(nil)
    if tool:GetName() ~= t.name or obj:GetName() ~= t.target then
        Level_ToolMissed(tool)
        return
    end
    PlaySound("tool_use")
    lv.phone:RemoveTool(tool)
    lv.field:DeleteObject(t.target)
    local revealed = lv.field:GetObject(t.reveals)
    local fade = CreateAnimationEffector()
    fade:AttachTo(revealed)
    fade:SetKey(4, 0, 0)
    fade:SetKey(4, 0.6, 1)
    fade:Play()
end

-- A tool used where it does nothing (another object, or the bare scene,
-- where it stays in the hand): the player hears it and reads why, also with
-- the sound off.
function Level_ToolMissed(tool)
    local lv = g_lv
    if not lv or lv.won then return end
    PlaySound("wrong")
    Game_ShowMessage(GetString(lv.desc.tool.missKey or "TOOL_NOT_HERE"))
end

-- The phone's photo: the photographed object counts as found where it stands.
function Level_PhotoTaken(obj)
    local lv = g_lv
    if not lv or not obj then return end
    local name = obj:GetName()
    if name == lv.desc.photo and lv.level:GetTask(name):HasObject(name) then
        PlaySound("photo")
        lv.field:IgnoreOnTestPoint(name)
        lv.level:OnObjectFoundFast(obj)
    end
    lv.phone:ClearPhotoObject()
end

-- Objects a hint may point at: task objects still to find that can be seen,
-- and the tool while it lies in the scene. Coins share one name and are left
-- to the player.
function Level_IsFindable(name)
    local lv = g_lv
    if not lv or name == "coin" or not lv.field:HasObject(name) then return false end
    local obj = lv.field:GetObject(name)
    if obj:GetOpacity() <= 0 or lv.field:IsIgnoredOnTestPoint(obj) then return false end
    if name == lv.desc.tool.name then return true end
    return lv.level:IsTaskObject(name) and lv.level:GetTask(name):HasObject(name)
end

function Level_FindableObjects(all, out)
    for i = 0, all:size() - 1 do
        local name = all:get(i)
        if Level_IsFindable(name) then out:push_back(name) end
    end
end

-- With nothing left to find, the hint shows where the tool is to be used.
function Level_AdditionalHintObjects(out)
    local lv = g_lv
    if not lv then return end
    local target = lv.desc.tool.target
    if lv.field:HasObject(target) and lv.phone:GetCurrentToolName() ~= "" then out:push_back(target) end
end

function Level_ScreenShown()
    PlayMusic("level", true)
end

function Level_Win()
    local lv = g_lv
    if not lv or lv.won then return end
    lv.won = true
    lv.field:SetEnabled(false)
    Game_RecordWin(lv.desc.number)
    lv.panel:ShowNotes()
    PlaySound("win")
    StopMusic("level", true)
    Game_ShowMessage(GetString("LEVEL_COMPLETE"))
    lv.finishing = true
    Timer("Level_Finished", 3.0, GM:GetTimer())
end

-- Only the won level is left this way: the player may have gone to the menu
-- (and on to another level) meanwhile.
function Level_Finished()
    if g_lv and g_lv.finishing and not g_lv.leaving then Game_LeaveLevel(nil) end
end

function Level_Cursor(obj, entering)
    if not g_lv then return end
    if entering and g_lv.level:IsTaskObject(obj:GetName()) then
        GetGameApp():SetCustomCursor("CursorZoom")
    else
        GetGameApp():SetCustomCursor("CursorArrow")
    end
end

-- The debug keys' level jump (Shift+Ctrl with a letter or digit).
function Level_Jump(n)
    if GAME_LEVELS[n] then Game_LeaveLevel(n) end
end
