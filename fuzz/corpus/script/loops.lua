function OnUpdate() local t = {} for i = 1, 1e9 do t[i] = i end end
function OnToolApply(a, b) while true do pcall(error) end end
