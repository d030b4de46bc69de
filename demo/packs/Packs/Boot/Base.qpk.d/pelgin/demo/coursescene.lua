-- What the course's town shots show around the Workers: the map's roads
-- shaped again (the walk demo's load brought them back without their
-- shapes), a House beside the site, a meadow packed into the grass grid
-- east of the site with the roads through it left bare, a name label over
-- each Worker, the sun's shadow map, and an interface of its own: the
-- minimap in the lower left corner and the looping logo clip on a small
-- panel in the upper right, in place of the earlier demos' panels. Show()
-- sets it up when the town starts; Hide() gives the interface and the
-- shadow settings back once the town is done. The House, the labels and
-- the meadow are objects of the world and go into the town's save.
local scene = {}

local function Log(text)
  ConsolePrint("demo course: " .. text)
end

local mapsave = require("pelgin.demo.mapsave")

-- The House west of the site, between it and the camera's side.
local HOUSE_X, HOUSE_Y = 41300, 33900
-- The 48 m grass cell east of the site's corner, over the crossroad.
local MEADOW = box(43200, 33600, 48000, 38400)
local ROAD_X, ROAD_Y, ROAD_BARE = 44000, 36000, 500
local MEADOW_SIDE, MEADOW_STEP = 40, 118

local saved = nil

-- The map's roads made again from their lines and linked; returns how many
-- roads have a shape in the scene's road system afterwards.
local function ShapeRoads()
  local ok, err = mapsave.PlaceMapObjectsAgain()
  local shaped, roads = 0, 0
  for _, object in ipairs((mapsave.MapObjects())) do
    if object.class == "RoadBase" then
      roads = roads + 1
      shaped = shaped + (object:Road_GetLength() > 0 and 1 or 0)
    end
  end
  Log(string.format("the map's roads placed again and linked (%s): %d of %d roads shaped, the crossroad at (%d, %d)",
                    ok and "ok" or tostring(err), shaped, roads, ROAD_X, ROAD_Y))
  return shaped
end

-- GrassTuft objects over the meadow's cell, bare along the roads, packed
-- into the grass grid; returns how many were planted.
local function PlantMeadow()
  local planted = 0
  for i = 0, MEADOW_SIDE * MEADOW_SIDE - 1 do
    local x = MEADOW:minx() + 60 + (i % MEADOW_SIDE) * MEADOW_STEP
    local y = MEADOW:miny() + 60 + (i - i % MEADOW_SIDE) / MEADOW_SIDE * MEADOW_STEP
    local bare = (x > ROAD_X - ROAD_BARE and x < ROAD_X + ROAD_BARE)
        or (y > ROAD_Y - ROAD_BARE and y < ROAD_Y + ROAD_BARE)
    if not bare then
      PlaceAndInit3("GrassTuft", x, y, nil, (i * 37) % 360, 100, 0x50a030 + (i % 7) * 0x10100)
      planted = planted + 1
    end
  end
  Grass_Pack(MEADOW)
  Log(string.format("a meadow of %d GrassTuft objects packed into the grass cell (%d, %d)-(%d, %d), "
                    .. "the roads left bare", planted, MEADOW:minx(), MEADOW:miny(), MEADOW:maxx(), MEADOW:maxy()))
  return planted
end

-- A label with each Worker's number rides above his head.
local function LabelWorkers(workers)
  for _, worker in ipairs(workers) do
    local label = WorkerLabel:new()
    label.text = "Worker " .. worker.number
    worker:Attach(label, -1)
  end
  Log(string.format("%d Workers carry a label with their number (WorkerLabel, a Text object)", #workers))
end

-- The course's interface: the minimap, upright, in the lower left corner
-- and the logo clip on a small dark panel in the upper right corner.
local function CourseInterface()
  local screen = UIL.GetScreenSize()
  UIL.SetBlendMode("blendNormal")
  UIL.SetClipRect(screen)
  UIL.DrawMinimap(box(16, screen:maxy() - 196, 196, screen:maxy() - 16), 0)
end

local function ClipPanel()
  local screen = UIL.GetScreenSize()
  local x1 = screen:maxx() - 16
  UIL.SetBlendMode("blendNormal")
  UIL.DrawSolidRect(box(x1 - 136, 8, x1 + 8, 152), 0xE0202838)
  if saved and saved.movie then
    saved.movie()
  end
end

-- Sets the scene up around the town's Workers.
function scene.Show(workers)
  ShapeRoads()
  local house = House:new()
  house:SetPos(point(HOUSE_X, HOUSE_Y))
  Log(string.format("a House at (%d, %d)", HOUSE_X, HOUSE_Y))
  PlantMeadow()
  LabelWorkers(workers)
  saved = { interface = RenderUIL, movie = rawget(_G, "DemoMovieRender"), shadow = GetVar("vistra.Shadowmap"),
            shadow_size = GetVar("vistra.ShadowmapSize"), deferred_shadow = GetVar("vistra.EnableDeferredShadow"),
            sun = { GetSceneParam("SunWidth"), GetSceneParam("SunHeight") }, mouse = terminal.GetMousePos() }
  -- A sun 40 degrees up on the camera's left throws the House's and the
  -- Workers' shadows sideways, where the camera sees them; the deferred sun
  -- reads its one map.
  SetSceneParam("SunWidth", 210000, 0)
  SetSceneParam("SunHeight", 40000, 0)
  SetVar("vistra.ShadowmapSize", 1024)
  SetVar("vistra.EnableDeferredShadow", 0)
  SetVar("vistra.Shadowmap", 1)
  Log("sun shadows on: SunWidth 210000, SunHeight 40000 (degrees x 1000), vistra.Shadowmap 1, "
      .. "vistra.ShadowmapSize 1024, vistra.EnableDeferredShadow 0")
  RenderUIL = CourseInterface
  DemoMovieRender = ClipPanel
  -- The game cursor an earlier demo set is drawn wherever the mouse is: off the screen.
  local screen = UIL.GetScreenSize()
  terminal.SetMousePos(point(screen:maxx() + 64, screen:maxy() + 64))
  UIL.Invalidate()
  Log("the earlier demos' panels give way: the minimap upright in the lower left corner, the logo clip on a "
      .. "small panel in the upper right, the mouse off the screen")
end

-- Gives back the interface and the shadow settings Show() replaced.
function scene.Hide()
  if not saved then
    return
  end
  RenderUIL = saved.interface
  DemoMovieRender = saved.movie
  SetVar("vistra.Shadowmap", saved.shadow or 0)
  SetVar("vistra.ShadowmapSize", saved.shadow_size or 1024)
  SetVar("vistra.EnableDeferredShadow", saved.deferred_shadow or 1)
  SetSceneParam("SunWidth", saved.sun[1], 0)
  SetSceneParam("SunHeight", saved.sun[2], 0)
  if saved.mouse then
    terminal.SetMousePos(saved.mouse)
  end
  UIL.Invalidate()
  saved = nil
  Log("the course's interface and sun shadows are given back")
end

-- The roads of a world loaded from the town's save come back without their
-- shapes: they are made again, as Show() did.
function scene.Reload()
  ShapeRoads()
end

return scene
