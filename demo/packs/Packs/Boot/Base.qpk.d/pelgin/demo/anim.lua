-- The animation demo: on the world the objects demo loaded, a Worker plays
-- his walk on channel 2 with a speed ramp from 100 to 200 over a second, a
-- House works and says how long until its moment "a", and a Tree fades out
-- over a second; the Worker's debug line and phase, the House's time to its
-- moment and the Tree's opacity are logged every quarter second. autorun.lua calls OnRender with the game time once per
-- frame after the objects demo is done.
local demo = {}

local function Log(text)
  ConsolePrint("demo anim: " .. text)
end

local worker, house, tree
local step = "start"
local steps = {}
local start, now = 0, 0
local next_log = 0

function steps.start()
  worker = Worker:new()
  house = House:new()
  tree = Tree:new()
  worker:SetPos(point(8000, 9000))
  house:SetPos(point(11000, 9000))
  tree:SetPos(point(9000, 10500))
  worker:SetAnim(2, "walk")
  worker:SetAnimSpeed(2, 200, 1000)
  Log(string.format("Worker walks on channel 2: GetAnim(2) = %d, walk lasts %d ms, speed ramp 100 -> 200 over 1000 ms",
                    worker:GetAnim(2), GetAnimDuration("Worker", "walk")))
  house:SetState("work")
  Log(string.format("House works: %d moments, moment \"a\" at %s ms; TimeToMoment(1, \"a\") = %s",
                    GetAnimMomentsCount("House", "work"), tostring(GetAnimMoment("House", "work", "a")),
                    tostring(house:TimeToMoment(1, "a"))))
  tree:SetOpacity(0, 1000)
  Log(string.format("Tree fades to opacity 0 over 1000 ms from %d", tree:GetOpacity()))
  start = now
  return "playing"
end

function steps.playing()
  local t = now - start
  if t >= next_log then
    next_log = next_log + 250
    Log(string.format("t = %d ms: Worker %s, phase %d, speed %d; House TimeToMoment(1, \"a\") = %s; Tree opacity %d",
                      t, worker:GetAnimDebug(2), worker:GetAnimPhase(2), worker:GetAnimSpeed(2),
                      tostring(house:TimeToMoment(1, "a")), tree:GetOpacity()))
  end
  if t < 1500 then
    return "playing"
  end
  worker:SetAnimSpeedModifier(300)
  Log(string.format("SetAnimSpeedModifier(300) stores %d; the phase stays %d", worker:GetAnimSpeedModifier(),
                    worker:GetAnimPhase(2)))
  worker:ClearAnim(2)
  Log(string.format("channel 2 cleared: GetAnim(2) = %d, Tree opacity %d, Tree fade distances %s",
                    worker:GetAnim(2), tree:GetOpacity(), table.concat({tree:GetFadeDistances()}, ", ")))
  return "done"
end

function demo.OnRender(game_time)
  now = game_time
  local run = steps[step]
  if run then
    step = run()
  end
end

function demo.IsDone()
  return step == "done"
end

return demo
