-- The demo map, made by script. scripts/pack-demo.sh starts the engine with
-- "-mapgen Maps/Demo.gen/" before the demo runs (autorun.lua hands such a
-- run to RunHeadless): a world is opened on that scratch map, which holds
-- only the map's sizes; its heights, types and water are written from the shapes
-- below, the water pass layers and the passability are rebuilt, and the map
-- is saved into AppData/DemoMap/ through the editor's map save (a new folder
-- put in place of the old). The log names the MD5 of every grid file, HashPassability and the
-- folder on disk, which pack-demo.sh puts in place of demo/Maps/Demo/ (the
-- engine's "Maps" folder is read-only).
--
-- The first 38400-unit square holds what the scenario modules stand on: a
-- hill, a lake at 500 with an island, sand along the lake, rock on the hill
-- and a wall forced impassable.
-- Beyond it lie a plateau with a rock slope and a "RandomMap" patch on top, a
-- river from the west edge to the east edge, two sand roads crossing at
-- (44000, 36000), the north one meeting the river at a bridge site, and a
-- second hill for the far terrain. All round the map a beach falls to the
-- sea, so that the engine's horizon water carries the sea on past every
-- edge (an edge without water would show nothing past it). The shapes are integer arithmetic, so the
-- same script writes the same bytes. On the roads the script lays the two
-- roads with their crossroad and a bridge deck over the river, which the map
-- save writes into objects.lua and a load of the map places again.
local mapsave = require("pelgin.demo.mapsave")

local demomap = {}

local function Log(text)
  ConsolePrint("demo map: " .. text)
end

demomap.mapdata = { Width = 257, Height = 257, XORed = 1, BaseLayer = "Grass" }

local GRASS, ROCK, SAND, RANDOM_MAP = 0, 1, 2, 3
local GROUND = 700
local LAKE_LEVEL, RIVER_LEVEL = 500, 550
-- The map's size in units (257 samples 300 apart) and the beach: the ground
-- falls over the last COAST units to each edge to the river's bed, under
-- the sea, which lies at the river's level where the river meets it.
local MAP, COAST = 76800, 2400

local hill = { x = 26000, y = 12000, r = 7000 }
local lake = { x = 12000, y = 24000, r = 6000, island = 1500, sand = 900 }
local far_hill = { x = 30000, y = 64000, r = 9000, rise = 1500 }
-- Flat top within r1, a slope down to the ground by r2.
local plateau = { x = 62000, y = 64000, r1 = 6000, r2 = 9000, top = 2100, patch = 3000 }
-- The river's centre line, its bed and its banks.
local river = { { 0, 46000 }, { 20000, 49000 }, { 38000, 47000 }, { 56000, 50000 }, { MAP, 48000 } }
local RIVER_BED, RIVER_HALF, RIVER_BANK = 250, 700, 1600
local SEA_LEVEL, SEA_BED = RIVER_LEVEL, RIVER_BED
-- Roads: a centre line each and half their width; they cross at (44000, 36000)
-- and end at the top of the beach.
local roads = {
  { from = { 38400, 36000 }, to = { MAP - COAST, 36000 } },
  { from = { 44000, 30000 }, to = { 44000, MAP - COAST } },
}
local ROAD_HALF = 450
-- Where the north road meets the river: its banks rise to the deck's level.
local bridge = { x = 44000, y = 48000, half = 2400, deck = 950 }
-- A wall forced impassable across the west of the first square, two pass
-- cells thick (y 19200..19350): the path scenario routes round its west end.
-- The brush paints the cells whose corners lie within its radius of a
-- click, so clicks on the line between the two rows paint both.
local wall = { x0 = 3000, x1 = 15075, y0 = 19200 }

-- Script numbers are integers: distances are worked out in tens of units
-- (so that their squares fit) and fractions in 1024ths.
local ONE = 1024

local function Abs(n)
  return n < 0 and -n or n
end

local function Min(a, b)
  return a < b and a or b
end

local function Max(a, b)
  return a > b and a or b
end

-- Distance in units, to ten units.
local function Dist(x, y, cx, cy)
  local dx, dy = (x - cx) / 10, (y - cy) / 10
  return sqrt(dx * dx + dy * dy) * 10
end

-- Distance from (x, y) to the segment a..b.
local function SegmentDist(x, y, a, b)
  local dx, dy = (b[1] - a[1]) / 10, (b[2] - a[2]) / 10
  local dot = ((x - a[1]) / 10) * dx + ((y - a[2]) / 10) * dy
  local t = Max(0, Min(ONE, dot / Max(1, (dx * dx + dy * dy) / ONE)))
  return Dist(x, y, a[1] + dx * t / ONE * 10, a[2] + dy * t / ONE * 10)
end

local function RiverDist(x, y)
  local d = 1000000
  for i = 2, #river do
    d = Min(d, SegmentDist(x, y, river[i - 1], river[i]))
  end
  return d
end

-- Distance from (x, y) to the nearest edge of the map.
local function EdgeDist(x, y)
  return Min(Min(x, MAP - x), Min(y, MAP - y))
end

local function OnRoad(x, y)
  for _, road in ipairs(roads) do
    if SegmentDist(x, y, road.from, road.to) < ROAD_HALF then
      return true
    end
  end
  return false
end

-- t of 0..ONE eased in and out.
local function Smooth(t)
  return t * t / ONE * (3 * ONE - 2 * t) / ONE
end

-- (r - d)^2 / r^2 of a height in units: the hills' profile.
local function Dome(rise, d, r)
  return rise * (r - d) / r * (r - d) / r
end

local function NearHeight(x, y)
  local d_hill, d_lake = Dist(x, y, hill.x, hill.y), Dist(x, y, lake.x, lake.y)
  if d_hill < hill.r then
    return GROUND + Dome(1800, d_hill, hill.r)
  end
  if d_lake < lake.island then
    return 800
  end
  if d_lake < lake.r then
    return 200 + 500 * d_lake / lake.r * d_lake / lake.r
  end
  return GROUND
end

-- The height in units at a point of the map.
function demomap.HeightAt(x, y)
  local h = NearHeight(x, y)
  local d = Dist(x, y, far_hill.x, far_hill.y)
  if d < far_hill.r then
    -- (1 - q)^2 with q = d^2 / r^2, in tens of units.
    local r2, d2 = (far_hill.r / 10) * (far_hill.r / 10), (d / 10) * (d / 10)
    local q = (r2 - d2) / (r2 / ONE)
    h = h + far_hill.rise * q / ONE * q / ONE
  end
  d = Dist(x, y, plateau.x, plateau.y)
  if d < plateau.r2 then
    local t = d <= plateau.r1 and ONE or Smooth((plateau.r2 - d) * ONE / (plateau.r2 - plateau.r1))
    h = Max(h, GROUND + (plateau.top - GROUND) * t / ONE)
  end
  -- The bridge's approaches rise on either bank, along the road.
  local along = Abs(y - bridge.y)
  if Abs(x - bridge.x) < ROAD_HALF and along < bridge.half and along > RIVER_HALF then
    local t = Min(ONE, (bridge.half - along) * ONE / (bridge.half - RIVER_BANK))
    return GROUND + (bridge.deck - GROUND) * Smooth(t) / ONE
  end
  d = RiverDist(x, y)
  if d < RIVER_BANK then
    local t = d <= RIVER_HALF and 0 or Smooth((d - RIVER_HALF) * ONE / (RIVER_BANK - RIVER_HALF))
    h = RIVER_BED + (h - RIVER_BED) * t / ONE
  end
  d = EdgeDist(x, y)
  if d < COAST then
    h = SEA_BED + (h - SEA_BED) * Smooth(d * ONE / COAST) / ONE
  end
  return h
end

-- The terrain type of the tile whose middle is (x, y).
function demomap.TypeAt(x, y)
  if OnRoad(x, y) then
    return SAND
  end
  local d = Dist(x, y, plateau.x, plateau.y)
  if d < plateau.patch then
    return RANDOM_MAP
  end
  if d > plateau.r1 and d < plateau.r2 then
    return ROCK
  end
  if demomap.HeightAt(x, y) > 1400 and Dist(x, y, hill.x, hill.y) < hill.r then
    return ROCK
  end
  if Abs(Dist(x, y, lake.x, lake.y) - lake.r) < lake.sand or RiverDist(x, y) < RIVER_BANK
      or EdgeDist(x, y) < COAST then
    return SAND
  end
  return GRASS
end

-- The water level at a water sample: the lake, the river, the sea, else none.
function demomap.WaterAt(x, y, tile)
  if Dist(x, y, lake.x, lake.y) < lake.r + tile then
    return LAKE_LEVEL
  end
  if RiverDist(x, y) < RIVER_BANK + tile then
    return RIVER_LEVEL
  end
  if EdgeDist(x, y) < COAST + tile then
    return SEA_LEVEL
  end
  return 0
end

-- Heights through a grid: a cell of (2h + 1) / 131070 is written to the
-- terrain as trunc(cell * 65535), h itself; the half step keeps the
-- truncation off the integer below.
local function WriteHeights()
  local w, h = terrain.GetHeightmapSize()
  local step = terrain.TypeTileSize()
  local heights = grid(w)
  for j = 0, h - 1 do
    for i = 0, w - 1 do
      heights:set(i, j, 2 * demomap.HeightAt(i * step, j * step) + 1, 2 * 65535)
    end
  end
  ApplyToTerrainHeight(heights, 65535, 1)
  heights:free()
end

local function WriteTypes()
  local w = terrain.GetHeightmapSize() - 1
  local step = terrain.TypeTileSize()
  local types, all = grid(w), grid(w) + 1024
  local counts = { [GRASS] = 0, [ROCK] = 0, [SAND] = 0, [RANDOM_MAP] = 0 }
  for j = 0, w - 1 do
    for i = 0, w - 1 do
      local t = demomap.TypeAt(i * step + step / 2, j * step + step / 2)
      counts[t] = counts[t] + 1
      types:set(i, j, t)
    end
  end
  ApplyToTerrainType(types, all, 512)
  types:free()
  all:free()
  return counts
end

local function WriteWater()
  local w, h = terrain.GetWatermapSize()
  local tile = terrain.WaterTileSize()
  local wet = 0
  for j = 0, h - 1 do
    for i = 0, w - 1 do
      local level = demomap.WaterAt(i * tile, j * tile, tile)
      terrain.SetWatermapHeight(i, j, level)
      wet = wet + (level > 0 and 1 or 0)
    end
  end
  return wet
end

-- The wall, painted by the editor's passability brush with script strokes
-- (scripts have no other way to force cells). Returns the stroke's
-- answer and the forced cells along the wall's middle row.
local function PaintWall()
  local tile = terrain.PassTileSize()
  editor.Enter()
  SetVar("EditorState.Active", 1)
  -- The brush types are numbered by scripts; this is the editor demo's number.
  SetVar("const.ebtPassability", 20)
  SetVar("EditorState.BrushType", 20)
  SetVar("EditorState.BrushSize", 2 * tile)
  editor.Reload()
  editor.PassBrushSetProps(false, false)
  -- The brush paints where a stroke starts and ends: a click a cell apart.
  local ok = true
  for x = wall.x0 + tile / 2, wall.x1, tile do
    ok = editor.Stroke({ point(x, wall.y0 + tile / 2), point(x, wall.y0 + tile / 2) }) and ok
  end
  editor.Leave()
  local cells = 0
  for x = tile / 2, terrain.GetMapWidth() / 2, tile do
    cells = cells + ((terrain.IsForcedImpassable(point(x, wall.y0 + tile / 2))
                      and terrain.IsForcedImpassable(point(x, wall.y0 + tile + tile / 2))) and 1 or 0)
  end
  return ok, cells
end

-- Water-passable cells of a coarse scan: a check that the lake and the river are water.
local function WaterCells()
  local n, step = 0, 600
  for y = step / 2, terrain.GetMapHeight(), step do
    for x = step / 2, terrain.GetMapWidth(), step do
      n = n + (terrain.IsPointUnderWater(point(x, y)) and 1 or 0)
    end
  end
  return n
end

-- The map's script objects, saved after the engine's objects in
-- objects.lua: a crossroad where the road beds cross; the east-west road
-- as its west and east arms; the north-south road as its south arm, its
-- north arm up to the bridge and on beyond it; a bridge deck over the
-- river, turned to run along the road, its deck (460 above its feet, 13000
-- long) at the approaches' level. The roads end where the deck does, and
-- at the top of the beach; each is one curve of four control points, here
-- on a straight line.
local DECK_RISE, DECK_HALF = 460, 6500
demomap.objects = {
  { "Crossroad", 44000, 36000 },
  { "RoadBase", 38400, 36000, spline = { 38400, 36000, 40300, 36000, 42100, 36000, 44000, 36000 } },
  { "RoadBase", 44000, 36000, spline = { 44000, 36000, 54100, 36000, 64300, 36000, MAP - COAST, 36000 } },
  { "RoadBase", 44000, 30300, spline = { 44000, 30300, 44000, 32200, 44000, 34100, 44000, 36000 } },
  { "RoadBase", 44000, 36000, spline = { 44000, 36000, 44000, 37800, 44000, 39700, 44000, bridge.y - DECK_HALF } },
  { "RoadBase", 44000, bridge.y + DECK_HALF,
    spline = { 44000, bridge.y + DECK_HALF, 44000, 61100, 44000, 67800, 44000, MAP - COAST } },
  { "Bridge", bridge.x, bridge.y, z = bridge.deck - DECK_RISE, angle = 90 * 60 },
}

-- Places them; returns how many of each class.
function demomap.PlaceObjects()
  local counts = {}
  for _, o in ipairs(demomap.objects) do
    mapsave.PlaceMapObject(o[1], o[2], o[3], o.z, o.angle or 0, o.spline)
    counts[o[1]] = (counts[o[1]] or 0) + 1
  end
  UpdateRoadSystem()
  return counts
end

-- The grid files the run logs with their MD5.
demomap.grids = { "height.grid", "height_visible.grid", "water_height.grid", "type.grid", "deep_water.grid",
                  "passable.grid", "impassable.grid" }
-- With the map text.
demomap.files = { "objects.lua" }
for _, file in ipairs(demomap.grids) do
  demomap.files[#demomap.files + 1] = file
end

-- Opens a world on the scratch map (a map folder holding only mapdata.lua)
-- and shapes it; returns true or false and a message.
function demomap.Shape(scratch)
  if not EngineChangeMap(scratch) then
    return false, "EngineChangeMap(" .. scratch .. ") failed"
  end
  local w, h = terrain.GetHeightmapSize()
  Log(string.format("a world on %s: %d x %d height samples, %d x %d units", scratch, w, h,
                    terrain.GetMapWidth(), terrain.GetMapHeight()))
  WriteHeights()
  local counts = WriteTypes()
  local wet = WriteWater()
  Log(string.format("heights: hill %d, island %d, lake floor %d, plateau %d, river bed %d, bridge approach %d",
                    terrain.GetHeight(point(hill.x, hill.y)), terrain.GetHeight(point(lake.x, lake.y)),
                    terrain.GetHeight(point(lake.x + 3600, lake.y)), terrain.GetHeight(point(plateau.x, plateau.y)),
                    terrain.GetHeight(point(20000, 49000)), terrain.GetHeight(point(bridge.x, bridge.y - 1200))))
  Log(string.format("types: Grass %d, Rock %d, Sand %d, RandomMap %d tiles", counts[GRASS], counts[ROCK],
                    counts[SAND], counts[RANDOM_MAP]))
  Log(string.format("water: %d samples of %d x %d, lake at %d, river at %d; %d of the 600-unit points under water",
                    wet, terrain.GetWatermapSize(), select(2, terrain.GetWatermapSize()), LAKE_LEVEL, RIVER_LEVEL,
                    WaterCells()))
  return true
end

-- Once the editor has the new world (a few frames on): the wall, the
-- passability and the save into folder ("AppData/DemoMap/"); returns true
-- or false and a message.
function demomap.Finish(folder)
  local stroked, cells = PaintWall()
  Log(string.format("wall: editor.Stroke = %s, %d columns of 2 forced impassable cells at y %d..%d", tostring(stroked),
                    cells, wall.y0, wall.y0 + 2 * terrain.PassTileSize()))
  -- Water pass cells from the water, deep water two cells off the shore,
  -- then the whole map rebuilt, which copies deep water into the water layer.
  terrain.CalcWaterPass()
  terrain.CalcDeepWaterPass(2 * terrain.PassTileSize())
  terrain.RebuildPassability()
  Log(string.format("passability rebuilt: HashPassability() = %d", terrain.HashPassability()))
  -- The classes' records, which the objects are placed with.
  ReloadEntitiesFromXml()
  ReloadStaticClasses()
  local counts = demomap.PlaceObjects()
  Log(string.format("objects: %d Crossroad, %d RoadBase, %d Bridge (deck at %d over the river at (%d, %d))",
                    counts.Crossroad or 0, counts.RoadBase or 0, counts.Bridge or 0, bridge.deck, bridge.x, bridge.y))
  local ok, err = mapsave.Save(folder, demomap.mapdata)
  if not ok then
    return false, err
  end
  for _, file in ipairs(demomap.files) do
    local bytes = mapsave.ReadFile(folder .. file)
    Log(string.format("%s%s: %d bytes, MD5 %s", folder, file, bytes and #bytes or -1, tostring(MD5File(folder .. file))))
  end
  return true
end

-- The whole of a "-mapgen <scratch map>" run: the map is shaped on the
-- first frame, finished and saved into AppData/DemoMap/ on the fourth, and
-- the engine quits; a failure is logged and quits too.
function demomap.RunHeadless(scratch)
  local folder = "AppData/DemoMap/"
  local frames = 0
  function ShowSplashEnding()
    quit()
  end
  local function Done(ok, err)
    Log(ok and string.format("made %s at %s", folder, ConvertToOSPath(folder)) or ("FAILED: " .. tostring(err)))
    quit()
  end
  function Msg(name)
    if name ~= "OnRender" then
      return
    end
    frames = frames + 1
    -- A step that raises still ends the run (pack-demo waits for it).
    if frames == 1 then
      local called, ok, err = pcall(demomap.Shape, scratch)
      if not called or not ok then
        Done(false, called and err or ok)
      end
    elseif frames == 4 then
      local called, ok, err = pcall(demomap.Finish, folder)
      Done(called and ok, called and err or ok)
    end
  end
end

return demomap
