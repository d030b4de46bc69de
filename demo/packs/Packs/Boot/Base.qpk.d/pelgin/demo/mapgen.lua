-- Map generation on the demo map (257 x 257 height samples, 256 x 256 type
-- tiles of 300 units): seeded noise shapes two terraces joined by ramps, a
-- prefab and a grove of trees are stamped in, and cliffs line the terrace
-- edges. Grid values are fixed point: 1024 is 1.0.
--
-- Run(count_objects) does it all and logs what it made; count_objects, when
-- given, answers how many objects of a class stand on the map (by default the
-- engine's CountObjects query). The grids are
-- always computed; what needs a loaded terrain or the passability rebuild is
-- done when the engine has it, and the log says plainly what was left for
-- later.
local mapgen = {}

local SIDE = 256           -- type tiles per side
local LOW, HIGH = 256, 768 -- terrace levels as grid values (0.25 and 0.75)
local TOP = 4000           -- the height of a grid value of 1.0, in units
local RAMP_SIZE = 6        -- cells over which a ramp climbs from LOW to HIGH

local function Log(text)
  ConsolePrint("demo mapgen: " .. text)
end

-- Smooth noise in 0..1: the shape of the land.
local function Landscape(seed)
  local land = noise(SIDE, seed):blur(4)
  land:normalize_i()
  return land
end

-- Edge directions (degrees) on the lower side of the terrace edges, -1 elsewhere.
local function EdgeDirections(upper)
  local edge = upper:outline(512):repack(32)
  return edge:orientation(4) + (edge - 1024)
end

-- Two terraces with ramps cut where the land climbs across an edge.
local function Terraces(land)
  local upper = land:bitmask(512, 1024)
  local heights = upper:repack(32) * (HIGH - LOW) + LOW
  local dirs = EdgeDirections(upper:repack(32))
  local scores = CalculateRamps(dirs, land)
  local lines = CutRampLines(scores, dirs, 30, 25)
  GenerateRamp(heights, upper, lines, RAMP_SIZE, LOW, HIGH)
  return heights, upper, dirs, lines:sum() / 1024
end

-- A 3 x 3 prefab of the types 1..9.
local function Prefab()
  return PrefabCreate("AQIDBAUGBwgJ", point(3, 3))
end

-- Type 3 on the upper terrace, then the prefab at 0 and at 90 degrees.
local function Types(upper, prefab)
  ApplyToTerrainType(grid(SIDE) + 3, upper:repack(32) * 1024, 512)
  prefab:ApplyPrefabTerrain(point(6000, 6000), 0)
  prefab:ApplyPrefabTerrain(point(9000, 6000), 90)
end

-- A grove of 25 trees on a 5 x 5 pattern, kept where the chance grid says:
-- the trees and the chance grid with the number of its cells that hold 1.
local function Grove()
  local trees, up = {}, point(0, 0, 4096)
  for i = 0, 24 do
    trees[#trees + 1] = {point(300 * (i % 5), 300 * (i / 5)), up, 600 * i, 90 + i, "GroveTree"}
  end
  local chance = noise(SIDE, 77):bitmask(256, 1024):repack(32) * 1024
  return trees, chance, chance:sum() / 1024
end

-- Cliff marks: anchors on the lower side of the edges (1), ranked by the
-- upper side around them (2).
local function CliffMarks(upper)
  local lower_edge = upper:outline(512):repack(32)
  local upper_edge = upper:oneminus():outline(512):repack(32)
  return lower_edge + upper_edge * 2048
end

local function Cliffs(upper, dirs)
  local placed = grid(SIDE)
  PlaceCliffs(CliffMarks(upper), dirs, placed)
  return placed:sum() / 1024
end

-- How many objects the current map holds, read from its statistics.
local function MapObjectTotal()
  return tonumber(string.match(GameObjectStats(), "GameObject: (%d+)")) or 0
end

-- How many objects of the class have a script table (cliffs do, prefab objects never).
local function CountScriptObjects(class)
  local n = 0
  for _, t in pairs(__cobjectToCObject or {}) do
    n = n + ((type(t) == "table" and t.class == class) and 1 or 0)
  end
  return n
end

-- The cliff objects by class: their number and "Cliffs_01 4, ...".
local function CliffClasses(count)
  local list, total = {}, 0
  for i = 1, 5 do
    local class = string.format("Cliffs_%02d", i)
    local n = count(class)
    list[i] = class .. " " .. n
    total = total + n
  end
  return total, table.concat(list, ", ")
end

-- The grids are in hand and a terrain is loaded: write them into it.
local function ShapeTerrain(heights, upper, dirs, prefab, count_objects)
  ApplyToTerrainHeight(heights, TOP, 1)
  local low, high = GetHeightGrid(grid(SIDE), 300)
  Log(string.format("terrain heights %d..%d after ApplyToTerrainHeight", low, high))
  Types(upper, prefab)
  local types = grid(SIDE)
  GetTerrainTypeGrid(types, 300)
  Log(string.format("terrain types: tile (20, 20) = %d, tile (30, 20) = %d after the prefab at 0 and 90 degrees",
                    types:get(20, 20), types:get(30, 20)))
  local trees, chance = Grove()
  local before = MapObjectTotal()
  PrefabApply(trees, box(0, 0, 1500, 1500), point(19000, 19000), 2700, chance, 1)
  local after_trees = MapObjectTotal()
  local cliffs = Cliffs(upper:repack(32), dirs)
  local after_cliffs = MapObjectTotal()
  local grove = count_objects and count_objects("GroveTree") or after_trees - before
  local cliff_objects, by_class = CliffClasses(count_objects or CountScriptObjects)
  -- A cell can anchor more than one cliff of a trace: the objects outnumber the cells.
  Log(string.format("objects placed: %d of %d GroveTree trees by PrefabApply through the chance grid, "
                    .. "%d cliffs on %d anchor cells by PlaceCliffs (%s); "
                    .. "the map holds %d objects, %d more than before",
                    grove, #trees, cliff_objects, cliffs, by_class, after_cliffs, after_cliffs - before))
  if after_cliffs - after_trees ~= cliff_objects then
    Log(string.format("PlaceCliffs made %d cliff objects but the map grew by %d", cliff_objects,
                      after_cliffs - after_trees))
  end
end

-- Without a loaded terrain: what the grids would write.
local function ShapeGridsOnly(heights, upper, prefab)
  local low, high = heights:minmax()
  Log(string.format("height grid %d..%d of 1024, that is %d..%d units with ApplyToTerrainHeight(heights, %d, 1)",
                    low, high, low * TOP / 1024, high * TOP / 1024, TOP))
  local _, chance, cells = Grove()
  local anchors = CliffMarks(upper:repack(32)):mask(512, 1024):sum() / 1024
  Log(string.format("3 x 3 prefab %s, chance grid with %d cells of 1, %d cliff anchor cells",
                    prefab and "made" or "failed", cells, anchors))
  Log("no terrain loaded: ApplyToTerrainHeight, ApplyToTerrainType, ApplyPrefabTerrain, PrefabApply and "
      .. "PlaceCliffs wait for the realm, which loads the demo map and hands map generation "
      .. "its terrain and its object map")
end

local function Passability()
  local t = rawget(_G, "terrain")
  if type(t) ~= "table" or not t.RebuildPassability or not t.HashPassability then
    Log("passability: RebuildPassability and HashPassability wait for the terrain table "
        .. "of \"Surfaces shape the ground\"")
    return
  end
  t.RebuildPassability()
  Log(string.format("HashPassability() after RebuildPassability() = %d", t.HashPassability()))
end

-- True when map generation has a terrain to write: the water mask of a
-- loaded terrain is a grid (without one the call reports and gives nil).
local function HasTerrain()
  return IsGrid(GetWaterMaskGrid(1))
end

function mapgen.Run(count_objects)
  count_objects = count_objects or (CountObjects and function(class) return CountObjects{ class = class } end)
  local land = Landscape(4242)
  local heights, upper, dirs, ramp_cells = Terraces(land)
  Log(string.format("noise of seed 4242 blurred and normalized; two terraces with %d ramp cells", ramp_cells))
  local prefab = Prefab()
  if HasTerrain() then
    ShapeTerrain(heights, upper, dirs, prefab, count_objects)
  else
    ShapeGridsOnly(heights, upper, prefab)
  end
  Passability()
  local a, b = noise(64, 2024):GetBinData(0, 64 * 64), noise(64, 2024):GetBinData(0, 64 * 64)
  Log("two noises of seed 2024 give " .. (a == b and "equal" or "different") .. " GetBinData")
end

return mapgen
