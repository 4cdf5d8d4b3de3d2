-- Options over the main menu: music and sound volume, full screen and the
-- drawn cursor. Every change is applied at once and kept in the settings file
-- and the current profile. Only what differs from the standard screen
-- callbacks of GameInit.lua; state in g_options.

Screen_UseStandardCallbacks()

function OnSceneLoad(screen)
    g_options = {screen = screen}
    screen:SetLayer(1)
    local frame = CreateSprite()
    frame:SetSprite("data/Pictures/Menu/frame.png")
    frame:AttachTo(screen)
    frame:SetXY(512, 400)
    frame:SetZ(5)
    Game_Text(screen, "WindowText28", GetString("OPTIONS"), 512, 176)
    -- Each value stands level with its "-" and "+", whose signs are drawn
    -- as large as the small buttons hold them; each label stands just above
    -- its own row, well clear of the row before.
    local sign = 1.7
    local labelAbove = 44 -- from the row's middle
    local function volumeRow(label, name, value, y)
        Game_Label(screen, GetString(label), 512, y - labelAbove)
        Game_Button(screen, name .. "Down", "BTN_LESS", 412, y, "Small", 1, sign)
        g_options[value] = Game_Text(screen, "Arial20", "", 512, y)
        Game_Button(screen, name .. "Up", "BTN_MORE", 612, y, "Small", 1, sign)
    end
    volumeRow("MUSIC_VOLUME", "Music", "music", 282)
    volumeRow("SOUND_VOLUME", "Sound", "sound", 384)
    g_options.fullScreen = Game_Button(screen, "FullScreen", nil, 512, 460)
    g_options.cursor = Game_Button(screen, "Cursor", nil, 512, 530)
    Game_Button(screen, "Back", "BTN_BACK", 512, 610)
    Options_Refresh()
end

function OnGainFocus() Options_Refresh() end
-- Alt+Enter switches the window mode behind the screen's back.
function OnUpdate(dt)
    if g_options and g_options.fullScreenShown ~= GetGameApp():IsFullScreen() then Options_Refresh() end
end

function OnButtonPress(name)
    local app = GetGameApp()
    local step = 0.1
    if name == "MusicDown" or name == "MusicUp" then
        local v = app:GetMusicVolume() + (name == "MusicUp" and step or -step)
        app:SetMusicVolume(math.max(0, math.min(1, v)))
    elseif name == "SoundDown" or name == "SoundUp" then
        local v = app:GetSoundVolume() + (name == "SoundUp" and step or -step)
        app:SetSoundVolume(math.max(0, math.min(1, v)))
    elseif name == "FullScreen" then
        app:SetFullScreen(not app:IsFullScreen())
    elseif name == "Cursor" then
        app:SetCustomCursorVisible(not app:IsCustomCursorVisible())
    elseif name == "Back" then
        GM:SavePlayers()
        g_options.screen:ScreenDestroy()
        g_options = nil
        PlaySound("OnButtonPress")
        return
    end
    PlaySound("OnButtonPress")
    Options_Refresh()
end

function Options_Percent(v)
    return tostring(math.floor(v * 100 + 0.5)) .. "%"
end

function Options_Refresh()
    local o = g_options
    local app = GetGameApp()
    o.music:SetText(Options_Percent(app:GetMusicVolume()))
    o.sound:SetText(Options_Percent(app:GetSoundVolume()))
    o.fullScreenShown = app:IsFullScreen()
    o.fullScreen:GetCaption():SetText(GetString(o.fullScreenShown and "FULL_SCREEN_ON" or "FULL_SCREEN_OFF"))
    o.cursor:GetCaption():SetText(GetString(app:IsCustomCursorVisible() and "CURSOR_ON" or "CURSOR_OFF"))
end
