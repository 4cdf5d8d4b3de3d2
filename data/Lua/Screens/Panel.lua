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

function PanelOnButtonPress(name)
    if not g_lv then return end
    if name == "Pause" then
        g_lv.level:ButtonPress("Pause")
    elseif name == "Menu" then
        Game_LeaveLevel("menu")
    end
end
