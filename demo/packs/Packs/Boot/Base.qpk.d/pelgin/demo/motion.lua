-- The motion demo: on the world the objects demo loaded, a Worker walks 3000
-- units in 3 s carrying a Crate on his "Carry" spot (both logged every
-- frame), puts the Crate down at a House's "Door", and throws a second Crate
-- over an apex with GetHeightTime, logging its height until it lands.
-- Each second of the walk the carry spot as drawn (it follows the hand bone
-- of the Worker's model), the House's drawn level and the count of live
-- render objects are logged, and the first frame past 1.5 s of it is
-- written as shots/carry_0240.png.
-- autorun.lua calls OnRender with the game time once per frame after the
-- objects demo is done.
local demo = {}

local function Log(text)
  ConsolePrint("demo motion: " .. text)
end

local function Text(p)
  if not p then
    return "nil"
  end
  -- A point without height stands on the ground.
  local z = p:z()
  return string.format("(%d, %d, %s)", p:x(), p:y(), z and tostring(z) or "ground")
end

local worker, carried, house, thrown
local steps = {}
local move_start, now = 0, 0
local carry_spot, next_carry_log, carry_shot = -1, 0, false

function steps.start()
  worker = Worker:new()
  carried = Crate:new()
  house = House:new()
  worker:SetPos(point(9000, 12000))
  carried:SetPos(point(9000, 12500))
  house:SetPos(point(13500, 11000))
  local carry = worker:GetSpotBeginIndex("Carry")
  carry_spot = carry
  worker:Attach(carried, carry)
  Log(string.format("Worker at %s carries the Crate on spot %d (bone %q): Crate at %s, parent is the Worker: %s",
                    Text(worker:GetVisualPos()), carry, GetSpotBone(worker, carry), Text(carried:GetVisualPos()),
                    tostring(carried:GetParent() == worker)))
  worker:SetPos(point(12000, 12000), 3000)
  move_start, next_carry_log = now, now
  Log(string.format("Worker walks 3000 units in 3000 ms: velocity %s", Text(worker:GetVelocityVector())))
  return "walking"
end

-- The carry spot where the model draws it, once a second of game time.
local function LogCarry()
  if now < next_carry_log then
    return
  end
  next_carry_log = next_carry_log + 1000
  Log(string.format("t = %d ms: carry spot %d at %s on the hand bone; House drawn at level %d; %d render objects live",
                    now - move_start, carry_spot, Text(worker:GetSpotVisualPos(carry_spot)), house:GetCurrentLOD(),
                    GetLiveRenderObjectCount and GetLiveRenderObjectCount() or -1))
end

function steps.walking()
  Log(string.format("t = %d ms: Worker at %s, Crate at %s", now - move_start, Text(worker:GetVisualPos()),
                    Text(carried:GetVisualPos())))
  LogCarry()
  if not carry_shot and now - move_start >= 1500 then
    carry_shot = true
    Log(string.format("WriteScreenshot(\"AppData/shots/carry_0240.png\") = %s",
                      tostring(WriteScreenshot("AppData/shots/carry_0240.png"))))
  end
  if worker:TimeToPosInterpolationEnd() > 0 then
    return "walking"
  end
  carried:Detach()
  Log(string.format("Crate detached where it was seen: %s, %d attaches left", Text(carried:GetVisualPos()),
                    worker:GetNumAttaches()))
  local door = house:GetNearestSpot("Door", worker:GetVisualPos())
  carried:SetLocationToObjSpot(house, door)
  Log(string.format("Crate moved to the House's Door spot %d: %s, angle %d", door, Text(carried:GetPos()),
                    carried:GetAngle()))
  return "throw"
end

function steps.throw()
  -- From a metre above the Worker's feet, over 6 m above the ground there,
  -- to the ground 1000 units on.
  local feet = worker:GetVisualPos()
  local start = point(feet:x(), feet:y(), feet:z() + 100)
  local target, apex = point(feet:x() + 1000, feet:y()), feet:z() + 600
  thrown = Crate:new()
  thrown:SetPos(start)
  thrown:SetGravity()
  local time = thrown:GetHeightTime(target, apex)
  thrown:SetPos(target, time)
  move_start = now
  Log(string.format("Crate thrown from %s to %s over apex %d with gravity %d: %d ms in the air", Text(start),
                    Text(target), apex, thrown:GetGravity(), time))
  return "flying"
end

function steps.flying()
  local p = thrown:GetVisualPos()
  Log(string.format("t = %d ms: thrown Crate at %s", now - move_start, Text(p)))
  if thrown:TimeToPosInterpolationEnd() > 0 then
    return "flying"
  end
  Log("thrown Crate landed at " .. Text(p))
  return "done"
end

local runner = require("pelgin.demo.steps").Runner(steps, "start")
function demo.OnRender(game_time)
  now = game_time
  runner.OnRender()
end
demo.IsDone = runner.IsDone

return demo
