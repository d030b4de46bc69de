-- A spot light made by a script with const.elfCastShadow, after the lights
-- demo: its type and flags are set the moment it is made, before any frame
-- has met it, and a House of this demo's own, on the open ground south of
-- the lights demo's Lamps, casts its shadow onto the ground the spot lights
-- (shots/spot_shadow.png); the same view with the flag taken off again
-- follows for comparison (shots/spot_noshadow.png). The log
-- shows the flags the scripts read right after the making and again once
-- the light has shone, and the lights' statistics line; the spot and the
-- House are removed after the shots. autorun.lua calls OnRender each frame.
local demo = {}

local function Log(text)
  ConsolePrint("demo lightshadow: " .. text)
end

local run, spot, house
-- The House, and the spot 7 m west of its middle, a few metres from its
-- wall (world units); the camera looks between the two.
local HOUSE_AT, SPOT_AT = point(12800, 7800), point(12100, 7800)
local LOOK_X = 12450
local steps = {}
run = require("pelgin.demo.steps").CameraRunner(steps, "waiting", Log)

-- A bright white spot light looking straight down, 4 m up, lower than the
-- House's roof: full within 12 m, gone at 20 m, a cone of 150 degrees,
-- shadows out to 60 m from the eye. The ground beyond the House, seen from
-- the spot, is in its shadow.
local function MakeSpot(at, z)
  spot = Lamp:new()
  Light_SetType(spot, const.eLightTypeSpot)
  Light_SetFlags(spot, Light_GetFlags(spot) + const.elfCastShadow)
  Log(string.format("a spot light made with const.elfCastShadow: before its first frame Light_GetType = %d, "
                    .. "cast shadow %s", Light_GetType(spot),
                    tostring(Light_GetFlags(spot) % (2 * const.elfCastShadow) >= const.elfCastShadow)))
  spot:SetPos(point(at:x(), at:y(), z + 400))
  spot:SetUserDataEx(0, 0x7FFFF4E0)
  spot:SetUserDataEx(1, 0x7FFFF4E0)
  spot:SetUserDataEx(2, const.eLightTypeSpot * 16777216 + 200 * 65536)
  spot:SetUserDataEx(3, 1200)
  spot:SetUserDataEx(4, 2000)
  spot:SetUserDataEx(5, 0)
  spot:SetUserDataEx(6, 0)
  spot:SetUserDataEx(7, 6000)
  spot:SetUserDataEx(8, 150)
end

-- Stepped once the lights demo is done.
function steps.waiting()
  if DemoCamerasBusy then
    return "waiting"
  end
  DemoCamerasBusy = true
  SetRenderMode("scene")
  local z = terrain.GetHeight(HOUSE_AT)
  house = House:new()
  house:SetPos(HOUSE_AT)
  MakeSpot(SPOT_AT, z)
  SetVar("vistra.StatsLights", 1)
  -- From high above and a little south, so that the spot's volume covers
  -- the whole lit disc on the screen: the House's shadow is the wedge of the
  -- disc on the House's far side.
  cameraMax.Activate()
  require("pelgin.demo.steps").MaxLookAt(point(LOOK_X, HOUSE_AT:y() - 1000, z + 3200),
                                         point(LOOK_X, HOUSE_AT:y(), z))
  Log(string.format("the spot 4 m above %d, %d beside a House at %d, %d, seen from above; "
                    .. "vistra.DeferredRenderingType %d",
                    SPOT_AT:x(), SPOT_AT:y(), HOUSE_AT:x(), HOUSE_AT:y(),
                    GetVar("vistra.DeferredRenderingType") or -1))
  return "settle"
end

function steps.settle()
  if run.frames < 30 then
    return "settle"
  end
  Log(string.format("after %d frames: Light_GetType = %d, Light_GetFlags = 0x%x", run.frames,
                    Light_GetType(spot), Light_GetFlags(spot)))
  Log(string.format("WriteScreenshot(\"AppData/shots/spot_shadow.png\") = %s",
                    tostring(WriteScreenshot("AppData/shots/spot_shadow.png"))))
  return "shot"
end

local function ShotWritten(name)
  if not ScreenshotWritten() and run.frames < 120 then
    return false
  end
  Log("wrote shots/" .. name)
  return true
end

function steps.shot()
  if not ShotWritten("spot_shadow.png") then
    return "shot"
  end
  local flags = Light_GetFlags(spot)
  Light_SetFlags(spot, flags - const.elfCastShadow)
  Log(string.format("Light_SetFlags(-elfCastShadow): Light_GetFlags = 0x%x", Light_GetFlags(spot)))
  return "unshadowed"
end

function steps.unshadowed()
  if run.frames < 10 then
    return "unshadowed"
  end
  Log(string.format("WriteScreenshot(\"AppData/shots/spot_noshadow.png\") = %s",
                    tostring(WriteScreenshot("AppData/shots/spot_noshadow.png"))))
  return "shot2"
end

function steps.shot2()
  if not ShotWritten("spot_noshadow.png") then
    return "shot2"
  end
  SetVar("vistra.StatsLights", 0)
  spot:delete()
  house:delete()
  DemoCamerasBusy = false
  return "done"
end

return require("pelgin.demo.steps").DriveCameraDemo(demo, run)
