-- The walkable-surfaces demo: once the objects demo has its House back from
-- the save, and the tick has rebuilt the walkable tiles, it logs the height
-- a walker has on the House's porch (a walk surface) beside the terrain's.
local demo = {}

local frames_after_objects = 0
local logged = false

local function Log(text)
  ConsolePrint("demo surfaces: " .. text)
end

-- objects_done: whether the objects demo has finished.
function demo.OnRender(objects_done)
  if logged or not objects_done then
    return
  end
  frames_after_objects = frames_after_objects + 1
  -- The tick after the load rebuilds the tiles; one more frame to be sure.
  if frames_after_objects < 3 then
    return
  end
  logged = true
  local porch = point(12000, 13550)
  local walk = porch:SetTerrainZ()
  Log(string.format("walkable z on the House's porch at (%d, %d) = %s, terrain height %s",
                    porch:x(), porch:y(), tostring(walk and walk:z()), tostring(terrain.GetHeight(porch))))
end

return demo
