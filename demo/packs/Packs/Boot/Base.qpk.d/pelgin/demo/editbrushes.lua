-- The object brushes demo, after the editor demo: loads the enrich tables
-- (editor.EnrichTerrain, one table per terrain type), sets the scatter ranges
-- and logs what the getters give; saves the map, then paints a grove in
-- enrich mode, scatters crates, clears a strip with the area delete brush
-- and paints types and trees in one stroke with the combine brush, each one
-- stroke through editor.Stroke; saves again, undoes everything and redoes
-- everything, comparing the saved folders ("undo-all identical", "redo-all
-- identical"); takes shots/e5-brushes.png; then saves, reloads and saves the
-- map again and compares ("map saved, reloaded and saved again identical"),
-- and shows that a save stopped before its rename leaves the old folder
-- whole. Ctrl+S saves the edited map into AppData/EditedMap/ from then on.
local mapsave = require("pelgin.demo.mapsave")
local status = require("pelgin.demo.editorstatus")

local demo = {}

local function Log(text)
  ConsolePrint("demo editbrushes: " .. text)
end

-- What grows where: class name = weight, per terrain type; "empty" keeps
-- its share of the grid free.
editor.EnrichTerrain = {
  Grass = { GroveTree = 3, Rock = 1, empty = 4 },
  Rock = { Rock = 3, empty = 2 },
  Sand = { empty = 1 },
}

local saved_folder = "AppData/EditedMap/"
local steps = {}
local run
local mapdata

-- The brush type values, numbered as the editor demo numbers them.
local brush_types = {
  "ebtTerrainType", "ebtRoadType", "ebtTerrainSetHeight", "ebtTerrainChangeHeight", "ebtTerrainSmoothHeight",
  "ebtAddWater", "ebtRemoveWater", "ebtObjects", "ebtDeleteObjects", "ebtPlaceObjects", "ebtPlaceSingleObject",
  "ebtGizmoMove", "ebtGizmoScale", "ebtGizmoRotate", "ebtSelectPrefab", "ebtEnrichTerrain", "ebtVertexPushHeight",
  "ebtTerrainMakePath", "ebtTerrainRamp", "ebtPassability", "ebtNull", "ebtCombine",
}
local brush_value = {}
for i, name in ipairs(brush_types) do
  brush_value[name] = i
end

local function Ebt(name)
  return brush_value[name]
end

local function Counts()
  return string.format("GroveTree %d, Rock %d, Crate %d", CountObjects{ class = "GroveTree" },
                       CountObjects{ class = "Rock" }, CountObjects{ class = "Crate" })
end

local function Save(folder, stop)
  local before = status.Text()
  local ok, err = mapsave.Save(folder, mapdata, stop)
  Log(string.format("saved %s: %s%s; GetDirtyFlag(-1) = %s; status line %q -> %q", folder, tostring(ok),
                    err and (" (" .. err .. ")") or "", tostring(editor.GetDirtyFlag(-1)), before, status.Text()))
  return ok
end

local function Brush(name, classes, size, density)
  SetVar("EditorState.BrushType", Ebt(name))
  SetVar("EditorState.ObjClassList", classes or "")
  SetVar("EditorState.BrushSize", size)
  SetVar("EditorState.BrushObjectsDensity", density or 0)
  editor.Reload()
end

-- Strokes are given around (10000, 9000) and moved to the ground at the
-- middle of the view, so that the shot shows them.
local offset = { 0, 0 }

local function Stroke(what, points)
  local list = {}
  for i, p in ipairs(points) do
    list[i] = point(p[1] + offset[1], p[2] + offset[2])
  end
  local ok = editor.Stroke(list)
  Log(string.format("%s: Stroke = %s; %s; StatusText2 = %q", what, tostring(ok), Counts(),
                    GetVar("EditorState.StatusText2")))
end

function steps.enter()
  for name, value in pairs(brush_value) do
    SetVar("const." .. name, value)
  end
  editor.Enter()
  SetVar("EditorState.Active", 1)
  SetVar("EditorState.BrushType", Ebt("ebtPlaceObjects"))
  editor.Reload()
  editor.LoadEnrichTerrainTable()
  editor.SetScaleRange(80, 120)
  editor.SetRotationRange(0, 360)
  local smin, smax = editor.GetScaleRange()
  local rmin, rmax = editor.GetRotationRange()
  Log(string.format("LoadEnrichTerrainTable; SetScaleRange(80, 120), SetRotationRange(0, 360): GetScaleRange() = %s, %s, GetRotationRange() = %s, %s",
                    tostring(smin), tostring(smax), tostring(rmin), tostring(rmax)))
  mapdata = mapsave.ReadMapData(GetMapPath()) or { Width = 257, Height = 257 }
  -- Ctrl+S saves the edited map; the log says whether the dirty flags are clear.
  keybindings = keybindings or {}
  keybindings["ctrl-S"] = function()
    Save(saved_folder)
  end
  terminal.SetMousePos(point(512, 330))
  return "aim"
end

-- The ground under the middle of the view, a few frames after the mouse went there.
function steps.aim()
  if run.frames < 3 then
    return "aim"
  end
  local ground = GetTerrainCursor()
  if ground then
    offset = { ground:x() - 10000, ground:y() - 9000 }
  end
  Log(string.format("strokes moved by (%d, %d) to the ground in the middle of the view", offset[1], offset[2]))
  return "edit"
end

local edits = 0

function steps.edit()
  Save("AppData/EditA/")
  editor.ClearDirtyFlag(-1)
  Brush("ebtEnrichTerrain", "", 1400, 260)
  Stroke("enrich stroke", { { 9000, 8200 }, { 10000, 8600 }, { 10800, 8400 } })
  Brush("ebtPlaceObjects", "Crate", 500, 200)
  Stroke("placement stroke (Crate)", { { 10400, 9800 }, { 11000, 9800 } })
  Brush("ebtDeleteObjects", "GroveTree, Rock", 300, 0)
  Stroke("area delete strip", { { 9000, 8400 }, { 10800, 8400 } })
  Brush("ebtCombine", "", 700, 300)
  editor.SetCombineBrush(1, Ebt("ebtTerrainType"))
  editor.SetCombineBrush(2, Ebt("ebtEnrichTerrain"))
  Log(string.format("combine brush with the type brush and the enrich brush: StatusText2 = %q",
                    GetVar("EditorState.StatusText2")))
  Stroke("combine stroke", { { 8600, 9600 }, { 9400, 9800 } })
  edits = 4
  Save("AppData/EditB/")
  for _ = 1, edits do
    editor.Undo()
  end
  Log("after undoing all: " .. Counts())
  Save("AppData/EditC/")
  local same, file = mapsave.Same("AppData/EditA/", "AppData/EditC/")
  Log(same and "undo-all identical" or ("undo-all differs in " .. tostring(file)))
  for _ = 1, edits do
    editor.Redo()
  end
  Log("after redoing all: " .. Counts())
  Save("AppData/EditD/")
  same, file = mapsave.Same("AppData/EditB/", "AppData/EditD/")
  Log(same and "redo-all identical" or ("redo-all differs in " .. tostring(file)))
  return "shot"
end

-- A few frames for the painted ground to reach the picture.
function steps.shot()
  if run.frames < 4 then
    return "shot"
  end
  Log("WriteScreenshot(\"AppData/shots/e5-brushes.png\") = " ..
      tostring(WriteScreenshot("AppData/shots/e5-brushes.png")))
  Log("wrote shots/e5-brushes.png")
  return "reload"
end

function steps.reload()
  Save(saved_folder)
  local ok, err = mapsave.Load(saved_folder)
  Log(string.format("loaded %s: %s%s; %s", saved_folder, tostring(ok), err and (" (" .. err .. ")") or "", Counts()))
  Save("AppData/EditedMap2/")
  local same, file = mapsave.Same(saved_folder, "AppData/EditedMap2/")
  Log(same and "map saved, reloaded and saved again identical" or ("saved again differs in " .. tostring(file)))
  Brush("ebtEnrichTerrain", "", 900, 300)
  Stroke("enrich stroke before a stopped save", { { 12000, 7000 } })
  Save(saved_folder, true)
  local whole = mapsave.ReadMapData(saved_folder) ~= nil and mapsave.Same(saved_folder, "AppData/EditedMap2/")
  Log(string.format("a save stopped before the rename leaves the old folder whole: %s; GetDirtyFlag(-1) = %s",
                    tostring(whole), tostring(editor.GetDirtyFlag(-1))))
  return "leave"
end

function steps.leave()
  editor.Leave()
  SetVar("EditorState.Active", 0)
  editor.Reload()
  return "done"
end

run = require("pelgin.demo.steps").SafeRunner(steps, "enter", function(_, err)
  Log("stopped: " .. tostring(err))
end)
demo.OnRender = run.OnRender
demo.IsDone = run.IsDone

return demo
