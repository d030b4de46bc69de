-- Frames for the demo's scenarios. frames.OnFrame(fn) calls fn once per
-- rendered frame, after the start-up script's own Msg("OnRender"); a
-- scenario that fails is reported once and not called again, so the others
-- keep their frames. frames.Hold(name, true) keeps the start-up script's
-- quit() waiting until every hold is released, for 15 s of real time at most.
-- frames.AnyHeld() tells whether a hold is set, frames.IsHeld(name) whether
-- that one is.
-- frames.Stop() ends every scenario and hold, for a run that takes the
-- window over from the course.
local frames = {}

local kLongestHold = 15000
local scenarios, holds = {}, {}
local quit_waiting = false
local engine_quit = quit

local function Held()
  return next(holds) ~= nil and RealTime() < kLongestHold
end

function quit(...)
  if Held() then
    quit_waiting = true
    ConsolePrint("demo frames: quit waits for the scenarios still running")
    return
  end
  return engine_quit(...)
end

local function RunScenarios()
  for _, scenario in ipairs(scenarios) do
    if not scenario.failed then
      local ok, err = pcall(scenario.fn)
      if not ok then
        scenario.failed = true
        ConsolePrint("demo frames: a frame scenario failed: " .. tostring(err))
      end
    end
  end
end

local previous_msg = Msg
function Msg(name, ...)
  local result = previous_msg(name, ...)
  if name == "OnRender" then
    RunScenarios()
    if quit_waiting and not Held() then
      quit_waiting = false
      engine_quit()
    end
  end
  return result
end

function frames.OnFrame(fn)
  scenarios[#scenarios + 1] = { fn = fn }
end

function frames.Stop()
  scenarios, holds = {}, {}
end

function frames.Hold(name, held)
  holds[name] = held or nil
end

-- Whether the named scenario still holds the quit.
function frames.IsHeld(name)
  return holds[name] ~= nil
end

-- Whether some scenario still holds the quit.
function frames.AnyHeld()
  return next(holds) ~= nil
end

return frames
