-- The gizmo demo, after the editor demo: borrows the max camera and looks
-- down at the pad, enters the editor again, places a Barn and two crates
-- there and selects them, then makes the move,
-- scale and rotate gizmos current in turn, saving shots/e5-move.png,
-- e5-scale.png and e5-rotate.png and logging the move axes and the rotate
-- gizmo's Y axis; the ground under them held as a prefab shows its height
-- field at the move gizmo (shots/e5-prefab.png). Then it moves the three by (1000, 0, 0), scales them to
-- 150 % and turns them 90 degrees about z through the scripts' gizmo
-- functions, logging positions, scales and angles, and undoes and redoes
-- the three steps. In a window a designer may drag arrows, squares, faces
-- and rings while a gizmo is current; each release logs through
-- editor.OnStopDrawing.
local demo = {}

local function Log(text)
  ConsolePrint("demo gizmos: " .. text)
end

local state = { frames = 0 }
local steps = {}
local objects = {}

local function P(p)
  local z = p:z()
  return string.format("(%d, %d, %s)", p:x(), p:y(), z and tostring(z) or "ground")
end

local function Row(what)
  local parts = {}
  for i, o in ipairs(objects) do
    parts[i] = string.format("%s %s scale %d angle %d", o.class or "?", P(o:GetPos()), o:GetScale(), o:GetAngle())
  end
  Log(what .. ": " .. table.concat(parts, "; "))
end

-- The numbers the editor demo gave the gizmo brush types.
local brush_value = { ebtGizmoMove = 12, ebtGizmoScale = 13, ebtGizmoRotate = 14 }

local function UseBrush(name)
  SetVar("EditorState.BrushType", brush_value[name])
  editor.Reload()
end

-- The max camera south of the three, looking down at them.
function steps.enter()
  if DemoCamerasBusy then
    return "enter"
  end
  DemoCamerasBusy = true
  cameraMax.Activate()
  require("pelgin.demo.steps").MaxLookAt(point(12100, 2000, 2600), point(12100, 9500, 700))
  for name, value in pairs(brush_value) do
    SetVar("const." .. name, value)
  end
  editor.Enter()
  SetVar("EditorState.Active", 1)
  -- The editor takes its state now, before the selection publishes it.
  editor.Reload()
  editor.ClearPrefab()
  local function Make(class, x, y)
    local o = _G[class]:new()
    o:SetPos(point(x, y))
    objects[#objects + 1] = o
  end
  Make("Barn", 12600, 9500)
  Make("Crate", 11700, 9300)
  Make("Crate", 11900, 9800)
  editor.ClearSel()
  editor.AddToSel(objlist:new(objects))
  Log(string.format("selected %d objects: the Barn and two crates", #editor.GetSel()))
  editor.OnStopDrawing = function()
    Log(string.format("release (%s): undo entry pushed, dirty %s", GetVar("EditorState.StatusText2"),
                      tostring(editor.GetDirtyFlag(-1))))
    Row("after the drag")
  end
  UseBrush("ebtGizmoMove")
  local function A(f)
    return P(f())
  end
  Log(string.format("move axes: X %s, Y %s, Z %s", A(editor.GizmoGetMoveAxisX), A(editor.GizmoGetMoveAxisY),
                    A(editor.GizmoGetMoveAxisZ)))
  state.frames = 0
  state.shot = "e5-move"
  state.after = "scale"
  return "shot"
end

-- A few frames for the gizmo to reach the picture.
function steps.shot()
  state.frames = state.frames + 1
  if state.frames < 4 then
    return "shot"
  end
  require("pelgin.demo.steps").Shot(state.shot, Log)
  state.frames = 0
  return state.after
end

function steps.scale()
  UseBrush("ebtGizmoScale")
  state.shot, state.after = "e5-scale", "rotate"
  return "shot"
end

function steps.rotate()
  UseBrush("ebtGizmoRotate")
  Log("GizmoGetRotAxisY() = " .. P(editor.GizmoGetRotAxisY()))
  state.shot, state.after = "e5-rotate", "prefab"
  return "shot"
end

-- The ground under the three held as a prefab: the move gizmo stands at its
-- centre and draws its height field each frame (shots/e5-prefab.png).
function steps.prefab()
  SetVar("EditorState.BrushType", 15) -- the editor demo's ebtSelectPrefab
  editor.Reload()
  editor.SetPrefabSelection(point(11100, 8400, 0), point(13500, 10800, 0))
  local heights, size, visible, types, type_size = editor.GetPrefabGrids()
  editor.SetPrefabGrids(heights, size, visible, types, type_size)
  UseBrush("ebtGizmoMove")
  -- The grids come back at the middle of the map; the move gizmo carries the
  -- prefab to the pad (with nothing selected, no object's snapping holds it back).
  editor.ClearSel()
  local pos = editor.GetPrefabPos()
  editor.GizmoMoveObjects(point(12300 - pos:x(), 9600 - pos:y(), 0))
  editor.AddToSel(objlist:new(objects))
  pos = editor.GetPrefabPos()
  Log(string.format("prefab of %d x %d cells held at (%d, %d): the move gizmo stands there and draws its height field",
                    size:x(), size:y(), pos:x(), pos:y()))
  state.shot, state.after = "e5-prefab", "unprefab"
  return "shot"
end

function steps.unprefab()
  editor.ClearPrefab()
  Log("ClearPrefab: IsPrefabActive = " .. tostring(editor.IsPrefabActive()))
  return "script"
end

function steps.script()
  Row("start")
  UseBrush("ebtGizmoMove")
  editor.GizmoMoveObjects(point(1000, 0, 0))
  Row("GizmoMoveObjects((1000, 0, 0))")
  UseBrush("ebtGizmoScale")
  editor.GizmoScaleObjects(150)
  Row("GizmoScaleObjects(150)")
  UseBrush("ebtGizmoRotate")
  editor.GizmoRotateObjects(point(0, 0, 100), 90)
  Row("GizmoRotateObjects((0, 0, 100), 90)")
  for i = 1, 3 do
    editor.Undo()
    Row("undo " .. i)
  end
  for i = 1, 3 do
    editor.Redo()
    Row("redo " .. i)
  end
  return "leave"
end

-- Leaving resumes the game for the demos after this one.
function steps.leave()
  -- The release hook logs this demo's objects, which the demos after it
  -- delete: it goes with the demo.
  editor.OnStopDrawing = nil
  editor.Leave()
  SetVar("EditorState.Active", 0)
  editor.Reload()
  DemoCamerasBusy = false
  return "done"
end

local run = require("pelgin.demo.steps").SafeRunner(steps, "enter", function(step, err)
  Log("step " .. step .. " failed: " .. tostring(err))
end)
demo.OnRender = run.OnRender
demo.IsDone = run.IsDone

return demo
