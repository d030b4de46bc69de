-- The landscape's own maps up close, called by course.lua every frame.
-- Once the terrain view demo is done and the cameras are free, the max
-- camera stands low on the hill's southern slope, where the Grass layer's
-- normal map ridges the lit ground (shots/land_terrain_normalmap.png);
-- once the grass demo has packed its meadow, just above the tufts, whose
-- blades take the banded, tip-cut texture of their material "demo/grass"
-- (shots/land_grass_textured.png).
-- Later, while an editor demo holds a prefab, the
-- minimap's object layer holds the prefab's footprint, half-white as the
-- interface lays it over the map: the interface draws the minimap large and
-- upright in the middle of the screen (shots/land_minimap_prefab.png), and
-- the layer alone is written whole beside it (shots/land_minimap_layer.png,
-- the footprint white at half opacity). Each step waits for frames, never for
-- time; the subjects sit in the upper middle of the picture, clear of the
-- interface's panels.
local steps_lib = require("pelgin.demo.steps")

local demo = {}

local function Log(text)
  ConsolePrint("demo land maps: " .. text)
end

local function Ground(x, y, lift)
  return point(x, y, terrain.GetHeight(point(x, y)) + lift)
end

local function Shot(name)
  Log(string.format("WriteScreenshot(\"AppData/shots/%s\") = %s", name,
                    tostring(WriteScreenshot("AppData/shots/" .. name))))
end

local steps = {}
-- The interface's own list, kept while the large minimap is drawn over it.
local interface
local run = steps_lib.SafeRunner(steps, "waiting", function(step, err)
  Log(string.format("step %s failed: %s", step, tostring(err)))
  if interface then
    RenderUIL, interface = interface, nil
  end
  if step == "slope" or step == "slope_written" or step == "meadow" or step == "meadow_written" then
    steps_lib.MaxLookAt(point(12000, 2500, 3500), point(12000, 9500, 0))
    DemoCamerasBusy = false
  end
end)

local function Borrow(eye, target)
  DemoCamerasBusy = true
  SetRenderMode("scene")
  cameraMax.Activate()
  steps_lib.MaxLookAt(eye, target)
end

local function Done(name)
  local m = package.loaded["pelgin.demo." .. name]
  return m and m.IsDone()
end

function steps.waiting()
  if DemoCamerasBusy or not Done("terrainview") then
    return "waiting"
  end
  Borrow(Ground(25000, 8200, 700), Ground(26000, 11000, 0))
  return "slope"
end

function steps.slope()
  if run.frames < 10 then
    return "slope"
  end
  Shot("land_terrain_normalmap.png")
  return "slope_written"
end

function steps.slope_written()
  if not ScreenshotWritten() and run.frames < 120 then
    return "slope_written"
  end
  Log("wrote shots/land_terrain_normalmap.png")
  steps_lib.MaxLookAt(point(12000, 2500, 3500), point(12000, 9500, 0))
  DemoCamerasBusy = false
  return "grass_waiting"
end

-- The meadow is packed by the grass demo.
function steps.grass_waiting()
  if DemoCamerasBusy or not Done("grass") then
    return "grass_waiting"
  end
  Borrow(Ground(10400, 4300, 260), Ground(10900, 5600, 0))
  return "meadow"
end

function steps.meadow()
  if run.frames < 15 then
    return "meadow"
  end
  Shot("land_grass_textured.png")
  return "meadow_written"
end

function steps.meadow_written()
  if not ScreenshotWritten() and run.frames < 120 then
    return "meadow_written"
  end
  Log("wrote shots/land_grass_textured.png")
  steps_lib.MaxLookAt(point(12000, 2500, 3500), point(12000, 9500, 0))
  DemoCamerasBusy = false
  return "prefab"
end

-- The editor demos hold prefabs now and then (the hill the editor demo
-- copied, the gizmo demo's 9 x 9 cells): from the end of the editor demo
-- the interface draws the minimap large and upright in the middle of the
-- screen, and the shot is taken while a prefab is held; a shot written after
-- the prefab was let go is taken again at the next hold.
local kTries = 5
local tries = 0

local function LargeMinimap()
  interface = RenderUIL
  function RenderUIL()
    if interface then
      interface()
    end
    local screen = UIL.GetScreenSize()
    -- Script numbers are integers: the divisions truncate.
    local w, h = screen:maxx(), screen:maxy()
    local side = (w < h and w or h) * 2 / 3
    local x0 = (w - side) / 2
    UIL.SetBlendMode("blendNormal")
    UIL.SetClipRect(screen)
    UIL.DrawMinimap(box(x0, 24, x0 + side, 24 + side), 0)
  end
  UIL.Invalidate()
  Log("UIL.DrawMinimap large and upright in the middle, waiting for a held prefab")
end

local function SmallMinimap()
  RenderUIL, interface = interface, nil
  UIL.Invalidate()
end

function steps.prefab()
  if not Done("editor") then
    return "prefab"
  end
  LargeMinimap()
  return "footprint"
end

function steps.footprint()
  if not editor.IsPrefabActive() then
    if run.frames < 3000 then
      return "footprint"
    end
    Log("no prefab was held while the minimap was drawn large")
    SmallMinimap()
    return "done"
  end
  tries = tries + 1
  local pos = editor.GetPrefabPos()
  Log(string.format("IsPrefabActive() = true at (%d, %d): the minimap draws its footprint", pos:x(), pos:y()))
  SaveMinimapLayer("AppData/shots/land_minimap_layer.png")
  Log("SaveMinimapLayer(\"AppData/shots/land_minimap_layer.png\") asked for")
  Shot("land_minimap_prefab.png")
  return "footprint_written"
end

function steps.footprint_written()
  if not ScreenshotWritten() and run.frames < 300 then
    return "footprint_written"
  end
  if not editor.IsPrefabActive() and tries < kTries then
    Log("the prefab was let go before the shot: taken again at the next hold")
    return "footprint"
  end
  Log("wrote shots/land_minimap_prefab.png")
  SmallMinimap()
  return "done"
end

function demo.OnFrame()
  run.OnRender()
end

function demo.IsDone()
  return run.IsDone()
end

return demo
