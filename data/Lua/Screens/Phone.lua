-- The level's phone. Its buttons come from data/Screens/Phone.xml; this file
-- gives it the hint recharge animation and answers its calls. Function
-- definitions only.

function PhoneOnSceneLoad(phone)
    g_phone = phone
    -- The phone copies this object's animation onto its hint button and
    -- plays it over 60 seconds after every hint; the object itself stays
    -- out of sight.
    local timer = phone:CreateObject("hint_timer", GetAnimation("HintTimer"), 0, 0, 0, 0, 1, 1)
    timer:Hide()
end

function PhoneOnButtonPress(name)
    PlaySound("OnButtonPress")
end

-- The caption of a tool on the gallery page: a text key per tool.
function GetTextTool(tool)
    return "TOOL_" .. string.upper(tool:GetName())
end

-- The photo is taken: the level decides what it shows.
function OnPhotographing(center)
    if type(OnPhotoTaken) == "function" and g_phone then OnPhotoTaken(g_phone:GetPhotoObject()) end
end
