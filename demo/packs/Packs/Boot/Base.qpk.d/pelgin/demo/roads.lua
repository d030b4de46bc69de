-- The roads demo: once the terrain view is done, it takes the demo map's
-- roads at the crossing (the map's objects.lua places them); on a map
-- without them two roads and a crossroad are laid by script ("RoadSpline"
-- members, Road_UpdateShape, UpdateRoadSystem, which with vistra.StatsRoads
-- on logs the road line),
-- the log shows the crossroad's neighbours, the roads' lengths and the roads
-- near a point (Road_GetRoads); a Worker walks along the west road's walk
-- strip (between 400 and 550 units off its centre line), the max camera looks
-- down on the junction and shots/roads.png is written. autorun.lua calls
-- OnRender each frame.
local demo = {}

local function Log(text)
  ConsolePrint("demo roads: " .. text)
end

local mapsave = require("pelgin.demo.mapsave")

local centre = point(44000, 36000)
local west_start, north_end = point(38000, 36000), point(45000, 42000)
local run
local west, north, cross, worker

local function Text(p)
  return p and string.format("(%d, %d)", p:x(), p:y()) or "nil"
end

local function Road(spline)
  local road = RoadBase:new()
  road:SetPos(spline[1])
  road.RoadSpline = spline
  road:Road_UpdateShape()
  return road
end

-- The map's crossroad at the centre and the arms that reach it from the
-- west and leave it to the north, or nil when the map has none.
local function MapRoads()
  local found = {}
  for _, object in ipairs((mapsave.MapObjects())) do
    local pos, s = object:GetPos(), object.map_spline
    if object.class == "Crossroad" and pos:x() == centre:x() and pos:y() == centre:y() then
      found.cross = object
    elseif s and s[#s - 1] == centre:x() and s[#s] == centre:y() and s[2] == centre:y() then
      found.west = object
    elseif s and s[1] == centre:x() and s[2] == centre:y() and s[#s - 1] == centre:x() and s[#s] > centre:y() then
      found.north = object
    end
  end
  return found.cross and found.west and found.north and found
end

local function Look(eye, target)
  cameraMax.Activate()
  require("pelgin.demo.steps").MaxLookAt(eye, target)
end

local function LogQueries()
  Log(string.format("Road_GetNeighbours(crossroad) = %d roads", select("#", cross:Road_GetNeighbours())))
  Log(string.format("Road_GetLength: west %d, north %d", west:Road_GetLength(), north:Road_GetLength()))
  local near = point(41000, 36400)
  local hits = Road_GetRoads(near, 8000, 3000, "")
  for i, hit in ipairs(hits) do
    local kind = hit.obj == cross and "crossroad" or hit.obj == west and "west road" or hit.obj == north and
                 "north road" or (hit.obj.map_object and "another road of the map" or "another road")
    Log(string.format("Road_GetRoads(%s) hit %d: %s at %s, %d away", Text(near), i, kind, Text(hit.closest_pt),
                      hit.dist))
  end
end

local steps = {}
run = require("pelgin.demo.steps").CameraRunner(steps, "waiting", Log)

function steps.waiting(view_done)
  if not view_done or DemoCamerasBusy then
    return "waiting"
  end
  DemoCamerasBusy = true
  SetRenderMode("scene")
  SetVar("vistra.StatsRoads", 1)
  local map_roads = MapRoads()
  if map_roads and map_roads.west:Road_GetLength() == 0 then
    -- Placed before the scene's road system was in place: made again.
    local ok, err = mapsave.PlaceMapObjectsAgain()
    Log("the map's roads had no shape in the scene's road system; placed again: " .. tostring(err or ok))
    map_roads = MapRoads()
  end
  if map_roads then
    cross, west, north = map_roads.cross, map_roads.west, map_roads.north
    UpdateRoadSystem()
    Log(string.format("the map's roads meet at the crossing %s: the west and north arms are used, none laid", Text(centre)))
  else
    cross = Crossroad:new()
    cross:SetPos(centre)
    west = Road({ west_start, point(40000, 35800), point(42000, 36200), centre })
    north = Road({ centre, point(44000, 38000), point(45000, 40000), north_end })
    UpdateRoadSystem()
    -- The shapes are read; the spline lists need not go into save games.
    west.RoadSpline, north.RoadSpline = nil, nil
    Log("no roads in the map at " .. Text(centre) .. ": two roads and a crossroad laid")
  end
  LogQueries()
  worker = Worker:new()
  worker:SetPos(point(38600, 36450))
  worker:SetPos(point(42400, 36450), 4000)
  Log("a Worker walks the west road's strip from (38600, 36450) to (42400, 36450) in 4000 ms")
  Look(point(43000, 30000, 9000), point(43000, 37500, 0))
  return "shoot"
end

function steps.shoot()
  if run.frames < 20 then
    return "shoot"
  end
  Log(string.format("WriteScreenshot(\"AppData/shots/roads.png\") = %s",
                    tostring(WriteScreenshot("AppData/shots/roads.png"))))
  return "written"
end

function steps.written()
  if not ScreenshotWritten() and run.frames < 120 then
    return "written"
  end
  Log("wrote shots/roads.png")
  UpdateRoadSystem() -- nothing to relink; the road line now counts the drawn pieces' vertex buffers
  local on_road, t = west:Road_GetClosestPoint(worker:GetPos())
  Log(string.format("Worker at %s, %d from the west road's centre line at t = %d: on its walk strip",
                    Text(worker:GetPos()), worker:GetPos():Dist2D(on_road), t))
  SetVar("vistra.StatsRoads", 0)
  Look(point(12000, 2500, 3500), point(12000, 9500, 0))
  DemoCamerasBusy = false
  return "done"
end

function demo.OnRender(view_done)
  run.OnRender(view_done)
end

function demo.IsDone()
  return run.IsDone()
end

return demo
