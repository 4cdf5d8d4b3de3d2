-- The level's top bar: the coin counter (drawn by the program), the pause and
-- menu buttons. Function definitions only.

function PanelOnSceneLoad(panel)
    g_panel = panel
    panel:SetBackground("PanelBackground")
    Game_Button(panel, "Pause", "BTN_PAUSE", 872, 22, "Panel")
    Game_Button(panel, "Menu", "BTN_MENU", 972, 22, "Panel")
end

function PanelOnUpdate(dt) end

function PanelOnGainFocus() end

function PanelOnLostFocus() end

-- Menu works in every state of a level, also one whose script did not run.
function PanelOnButtonPress(name)
    if name == "Menu" then
        Game_LeaveLevel("menu")
    elseif name == "Pause" and g_level and g_level.screen and not g_level.leaving then
        g_level.screen:ButtonPress("Pause")
    end
end
