-- Objects drawn as the game has them, once the walk demo is done and the
-- cameras are free: a House at 100 % beside one scaled to 130 % (as the
-- editor's object operations scale a House), each model drawn at its
-- object's scale (shots/drawn_houses.png); then, up close, a Worker walking
-- with his "walk" channel beside one standing with his "idle" one
-- (shots/drawn_workers.png). The objects go again afterwards. The module
-- holds the course (frames.Hold) until it is done, so that the town's load
-- waits for it; every step waits for frames, never for time, and the
-- subjects stand in the upper middle of the picture, clear of the panels.
local frames = require("pelgin.demo.frames")
local steps_lib = require("pelgin.demo.steps")

local demo = {}

local function Log(text)
  ConsolePrint("demo objects drawn: " .. text)
end

local SITE_X, SITE_Y = 19500, 6000
local made = {}

local function Ground(x, y, lift)
  return point(x, y, terrain.GetHeight(point(x, y)) + lift)
end

local function Make(class, x, y)
  local object = _G[class]:new()
  object:SetPos(point(x, y))
  made[#made + 1] = object
  return object
end

local function Done(name)
  local m = package.loaded["pelgin.demo." .. name]
  return m and m.IsDone()
end

local function Release()
  steps_lib.MaxLookAt(point(12000, 2500, 3500), point(12000, 9500, 0))
  DemoCamerasBusy = false
  frames.Hold("objects drawn", false)
end

local steps = {}
local run = steps_lib.SafeRunner(steps, "waiting", function(step, err)
  Log(string.format("step %s failed: %s", step, tostring(err)))
  Release()
end)

local shots = steps_lib.Shots(run, Log)

function steps.waiting()
  if DemoCamerasBusy ~= false or GetRenderMode() ~= "scene" or not Done("walk") or frames.IsHeld("frame views") then
    return "waiting"
  end
  DemoCamerasBusy = true
  local plain = Make("House", SITE_X - 1200, SITE_Y)
  local scaled = Make("House", SITE_X + 1200, SITE_Y)
  scaled:SetScale(130)
  Log(string.format("two Houses side by side: scale %d at (%d, %d), scale %d at (%d, %d)", plain:GetScale(),
                    SITE_X - 1200, SITE_Y, scaled:GetScale(), SITE_X + 1200, SITE_Y))
  cameraMax.Activate()
  -- Under 40 m from both: each House shows its finest model (a larger scale
  -- only brings the coarser level in later).
  steps_lib.MaxLookAt(Ground(SITE_X, SITE_Y - 2700, 1000), Ground(SITE_X, SITE_Y, 350))
  return "houses"
end

function steps.houses()
  if run.frames < 30 then
    return "houses"
  end
  shots.Ask("drawn_houses")
  return "houses_written"
end

function steps.houses_written()
  if not shots.Written() then
    return "houses_written"
  end
  local y = SITE_Y - 2200
  local walker = Make("Worker", SITE_X - 500, y)
  walker:SetState("walk")
  walker:SetAngle(0)
  -- Along +x at the walk's own pace (160 units a 800 ms cycle).
  walker:SetPos(point(SITE_X + 700, y), 6000)
  local stander = Make("Worker", SITE_X + 300, y + 250)
  stander:SetState("idle")
  Log(string.format("a Worker walking (state %s, walk lasts %d ms) beside one standing (state %s, idle lasts %d ms)",
                    tostring(walker:GetState()), GetAnimDuration("Worker", "walk"), tostring(stander:GetState()),
                    GetAnimDuration("Worker", "idle")))
  steps_lib.MaxLookAt(Ground(SITE_X, y - 900, 260), Ground(SITE_X, y + 150, 90))
  return "workers"
end

function steps.workers()
  if run.frames < 40 then
    return "workers"
  end
  shots.Ask("drawn_workers")
  return "workers_written"
end

function steps.workers_written()
  if not shots.Written() then
    return "workers_written"
  end
  for _, object in ipairs(made) do
    if IsValid(object) then
      object:delete()
    end
  end
  Log(string.format("%d objects deleted again", #made))
  Release()
  return "done"
end

-- Called by course.lua every frame; the first call holds the course.
local held = false
function demo.OnFrame()
  if not held then
    held = true
    frames.Hold("objects drawn", true)
  end
  run.OnRender()
end

function demo.IsDone()
  return run.IsDone()
end

return demo
