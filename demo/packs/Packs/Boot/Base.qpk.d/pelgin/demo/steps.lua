-- Helpers of the demo modules. Runner(steps, first) runs a demo as named
-- steps, one a frame: each step returns the name of the step to run next,
-- and "done" ends the demo; it gives OnRender(...) (its arguments reach the
-- step) and IsDone(); Drive(demo, steps, first) puts those two on the demo
-- module and returns it. CameraRunner(steps, first, log) is the runner of
-- the demos that borrow the cameras: run.step is the current step and
-- run.frames the frames spent in it so far; a step that fails is logged
-- and ends the demo, and an ended demo gives the cameras back
-- (DemoCamerasBusy = false). SafeRunner(steps, first, fail) is that runner
-- without the cameras: a failing step calls fail(step, error) and ends the
-- demo. DriveCameraDemo(demo, run) steps a camera demo's runner once its
-- OnRender(ready) is told it is ready. MaxLookAt(eye, at) aims the max
-- camera. Shot(name, log) saves AppData/shots/<name>.png and logs it.
-- Shots(run, log) splits that over steps: Ask(name) asks for the shot,
-- Written() is true once it is written (or after 120 frames of the step).
-- LogSlotUsage(log, label) logs the texture manager's slots per edge.
-- PointText(p) writes a point as "(x, y)", or
-- "nothing". kBrushTypes lists the editor's brush types in the order the
-- demo numbers them ("const.ebt..." = 1..22); EnterEditor() gives them
-- those numbers, enters the editor, switches it on and returns the table
-- from name to number.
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

function M.SafeRunner(steps, first, fail)
  local run = { step = first, frames = 0 }
  function run.OnRender(...)
    if run.step == "done" then
      return
    end
    run.frames = run.frames + 1
    local ok, next_step = pcall(steps[run.step], ...)
    if not ok then
      fail(run.step, next_step)
      next_step = "done"
    end
    if next_step ~= run.step then
      run.step, run.frames = next_step, 0
    end
  end
  function run.IsDone()
    return run.step == "done"
  end
  return run
end

-- A camera demo module's OnRender(ready) and IsDone(): its runner steps
-- once ready is true. Returns the module.
function M.DriveCameraDemo(demo, run)
  function demo.OnRender(ready)
    if ready then
      run.OnRender()
    end
  end
  function demo.IsDone()
    return run.IsDone()
  end
  return demo
end

function M.CameraRunner(steps, first, log)
  return M.SafeRunner(steps, first, function(step, err)
    log("step " .. step .. " failed: " .. tostring(err))
    DemoCamerasBusy = false
  end)
end

-- The max camera at eye, looking at a point (metres; the camera takes millipoints).
function M.MaxLookAt(eye, at)
  cameraMax.SetPositionLookatAndRoll(point(eye:x() * 1000, eye:y() * 1000, eye:z() * 1000),
                                     point(at:x() * 1000, at:y() * 1000, at:z() * 1000), 0)
end

function M.Shot(name, log)
  local path = "AppData/shots/" .. name .. ".png"
  log(string.format("WriteScreenshot(%q) = %s", path, tostring(WriteScreenshot(path))))
  log("wrote shots/" .. name .. ".png")
end

function M.Shots(run, log)
  local shots, pending = {}, nil
  function shots.Ask(name)
    local path = "AppData/shots/" .. name .. ".png"
    log(string.format("WriteScreenshot(%q) = %s", path, tostring(WriteScreenshot(path))))
    pending = name
  end
  function shots.Written()
    if not ScreenshotWritten() and run.frames < 120 then
      return false
    end
    log("wrote shots/" .. pending .. ".png")
    return true
  end
  return shots
end

M.kBrushTypes = {
  "ebtTerrainType", "ebtRoadType", "ebtTerrainSetHeight", "ebtTerrainChangeHeight", "ebtTerrainSmoothHeight",
  "ebtAddWater", "ebtRemoveWater", "ebtObjects", "ebtDeleteObjects", "ebtPlaceObjects", "ebtPlaceSingleObject",
  "ebtGizmoMove", "ebtGizmoScale", "ebtGizmoRotate", "ebtSelectPrefab", "ebtEnrichTerrain", "ebtVertexPushHeight",
  "ebtTerrainMakePath", "ebtTerrainRamp", "ebtPassability", "ebtNull", "ebtCombine",
}

function M.EnterEditor()
  local values = {}
  for i, name in ipairs(M.kBrushTypes) do
    SetVar("const." .. name, i)
    values[name] = i
  end
  editor.Enter()
  SetVar("EditorState.Active", 1)
  editor.Reload()
  return values
end

-- Logs the texture manager's slot use, one line per slot edge in order:
-- "<label>[edge]: DXT1 used/total (needed n), DXT5 ...".
function M.LogSlotUsage(log, label)
  local by_edge, edges = DTM.GetSlotUsage(), {}
  for edge in pairs(by_edge) do
    edges[#edges + 1] = edge
  end
  table.sort(edges)
  for _, edge in ipairs(edges) do
    local u = by_edge[edge]
    log(string.format("%s[%d]: DXT1 %d/%d (needed %d), DXT5 %d/%d (needed %d)", label, edge, u.UsedDxt1, u.TotalDxt1,
                      u.NeededDxt1, u.UsedDxt5, u.TotalDxt5, u.NeededDxt5))
  end
end

function M.PointText(p)
  if not p then
    return "nothing"
  end
  return string.format("(%d, %d)", p:x(), p:y())
end

return M
