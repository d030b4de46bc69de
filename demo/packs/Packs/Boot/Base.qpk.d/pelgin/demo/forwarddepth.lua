-- A forward frame right after the interface, after the sun's shadows: the
-- frame forward ("vistra.RenderDeferred" 0), no sun shadow map
-- ("vistra.Shadowmap" 0) and no water reflection ("vistra.WaterReflection"
-- 0), so that nothing between the last frame's interface (whose effect
-- switches the depth test off) and the terrain puts the depth test on but
-- the scene's start. The camera stands low south of
-- the hill and looks north over its crest: the hill's near slope must hide
-- the ground behind it, and the Houses and Trees beyond stand behind the
-- crest (shots/forward_depth.png). The settings go back afterwards.
local demo = {}

local function Log(text)
  ConsolePrint("demo forward depth: " .. text)
end

local steps = {}
local run = require("pelgin.demo.steps").CameraRunner(steps, "first", Log)
local saved_type, saved_map, saved_reflection

local function GroundAt(x, y)
  return (terrain and terrain.GetHeight and terrain.GetHeight(point(x, y))) or 0
end

function steps.first()
  DemoCamerasBusy = true
  cameraMax.Activate()
  local eye = point(26000, 2500, GroundAt(26000, 2500) + 300)
  local at = point(26000, 22000, GroundAt(26000, 12000) + 200)
  require("pelgin.demo.steps").MaxLookAt(eye, at)
  saved_type, saved_map = GetVar("vistra.RenderDeferred"), GetVar("vistra.Shadowmap")
  saved_reflection = GetVar("vistra.WaterReflection")
  SetVar("vistra.RenderDeferred", 0)
  SetVar("vistra.Shadowmap", 0)
  SetVar("vistra.WaterReflection", 0)
  Log(string.format("eye (%d, %d, %d) looking at (%d, %d, %d) over the hill; vistra.RenderDeferred 0, "
                    .. "vistra.Shadowmap 0, vistra.WaterReflection 0: each frame follows the interface's", eye:x(), eye:y(), eye:z(),
                    at:x(), at:y(), at:z()))
  return "settle"
end

function steps.settle()
  if run.frames < 40 then
    return "settle"
  end
  Log(string.format("WriteScreenshot(\"AppData/shots/forward_depth.png\") = %s",
                    tostring(WriteScreenshot("AppData/shots/forward_depth.png"))))
  return "shot"
end

function steps.shot()
  if not ScreenshotWritten() and run.frames < 120 then
    return "shot"
  end
  Log("wrote shots/forward_depth.png")
  SetVar("vistra.Shadowmap", saved_map or 0)
  SetVar("vistra.WaterReflection", saved_reflection or 1)
  SetVar("vistra.RenderDeferred", saved_type or 1)
  DemoCamerasBusy = false
  return "done"
end

return require("pelgin.demo.steps").DriveCameraDemo(demo, run)
