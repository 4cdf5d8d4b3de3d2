class 'Mine' (Sprite)
function Mine:__init() Sprite.__init(self) self.extra = 1 end
local m = Mine()
m:AttachTo(obj)
function OnObjectFound(o) return m.extra + #tostring(m) end
function GetAdditionalHintObjects(list) list:push_back('x') end
