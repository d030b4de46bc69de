-- The geometry demo: a convex hull of five points, containment of a point on
-- a hull edge and on the edge of the same square wound the other way, and a
-- few ray, cylinder, box and rotation answers. autorun.lua calls Run once.
-- Once the objects demo is done, OnRender raises a walkable House 400 above
-- open ground with a Worker in front of it and logs the House's surfaces
-- (GetSurfaces), a ray from the Worker through the House
-- (IntersectRayWithObstacles) and the walkable height on its porch.
local demo = {}

local function Log(text)
  ConsolePrint("demo geometry: " .. text)
end

local function List(points)
  local parts = {}
  for i, p in ipairs(points) do
    parts[i] = tostring(p)
  end
  return "{" .. table.concat(parts, " ") .. "}"
end

local function Values(...)
  local parts = {}
  for i = 1, select("#", ...) do
    local v = select(i, ...)
    parts[i] = type(v) == "table" and List(v) or tostring(v)
  end
  return table.concat(parts, ", ")
end

function demo.Run()
  local points = { point(0, 0), point(400, 0), point(200, 150), point(400, 300), point(0, 300) }
  local hull = ConvexHull2D(points)
  Log("ConvexHull2D" .. List(points) .. " = " .. List(hull))
  local edge = point(200, 300)
  Log("IsPointInsidePoly2D(" .. tostring(edge) .. ", hull) = " .. tostring(IsPointInsidePoly2D(edge, hull)) ..
      " (right-handed hull: its edges are outside)")
  local left = { point(0, 0), point(400, 0), point(400, 300), point(0, 300) }
  Log("IsPointInsidePoly2D(" .. tostring(edge) .. ", left-handed square) = " ..
      tostring(IsPointInsidePoly2D(edge, left)))
  Log("OffsetConvexPoly2D(hull, 50) = " .. List(OffsetConvexPoly2D(hull, 50)))

  local area = box(0, 0, 1000, 1000)
  local b = point(500, 2500)
  Log("IntersectRayWithBox(point(500, 500), point(500, 2500), " .. tostring(area) .. ") = " ..
      Values(IntersectRayWithBox(point(500, 500), b, area)) .. ", b is now " .. tostring(b))
  Log("IntersectRayWithBox from inside to inside = " ..
      Values(IntersectRayWithBox(point(500, 500), point(600, 700), area)))
  Log("IntersectSegmentCylinder(vertical through) = " ..
      Values(IntersectSegmentCylinder(point(10, 10, 900), point(10, 10, -100), point(0, 0, 0), 50, 600)))
  Log("BoundSegmentInBox(point(500, 500), point(1500, 500)) = " ..
      Values(BoundSegmentInBox(point(500, 500), point(1500, 500), area)))
  Log("ComposeRotation(z 20000', z 3000') = " ..
      Values(ComposeRotation(point(0, 0, 4096), 20000, point(0, 0, 4096), 3000)))
end

local world_step = "wait"
local house, worker
local house_at, worker_at = point(28000, 26000), point(28000, 24000)

-- The object of the class nearest to a point.
local Nearest = require("pelgin.demo.surfaces").Nearest

local function Lifted(p, dz)
  return point(p:x(), p:y(), terrain.GetHeight(p) + dz)
end

local function LogWorldAnswers()
  local area = box(house_at:x() - 100, house_at:y() - 100, house_at:x() + 100, house_at:y() + 100)
  local walls, blocks = GetSurfaces(area, 0), GetSurfaces(area, 3)
  Log(string.format("GetSurfaces(%s, collision) = %d triangles, the first %s; blockpass %d triangles", tostring(area),
                    #walls, walls[1] and List(walls[1]) or "none", #blocks))
  local from, to = Lifted(worker:GetVisualPos(), 700), Lifted(point(28000, 28000), 700)
  local hit, obj, p = IntersectRayWithObstacles(from, to, 0)
  Log(string.format("IntersectRayWithObstacles(Worker %s -> %s) = %s, %s, %s", tostring(from), tostring(to),
                    tostring(hit), obj == house and "the House" or tostring(obj), tostring(p)))
  local porch = point(house_at:x(), house_at:y() - 450)
  local on, z = GetWalkableObject(porch)
  Log(string.format("GetWalkableZ(porch %s) = %d (terrain %d), carried by the House: %s", tostring(porch),
                    GetWalkableZ(porch), terrain.GetHeight(porch), tostring(on == house)))
  Log("GetWalkableZInRadius(porch, 300) = " .. Values(GetWalkableZInRadius(porch, 300)))
end

-- objects_done: whether the objects demo has finished.
function demo.OnRender(objects_done)
  if world_step == "wait" and objects_done then
    PlaceAndInit2("WalkHouse", house_at:x(), house_at:y(), terrain.GetHeight(house_at) + 400)
    house = Nearest("WalkHouse", house_at)
    worker = Worker:new()
    worker:SetPos(worker_at)
    world_step = "placed"
  elseif world_step == "placed" then
    -- The placement rebuilt the walkable tiles; the tick has run since.
    if house then
      LogWorldAnswers()
    else
      Log("no House to ask")
    end
    world_step = "done"
  end
end

return demo
