-- The placement demo: once the objects demo has its world back, a second
-- House is asked for its build box and its intersections over a first one,
-- a House on the hill's slope is asked for its placement height and then
-- flattened "visible", "restore" and plainly, with the visible and editing
-- heights under it logged each time; last a spline of four points is cut.
-- autorun.lua calls OnRender once per frame after the objects demo is done.
local demo = {}

local function Log(text)
  ConsolePrint("demo placement: " .. text)
end

-- The per-class placement settings the engine looks up; the House keeps
-- its blur radius and takes a wider height diversion than the default.
const.PlaceBlurRadiusPer = const.PlaceBlurRadiusPer or {}
const.PlaceMaxHeightDiversionPer = const.PlaceMaxHeightDiversionPer or { House = 400 }

local first_at, second_at = point(34000, 24000), point(34400, 24200)
-- The hill (centre 26000, 12000, radius 7000) falls about 80 per 300 here.
local slope_at = point(22500, 12000)

local function Nearest(class, p)
  return require("pelgin.demo.surfaces").Nearest(class, p)
end

-- Visible and editing heights at the four height vertices around p, west to east.
local function Heights(p)
  local i, j = p:x() / 300, p:y() / 300
  local visible, editing = {}, {}
  for k = -1, 2 do
    local x = (i + k) * 300
    visible[#visible + 1] = tostring(terrain.GetHeight(point(x, j * 300)))
    editing[#editing + 1] = tostring(terrain.GetHeightmapHeight(i + k, j))
  end
  return "visible " .. table.concat(visible, " ") .. ", editing " .. table.concat(editing, " ")
end

local function Results(...)
  local t = {}
  for i = 1, select("#", ...) do
    t[i] = tostring((select(i, ...)))
  end
  return table.concat(t, ", ")
end

local steps = {}
local slope_house

function steps.overlap()
  PlaceAndInit2("House", first_at:x(), first_at:y())
  local first = Nearest("House", first_at)
  PlaceAndInit2("House", second_at:x(), second_at:y())
  local second = Nearest("House", second_at)
  if not first or not second or first == second then
    Log("could not place two Houses")
    return "slope"
  end
  Log(string.format("second House at %s: GetBuildBox = %s, GetBuildBox(100) = %s", tostring(second_at),
                    tostring(GetBuildBox(second)), tostring(GetBuildBox(second, 100))))
  local hits = GetIntersections(second, objlist:new({ first }))
  local hits_full = GetIntersections(second, objlist:new({ first, second }), true)
  Log(string.format("GetIntersections over the first House: %d (first House %s), with itself and full test: %d",
                    #hits, tostring(hits[1] == first), #hits_full))
  Log(string.format("IsIntersect = %s, IsPointInsideObject(first's centre) = %s", tostring(IsIntersect(second, first)),
                    tostring(IsPointInsideObject(second, first_at, 0, false))))
  return "slope"
end

function steps.slope()
  PlaceAndInit2("House", slope_at:x(), slope_at:y())
  slope_house = Nearest("House", slope_at)
  if not slope_house then
    Log("no House on the slope")
    return "cut"
  end
  Log(string.format("House on the slope at %s: GetPlaceZFlattening = %s", tostring(slope_at),
                    Results(GetPlaceZFlattening(slope_house))))
  Log("before flattening: " .. Heights(slope_at))
  Log(string.format("TerrainFlatten(\"visible\") = %s: %s", tostring(TerrainFlatten(slope_house, "visible")),
                    Heights(slope_at)))
  Log(string.format("TerrainFlatten(\"restore\") = %s: %s", tostring(TerrainFlatten(slope_house, "restore")),
                    Heights(slope_at)))
  Log(string.format("TerrainFlatten(\"\") = %s: %s", tostring(TerrainFlatten(slope_house, "")), Heights(slope_at)))
  Log(string.format("after flattening: GetPlaceZFlattening = %s", Results(GetPlaceZFlattening(slope_house))))
  return "cut"
end

function steps.cut()
  local spline = { point(0, 0, 0), point(300, 600, 100), point(600, 600, 200), point(900, 0, 300) }
  local a, b = RoadSpline_CutSpline(spline, 1024)
  local function Text(list)
    local t = {}
    for i = 1, #list do
      t[i] = tostring(list[i])
    end
    return table.concat(t, " ")
  end
  Log("RoadSpline_CutSpline at t = 1024: " .. Text(a) .. " | " .. Text(b))
  return "done"
end

return require("pelgin.demo.steps").Drive(demo, steps, "overlap")
