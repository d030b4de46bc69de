-- Culling through the cell index and the outdoor occlusion culler: once the
-- terrain view is done, the max camera stands in the street south of the
-- House at eye height, "vistra.SceneCuller" and outdoor occlusion are on and
-- a script wall runs along the House's south side. The log shows the index's
-- statistics and how many objects the frame gathered, queued and hid; then
-- both are switched off for the same picture. The two shots
-- (shots/culled_on.png, shots/culled_off.png) match: occlusion only drops
-- what nobody sees. autorun.lua calls OnRender each frame.
local demo = {}

local function Log(text)
  ConsolePrint("demo culling: " .. text)
end

local run
local house

local function Look(eye, target)
  cameraMax.Activate()
  require("pelgin.demo.steps").MaxLookAt(eye, target)
end

local function Shot(name)
  Log(string.format("WriteScreenshot(\"AppData/shots/%s\") = %s", name,
                    tostring(WriteScreenshot("AppData/shots/" .. name))))
end

local function Ground(p)
  return p:z() or terrain.GetHeight(p)
end

local function Counts(what)
  local gathered, queued, hidden = GetSceneGatherCounts()
  Log(string.format("%s: %d objects gathered, %d queued, %d hidden by occlusion", what, gathered, queued, hidden))
end

local steps = {}
run = require("pelgin.demo.steps").CameraRunner(steps, "waiting", Log)

function steps.waiting(terrain_done)
  house = GetObjects{ class = "House" }[1]
  if not terrain_done or DemoCamerasBusy or not house then
    return "waiting"
  end
  DemoCamerasBusy = true
  SetRenderMode("scene")
  local p = house:GetPos()
  local z = Ground(p)
  Look(point(p:x() - 800, p:y() - 4500, z + 250), point(p:x(), p:y() + 3000, z + 200))
  SetVar("vistra.SceneCuller", 1)
  SetVar("vistra.Occlusion", 1)
  -- The top edge of a wall 5 m high along the House's south side.
  AddOcclusionSurface(point(p:x() - 500, p:y() - 300, z + 500), point(p:x() + 500, p:y() - 300, z + 500))
  Log(string.format("vistra.SceneCuller 1, vistra.Occlusion 1; an occlusion surface along the House at %d, %d",
                    p:x(), p:y()))
  return "on"
end

function steps.on()
  -- The surface reaches the cullers at the second frame start after it was added.
  if run.frames < 10 then
    return "on"
  end
  SceneCullerPrintStats()
  Counts("occlusion on")
  Shot("culled_on.png")
  return "on_written"
end

function steps.on_written()
  if not ScreenshotWritten() and run.frames < 120 then
    return "on_written"
  end
  Log("wrote shots/culled_on.png")
  SetVar("vistra.SceneCuller", 0)
  SetVar("vistra.Occlusion", 0)
  return "off"
end

function steps.off()
  if run.frames < 10 then
    return "off"
  end
  Counts("occlusion off")
  Shot("culled_off.png")
  return "off_written"
end

function steps.off_written()
  if not ScreenshotWritten() and run.frames < 120 then
    return "off_written"
  end
  Log("wrote shots/culled_off.png")
  SetVar("vistra.Occlusion", 1)
  ClearOcclusionSurfaces()
  Look(point(12000, 2500, 3500), point(12000, 9500, 0))
  DemoCamerasBusy = false
  return "done"
end

function demo.OnRender(terrain_done)
  run.OnRender(terrain_done)
end

function demo.IsDone()
  return run.IsDone()
end

return demo
