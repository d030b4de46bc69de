-- The path demo: the map's "pathfind" table (profile 0 on land, profile 1 on
-- water) and the steepest walkable slope are set when this module loads,
-- before any world is read. Once
-- the pass-line demo is done, a Worker south of the map's long wall asks
-- pf.GetPath for the way to a Barn north of it (the route turns round the
-- wall's west end), pf.HasPath to the lake's island and pf.FilterReachable
-- of three points, one of them on the island. autorun.lua calls OnRender once
-- per frame after the pass-line demo is done.
local steps_lib = require("pelgin.demo.steps")
local demo = {}

pathfind = {
  basedefs = { hor = 10, diag = 14, pqInitSize = 20000 },
  stat0 = { depth = 40000, road0 = 1, road1 = 1, terrain = 2, max_radius = 150 },
  stat1 = { depth = 40000, terrain = 2, water = true },
  pfGeometric = { BuildOnApplyClearSurfaces = true, SubtractTerrainSlope = false },
}
-- Ground up to 30 degrees steep is walkable (the engine's default, 0, closes
-- every cell that is not quite flat: the hill beside the town, the river's
-- banks). The first passability rebuild of a run fixes the limit.
SetVar("const.MaxPassableTerrainSlope", 30)

local function Log(text)
  ConsolePrint("demo paths: " .. text)
end

local Text = steps_lib.PointText

local function List(points)
  local text = {}
  for k = 1, #points do
    text[#text + 1] = Text(points[k])
  end
  return table.concat(text, " ")
end

local worker, barn = nil, nil
local island = point(12000, 24000)
local steps = {}

function steps.place()
  worker = Worker:new()
  worker:SetPos(point(6000, 17500))
  barn = Barn:new()
  barn:SetPos(point(5000, 21800))
  Log(string.format("a Worker at %s south of the wall (y 19200..19350, x 3000..15075), a Barn at %s north of it",
                    Text(worker:GetPos()), Text(barn:GetPos())))
  return "route"
end

function steps.route()
  local route, partial = pf.GetPath(worker:GetPos(), 0, barn:GetPos())
  Log(string.format("pf.GetPath from the Worker to the Barn: %d point(s), partial %s: %s", #route,
                    tostring(partial), List(route)))
  local ok, len, last = pf.PathLen(worker:GetPos(), 0, barn:GetPos())
  Log(string.format("pf.PathLen of that route: %s, %s units, ending at %s", tostring(ok), tostring(len), Text(last)))
  local reached, island_end = pf.HasPath(worker:GetPos(), 0, island)
  Log(string.format("pf.HasPath to the lake's island at %s: %s, the partial route ends at %s", Text(island),
                    tostring(reached), Text(island_end)))
  -- The walk may not leave the points' box grown by the margin: 4000 takes
  -- in the wall's west end.
  local kept = pf.FilterReachable(worker:GetPos(), { barn:GetPos(), island, point(20000, 6000) }, 4000)
  Log(string.format("pf.FilterReachable of the Barn, the island and %s with a margin of 4000: %d kept: %s",
                    Text(point(20000, 6000)), #kept, List(kept)))
  return "clear"
end

function steps.clear()
  worker:delete()
  barn:delete()
  Log("the Worker and the Barn are gone")
  return "done"
end

return steps_lib.Drive(demo, steps, "place")
