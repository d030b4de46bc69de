-- The pass-line demo: once the objects demo has its world, three Houses are
-- set side by side on open land as a wall (their blocking surfaces close the
-- pass cells under them). The next frame logs the pass lines at the wall's
-- east end (CollideGetPassLines), where SlidePassability sends a Worker
-- pushed into the wall, what FindPassable answers from inside it, what
-- CollideCheckPoints says of points across it and where
-- SlideToPassableGround sets down a Crate dropped onto it. autorun.lua calls
-- OnRender once per frame after the objects demo is done.
local steps_lib = require("pelgin.demo.steps")
local demo = {}

local function Log(text)
  ConsolePrint("demo passlines: " .. text)
end

local Text = steps_lib.PointText

-- Open land for the wall: the first candidate whose box of 4000 x 3000
-- around it is passable on a 300-unit grid.
local function OpenLand()
  for _, c in ipairs{ point(31000, 8000), point(6000, 30000), point(33000, 33000), point(24000, 6000) } do
    local open = true
    for dx = -2000, 2000, 300 do
      for dy = -1500, 1500, 300 do
        open = open and terrain.IsPassable(point(c:x() + dx, c:y() + dy))
      end
    end
    if open then
      return c
    end
  end
end

local centre, houses, worker, crate = nil, {}, nil, nil
local steps = {}

function steps.place()
  centre = OpenLand()
  if not centre then
    Log("no open land of 4000 x 3000 for the wall")
    return "done"
  end
  for i = -1, 1 do
    local house = House:new()
    house:SetPos(point(centre:x() + 900 * i, centre:y()))
    houses[#houses + 1] = house
  end
  Log(string.format("three Houses as a wall from x = %d to %d at y = %d; IsPassable inside = %s",
                    centre:x() - 1350, centre:x() + 1350, centre:y(), tostring(terrain.IsPassable(centre))))
  return "lines"
end

function steps.lines()
  local at = point(centre:x() + 1350 + 40, centre:y() + 100)
  local lines = CollideGetPassLines(at)
  local text = {}
  for k = 1, #lines, 2 do
    text[#text + 1] = Text(lines[k]) .. "->" .. Text(lines[k + 1])
  end
  Log(string.format("CollideGetPassLines at the wall's east end %s: %d line(s) %s", Text(at), #lines / 2,
                    table.concat(text, " ")))
  return "slide"
end

function steps.slide()
  worker = Worker:new()
  local from = point(centre:x() + 100, centre:y() - 600)
  worker:SetPos(from)
  local move = point(200, 500)
  local to = SlidePassability(worker:GetPos(), move)
  Log(string.format("SlidePassability of a Worker at %s pushed by %s into the wall: %s", Text(from), Text(move),
                    Text(to)))
  worker:SetPos(to)
  local inside = point(centre:x() + 300, centre:y() + 50)
  Log(string.format("FindPassable from inside the wall at %s: %s; within 100: %s", Text(inside),
                    Text(FindPassable(inside)), Text(FindPassable(inside, 100))))
  local across = { point(centre:x(), centre:y() - 900), point(centre:x(), centre:y() - 500),
                   point(centre:x(), centre:y() + 500), point(centre:x(), centre:y() + 900) }
  local free, reached = CollideCheckPoints(across)
  Log(string.format("CollideCheckPoints along %d points across the wall: %s, last point reached safely %d",
                    #across, tostring(free), reached))
  return "crate"
end

function steps.crate()
  crate = Crate:new()
  local drop = point(centre:x() - 500, centre:y() + 150)
  crate:SetPos(drop)
  local pos, angle, axis = SlideToPassableGround(crate, -1)
  if pos then
    Log(string.format("SlideToPassableGround for a Crate dropped onto the wall at %s: %s, angle %d, axis (%d, %d, %d), "
                      .. "IsPassable there = %s", Text(drop), Text(pos), angle, axis:x(), axis:y(), axis:z(),
                      tostring(terrain.IsPassable(pos))))
    crate:SetPos(pos)
  else
    Log("SlideToPassableGround for a Crate dropped onto the wall at " .. Text(drop) .. ": nothing")
  end
  return "clear"
end

function steps.clear()
  for _, house in ipairs(houses) do
    house:delete()
  end
  worker:delete()
  crate:delete()
  Log("the wall, the Worker and the Crate are gone")
  return "done"
end

return steps_lib.Drive(demo, steps, "place")
