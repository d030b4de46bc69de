-- The ":Bridge" group template of the single-object placement brush: a
-- bridge deck with a fence post at each end, laid out along x around the
-- point __pt the engine sets before running this file.
local x, y = __pt:x(), __pt:y()
local deck = Bridge:new()
deck:SetPos(point(x, y))
local west, east = Fence:new(), Fence:new()
west:SetPos(point(x - 800, y))
east:SetPos(point(x + 800, y))
return objlist:new({ west, deck, east })
