-- The credits: the scrolling credits text and a way back. Reached from the
-- main menu (it lies over it) and after the last level (the menu is made
-- anew). Only what differs from the standard screen callbacks of
-- GameInit.lua; state in g_credits.

Screen_UseStandardCallbacks()

function OnSceneLoad(screen)
    g_credits = {screen = screen, fromGame = g_creditsFromGame}
    screen:SetLayer(1)
    screen:CreateObject("credits_background", Game_Animation("data/Pictures/Menu/credits.jpg"), 512, 384, 0, 0, 1, 1)
    screen:IgnoreOnTestPoint("credits_background")
    -- The title stands above the band the credits scroll in, never under it.
    screen:CreateObject("credits_logo", Game_Animation("data/Pictures/Logo/korvalin_mini.png"), 512, 82, 1, 0, 1, 1)
    screen:IgnoreOnTestPoint("credits_logo")
    local text = CreateCreditsText()
    text:SetTextPosXY(512, 220)
    text:SetClippingRect(0, 200, 1024, 460)
    text:SetZ(5)
    Game_Button(screen, "Back", "BTN_BACK", 512, 712)
    if g_credits.fromGame then Game_Text(screen, "WindowText28", GetString("THE_END"), 512, 176) end
    PlayMusic("theme", true)
end

function OnButtonPress(name)
    if name ~= "Back" then return end
    PlaySound("OnButtonPress")
    local fromGame = g_credits.fromGame
    g_credits.screen:ScreenDestroy()
    g_credits = nil
    -- From the menu the menu lies underneath; after the game it is made anew.
    if fromGame then Game_MainMenu() end
end
