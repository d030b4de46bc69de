-- The renderer driven from scripts, after the post-processing shots: arrows
-- over the boxes, a frame-time graph, the render statistics, the copy stage
-- switched off and on by a predicate between two shots (shots/rs-pred-on.png,
-- shots/rs-pred-off.png), a small volume bake, a factor-2 upsampled shot
-- (shots/upsampled-x2.tga), and last a change to 800x600 answered by
-- "OnDeviceReset" and shown in shots/mode-800x600.png.
local frames = require("pelgin.demo.frames")

local function Log(text)
  ConsolePrint("demo renderer scripts: " .. text)
end

-- The copy stage of the post-processing demo runs only while its predicate
-- is on; it is on from the start, so the other shots keep their look.
PostProc.stages[#PostProc.stages].predicates = "demo_copy"
SetPostProcPredicate("demo_copy", true)

local kStart = 170 -- scene frames: after the post-processing shots
local kGraph = "frame ms"
local count, step, wait, last_time = 0, 1, 0, nil
local samples = { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } }
local reset_seen = false
frames.Hold("rendererscripts", true)

local function Arrows()
  DbgClearVectors()
  local n = 0
  for x = -1, 1 do
    for y = -1, 1 do
      DbgAddVector(point(x * 300, y * 300, 0), point(0, 0, 400), 0xFFFF8000)
      n = n + 1
    end
  end
  DSG.Create(kGraph)
  DSG.SetValueRange(kGraph, 0, 100)
  DSG.SetWindow(kGraph, box(10, 40, 210, 100))
  DSG.SetColors(kGraph, 0xFF00FF00, 0xFF404040, 0xFFFFFFFF)
  Log(string.format("%d DbgAddVector arrows over the boxes; DSG graph %q", n, kGraph))
  local draws, ktris, kverts = GetRenderStatistics()
  Log(string.format("GetRenderStatistics() = %d draw calls, %dK triangles, %dK vertices per frame", draws, ktris, kverts))
end

local function Shot(name)
  Log(string.format("WriteScreenshot(\"AppData/shots/%s\") = %s", name,
                    tostring(WriteScreenshot("AppData/shots/" .. name))))
end

local function ReadBakeLine()
  local f = io.open("CachedVolumeTextureData.txt", "rb")
  if not f then
    return nil
  end
  local line = f:read("*a")
  f:close()
  return line
end

local function OnReset()
  reset_seen = true
  Log("OnDeviceReset after the mode change; video mode status " .. tostring(vistra.VideoModeChangeStatus()))
end

-- One step per frame once its wait is over; a step answers true when done.
local steps = {
  function() Arrows() return true end,
  function() Shot("rs-pred-on.png") return true end,
  function()
    if not ScreenshotWritten() then return false end
    SetPostProcPredicate("demo_copy", false)
    Log("SetPostProcPredicate(\"demo_copy\", false): GetPostProcPredicate = " ..
        tostring(GetPostProcPredicate("demo_copy")))
    wait = 2
    return true
  end,
  function() Shot("rs-pred-off.png") return true end,
  function()
    if not ScreenshotWritten() then return false end
    SetPostProcPredicate("demo_copy", true)
    Log("wrote shots/rs-pred-on.png and shots/rs-pred-off.png; predicate on again")
    RenderVolumeInternal(point(-1000, -1000, 0), point(1000, 1000, 500), 2, 2)
    Log("RenderVolumeInternal(point(-1000, -1000, 0), point(1000, 1000, 500), 2, 2)")
    wait = 12
    return true
  end,
  function()
    local line = ReadBakeLine()
    Log("CachedVolumeTexture.dds baked; CachedVolumeTextureData.txt: " .. tostring(line))
    BeginUpsampledScreenshot(2)
    return true
  end,
  function()
    if not ScreenshotWritten() then return false end
    local s = table.remove(samples, 1)
    if not s then
      EndUpsampledScreenshot("AppData/shots/upsampled-x2.tga")
      Log("EndUpsampledScreenshot(\"AppData/shots/upsampled-x2.tga\") after 4 samples")
      return true
    end
    AddUpsampledScreenshotSample(s[1], s[2])
    return false
  end,
  function()
    if not ScreenshotWritten() then return false end
    local previous = terminal.OnDeviceReset
    terminal.OnDeviceReset = function(...)
      OnReset()
      if previous then previous(...) end
    end
    vistra.ChangeVideoMode(800, 600, 60, false, false)
    Log("vistra.ChangeVideoMode(800, 600, 60, false, false)")
    return true
  end,
  function()
    if not reset_seen then return false end
    wait = 3
    return true
  end,
  function() Shot("mode-800x600.png") return true end,
  function()
    if not ScreenshotWritten() then return false end
    Log("wrote shots/mode-800x600.png")
    frames.Hold("rendererscripts", false)
    return true
  end,
}

frames.OnFrame(function()
  if step > #steps or GetRenderMode() ~= "scene" or DemoCamerasBusy then
    return
  end
  count = count + 1
  local now = RealTime()
  if last_time and count > kStart then
    DSG.PushValue(kGraph, now - last_time)
  end
  last_time = now
  if count < kStart then
    return
  end
  if wait > 0 then
    wait = wait - 1
    return
  end
  if steps[step]() then
    step = step + 1
  end
end)

return {}
