-- The render demo: switches the render mode to "scene", forces a world
-- frame there and writes its screenshot, goes back to "ui", forces a frame, converts brightness and a camera distance, rotates a Targa image
-- copied out of the boot pack, and sets a cubemap and a scene parameter.
-- Then it forces a device reset, reads a pixel of the frame and writes
-- screenshots of it; the last two, as PNG and TGA, show the frame-time
-- counter of developer mode (the log gives each file's size and MD5).
-- Last, it switches texture streaming on, blends a Targa and a run-length
-- DXT5 layer into a synthetic DXT5 texture and saves it as shots/synth.dds.
-- autorun.lua calls OnRender once per rendered frame.
local demo = {}

local function Log(text)
  ConsolePrint("demo render: " .. text)
end

-- The file system's copy once the scripts have it; until then the io library.
local function Copy(source, destination)
  local copy = rawget(_G, "CopyFile")
  if copy then
    return copy(source, destination)
  end
  local input = io.open(source, "rb")
  if not input then
    return false, "cannot open " .. source
  end
  local bytes = input:read("*a")
  input:close()
  local output, err = io.open(destination, "wb")
  if not output then
    return false, "cannot create " .. destination .. ": " .. tostring(err)
  end
  output:write(bytes)
  output:close()
  return true
end

local function TargaSize(path)
  local f = io.open(path, "rb")
  if not f then
    return "(missing)"
  end
  local header = f:read(18) or ""
  f:close()
  if #header < 18 then
    return "(no header)"
  end
  local width = header:byte(13) + 256 * header:byte(14)
  local height = header:byte(15) + 256 * header:byte(16)
  return string.format("%dx%d, ID field %d bytes", width, height, header:byte(1))
end

local function Conversions()
  Log(string.format("CalcSliderPosFromBrightness(1000) = %d, (500) = %d",
                    CalcSliderPosFromBrightness(1000), CalcSliderPosFromBrightness(500)))
  Log(string.format("CalcBrightnessFromSliderPos(0) = %d, (1000) = %d",
                    CalcBrightnessFromSliderPos(0), CalcBrightnessFromSliderPos(1000)))
  local length, height = GetCameraLH(5400, 1000)
  Log(string.format("GetCameraLH(5400, 1000) = %d, %d", length, height))
end

local function RotateImage()
  local target = "AppData/rotate.tga"
  local ok, err = Copy("Common/demo/rotate.tga", target)
  Log("copied Common/demo/rotate.tga to " .. target .. ": " .. tostring(ok) .. (err and (" " .. err) or ""))
  Log("before RotateTarga: " .. TargaSize(target))
  RotateTarga(target, "rot90")
  Log("after RotateTarga rot90: " .. TargaSize(target))
end

local function SceneLook()
  SetCubemap("Textures/Cubemaps/Dawn.dds", 1000)
  SetSceneParam("FogStart", 200, 0)
  Log(string.format("GetCubemap() = %q, GetSceneParam('FogStart') = %d", GetCubemap(), GetSceneParam("FogStart")))
end

local step = 0
local synth, synthFrames, blendImages = -1, 0, {}

-- Every effect compiled or loaded from the shader cache is logged.
SetVar("vistra.ShowShaderLoading", 1)

local function OnDeviceReset()
  Log("OnDeviceReset")
end

function demo.OnRender()
  if step == 0 then
    Conversions()
    RotateImage()
    SceneLook()
    SetRenderMode("scene")
    Log("asked for render mode scene, mode now " .. GetRenderMode())
    step = 1
  elseif step == 1 and GetRenderMode() == "scene" then
    -- A world frame through the engine's hand-over: built, then drawn (its clear for now).
    local before = GetFrameNo()
    RenderFrame()
    Log(string.format("scene mode: RenderFrame() returned after frame %d (was %d)", GetFrameNo(), before))
    Log("WriteScreenshot(\"AppData/shots/scene-frame.png\") = " .. tostring(WriteScreenshot("AppData/shots/scene-frame.png")))
    step = 11
  elseif step == 11 and ScreenshotWritten() then
    Log("wrote shots/scene-frame.png")
    Log("render mode is " .. GetRenderMode() .. ", asking for ui")
    SetRenderMode("ui")
    step = 2
  elseif step == 2 and GetRenderMode() == "ui" then
    local before = GetFrameNo()
    RenderFrame()
    Log(string.format("back in render mode %s; RenderFrame() returned after frame %d (was %d)",
                      GetRenderMode(), GetFrameNo(), before))
    step = 3
  elseif step == 3 then
    terminal.OnDeviceReset = OnDeviceReset
    SetVar("vistra.ForceReset", 1)
    Log("set vistra.ForceReset to 1")
    RequestPixel(2, 2)
    -- The user interface frame is the frame there is: let it into the shot.
    SetVar("vistra.InterfaceInScreenshot", 1)
    -- Developer mode shows the frame-time counter in the corner of the frame.
    SetVar("config.Developer", true)
    Log("WriteScreenshot(\"AppData/shots/first-frame.png\") = " .. tostring(WriteScreenshot("AppData/shots/first-frame.png")))
    step = 4
  elseif step == 4 then
    local pixel = ReturnPixel()
    if pixel and ScreenshotWritten() then
      Log(string.format("ReturnPixel() = 0x%08X", pixel))
      Log("WriteScreenshot(\"AppData/shots/ui.png\") = " .. tostring(WriteScreenshot("AppData/shots/ui.png")))
      step = 5
    end
  elseif step == 5 and ScreenshotWritten() then
    Log("WriteScreenshot(\"AppData/shots/ui.tga\") = " .. tostring(WriteScreenshot("AppData/shots/ui.tga")))
    step = 6
  elseif step == 6 and ScreenshotWritten() then
    -- The user interface frame holds the immediate renderer's line box and fan.
    Log("WriteScreenshot(\"AppData/shots/gr-shapes.png\") = " .. tostring(WriteScreenshot("AppData/shots/gr-shapes.png")))
    step = 7
  elseif step == 7 and ScreenshotWritten() then
    Log("wrote shots/gr-shapes.png")
    -- The texture quads of the UI frame: their records, and a shot of them.
    local checker = PrefetchTexture("Textures/Demo/checker_dxt5.dds")
    Log("checker_dxt5 handle " .. tostring(checker) .. ", ready " .. tostring(IsTexturePrefetched(checker)))
    TexLLDump()
    Log("WriteScreenshot(\"AppData/shots/texture-formats.png\") = " .. tostring(WriteScreenshot("AppData/shots/texture-formats.png")))
    step = 8
  elseif step == 8 and ScreenshotWritten() then
    -- The UI frame's 4x4 boxes, one instanced run through the render queue.
    Log("WriteScreenshot(\"AppData/shots/instanced-boxes.png\") = " .. tostring(WriteScreenshot("AppData/shots/instanced-boxes.png")))
    step = 9
  elseif step == 9 and ScreenshotWritten() then
    -- Back out of developer mode: it would keep the run marker at exit.
    SetVar("config.Developer", false)
    step = 10
  elseif step == 10 then
    -- Streaming on: the UI frame's checker DDS quads ask for slots of the pool.
    DTM.Enable(true)
    Log("DTM.Enable(true); slot levels " .. tostring(DTM.GetSlotLevels()))
    -- A DXT5 synthetic texture blended from a Targa and a run-length DXT5 layer.
    synth = CreateSynthTex(64, 64, "dxt5", true)
    local base = LoadBlendImage("Textures/StatueMarble.tga")
    local ring = LoadBlendImage("Textures/Demo/ring.rledxt5")
    local size = MeasureBlendImage(ring)
    Log(string.format("CreateSynthTex(64, 64, \"dxt5\", true) = %d; blend images %d, %d; ring %sx%s",
                      synth, base, ring, tostring(size and size:x()), tostring(size and size:y())))
    -- The blend runs on the render thread: the images stay loaded until it has.
    BlendImages(synth, {base, ring}, 60)
    blendImages = {base, ring}
    synthFrames = 0
    step = 12
  elseif step == 12 then
    -- A few frames for the blend to run and the streamed slots to fill.
    synthFrames = synthFrames + 1
    if synthFrames >= 5 then
      local w, h = GetTextureSize(synth)
      Log(string.format("synthetic texture %s, %sx%s, %s", GetTextureId(":synth_0") == synth and ":synth_0" or "?",
                        tostring(w), tostring(h), GetTextureFormat(synth)))
      SaveTextureToFile(synth, "AppData/shots/synth.dds")
      for _, image in ipairs(blendImages) do
        FreeBlendImage(image)
      end
      require("pelgin.demo.steps").LogSlotUsage(Log, "DTM.GetSlotUsage()")
      step = 13
    end
  end
end

return demo
