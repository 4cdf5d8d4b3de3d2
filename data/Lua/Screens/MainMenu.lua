-- The main menu, the first scripted screen: the player's profiles (choose,
-- create with a typed name, delete) and Play, Options, Credits and Quit.
-- Only what differs from the standard screen callbacks of GameInit.lua: the
-- screen runs this file again whenever it gets the focus back. Its state
-- lives in g_menu, made by OnSceneLoad.

Screen_UseStandardCallbacks()

function OnSceneLoad(screen)
    g_menu = {screen = screen, mode = "list", typed = "", widgets = {}}
    screen:CreateObject("menu_background", Game_Animation("data/Pictures/Menu/background.jpg"), 512, 384, 0, 0, 1, 1)
    screen:IgnoreOnTestPoint("menu_background")
    local frame = CreateSprite()
    frame:SetSprite("data/Pictures/Menu/frame.png")
    frame:AttachTo(screen)
    frame:SetXY(770, 470)
    frame:SetZ(5)
    Game_Button(screen, "Play", "BTN_PLAY", 280, 330)
    Game_Button(screen, "Options", "BTN_OPTIONS", 280, 400)
    Game_Button(screen, "Credits", "BTN_CREDITS", 280, 470)
    Game_Button(screen, "Quit", "BTN_QUIT", 280, 540)
    g_menu.welcome = Game_Text(screen, "Schoolbook20", "", 280, 262)
    g_menu.message = Game_Label(screen, "", 770, 690)
    -- Below the frame's border (the frame's top is at y = 220).
    Game_Text(screen, "WindowText28", GetString("PROFILES"), 770, 248)
    Menu_ShowLoadProblem()
    Menu_Build("list")
    PlayMusic("theme", true)
end

function OnGainFocus()
    if g_menu then Menu_Build(g_menu.mode) end
end

-- Typing a new profile's name: letters and digits, Backspace, Escape; the
-- blank and the dash come through their keys' hidden buttons, Enter through
-- the OK button's key. GetChar gives the frame's characters one by one.
function OnUpdate(dt)
    if not g_menu or g_menu.mode ~= "create" then return end
    local c = GetChar()
    while c ~= 0 do
        if c == 27 then
            Menu_Build("list")
            return
        elseif c == 8 then
            g_menu.typed = string.sub(g_menu.typed, 1, -2)
            if g_menu.typedText then g_menu.typedText:SetText(g_menu.typed .. "_") end
        else
            Menu_Type(string.char(c))
        end
        c = GetChar()
    end
end

function Menu_Type(text)
    if string.len(g_menu.typed) < MAX_NAME_LENGTH then g_menu.typed = g_menu.typed .. text end
    if g_menu.typedText then g_menu.typedText:SetText(g_menu.typed .. "_") end
end

function OnButtonPress(name)
    PlaySound("OnButtonPress")
    local m = g_menu
    if name == "Play" then
        if not GM:GetCurrPlayer() then
            Menu_Say("NO_PROFILE")
            return
        end
        StopMusic("theme", true)
        m.screen:ScreenDestroy()
        g_menu = nil
        Game_Continue()
    elseif name == "Options" then
        load_screen(OPTIONS_SCRIPT)
    elseif name == "Credits" then
        Game_ShowCredits(false)
    elseif name == "Quit" then
        GetGameApp():DoExit(true)
    elseif name == "New" then
        if GM:GetProfilesCount() >= MAX_PROFILES then
            Menu_Say("PROFILE_LIMIT")
        else
            m.typed = ""
            Menu_Build("create")
        end
    elseif name == "Delete" then
        if GM:GetCurrPlayer() then Menu_Build("confirm") else Menu_Say("NO_PROFILE") end
    elseif name == "Ok" then
        Menu_CreateProfile()
    elseif name == "TypeBlank" then
        -- A name neither begins nor ends with a blank, nor holds two in a row.
        if g_menu.typed ~= "" and string.sub(g_menu.typed, -1) ~= " " then Menu_Type(" ") end
    elseif name == "TypeDash" then
        Menu_Type("-")
    elseif name == "Yes" then
        local p = GM:GetCurrPlayer()
        if p then GM:DeletePlayer(p:GetName()) end
        Menu_Build("list")
    elseif name == "Cancel" or name == "No" then
        Menu_Build("list")
    elseif string.sub(name, 1, 7) == "Profile" then
        local p = GM:GetPlayerIndex(tonumber(string.sub(name, 8)))
        if p then GM:SetCurrPlayer(p:GetName()) end
        Menu_Build("list")
    end
end

-- ---- helpers of this screen --------------------------------------------------

-- Problems in red, good news in the menu's gold.
function Menu_Say(key, extra, good)
    g_menu.message:SetColor(good and "0xFFFFE6A0" or "0xFFFF9080")
    g_menu.message:SetText(GetString(key) .. (extra or ""))
end

-- The profile list's load problems, told once: a damaged list (rebuilt from
-- the saved games when there are any) or a damaged profile, one the game may
-- not read (left as it is), or saved games the list did not name.
function Menu_ShowLoadProblem()
    local problem = GM.last_players_load_result_
    if problem == "profiles list corrupted" then
        Menu_Say("PROFILES_CORRUPTED")
    elseif string.sub(problem, 1, 22) == "profiles list rebuilt:" then
        Menu_Say("PROFILES_REBUILT", string.sub(problem, 23))
    elseif string.sub(problem, 1, 15) == "profiles found:" then
        Menu_Say("PROFILES_FOUND", string.sub(problem, 16))
    elseif string.sub(problem, 1, 18) == "profile corrupted:" then
        Menu_Say("PROFILE_CORRUPTED", string.sub(problem, 19))
    elseif string.sub(problem, 1, 25) == "profiles list unreadable:" then
        Menu_Say("PROFILES_UNREADABLE", string.sub(problem, 26))
    elseif string.sub(problem, 1, 19) == "profile unreadable:" then
        Menu_Say("PROFILE_UNREADABLE", string.sub(problem, 20))
    end
    GM.last_players_load_result_ = ""
end

function Menu_CreateProfile()
    local m = g_menu
    local name = string.gsub(m.typed, " +$", "")
    if name == "" then
        Menu_Say("PROFILE_NAME_EMPTY")
    elseif GM:GetPlayer(name) then
        Menu_Say("PROFILE_EXISTS")
    elseif not GM:AddPlayer(name) then
        if GM:GetPlayer(name) then
            -- Made, but the save failed (the game has told why): it can be
            -- played, and every later save tries again.
            GM:SetCurrPlayer(name)
            Menu_Build("list")
            Menu_Say("PROFILE_NOT_SAVED", name)
        else
            Menu_Say("PROFILE_EXISTS")
        end
    else
        GM:SetCurrPlayer(name)
        Menu_Say("PROFILE_CREATED", name, true)
        Menu_Build("list")
    end
end

-- Rebuilds the part of the screen that changes with the mode: the profile
-- list, the name entry or the delete question.
function Menu_Build(mode)
    local m = g_menu
    for _, w in ipairs(m.widgets) do w:Destroy() end
    m.widgets = {}
    m.typedText = nil
    m.mode = mode
    local s = m.screen
    local function keep(w)
        table.insert(m.widgets, w)
        return w
    end
    local current = GM:GetCurrPlayer()
    if current then
        m.welcome:SetText(GetString("WELCOME") .. current:GetName())
    else
        m.welcome:SetText(GetString("NO_PROFILE"))
    end
    if mode == "list" then
        -- Never more rows than fit above New and Delete.
        for i = 0, math.min(GM:GetProfilesCount(), MAX_PROFILES) - 1 do
            local p = GM:GetPlayerIndex(i)
            local b = keep(Game_Button(s, "Profile" .. i, nil, 770, 300 + i * 56))
            b:GetCaption():SetText(p:GetName())
            if current and p:GetName() == current:GetName() then b:SetPressed(true) end
        end
        if GM:GetProfilesCount() == 0 then keep(Game_Label(s, GetString("NO_PROFILES_YET"), 770, 400)) end
        keep(Game_Button(s, "New", "BTN_NEW", 700, 640, nil, 0.5))
        keep(Game_Button(s, "Delete", "BTN_DELETE", 840, 640, nil, 0.5))
    elseif mode == "create" then
        keep(Game_Label(s, GetString("ENTER_NAME"), 770, 330))
        m.typedText = keep(Game_Text(s, "Arial20", m.typed .. "_", 770, 380))
        keep(Game_Button(s, "Ok", "BTN_OK", 700, 460, nil, 0.5))
        m.widgets[#m.widgets]:SetHotKey(13) -- Enter
        -- Space, the dash key and the keypad's minus: buttons without pictures.
        for _, k in ipairs({{"TypeBlank", 0x20}, {"TypeDash", 0xBD}, {"TypeDash", 0x6D}}) do
            local b = keep(ButtonExEntity("", "", "", k[1], s))
            b:AttachTo(s)
            b:SetHotKey(k[2])
        end
        keep(Game_Button(s, "Cancel", "BTN_CANCEL", 840, 460, nil, 0.5))
    elseif mode == "confirm" then
        keep(Game_Label(s, GetString("CONFIRM_DELETE") .. current:GetName(), 770, 360))
        keep(Game_Button(s, "Yes", "BTN_YES", 700, 460, nil, 0.5))
        keep(Game_Button(s, "No", "BTN_NO", 840, 460, nil, 0.5))
    end
end
