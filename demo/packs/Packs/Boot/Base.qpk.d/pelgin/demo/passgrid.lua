-- The pass-grid demo: once the queries demo has run on the objects demo's
-- map, the map's deep water is loaded, a Worker is set on the first water
-- cell of the map (the exit search floods water-passable cells) and BestDirToRectEdges searches from it for
-- the rectangle's exits toward two targets, one Process call per frame until
-- it is done; then the edge points are logged with GetSummonPt near the
-- House, HasLOS between two Workers and FindPassableSpace at the Barn.
-- autorun.lua calls OnRender once per frame.
local demo = {}

local function Log(text)
  ConsolePrint("demo passgrid: " .. text)
end

local steps_lib = require("pelgin.demo.steps")
local Text = steps_lib.PointText

local function First(class)
  return GetObjects{ class = class }[1]
end

-- The map's deep water from tools/demomap. A rebuild copies deep water into
-- the water layer, so the whole map is rebuilt once it is in.
local function LoadDeepWater()
  local path = "Maps/" .. GetMapPath() .. "/deep_water.grid"
  terrain.LoadDeepWaterMap(path)
  SuspendPassEdits(true)
  ResumePassEdits()
  Log(string.format("deep water from %s, map rebuilt: HashPassability() = %s", path,
                    tostring(terrain.HashPassability())))
end

-- The first water-passable point of a coarse scan over the map.
local function WaterPoint()
  local w, h = terrain.GetMapWidth(), terrain.GetMapHeight()
  for y = 600, h - 600, 600 do
    for x = 600, w - 600, 600 do
      if terrain.IsPassable(point(x, y), 1) then
        return point(x, y)
      end
    end
  end
end

local state, worker, slices, done = "wait", nil, 0, false

local function Start()
  LoadDeepWater()
  local at = WaterPoint()
  if not at then
    Log("the map has no water-passable cell; the exit search starts on land")
    at = First("Worker"):GetPos()
  end
  worker = Worker:new()
  worker:SetPos(at)
  local box = box(at:x() - 3000, at:y() - 3000, at:x() + 3000, at:y() + 3000)
  local targets = { point(at:x() + 10000, at:y()), point(at:x(), at:y() - 10000) }
  demo.search = BestDirToRectEdges(worker:GetPos(), box, targets, 50, 400)
  Log(string.format("BestDirToRectEdges from a Worker at %s in the box of 6000 around it toward %s and %s, "
                    .. "400 cells per Process", Text(at), Text(targets[1]), Text(targets[2])))
  state = "search"
end

local function Search()
  slices = slices + 1
  local finished, points = demo.search:Process()
  if not finished then
    return
  end
  Log(string.format("Process finished after %d frame(s): edge point toward the east %s, toward the north %s",
                    slices, Text(points[1]), Text(points[2])))
  demo.search = nil
  state = "queries"
end

local function Queries()
  local house, barn = First("House"), First("Barn")
  local workers = GetObjects{ class = "Worker" }
  if house then
    local p = GetSummonPt(GetObjects{ class = "Tree" }, house:GetPos(), 1500, "summon", 100, 20)
    Log(string.format("GetSummonPt near the House at %s (radius 1500, clear of the Trees by 100): %s",
                      Text(house:GetPos()), Text(p)))
  end
  -- Two map Workers, not the search's own; the point form with profile 0,
  -- since the Worker class names no pathfinding class yet.
  local a, b
  for _, w in ipairs(workers) do
    if w ~= worker then
      if not a then a = w elseif not b and w:GetPos() ~= a:GetPos() then b = w end
    end
  end
  if a and b then
    local los, blocked = HasLOS(a:GetPos(), b:GetPos(), 0)
    Log(string.format("HasLOS between the Workers at %s and %s: %s%s", Text(a:GetPos()), Text(b:GetPos()),
                      tostring(los), blocked and (", first blocked cell " .. Text(blocked)) or ""))
  end
  if barn then
    Log(string.format("FindPassableSpace at the Barn %s (radius 1500, step 10, window 30, profile 0): %s",
                      Text(barn:GetPos()), Text(barn:FindPassableSpace(1500, 10, 30, 0))))
  end
  worker:delete()
  done = true
  state = "done"
end

function demo.OnRender(ready)
  if state == "wait" and ready then
    Start()
  elseif state == "search" then
    Search()
  elseif state == "queries" then
    Queries()
  end
end

function demo.IsDone()
  return done
end

return demo
