-- Entity materials, after the forward frame: three Crates side by side on
-- the open ground south of the hill, the middle one of the plain Crate
-- entity (no material set: the model's own colour), the outer two of the
-- CheckerCrate entity, whose material "demo/crate" of Materials/demo.mtlbin
-- draws the checker texture on every face; the right one is turned and
-- mirrored, so its checker runs the other way. Each is scaled to 300 % so
-- that it fills the middle of the picture, clear of the interface's panels
-- (shots/materials_textured.png). The Crates go afterwards. Each step waits
-- for frames, never for time.
local steps_lib = require("pelgin.demo.steps")

local demo = {}

local function Log(text)
  ConsolePrint("demo materials: " .. text)
end

local steps = {}
local run = steps_lib.CameraRunner(steps, "place", Log)
local shots = steps_lib.Shots(run, Log)
local crates = {}

local function Ground(x, y, lift)
  return point(x, y, terrain.GetHeight(point(x, y)) + lift)
end

local function Place(class, x, angle)
  local o = g_Classes[class]:new()
  o:SetPos(Ground(x, 3600, 0))
  o:SetAngle(angle * 60)
  o:SetScale(300)
  crates[#crates + 1] = o
  Log(string.format("%s at (%d, 3600), turned %d degrees, scale 300 %%", class, x, angle))
  return o
end

function steps.place()
  DemoCamerasBusy = true
  SetRenderMode("scene")
  cameraMax.Activate()
  Place("CheckerCrate", 23650, 0)
  Place("Crate", 24000, 0)
  local mirrored = Place("CheckerCrate", 24350, 45)
  mirrored:SetMirrored(true)
  Log("the right one mirrored")
  steps_lib.MaxLookAt(Ground(24000, 2700, 420), Ground(24000, 3600, 120))
  return "settle"
end

function steps.settle()
  if run.frames < 30 then
    return "settle"
  end
  shots.Ask("materials_textured")
  return "shot"
end

function steps.shot()
  if not shots.Written() then
    return "shot"
  end
  for _, o in ipairs(crates) do
    o:delete()
  end
  crates = {}
  DemoCamerasBusy = false
  return "done"
end

return steps_lib.DriveCameraDemo(demo, run)
