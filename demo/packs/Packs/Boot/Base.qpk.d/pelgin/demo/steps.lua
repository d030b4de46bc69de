-- Helpers of the demo modules. Runner(steps, first) runs a demo as named
-- steps, one a frame: each step returns the name of the step to run next,
-- and "done" ends the demo; it gives OnRender(...) (its arguments reach the
-- step) and IsDone(); Drive(demo, steps, first) puts those two on the demo
-- module and returns it. PointText(p) writes a point as "(x, y)", or
-- "nothing".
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

function M.Drive(demo, steps, first)
  local runner = M.Runner(steps, first)
  demo.OnRender = runner.OnRender
  demo.IsDone = runner.IsDone
  return demo
end

function M.PointText(p)
  if not p then
    return "nothing"
  end
  return string.format("(%d, %d)", p:x(), p:y())
end

return M
