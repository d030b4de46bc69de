-- Frames for the demo's scenarios. frames.OnFrame(fn) calls fn once per
-- rendered frame, after the start-up script's own Msg("OnRender"); a
-- scenario that fails is reported once and not called again, so the others
-- keep their frames. frames.Hold(name, true) keeps the start-up script's
-- quit() waiting until every hold is released; a quit(status) that reports
-- a failure does not wait. A hold never released is the course's hang
-- watch's to find. frames.AnyHeld() tells whether a hold is set,
-- frames.IsHeld(name) whether that one is.
-- frames.Count() is the number of rendered frames so far: the scenarios
-- wait by it, never by real time, so that a slow machine runs them as a
-- fast one does.
-- frames.Stop() ends every scenario and hold, for a run that takes the
-- window over from the course.
local frames = {}

local scenarios, holds = {}, {}
local quit_waiting = false
local engine_quit = quit
local rendered = 0

local function Held()
  return next(holds) ~= nil
end

function quit(status, ...)
  if Held() and not status then
    quit_waiting = true
    ConsolePrint("demo frames: quit waits for the scenarios still running")
    return
  end
  return engine_quit(status, ...)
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
    rendered = rendered + 1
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

function frames.Count()
  return rendered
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
