-- The terrain on screen: once the camera demo is done, the max camera looks
-- at the hill from close by (shots/terrain_near.png), low across the map
-- where the splatted layers fade into the bake (shots/terrain_splat.png),
-- and then over the whole map from high above its south-west corner, where
-- the far patches are drawn as baked LOD patches (shots/terrain_far.png);
-- last, a new hill rises in the far north-east by a height edit, whose LOD
-- patches the renderer rebuilds at its next frame start (its log line says
-- how many). autorun.lua calls OnRender each frame.
local demo = {}

local function Log(text)
  ConsolePrint("demo terrain view: " .. text)
end

local run
local new_hill = point(60000, 62000)

local function Look(eye, target)
  cameraMax.Activate()
  require("pelgin.demo.steps").MaxLookAt(eye, target)
end

local function Shot(name)
  Log(string.format("WriteScreenshot(\"AppData/shots/%s\") = %s", name,
                    tostring(WriteScreenshot("AppData/shots/" .. name))))
end

local steps = {}
run = require("pelgin.demo.steps").CameraRunner(steps, "waiting", Log)

function steps.waiting(cameras_done)
  if not cameras_done or DemoCamerasBusy then
    return "waiting"
  end
  DemoCamerasBusy = true
  SetRenderMode("scene")
  Look(point(20000, 2000, 5000), point(26000, 12000, 1500))
  return "near"
end

function steps.near()
  if run.frames < 10 then
    return "near"
  end
  Shot("terrain_near.png")
  return "near_written"
end

function steps.near_written()
  if not ScreenshotWritten() and run.frames < 120 then
    return "near_written"
  end
  Log("wrote shots/terrain_near.png")
  Look(point(14000, 1500, 3500), point(40000, 45000, 0))
  return "splat"
end

-- Low over the shore looking across the map: the layers splatted near the
-- camera fade into the baked colours farther out (shots/terrain_splat.png).
function steps.splat()
  if run.frames < 10 then
    return "splat"
  end
  Shot("terrain_splat.png")
  return "splat_written"
end

function steps.splat_written()
  if not ScreenshotWritten() and run.frames < 120 then
    return "splat_written"
  end
  Log("wrote shots/terrain_splat.png")
  Look(point(-6000, -6000, 30000), point(40000, 40000, 0))
  return "far"
end

function steps.far()
  if run.frames < 10 then
    return "far"
  end
  Shot("terrain_far.png")
  return "far_written"
end

function steps.far_written()
  if not ScreenshotWritten() and run.frames < 120 then
    return "far_written"
  end
  Log("wrote shots/terrain_far.png")
  local before = terrain.GetHeight(new_hill)
  terrain.SetHeightCircle(new_hill, 2400, 6000, 3500)
  Log(string.format("SetHeightCircle new hill: height %d -> %d; the renderer rebuilds its LOD patches",
                    before, terrain.GetHeight(new_hill)))
  return "edited"
end

function steps.edited()
  if run.frames < 5 then
    return "edited"
  end
  -- The max camera goes back to where the camera demo left it.
  Look(point(12000, 2500, 3500), point(12000, 9500, 0))
  DemoCamerasBusy = false
  return "done"
end

function demo.OnRender(cameras_done)
  run.OnRender(cameras_done)
end

function demo.IsDone()
  return run.IsDone()
end

return demo
