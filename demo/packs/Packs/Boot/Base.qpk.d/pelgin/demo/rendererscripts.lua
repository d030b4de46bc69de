-- The renderer driven from scripts: arrows over the boxes, a frame-time
-- graph, the render statistics, a factor-2 upsampled shot
-- (shots/upsampled-x2.tga), the grade stage switched off and on by a
-- predicate between two shots (shots/rs-pred-on.png, shots/rs-pred-off.png),
-- a small volume bake (CachedVolumeTexture.dds and CachedVolumeTextureData.txt
-- in the demo folder), and last a change to 800x600 answered by
-- "OnDeviceReset" and shown in shots/mode-800x600.png.
local frames = require("pelgin.demo.frames")

local function Log(text)
  ConsolePrint("demo renderer scripts: " .. text)
end

-- The grade stage of the post-processing demo runs only while its predicate
-- is on; it is on from the start, so the other shots keep their look. With
-- it off the screen keeps the frame as drawn.
PostProc.stages[1].predicates = "demo_grade"
SetPostProcPredicate("demo_grade", true)
-- The volume bake averages the "scenelum" register: a small copy of the graded frame.
table.insert(PostProc.regs, { name = "lum", id = "scenelum", size = "0.125", format = "a8r8g8b8" })
table.insert(PostProc.stages,
             { name = "scene lum", shader = "pp_grade", pass = "copy", inputs = { "#scene" }, output = "lum" })

local kStart = 15 -- scene frames
local kGraph = "frame ms"
local count, step, wait, last_time = 0, 1, 0, nil
local samples = { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } }
local reset_seen = false
local bake_frames = 0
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

-- The mode change leaves the device in a new size for good, so it comes
-- last: when the start-up script quits, the quit waits for it and its shot.
local engine_quit = quit
local quit_args, mode_done, quit_frames = nil, false, 0
local kQuitFrames = 200

local function QuitNow()
  mode_done = true
  return engine_quit(unpack(quit_args or {}))
end

function quit(...)
  if mode_done then
    return engine_quit(...)
  end
  if not quit_args then
    quit_args = { ... }
    Log("quit asked for: the video-mode change comes first")
  end
end

-- One step per frame once its wait is over; a step answers true when done.
-- The shots come before the post-processing scenario's (scene frames 100 and
-- 140), so no two scenarios shoot at once.
local steps = {
  function()
    Arrows()
    -- Gathered by the processor, so that EndUpsampledScreenshot writes the TGA.
    SetVar("vistra.UseGPUScreenshotAccumulation", 0)
    BeginUpsampledScreenshot(2)
    return true
  end,
  function()
    if not ScreenshotWritten() then return false end
    local s = table.remove(samples, 1)
    if not s then
      EndUpsampledScreenshot("AppData/shots/upsampled-x2.tga")
      SetVar("vistra.UseGPUScreenshotAccumulation", 1)
      Log("EndUpsampledScreenshot(\"AppData/shots/upsampled-x2.tga\") after 4 samples")
      return true
    end
    AddUpsampledScreenshotSample(s[1], s[2])
    return false
  end,
  function() Shot("rs-pred-on.png") return true end,
  function()
    if not ScreenshotWritten() then return false end
    SetPostProcPredicate("demo_grade", false)
    Log("SetPostProcPredicate(\"demo_grade\", false): GetPostProcPredicate = " ..
        tostring(GetPostProcPredicate("demo_grade")))
    wait = 2
    return true
  end,
  function() Shot("rs-pred-off.png") return true end,
  function()
    if not ScreenshotWritten() then return false end
    SetPostProcPredicate("demo_grade", true)
    Log("wrote shots/rs-pred-on.png and shots/rs-pred-off.png; predicate on again")
    RenderVolumeInternal(point(-1000, -1000, 0), point(1000, 1000, 500), 2, 2)
    Log("RenderVolumeInternal(point(-1000, -1000, 0), point(1000, 1000, 500), 2, 2)")
    bake_frames = 0
    return true
  end,
  function()
    -- Six frames a cell, eight cells; the files come with the last one.
    local line = ReadBakeLine()
    bake_frames = bake_frames + 1
    if not line and bake_frames < 150 then return false end
    Log(string.format("after %d frames: CachedVolumeTexture.dds %s; CachedVolumeTextureData.txt: %s", bake_frames,
                      line and "written" or "missing", tostring(line)))
    frames.Hold("rendererscripts", false)
    return true
  end,
  function()
    if not quit_args or not ScreenshotWritten() then return false end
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
    Log("the request for shots/mode-800x600.png was served")
    QuitNow()
    return true
  end,
}

frames.OnFrame(function()
  if quit_args and not mode_done then
    quit_frames = quit_frames + 1
    if quit_frames > kQuitFrames then
      Log("the video-mode change did not finish; quitting without it")
      QuitNow()
    end
  end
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
