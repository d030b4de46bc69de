-- The realm passability demo: once the path demo is done, three Workers
-- south of the long wall and a Barn north of it are placed. The first
-- Worker turns its head toward the Barn within limits; the map's name and
-- box are logged; the walking distance to the Barn, destination locks and
-- the nearest passable and lockable points are asked; pf.PlaceSample lays
-- the three Workers out in front of the Barn; and a House is placed on the
-- route's corner between SuspendPassEdits and ResumePassEdits, the distance
-- logged before, while suspended and after. autorun.lua calls OnRender
-- once per frame after the path demo is done.
local steps_lib = require("pelgin.demo.steps")
local surfaces_demo = require("pelgin.demo.surfaces")
local demo = {}

local function Log(text)
  ConsolePrint("demo realmpass: " .. text)
end

local function Text(p)
  if p == false then
    return "false"
  end
  if not p then
    return "nothing"
  end
  return string.format("(%d, %d)", p:x(), p:y())
end

local function List(values, format)
  local text = {}
  for k = 1, #values do
    text[#text + 1] = format(values[k])
  end
  return table.concat(text, " ")
end

local workers, barn, house = {}, nil, nil
local steps = {}

function steps.place()
  for k, x in ipairs({ 6000, 6400, 6800 }) do
    workers[k] = Worker:new()
    workers[k]:SetPos(point(x, 17500))
  end
  barn = Barn:new()
  barn:SetPos(point(5000, 21800))
  Log(string.format("three Workers at %s, a Barn at %s across the wall", List(workers, function(w)
    return Text(w:GetPos())
  end), Text(barn:GetPos())))
  return "lookat"
end

function steps.lookat()
  local head = workers[1]
  head:SetLookatTarget("Head", barn, -1, 300)
  head:SetLookatConstraints("Head", -90, 90, -30, 30)
  Log(string.format("Worker 1 looks at the Barn with its Head (blend 300 ms, limits -90..90 and -30..30 degrees): " ..
                    "IsLookAtTargetSet('Head') = %s, IsLookAtTargetSet('Tail') = %s",
                    tostring(head:IsLookAtTargetSet("Head")), tostring(head:IsLookAtTargetSet("Tail"))))
  return "map"
end

function steps.map()
  local box = GetMapBox()
  Log(string.format("GetMap() = %s, GetMapBox() = %s (%d x %d units)", tostring(GetMap()), tostring(box),
                    box:sizex(), box:sizey()))
  return "locks"
end

function steps.locks()
  local from, to = workers[1]:GetPos(), barn:GetPos()
  Log(string.format("GetPathDistance(Worker 1, Barn) = %s (straight %d); with a minimum of 4000 (already that far) = %s",
                    tostring(GetPathDistance(from, to)), from:Dist2D(to), tostring(GetPathDistance(from, to, 4000))))
  local free = point(9000, 15000)
  Log(string.format("CanDestlock(%s, 50) = %s, CanDestlock(Worker 2, %s) = %s", Text(free),
                    tostring(CanDestlock(free, 50)), Text(free), tostring(CanDestlock(workers[2], free))))
  local on_wall = point(9000, 19275)
  Log(string.format("GetPassablePointNearby(%s on the wall) = %s; GetDestlockablePointNearby(Worker 3, %s) = %s",
                    Text(on_wall), Text(GetPassablePointNearby(on_wall)), Text(on_wall),
                    Text(GetDestlockablePointNearby(workers[3], on_wall, true))))
  return "sample"
end

function steps.sample()
  local target = barn:GetPos() - point(0, 900)
  local units = objlist:new({ workers[1], workers[2], workers[3] })
  local template = { point(-200, 0), point(0, 0), point(200, 0) }
  local positions, speeds = pf.PlaceSample(units, 0, template, point(600, 300), target, 0)
  Log(string.format("pf.PlaceSample of the three Workers toward %s in front of the Barn: positions %s, speeds %s %%",
                    Text(target), List(positions, Text), List(speeds, tostring)))
  local mirrored = pf.PlaceSample3(units, 0, template, point(600, 300), target, 5400)
  Log(string.format("pf.PlaceSample3 of the same turned by 90 degrees: %s", List(mirrored, Text)))
  local none, none_speeds = pf.PlaceSample(objlist:new({}), 0, {}, point(0, 0), target, 0)
  Log(string.format("pf.PlaceSample of no units: %d position(s), %d speed(s)", #none, #none_speeds))
  return "edit"
end

function steps.edit()
  local from, to = workers[1]:GetPos(), barn:GetPos()
  local route = pf.GetPath(from, 0, to)
  local corner = route[2] or to
  local before = GetPathDistance(from, to)
  SuspendPassEdits()
  PlaceAndInit2("House", corner:x(), corner:y())
  house = surfaces_demo.Nearest("House", corner)
  local suspended = GetPathDistance(from, to)
  Log(string.format("SuspendPassEdits(), a House on the route's corner %s: IsPassEditSuspended() = %s, " ..
                    "IsPassable there = %s, GetPathDistance = %s (was %s)", Text(corner),
                    tostring(IsPassEditSuspended()), tostring(terrain.IsPassable(corner)), tostring(suspended),
                    tostring(before)))
  ResumePassEdits()
  Log(string.format("ResumePassEdits(): IsPassEditSuspended() = %s, IsPassable there = %s, GetPathDistance = %s",
                    tostring(IsPassEditSuspended()), tostring(terrain.IsPassable(corner)),
                    tostring(GetPathDistance(from, to))))
  return "clear"
end

function steps.clear()
  workers[1]:RemoveLookatTarget("Head")
  for _, w in ipairs(workers) do
    w:delete()
  end
  barn:delete()
  if house then
    house:delete()
  end
  Log("the Workers, the Barn and the House are gone")
  return "done"
end

return steps_lib.Drive(demo, steps, "place")
