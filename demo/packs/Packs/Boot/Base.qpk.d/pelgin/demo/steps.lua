-- Runs a demo as named steps, one a frame: each step returns the name of the
-- step to run next, and "done" ends the demo. Runner(steps, first) gives
-- OnRender(...) (its arguments reach the step) and IsDone().
local M = {}

function M.Runner(steps, first)
  local step = first
  local runner = {}
  function runner.OnRender(...)
    local run = steps[step]
    if run then
      step = run(...)
    end
  end
  function runner.IsDone()
    return step == "done"
  end
  return runner
end

return M
