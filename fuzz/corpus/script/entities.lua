local e = CreateAutoRegisterEntity()
e:SetXY(10, 20) e:SetName('a') e:AttachTo(obj)
local s = Sprite() s:SetSprite('t.png') s:AttachTo(e)
function OnUpdate(dt) e:SetX(e:GetX() + dt) if obj then obj:Hide() end end
function OnObjectFound(o) o:Destroy() found = tostring(o) end
