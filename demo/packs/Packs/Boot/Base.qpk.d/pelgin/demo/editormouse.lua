-- Mouse editing demo: after the editor demo it enters the editor again with
-- the single-object placement brush over "Fence, Lamp, Crate", puts the
-- mouse on the ground with terminal.SetMousePos and logs the cursor object
-- (class and position, from GetDraggingObjects), steps the class with
-- SetNextObject and SetPrevObject logging each class, then switches to the
-- ":Bridge" group template, logs its three cursor objects and saves
-- shots/e4-cursor.png with the bridge hanging under the mouse. A scripted
-- stroke then places a fence turned a quarter turn and logs where it stands
-- (its stored height kept), and undoes it.
-- Run with --window it then stays in the editor for a user: F5 picks the
-- selection brush (click, drag rectangles, drag and Ctrl-clone the crates,
-- Left Alt + Left Shift turns the fence), F6 the placement brush with
-- fences; each release logs the selection size and Msg logs each callback.
local demo = {}

local function Log(text)
  ConsolePrint("demo editor mouse: " .. text)
end

local window_run = (GetAppCmdLine() or ""):match("%-%-window") ~= nil
-- Open ground left of the overlay demo's crate, clear of the UI panels.
local screen_spot = point(250, 330)
local state = {}
local steps = {}

local function PosText(p)
  return string.format("(%d, %d, %s)", p:x(), p:y(), p:z() and tostring(p:z()) or "nil")
end

local function CursorText()
  local parts = {}
  for i, o in ipairs(editor.GetDraggingObjects()) do
    parts[i] = string.format("%s at %s", o.class, PosText(o:GetPos()))
  end
  return #parts .. " cursor object(s): " .. table.concat(parts, ", ")
end

local function Aim()
  terminal.SetMousePos(screen_spot)
  return screen_spot
end

local function Brush(name, classes)
  if classes then
    SetVar("EditorState.ObjClassList", classes)
  end
  SetVar("EditorState.StatusText2", "")
  SetVar("EditorState.BrushType", (GetVar("const." .. name)))
  editor.Reload()
end

-- The editor demo before this one numbered the brush types ("const.ebt...").
function steps.enter()
  local previous_msg = Msg
  Msg = function(kind, sub, objects, ...)
    if kind == "EditorCallback" then
      Log(string.format("Msg(EditorCallback, %s, %d object(s))", tostring(sub), objects and #objects or 0))
    end
    if previous_msg then
      return previous_msg(kind, sub, objects, ...)
    end
  end
  editor.EditorSelChangedHook = function()
    Log(string.format("EditorSelChangedHook: %d selected", #editor.GetSel()))
  end
  editor.Enter()
  -- The first reload makes the brushes and publishes the state it had; the settings follow.
  SetVar("EditorState.Active", 1)
  editor.Reload()
  Brush("ebtPlaceSingleObject", "Fence, Lamp, Crate")
  Log(string.format("placement brush over %q: StatusText2 = %q", GetVar("EditorState.ObjClassList"),
                    GetVar("EditorState.StatusText2")))
  state.frames = 0
  return "aim"
end

-- The cursor record follows the mouse a frame later: the mouse is put on
-- the spot for a few frames before the cursor object is read.
function steps.aim()
  state.frames = state.frames + 1
  local screen = Aim()
  if state.frames < 4 then
    return "aim"
  end
  Log(string.format("SetMousePos(%d, %d): %s", screen:x(), screen:y(), CursorText()))
  return "classes"
end

function steps.classes()
  local function Class()
    local o = editor.GetDraggingObjects()[1]
    return o and o.class or "none"
  end
  Log("first class: " .. Class())
  editor.SetNextObject()
  Log("SetNextObject: " .. Class())
  editor.SetPrevObject()
  Log("SetPrevObject: " .. Class())
  editor.SetPrevObject()
  Log("SetPrevObject: " .. Class())
  editor.SetNextObject()
  Log("SetNextObject: " .. Class())
  Brush("ebtPlaceSingleObject", ":Bridge")
  state.frames = 0
  return "bridge"
end

function steps.bridge()
  state.frames = state.frames + 1
  Aim()
  if state.frames < 4 then
    return "bridge"
  end
  Log(":Bridge: " .. CursorText())
  Log("WriteScreenshot(\"AppData/shots/e4-cursor.png\") = " .. tostring(WriteScreenshot("AppData/shots/e4-cursor.png")))
  Log("wrote shots/e4-cursor.png")
  return "turn"
end

-- One fence placed by a scripted stroke that turns it a quarter turn about
-- the anchor; it keeps its stored height (on the ground), since its entity
-- does not ask for the shown one. The placement is undone again.
function steps.turn()
  Brush("ebtPlaceSingleObject", "Fence")
  local hanging = editor.GetDraggingObjects()[1]
  local at = hanging and hanging:GetPos() or point(12000, 9000)
  local ok = editor.Stroke({ point(at:x() + 600, at:y()), point(at:x(), at:y() + 600) })
  local placed = editor.GetLastPlacedObjects()[1]
  if placed then
    Log(string.format("Stroke turning a Fence a quarter turn: %s, placed at %s angle %d (stored height kept)",
                      tostring(ok), PosText(placed:GetPos()), placed:GetAngle()))
    editor.Undo()
  else
    Log("Stroke turning a Fence: nothing placed")
  end
  return window_run and "window" or "leave"
end

-- For a user at the window: crates and a fence to drag, and two keys.
function steps.window()
  local spot = editor.GetDraggingObjects()[1]
  spot = spot and spot:GetPos() or point(12000, 9000)
  Brush("ebtObjects")
  for i = 1, 3 do
    local crate = Crate:new()
    crate:SetPos(point(spot:x() + 400 * i, spot:y() + 600))
  end
  local fence = Fence:new()
  fence:SetPos(point(spot:x(), spot:y() + 1200))
  keybindings = keybindings or {}
  keybindings["F5"] = function()
    Brush("ebtObjects")
    Log("F5: selection brush")
  end
  keybindings["F6"] = function()
    Brush("ebtPlaceSingleObject", "Fence")
    Log("F6: placing fences")
  end
  Log("--window: the editor stays open; F5 selects and drags, F6 places fences, Ctrl+Z and Ctrl+Y undo and redo")
  return "interactive"
end

function steps.interactive()
  state.interactive = true
  return "interactive"
end

function steps.leave()
  editor.Leave()
  SetVar("EditorState.ObjClassList", "")
  SetVar("EditorState.Active", 0)
  editor.Reload()
  return "done"
end

-- The runner gives OnRender and IsDone; a window run stays with the user,
-- so the demos after it wait.
require("pelgin.demo.steps").Drive(demo, steps, "enter")

function demo.KeepsRunning()
  return state.interactive == true
end

return demo
