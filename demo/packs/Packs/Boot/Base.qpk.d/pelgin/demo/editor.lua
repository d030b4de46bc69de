-- The editor demo: numbers the brush types 1..22 as an editor script would,
-- enters the editor, selects each height brush and logs its status line,
-- puts the cursor on the pad and saves the set-height disc as
-- shots/e1-disc.png, then refills the lake with editor.ApplyWater and logs
-- its level and the dirty flag. Then it copies the hill into the terrain
-- prefab, stamps it twice (added at the view's centre, snapped beside the
-- pad), undoes and redoes the second stamp with a hash of the heights each
-- time and saves shots/e2-prefab.png with the stamped hills and the
-- selection's outline. Then it selects a grouped House and Barn and a crate
-- of collection 3 with ChangeSelWithUndoRedo, logging the count and the
-- status texts, undoes both and logs that the start count is back, and
-- snaps a fence row with editor.SnapObjects, logging the positions before
-- and after; then the object operations of editorobjects.lua. Ctrl+Z
-- and Ctrl+Y undo and redo strokes.
-- autorun.lua calls OnRender once per frame after the overlay demo.
local demo = {}

local function Log(text)
  ConsolePrint("demo editor: " .. text)
end

-- Placing, deleting and undoing objects with the scripts' undo entries.
local objects_demo = require("pelgin.demo.editorobjects")

-- The engine asks the interface to show the editor's state again (a prefab
-- selected or loaded, a brush changed); the demo has no editor panels, so it
-- only counts the requests.
local interface_updates = 0
if editor then
  function editor.UpdateInterface()
    interface_updates = interface_updates + 1
  end
end

local brush_types = {
  "ebtTerrainType", "ebtRoadType", "ebtTerrainSetHeight", "ebtTerrainChangeHeight", "ebtTerrainSmoothHeight",
  "ebtAddWater", "ebtRemoveWater", "ebtObjects", "ebtDeleteObjects", "ebtPlaceObjects", "ebtPlaceSingleObject",
  "ebtGizmoMove", "ebtGizmoScale", "ebtGizmoRotate", "ebtSelectPrefab", "ebtEnrichTerrain", "ebtVertexPushHeight",
  "ebtTerrainMakePath", "ebtTerrainRamp", "ebtPassability", "ebtNull", "ebtCombine",
}
local height_brushes = { "ebtTerrainSetHeight", "ebtTerrainChangeHeight", "ebtTerrainSmoothHeight", "ebtTerrainMakePath" }
-- The pad: the ground by the overlay demo's House, which its camera shows.
local pad, lake = point(12000, 9000), point(15600, 24000)
local brush_value = {}
local state = { step = "enter", strokes = 0 }
local steps = {}

function steps.enter()
  for i, name in ipairs(brush_types) do
    SetVar("const." .. name, i)
    brush_value[name] = i
  end
  editor.OnStopDrawing = function()
    state.strokes = state.strokes + 1
    local kind = GetVar("EditorState.BrushType")
    for name, value in pairs(brush_value) do
      if value == kind then
        kind = name
      end
    end
    Log(string.format("stroke %d finished (%s: %s): HashPassability = %d", state.strokes, tostring(kind),
                      GetVar("EditorState.StatusText2"), terrain.HashPassability()))
  end
  -- Undo and redo from the keyboard; each logs the passability hash it leaves.
  keybindings = keybindings or {}
  keybindings["ctrl-Z"] = function()
    editor.Undo()
    Log(string.format("Ctrl+Z undo: HashPassability = %d", terrain.HashPassability()))
  end
  keybindings["ctrl-Y"] = function()
    editor.Redo()
    Log(string.format("Ctrl+Y redo: HashPassability = %d", terrain.HashPassability()))
  end
  editor.Enter()
  SetVar("EditorState.Active", 1)
  SetVar("EditorState.BrushSize", 1200)
  SetVar("EditorState.BrushStrength", 5)
  SetVar("EditorState.BrushHeightChange", 300)
  for _, name in ipairs(height_brushes) do
    SetVar("EditorState.BrushType", brush_value[name])
    editor.Reload()
    Log(string.format("%s: StatusText2 = %q, StatusText3 = %q", name, GetVar("EditorState.StatusText2"),
                      GetVar("EditorState.StatusText3")))
  end
  SetVar("EditorState.BrushType", brush_value.ebtTerrainSetHeight)
  editor.Reload()
  return "cursor"
end

-- The pad on the ground: a point without a height has no place on the
-- screen, so the terrain's is taken. Off screen, the pad gives way to the
-- ground left of the view's centre.
local function CursorScreenPoint()
  return GameToScreen(point(pad:x(), pad:y(), terrain.GetHeight(pad))) or point(300, 420)
end

function steps.cursor()
  local screen = CursorScreenPoint()
  state.frames = 0
  terminal.SetMousePos(screen)
  Log(string.format("the cursor is put on the ground at (%d, %d)", screen:x(), screen:y()))
  return "disc"
end

-- A few frames for the cursor record and the disc to reach the picture.
function steps.disc()
  state.frames = state.frames + 1
  if state.frames == 2 then
    terminal.SetMousePos(CursorScreenPoint())
  end
  if state.frames < 4 then
    return "disc"
  end
  Log("WriteScreenshot(\"AppData/shots/e1-disc.png\") = " .. tostring(WriteScreenshot("AppData/shots/e1-disc.png")))
  Log("wrote shots/e1-disc.png")
  return "water"
end

function steps.water()
  local level = terrain.GetHeight(lake) + 250
  editor.ApplyWater(point(lake:x(), lake:y(), level))
  Log(string.format("ApplyWater at level %d: GetWaterHeight(lake) = %d, GetDirtyFlag(-1) = %s", level,
                    terrain.GetWaterHeight(lake), tostring(editor.GetDirtyFlag(-1))))
  return "prefab"
end

-- A hash of the terrain's heights, one sample every 300 units (the scripts'
-- numbers are integers: the sum stays small).
local function HeightHash()
  local g = grid(128)
  GetHeightGrid(g, 300)
  local h = 0
  for j = 0, 127 do
    for i = 0, 127 do
      h = (h * 31 + g:get(i, j) % 65521) % 65521
    end
  end
  return h
end

local function BoxText(b)
  return string.format("(%d, %d)-(%d, %d)", b:minx(), b:miny(), b:maxx(), b:maxy())
end

-- The hill (centre 26000, 12000) as a prefab: 36 cells a side, so its edges blend.
local hill_min, hill_max = point(20700, 6700, 0), point(31200, 17200, 0)
local stamp_at = point(9000, 6000)

function steps.prefab()
  SetVar("EditorState.BrushType", brush_value.ebtSelectPrefab)
  editor.Reload()
  editor.SetPrefabSelection(hill_min, hill_max)
  Log("SetPrefabSelection: " .. GetVar("EditorState.StatusText2"))
  local heights, size, visible, types, type_size, world_size, centre = editor.GetPrefabGrids()
  Log(string.format("GetPrefabGrids: %d x %d cells (%d x %d units) at (%d, %d), texts of %d, %d and %d bytes",
                    size:x(), size:y(), world_size:x(), world_size:y(), centre:x(), centre:y(), #heights, #visible,
                    #types))
  editor.SetPrefabGrids(heights, size, visible, types, type_size)
  local pos = editor.GetPrefabPos()
  Log(string.format("SetPrefabGrids: IsPrefabActive = %s at (%d, %d)", tostring(editor.IsPrefabActive()), pos:x(),
                    pos:y()))
  state.hashes = { HeightHash() }
  Log("ApplyPrefabGrids added at the view's centre: changed box " .. BoxText(editor.ApplyPrefabGrids(pos, false)))
  state.hashes[2] = HeightHash()
  local snapped = editor.ApplyPrefabGrids(point(stamp_at:x(), stamp_at:y(), terrain.GetHeight(stamp_at)), true)
  Log("ApplyPrefabGrids snapped at (9000, 6000): changed box " .. BoxText(snapped))
  state.hashes[3] = HeightHash()
  editor.Undo()
  local undone = HeightHash()
  editor.Redo()
  local redone = HeightHash()
  Log(string.format("height hashes: before %d, added %d, snapped %d; undo %d (%s), redo %d (%s)", state.hashes[1],
                    state.hashes[2], state.hashes[3], undone, tostring(undone == state.hashes[2]), redone,
                    tostring(redone == state.hashes[3])))
  -- The selection's outline around the snapped hill for the picture.
  editor.SetPrefabSelection(point(snapped:minx(), snapped:miny(), 0), point(snapped:maxx(), snapped:maxy(), 0))
  state.frames = 0
  return "prefab_shot"
end

function steps.prefab_shot()
  state.frames = state.frames + 1
  if state.frames < 4 then
    return "prefab_shot"
  end
  Log("WriteScreenshot(\"AppData/shots/e2-prefab.png\") = " .. tostring(WriteScreenshot("AppData/shots/e2-prefab.png")))
  Log("wrote shots/e2-prefab.png")
  return "selection"
end

local function MakeObject(class, x, y)
  local object = _G[class]:new()
  object:SetPos(point(x, y))
  return object
end

local function SelectionText(what)
  return string.format("%s: %d selected; StatusText2 = %q, StatusText3 = %q", what, #editor.GetSel(),
                       GetVar("EditorState.StatusText2"), GetVar("EditorState.StatusText3"))
end

function steps.selection()
  SetVar("EditorState.BrushType", brush_value.ebtObjects)
  editor.Reload()
  state.sel_hooks = 0
  editor.EditorSelChangedHook = function() state.sel_hooks = state.sel_hooks + 1 end
  local house, barn = MakeObject("House", 13000, 9000), MakeObject("Barn", 14500, 9000)
  Group(objlist:new({ house, barn }))
  local crates = {}
  for i = 1, 3 do
    crates[i] = MakeObject("Crate", 12000 + 300 * i, 10500)
    crates[i]:_SetCollectionIndex(3)
  end
  editor.ClearSel()
  local start = #editor.GetSel()
  editor.ChangeSelWithUndoRedo(objlist:new({ house }))
  Log(SelectionText("ChangeSelWithUndoRedo(House group)"))
  editor.ChangeSelWithUndoRedo(objlist:new({ crates[1] }))
  Log(SelectionText("ChangeSelWithUndoRedo(crate of collection 3)"))
  editor.Undo()
  Log(SelectionText("Undo"))
  editor.Undo()
  Log(string.format("selection undo check: %d selected after undoing everything, start %d, restored = %s; %d hook calls",
                    #editor.GetSel(), start, tostring(#editor.GetSel() == start), state.sel_hooks))
  return "snap"
end

function steps.snap()
  local fences = {}
  for i = 1, 4 do
    fences[i] = MakeObject("Fence", 20030 + 400 * i, 9040)
  end
  local function Row()
    local parts = {}
    for i, fence in ipairs(fences) do
      parts[i] = string.format("(%d, %d)", fence:GetPos():x(), fence:GetPos():y())
    end
    return table.concat(parts, " ")
  end
  Log("fence row before SnapObjects: " .. Row())
  editor.SnapObjects(objlist:new(fences), 100, false)
  Log("fence row after SnapObjects: " .. Row())
  return "objects"
end

function steps.objects()
  objects_demo.Run(Log)
  return "leave"
end

function steps.leave()
  -- Leaving resumes the game, which the editor paused; it needs the editor active.
  editor.Leave()
  SetVar("EditorState.Active", 0)
  editor.Reload()
  return "done"
end

-- A failing step ends the demo rather than holding up the demos after it.
function demo.OnRender()
  if state.step ~= "done" then
    local ok, next_step = pcall(steps[state.step])
    if not ok then
      Log("stopped: " .. tostring(next_step))
      next_step = "done"
    end
    state.step = next_step
  end
end

function demo.IsDone()
  return state.step == "done"
end

return demo
