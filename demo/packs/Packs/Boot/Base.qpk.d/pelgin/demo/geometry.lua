-- The geometry demo: a convex hull of five points, containment of a point on
-- a hull edge and on the edge of the same square wound the other way, and a
-- few ray, cylinder, box and rotation answers. autorun.lua calls Run once.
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

return demo
