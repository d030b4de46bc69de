-- Whole frames, once the water demo is done: a split screen of two views
-- looking apart across the lake (shots/views_split.png), the lake from
-- above its north bank with the sharp mirror, so that its banks show in
-- the water (shots/views_lake.png), and the post-processing chain with a
-- haze stage before a "solid" marker, so that the haze lies over the opaque
-- world only and the transparent list (the smoke, the labels, the helpers)
-- is drawn clear over it (shots/views_solid.png). Frames
-- are counted, never seconds.
local frames = require("pelgin.demo.frames")

local function Log(text)
  ConsolePrint("demo views: " .. text)
end

local lake = point(15600, 24000)
local lx, ly = lake:x(), lake:y()
local kSettle = 60 -- frames before a shot; a split screen draws each view every other frame
local stage, count, pending, done = 0, 0, nil, false
frames.Hold("frame views", true)

local function Shot(name)
  local path = "AppData/shots/" .. name
  Log(string.format("WriteScreenshot(%q) = %s", path, tostring(WriteScreenshot(path))))
  pending = name
end

local function Split()
  local w, h = camera.GetSceneSize()
  camera.SetViewCount(2)
  camera.SetViewport(box(0, 0, w / 2, h), 1)
  camera.SetViewport(box(w / 2, 0, w, h), 2)
  cameraMax.Activate()
  -- View 1 looks north over the lake, view 2 south from its north shore.
  cameraMax.SetCameraEx(1, point(lx, ly - 4000, 3000), point(lx, ly + 2000, 300))
  cameraMax.SetCameraEx(2, point(lx, ly + 5000, 3000), point(lx, ly - 2000, 300))
  Log(string.format("two views of %dx%d: view 1 looks north, view 2 south", w / 2, h))
end

local function Whole()
  local w, h = camera.GetSceneSize()
  camera.SetViewCount(1)
  camera.SetViewport(box(0, 0, w, h), 1)
  Log("back to one view over the whole screen")
end

local function Ground(x, y, lift)
  return point(x, y, terrain.GetHeight(point(x, y)) + lift)
end

-- The sharp mirror (not its blurred small copy) for the lake's shot, so
-- that the shore and what stands on it can be told apart in the water.
local mirror
local function Lake()
  mirror = { big = GetVar("vistra.UseBigReflection"), size = GetVar("vistra.ReflectionRenderTargetSize") }
  SetVar("vistra.UseBigReflection", 1)
  SetVar("vistra.ReflectionRenderTargetSize", 50)
  require("pelgin.demo.steps").MaxLookAt(Ground(lx - 2000, ly + 3600, 800), Ground(lx - 1200, ly - 1800, 200))
  Log("the max camera over the lake's north bank beside the house, looking south across the water; the sharp mirror")
end

local function Unlake()
  SetVar("vistra.UseBigReflection", mirror.big)
  SetVar("vistra.ReflectionRenderTargetSize", mirror.size)
  Log("the water's mirror as it was")
end

local saved_stages
-- The solid phase runs before the frame's colour can be read (the engine
-- copies it into "#scene" only for the final phase), so its stage reads the
-- depth: a haze over the distant world, blended onto the screen. The grade
-- and the rest of the chain stay in the final phase.
local function Solid()
  saved_stages = PostProc.stages
  local stages = {
    { name = "haze", shader = "pp_grade", pass = "haze", inputs = { "#depth" }, output = "#screen" },
    { name = "solid", phase_marker = "solid" },
  }
  for _, s in ipairs(saved_stages) do
    stages[#stages + 1] = s
  end
  PostProc.stages = stages
  -- A changed switch rebuilds the chain from the script's table.
  SetVar("vistra.EnablePostProcDecolorization", 1)
  Log(string.format("post-processing: %d stages, a haze from the depth before the \"solid\" marker", #stages - 1))
end

local function Unsolid()
  PostProc.stages = saved_stages
  SetVar("vistra.EnablePostProcDecolorization", 0)
  Log("post-processing: the chain without the haze again")
end

local kStages = {
  { start = Split, shot = "views_split.png", finish = Whole },
  { start = Lake, shot = "views_lake.png", finish = Unlake },
  { start = Solid, shot = "views_solid.png", finish = Unsolid },
}

frames.OnFrame(function()
  if done then
    return
  end
  if pending then
    if ScreenshotWritten() then
      Log("wrote shots/" .. pending)
      pending = nil
      local finish = kStages[stage].finish
      if finish then
        finish()
      end
      count = 0
      DemoCamerasBusy = false
      if stage == #kStages then
        done = true
        frames.Hold("frame views", false)
      end
    end
    return
  end
  if GetRenderMode() ~= "scene" then
    return
  end
  if count == 0 then
    -- Each stage keeps the cameras from its start to its shot: another
    -- scenario's shot taken meanwhile would show the split screen.
    if DemoCamerasBusy ~= false or frames.IsHeld("water") then
      return
    end
    DemoCamerasBusy = true
    stage = stage + 1
    kStages[stage].start()
  end
  count = count + 1
  if count == kSettle then
    Shot(kStages[stage].shot)
  end
end)

return {}
