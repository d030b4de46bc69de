-- The walkable-surfaces demo: once the objects demo is done it places a
-- House raised 400 above the ground, in a class that lends its walk
-- surfaces to walkers (efSurfaces and efWalkable), and logs the height a
-- walker has on the House's porch beside the terrain's height there.
local demo = {}

local step = "wait"
local porch

local function Log(text)
  ConsolePrint("demo walkable: " .. text)
end

-- After classes.lua: a House whose surfaces reach the walkable tiles.
function demo.DefineClasses()
  local house = g_Classes.House
  local class = setmetatable({ __enumflags = 0x4118, __gameflags = 0x4, __classflags = 1, entity = "House",
                               __parents = { "House" }, __ancestors = { House = true, Building = true, CObject = true },
                               class = "WalkHouse" }, { __index = house })
  class.__objmeta = { __index = class }
  g_Classes.WalkHouse = class
  WalkHouse = class
end

-- objects_done: whether the objects demo has finished.
function demo.OnRender(objects_done)
  if step == "wait" and objects_done then
    local x, y = 20000, 20000
    local ground = terrain.GetHeight(point(x, y))
    PlaceAndInit2("WalkHouse", x, y, ground + 400)
    porch = point(x, y - 450)
    step = "placed"
  elseif step == "placed" then
    -- The placement rebuilt the tiles; the tick has run since.
    local walk = porch:SetTerrainZ()
    Log(string.format("walkable z on the raised House's porch at (%d, %d) = %s, terrain height %s",
                      porch:x(), porch:y(), tostring(walk and walk:z()), tostring(terrain.GetHeight(porch))))
    step = "done"
  end
end

return demo
