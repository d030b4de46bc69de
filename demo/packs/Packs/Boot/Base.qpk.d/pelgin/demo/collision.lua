-- The object collision demo: once the objects demo has its world, a House
-- stands on open land with its collision walls switched on. A Worker south
-- of it is moved north into the front wall with Collide (in tenths of units,
-- scale 10: the blocked move answers with the stop point, whether a surface
-- stopped it and the House); CollideSegmentsNearest and the House's TestRay
-- are run across it; then a Crate is thrown with a bounce controller that
-- is stepped each frame until it rests, and a blob round trip shows that a
-- restored controller takes the same next step; the TestRay is run again
-- then, when the House has been drawn. autorun.lua calls OnRender
-- once per frame after the objects demo is done.
local steps_lib = require("pelgin.demo.steps")
local demo = {}

local function Log(text)
  ConsolePrint("demo collision: " .. text)
end

local function Text(p)
  if not p then
    return "nothing"
  end
  return string.format("(%d, %d, %s)", p:x(), p:y(), tostring(p:z()))
end

local function Ground(x, y)
  return point(x, y, terrain.GetHeight(point(x, y)))
end

local function OpenLand()
  for _, c in ipairs{ point(6000, 30000), point(33000, 33000), point(24000, 6000), point(31000, 8000) } do
    local open = true
    for dx = -2500, 2500, 300 do
      for dy = -2000, 2000, 300 do
        open = open and terrain.IsPassable(point(c:x() + dx, c:y() + dy))
      end
    end
    if open then
      return c
    end
  end
end

local centre, house, worker, crate, bounce = nil, nil, nil, nil, nil
local throws = 0
local steps = {}

function steps.place()
  centre = OpenLand()
  if not centre then
    Log("no open land of 5000 x 4000 for the House")
    return "done"
  end
  house = House:new()
  house:SetPos(Ground(centre:x(), centre:y()))
  house:SetEnumFlags(0x100000) -- efCollision: its walls stop movers
  worker = Worker:new()
  worker:SetPos(Ground(centre:x(), centre:y() - 1200))
  Log(string.format("a House at %s with collision walls, a Worker at %s", Text(house:GetPos()), Text(worker:GetPos())))
  return "collide"
end

-- The House's TestRay 300 above the ground, and 1000 higher; the drawn
-- model's box answers once the House has a render object, else its entity.
local function TestRayAcross(when)
  local z = terrain.GetHeight(centre) + 300
  local south, north = point(centre:x() + 100, centre:y() - 1500, z), point(centre:x() + 100, centre:y() + 1500, z)
  Log(string.format("TestRay across the House from the south%s: %s; above it: %s", when,
                    Text(house:TestRay(south, north)),
                    tostring(house:TestRay(point(south:x(), south:y(), z + 1000), point(north:x(), north:y(), z + 1000)))))
end

function steps.collide()
  local from = worker:GetPos()
  local start = point(from:x() * 10, from:y() * 10)
  local results = { Collide(start, 40, point(0, 20000), 10) }
  local stop = results[1]
  Log(string.format("Collide of the Worker moving 2000 north into the House: %d result(s), stop (%d, %d) in tenths, "
                    .. "isSurface %s, blocked by the House %s", #results, stop:x(), stop:y(), tostring(results[2]),
                    tostring(results[3] == house)))
  worker:SetPos(point(stop:x() / 10, stop:y() / 10))
  local free = { Collide(point(start:x() - 20000, start:y()), 40, point(0, 20000), 10) }
  Log(string.format("Collide of the same move 2000 further west: %d result(s), stop (%d, %d)", #free, free[1]:x(),
                    free[1]:y()))
  local z = terrain.GetHeight(centre) + 300
  local south, north = point(centre:x() + 100, centre:y() - 1500, z), point(centre:x() + 100, centre:y() + 1500, z)
  local ok, hits, count = CollideSegmentsNearest({ south, north, north, south })
  Log(string.format("CollideSegmentsNearest across the House both ways: %s, %d object hit(s), %s and %s",
                    tostring(ok), count, Text(hits[1]), Text(hits[2])))
  TestRayAcross("")
  return "throw"
end

function steps.throw()
  crate = Crate:new()
  local at = Ground(centre:x() + 2000, centre:y())
  crate:SetPos(point(at:x(), at:y(), at:z() + 300))
  bounce = CreateBounceController(crate, point(600, 0, 800), 980, 100, 500, 33)
  Log(string.format("a Crate thrown from %s with velocity (600, 0, 800): gravity 980, damping 0.1, loss 0.5, "
                    .. "steps of 33 ms", Text(crate:GetPos())))
  return "fly"
end

function steps.fly()
  throws = throws + 1
  local rest, pos, used = bounce:Simulate()
  local v = bounce:GetVelocity()
  Log(string.format("Simulate %d: at rest %s, position %s, %d ms used, velocity (%d, %d, %d)", throws, tostring(rest),
                    Text(pos), used, v:x(), v:y(), v:z()))
  if rest or throws >= 300 then
    return "restore"
  end
  return "fly"
end

function steps.restore()
  local object, blob = bounce:GetPersistInfo()
  local copy = UnpersistBounceController(object, blob)
  local r1, p1, t1 = bounce:Simulate()
  local r2, p2, t2 = copy:Simulate()
  Log(string.format("blob of %d bytes restored for the Crate %s: next steps %s %s %d and %s %s %d, equal %s", #blob,
                    tostring(object == crate), tostring(r1), Text(p1), t1, tostring(r2), Text(p2), t2,
                    tostring(r1 == r2 and p1 == p2 and t1 == t2)))
  TestRayAcross(string.format(" once drawn (render object %s)", tostring(house:HasRenderObject())))
  return "clear"
end

function steps.clear()
  house:delete()
  worker:delete()
  crate:delete()
  Log("the House, the Worker and the Crate are gone")
  return "done"
end

return steps_lib.Drive(demo, steps, "place")
