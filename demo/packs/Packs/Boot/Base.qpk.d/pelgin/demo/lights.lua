-- The lights demo, once the terrain views are done: a Lamp (a class with
-- cfLight) stands among the Houses at dusk, its warm colour flickering,
-- first in deferred type 1 and then in type 2, with one shot each
-- (shots/dusk_type1.png, shots/dusk_type2.png). The log shows the lights
-- statistics line ("vistra.StatsLights" on) and the Lamp's Light_GetFlags and
-- Light_SetType round trip. Then a second Lamp, a box light with
-- elfVolumeLight, gets VolumeLight_SetDims(2, 2, 1) and a bake: the log
-- shows its progress lines ("20%" ... "100%") and shots/volume_light.png is
-- written after it. autorun.lua calls OnRender each frame.
local demo = {}

local function Log(text)
  ConsolePrint("demo lights: " .. text)
end

-- After the core classes: the Lamp is a visible object of no entity that gives light.
function demo.DefineClasses()
  local class = setmetatable({ __enumflags = 0x8, __gameflags = 0, __classflags = 0x201, entity = "",
                               __parents = { "CObject" }, __ancestors = { CObject = true }, class = "Lamp" },
                             { __index = g_Classes.CObject })
  class.__objmeta = { __index = class }
  g_Classes.Lamp = class
  Lamp = class
end

local run, lamp, vlamp, shot_name
local steps = {}
run = require("pelgin.demo.steps").CameraRunner(steps, "first", Log)

-- A point light 3 m above the ground: warm white flickering down to a dim
-- orange twice a second, full from 2 m out, gone at 15 m.
local function PlaceLamp(at)
  local z = (terrain and terrain.GetHeight and terrain.GetHeight(at)) or 0
  lamp = Lamp:new()
  lamp:SetPos(point(at:x(), at:y(), z + 300))
  lamp:SetUserDataEx(0, 0x64FFD090)       -- first colour: intensity 100 %, warm white
  lamp:SetUserDataEx(1, 0x46FF9040)       -- second colour: 70 %, orange
  lamp:SetUserDataEx(2, 2 + 200 * 65536)  -- flicker, no clip plane, point light
  lamp:SetUserDataEx(3, 200)
  lamp:SetUserDataEx(4, 1500)
  lamp:SetUserDataEx(5, 0)
  lamp:SetUserDataEx(6, 500)
  lamp:SetUserDataEx(7, 0)
  lamp:SetUserDataEx(8, 0)
  return z
end

local function Shot(name)
  shot_name = name
  Log(string.format("WriteScreenshot(\"AppData/shots/%s\") = %s", name,
                    tostring(WriteScreenshot("AppData/shots/" .. name))))
end

local function ShotWritten()
  if not ScreenshotWritten() and run.frames < 120 then
    return false
  end
  Log("wrote shots/" .. shot_name)
  return true
end

function steps.first()
  -- Beside the House, not inside it (its walls hid the light), and where the
  -- demo's interface panels leave the ground in view.
  local at = point(10800, 9300)
  local z = PlaceLamp(at)
  DemoCamerasBusy = true
  cameraMax.Activate()
  cameraMax.SetPositionLookatAndRoll(point(12000 * 1000, 6500 * 1000, (z + 1400) * 1000),
                                     point(12000 * 1000, 9000 * 1000, z * 1000), 0)
  SetSceneParam("FogColor", 0x00402830, 0)
  SetVar("vistra.StatsLights", 1)
  SetVar("vistra.DeferredRenderingType", 1)
  Log("a Lamp at " .. tostring(at:x()) .. ", " .. tostring(at:y()) .. " at dusk; vistra.DeferredRenderingType 1")
  return "settle1"
end

function steps.settle1()
  if run.frames < 30 then
    return "settle1"
  end
  local flags = Light_GetFlags(lamp)
  local specular = const.elfHasSpecular or 32
  Light_SetType(lamp, const.eLightTypePoint or 0)
  Light_SetFlags(lamp, flags % (2 * specular) < specular and flags + specular or flags)
  Log(string.format("Light_GetFlags = 0x%x; after Light_SetType(point) and Light_SetFlags(+specular): "
                    .. "Light_GetType = %d, Light_GetFlags = 0x%x", flags, Light_GetType(lamp), Light_GetFlags(lamp)))
  Shot("dusk_type1.png")
  return "shot1"
end

function steps.shot1()
  if not ShotWritten() then
    return "shot1"
  end
  SetVar("vistra.DeferredRenderingType", 2)
  Log("vistra.DeferredRenderingType 2")
  return "settle2"
end

function steps.settle2()
  if run.frames < 30 then
    return "settle2"
  end
  Shot("dusk_type2.png")
  return "shot2"
end

function steps.shot2()
  if not ShotWritten() then
    return "shot2"
  end
  -- The Lamp casts shadows: its six cube faces draw the House into the
  -- lights' shadow map before each face of its volume.
  local cast = const.elfCastShadow or 8
  lamp:SetUserDataEx(7, 4000) -- shadows out to 40 m from the eye
  local flags = Light_GetFlags(lamp)
  Light_SetFlags(lamp, flags % (2 * cast) < cast and flags + cast or flags)
  Log(string.format("Light_SetFlags(+elfCastShadow): Light_GetFlags = 0x%x; its shadow views draw into "
                    .. "\"point_shadowmap\"", Light_GetFlags(lamp)))
  return "settle3"
end

function steps.settle3()
  if run.frames < 30 then
    return "settle3"
  end
  Shot("dusk_light_shadow.png")
  return "shot4"
end

function steps.shot4()
  if not ShotWritten() then
    return "shot4"
  end
  SetVar("vistra.StatsLights", 0)
  -- A steady box light 4 m up beside the first Lamp; its light slot is
  -- there a few frames later.
  local at = point(11400, 9300)
  local z = (terrain and terrain.GetHeight and terrain.GetHeight(at)) or 0
  vlamp = Lamp:new()
  vlamp:SetPos(point(at:x(), at:y(), z + 400))
  vlamp:SetUserDataEx(0, 0x64A0C0FF)
  vlamp:SetUserDataEx(1, 0x64A0C0FF)
  vlamp:SetUserDataEx(2, 0)
  vlamp:SetUserDataEx(3, 200)
  vlamp:SetUserDataEx(4, 1200)
  Log("a box Lamp for the volume light at " .. tostring(at:x()) .. ", " .. tostring(at:y()))
  return "volume"
end

function steps.volume()
  if run.frames < 10 then
    return "volume"
  end
  local volume = const.elfVolumeLight or 256
  Light_SetType(vlamp, const.eLightTypeBox or 2)
  local flags = Light_GetFlags(vlamp)
  Light_SetFlags(vlamp, flags % (2 * volume) < volume and flags + volume or flags)
  VolumeLight_SetDims(vlamp, point(2, 2, 1))
  VolumeLight_Invalidate(vlamp)
  local dims = VolumeLight_GetDims(vlamp)
  Log(string.format("Light_SetFlags(+elfVolumeLight), VolumeLight_SetDims(2, 2, 1): VolumeLight_GetDims = %d, %d, %d; "
                    .. "baking (24 steps, progress on the renderer's channel)", dims:x(), dims:y(), dims:z()))
  return "bake"
end

-- Five wait frames and 24 cells and faces, one per drawn frame (more when
-- the builder runs ahead).
function steps.bake()
  if run.frames < 90 then
    return "bake"
  end
  Shot("volume_light.png")
  return "shot3"
end

function steps.shot3()
  if not ShotWritten() then
    return "shot3"
  end
  VolumeLight_StopBaking(vlamp)
  DemoCamerasBusy = false
  return "done"
end

return require("pelgin.demo.steps").DriveCameraDemo(demo, run)
