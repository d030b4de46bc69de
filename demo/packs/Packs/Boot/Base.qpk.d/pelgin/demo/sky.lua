-- The sky in the scene frames: once the camera demo and the water shot are
-- done, the "morning" sky is prefetched and shown (shots/sky_morning.png),
-- then "dusk" is prefetched and cross-faded in over two game seconds while a
-- cloud crosses the sky (shots/sky_fade.png halfway). Then the minimap's
-- object layer is written to shots/minimap_layer.png (it has been drawn
-- whole by then), and a turned minimap item joins the interface in the lower
-- left corner (shots/minimap_item.png).
local frames = require("pelgin.demo.frames")

local function Log(text)
  ConsolePrint("demo sky: " .. text)
end

local kMorning, kDusk = "Textures/Sky/morning", "Textures/Sky/dusk"
local now = 0
require("pelgin.demo.gametime").OnAdvance(function(t)
  now = t
end)

local LookAt = require("pelgin.demo.steps").MaxLookAt

frames.Hold("sky", true)

local step, waited, count, fade_end = "wait", 0, 0, 0

-- Prefetches the sky, then counts the frames until its textures are in.
local function Prefetch(name)
  SkyboxPrefetchStart(name)
  waited = 0
  Log("SkyboxPrefetchStart(\"" .. name .. "\")")
end

local function Ready(name)
  waited = waited + 1
  if not SkyboxPrefetchDone() then
    return false
  end
  Log(string.format("prefetch of %s done after %d frame(s), prefetched \"%s\"", name, waited, SkyboxPrefetchedName()))
  return true
end

local function Shot(name)
  Log("WriteScreenshot(\"AppData/shots/" .. name .. "\") = " .. tostring(WriteScreenshot("AppData/shots/" .. name)))
end

local steps = {}
function steps.wait()
  if GetRenderMode() ~= "scene" or DemoCamerasBusy ~= false then
    return
  end
  count = count + 1
  -- The water shot comes 40 frames after the camera demo; the sky takes the camera after it.
  if count >= 80 then
    LookAt(point(12000, 2500, 2500), point(12000, 9500, 5500))
    Prefetch(kMorning)
    return "morning"
  end
end
function steps.morning()
  if Ready(kMorning) then
    Log("SetSkybox(morning, at once) = " .. tostring(SetSkybox(kMorning, 0, 0, 255)) .. ", GetSkybox() = " .. GetSkybox())
    count = 0
    return "morning_shot"
  end
end
function steps.morning_shot()
  count = count + 1
  if count == 10 then
    Shot("sky_morning.png")
    return "morning_written"
  end
end
function steps.morning_written()
  if ScreenshotWritten() then
    Log("wrote shots/sky_morning.png")
    Prefetch(kDusk)
    return "dusk"
  end
end
function steps.dusk()
  if not Ready(kDusk) then
    return
  end
  SetSkybox(kDusk, 45, 2000, 255)
  fade_end = now + 2000
  local id = AddSkySprite("Textures/Sky/cloud.dds", box(600, 260, 1000, 420), box(1100, 280, 1500, 440), now,
                          fade_end, 0xFFFFFFFF, 0xFFFFC8A0, 0)
  Log(string.format("SetSkybox(dusk, 45, 2000, 255) at game time %d; AddSkySprite = %s, a cloud crossing", now,
                    tostring(id)))
  return "fading"
end
function steps.fading()
  if now >= fade_end - 1000 then
    Log("halfway through the fade at game time " .. now)
    Shot("sky_fade.png")
    return "fade_written"
  end
end
function steps.fade_written()
  if ScreenshotWritten() then
    Log("wrote shots/sky_fade.png")
    return "finish"
  end
end
function steps.finish()
  if now > fade_end then
    Log("fade done: GetSkybox() = " .. GetSkybox())
    -- By now the layer holds the markers of the buildings the other demos placed.
    SaveMinimapLayer("AppData/shots/minimap_layer.png")
    Log("SaveMinimapLayer(\"AppData/shots/minimap_layer.png\") asked for")
    LookAt(point(12000, 2500, 3500), point(12000, 9500, 0))
    -- The interface's list draws the minimap from now on, over the UI demo's panels.
    local interface = RenderUIL
    function RenderUIL()
      if interface then
        interface()
      end
      local screen = UIL.GetScreenSize()
      UIL.SetClipRect(screen)
      UIL.DrawMinimap(box(16, screen:maxy() - 216, 216, screen:maxy() - 16), 30)
    end
    UIL.Invalidate()
    Log("UIL.DrawMinimap at 30 degrees in the lower left corner")
    count = 0
    return "minimap"
  end
end
function steps.minimap()
  count = count + 1
  if count == 10 then
    Shot("minimap_item.png")
    return "minimap_written"
  end
end
function steps.minimap_written()
  if ScreenshotWritten() then
    Log("wrote shots/minimap_item.png")
    frames.Hold("sky", false)
    return "done"
  end
end
function steps.done() end

frames.OnFrame(function()
  local next_step = steps[step]()
  if next_step then
    step = next_step
  end
end)

return {}
