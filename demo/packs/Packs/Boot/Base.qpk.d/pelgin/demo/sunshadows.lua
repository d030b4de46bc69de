-- The sun's shadow, after the scene culler's counts: sun shadow maps on
-- ("vistra.Shadowmap" 1, a 1024-texel map) in four cascades
-- ("vistra.ShadowCSMCascades" "1,1,1,1"), the frame forward
-- ("vistra.RenderDeferred" 0) so that it darkens itself by the shadow mask; the camera looks over the
-- village's Houses and Trees under a lower sun, and one shot is
-- written (shots/sun_shadows.png). The engine logs how many cascades it
-- draws and how the map is stored. Then the frame goes deferred again
-- without the shadow mask ("vistra.EnableDeferredShadow" 0): the sun has one
-- view over its whole range whose map the deferred sun reads itself, and
-- shots/sun_shadows_direct.png is written. The settings go back afterwards.
local demo = {}

local function Log(text)
  ConsolePrint("demo sun shadows: " .. text)
end

local run, shot_name, saved_type, saved_sun, saved_lights
local steps = {}
run = require("pelgin.demo.steps").CameraRunner(steps, "first", Log)

function steps.first()
  local at = point(10800, 9300)
  local z = (terrain and terrain.GetHeight and terrain.GetHeight(at)) or 0
  DemoCamerasBusy = true
  cameraMax.Activate()
  cameraMax.SetPositionLookatAndRoll(point(12400 * 1000, 7000 * 1000, (z + 1500) * 1000),
                                     point(11600 * 1000, 9700 * 1000, (z - 500) * 1000), 0)
  -- A lower sun in the south east throws longer shadows towards the camera's side.
  saved_sun = { GetSceneParam("SunWidth"), GetSceneParam("SunHeight") }
  SetSceneParam("SunWidth", 300000, 0)
  SetSceneParam("SunHeight", 40000, 0)
  saved_type = GetVar("vistra.RenderDeferred")
  SetVar("vistra.RenderDeferred", 0)
  SetVar("vistra.ShadowmapSize", 1024)
  SetVar("vistra.ShadowCSMCascades", "1,1,1,1")
  SetVar("vistra.Shadowmap", 1)
  Log("vistra.Shadowmap 1, vistra.ShadowmapSize 1024, vistra.ShadowCSMCascades \"1,1,1,1\", forward frame")
  return "settle"
end

local function Shot(name, next)
  shot_name = name
  Log(string.format("WriteScreenshot(\"AppData/shots/%s\") = %s", shot_name,
                    tostring(WriteScreenshot("AppData/shots/" .. shot_name))))
  return next
end

function steps.settle()
  if run.frames < 40 then
    return "settle"
  end
  return Shot("sun_shadows.png", "shot")
end

function steps.shot()
  if not ScreenshotWritten() and run.frames < 120 then
    return "shot"
  end
  Log("wrote shots/" .. shot_name)
  -- Deferred again, without the mask: the sun's one view. The deferred sun
  -- lights the ground by its angle, so it stands higher here.
  -- The lights demo's Lamp stays dark meanwhile: only the sun lights the ground.
  SetSceneParam("SunHeight", 160000, 0)
  saved_lights = GetVar("vistra.MaxLights")
  SetVar("vistra.MaxLights", 0)
  SetVar("vistra.EnableDeferredShadow", 0)
  SetVar("vistra.RenderDeferred", saved_type or 1)
  Log("vistra.EnableDeferredShadow 0, deferred frame: the sun's one map read by the deferred sun")
  return "settle_direct"
end

function steps.settle_direct()
  if run.frames < 40 then
    return "settle_direct"
  end
  return Shot("sun_shadows_direct.png", "shot_direct")
end

function steps.shot_direct()
  if not ScreenshotWritten() and run.frames < 120 then
    return "shot_direct"
  end
  Log("wrote shots/" .. shot_name)
  SetVar("vistra.EnableDeferredShadow", 1)
  SetVar("vistra.MaxLights", saved_lights or 180)
  SetVar("vistra.Shadowmap", 0)
  SetSceneParam("SunWidth", saved_sun[1], 0)
  SetSceneParam("SunHeight", saved_sun[2], 0)
  SetVar("vistra.RenderDeferred", saved_type or 1)
  DemoCamerasBusy = false
  return "done"
end

return require("pelgin.demo.steps").DriveCameraDemo(demo, run)
