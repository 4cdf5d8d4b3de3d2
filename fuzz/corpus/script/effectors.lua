local e = CreateAnimationEffector()
e:AttachTo(obj) e:SetMode(1) e:SetKey(0, 1, 2) e:Play()
local a = AnimEntity() a:SetAnimRef('none') a:Play() a:SetFrame(-3)
function OnUpdate(dt) e:SetToFinish() a:Destroy() end
