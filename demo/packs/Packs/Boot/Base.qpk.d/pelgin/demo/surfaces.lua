-- The surfaces demo: object surfaces shape the ground. Every new world gets
-- its passability edits resumed (its pending rebuild runs). Once the objects
-- demo has its world back, a House is placed on open ground with
-- terrain.IsPassable logged on its footprint before and after, the House is
-- moved (the old place opens, the new one closes), and a Bridge is laid
-- across the lake, its deck passable where the water was not. autorun.lua
-- calls OnRender once per frame after the objects demo is done.
local demo = {}

local function Log(text)
  ConsolePrint("demo surfaces: " .. text)
end

local footprint, moved_to = point(20000, 32000), point(20000, 34500)
local deck, beside_deck = point(12000, 21500), point(12000, 22100)

local function Passable(p)
  return tostring(terrain.IsPassable(p))
end

-- The object of the class nearest to a point, found through its table.
local function Nearest(class, p)
  local list = {}
  for _, t in pairs(__cobjectToCObject) do
    if t.class == class then
      list[#list + 1] = t
    end
  end
  return FindNearestObject(objlist:new(list), p)
end
demo.Nearest = Nearest

-- A new world waits with its passability edits suspended until the scripts
-- resume them; autorun.lua calls this every frame before the terrain demo
-- looks at the ground.
function demo.KeepEditsResumed()
  local map = GetMapPath()
  if map and map ~= "" and IsPassEditSuspended() then
    ResumePassEdits()
    Log(string.format("%s: ResumePassEdits(): IsPassEditSuspended() = %s, HashPassability() = %s", map,
                      tostring(IsPassEditSuspended()), tostring(terrain.HashPassability())))
  end
end

local steps = {}
local house

function steps.house()
  local before = Passable(footprint)
  PlaceAndInit2("House", footprint:x(), footprint:y())
  house = Nearest("House", footprint)
  Log(string.format("House footprint %s: IsPassable before placing = %s, after = %s", tostring(footprint), before,
                    Passable(footprint)))
  return "move"
end

function steps.move()
  if house and house.SetPos then
    house:SetPos(moved_to)
    Log("House moved with SetPos to " .. tostring(moved_to))
  else
    -- Without the script's SetPos the House is taken away and placed anew.
    if house then
      house:delete()
    end
    PlaceAndInit2("House", moved_to:x(), moved_to:y())
    house = Nearest("House", moved_to)
    Log("House re-placed at " .. tostring(moved_to) .. " (no SetPos method)")
  end
  Log(string.format("old place %s IsPassable = %s (open), new place %s IsPassable = %s (closed)", tostring(footprint),
                    Passable(footprint), tostring(moved_to), Passable(moved_to)))
  return "bridge"
end

function steps.bridge()
  local before = Passable(deck)
  Log(string.format("lake at %s: GetHeight = %d, GetWaterHeight = %d", tostring(deck), terrain.GetHeight(deck),
                    terrain.GetWaterHeight(deck)))
  PlaceAndInit2("Bridge", deck:x(), deck:y())
  Log(string.format("Bridge across the lake: deck %s IsPassable before = %s, after = %s, IsRoad = %s; " ..
                    "water beside the deck %s IsPassable = %s", tostring(deck), before, Passable(deck),
                    tostring(terrain.IsRoad(deck)), tostring(beside_deck), Passable(beside_deck)))
  local ends = { point(6000, 21500), point(18000, 21500) }
  Log(string.format("deck ends on the shores: IsPassable %s = %s, %s = %s", tostring(ends[1]), Passable(ends[1]),
                    tostring(ends[2]), Passable(ends[2])))
  return "done"
end

return require("pelgin.demo.steps").Drive(demo, steps, "house")
