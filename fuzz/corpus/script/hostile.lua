setmetatable(_G, {__newindex = function(t, k) error('no ' .. k) end})
local w = setmetatable({e = obj}, {__gc = function(w) w.e:Destroy() end})
function GetTextTool(o) return load(string.dump(function() end), 'x', 'b') end
