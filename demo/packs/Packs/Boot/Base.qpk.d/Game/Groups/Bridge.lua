-- The ":Bridge" group template of the single-object placement brush: a
-- bridge deck laid along x around the point __pt the engine sets before
-- running this file, with a fence post beside each end of it, outside its
-- rails. Fences block walkers: on the deck or across its ends they would
-- close the way over.
local x, y = __pt:x(), __pt:y()
local deck = Bridge:new()
deck:SetPos(point(x, y))
local west, east = Fence:new(), Fence:new()
west:SetPos(point(x - 6550, y - 320))
east:SetPos(point(x + 6550, y + 320))
return objlist:new({ west, deck, east })
