local t = scr:GetTimer()
t:Clear()
local a = CreateAnimationByTextureName('t.png')
local o = scr:CreateObject('o', a, 1, 2, 3, 45, 1, 1)
function IsExistMiniGame() return scr:HasObject('o') end
function CreateAnimationByPath(p) return CreateAnimationByTextureName(p) end
function OnButtonPress(name) scr:DeleteObject('o') print(scr == scr, t) end
