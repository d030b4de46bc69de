-- The roads demo: once the terrain view is done, two roads and a crossroad
-- are laid by script ("RoadSpline" members, Road_UpdateShape,
-- UpdateRoadSystem, which with vistra.StatsRoads on logs the road line),
-- the log shows the crossroad's neighbours, the roads' lengths and the roads
-- near a point (Road_GetRoads); a Worker walks along the west road's walk
-- strip (between 400 and 550 units off its centre line), the max camera looks
-- down on the junction and shots/roads.png is written. autorun.lua calls
-- OnRender each frame.
local demo = {}

local function Log(text)
  ConsolePrint("demo roads: " .. text)
end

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
    local kind = hit.obj == cross and "crossroad" or hit.obj == west and "west road" or "north road"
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
  cross = Crossroad:new()
  cross:SetPos(centre)
  west = Road({ west_start, point(40000, 35800), point(42000, 36200), centre })
  north = Road({ centre, point(44000, 38000), point(45000, 40000), north_end })
  UpdateRoadSystem()
  -- The shapes are read; the spline lists need not go into save games.
  west.RoadSpline, north.RoadSpline = nil, nil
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
