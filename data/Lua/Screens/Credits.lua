-- The credits: the scrolling credits text and a way back. Reached from the
-- main menu (it lies over it) and after the last level (the menu is made
-- anew). Function definitions only; state in g_credits.

function OnSceneLoad(screen)
    g_credits = {screen = screen, fromGame = g_creditsFromGame}
    screen:SetLayer(1)
    screen:CreateObject("credits_background", Game_Animation("data\\Pictures\\Menu\\credits.jpg"), 512, 384, 0, 0, 1, 1)
    screen:IgnoreOnTestPoint("credits_background")
    -- The title stands above the band the credits scroll in, never under it.
    screen:CreateObject("credits_logo", Game_Animation("data\\Pictures\\Logo\\korvalin_mini.png"), 512, 82, 1, 0, 1, 1)
    screen:IgnoreOnTestPoint("credits_logo")
    local text = CreateCreditsText()
    text:SetTextPosXY(512, 220)
    text:SetClippingRect(0, 200, 1024, 460)
    text:SetZ(5)
    Game_Button(screen, "Back", "BTN_BACK", 512, 712)
    if g_credits.fromGame then Game_Text(screen, "WindowText28", GetString("THE_END"), 512, 176) end
    PlayMusic("theme", true)
end

function OnGainFocus() end
function OnLostFocus() end
function OnScreenShown() end
function OnUpdate(dt) end
function OnMouseMove(previous, current) end
function OnObjectMouseEnter(obj) end
function OnObjectMouseLeave(obj) end
function DefaultOnObjectMouseEnter(obj) end
function OnObjectMouseDown(obj) end
function OnObjectMouseUp(obj) end
function OnObjectRightMouseDown(obj) end
function OnObjectRightMouseUp(obj) end
function OnToolApply(tool, obj) end
function OnSetTool(tool) end
function OnButtonMouseEnter(name) PlaySound("MouseOver") end
function OnButtonMouseLeave(name) end
function IsExistMiniGame() return false end
function SkipMinigameEnable() end

function OnButtonPress(name)
    if name ~= "Back" then return end
    PlaySound("OnButtonPress")
    local fromGame = g_credits.fromGame
    g_credits.screen:ScreenDestroy()
    -- From the menu the menu lies underneath; after the game it is made anew.
    if fromGame then Game_MainMenu() end
end
