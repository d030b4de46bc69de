-- The Workers' town: Workers at work on a square site and the Crates they
-- stack, kept in one table of the script world (saves carry it) and driven
-- by a seeded generator, so that a town loaded from a save runs on exactly
-- as it would have. A Worker whose turn has come steps at once to another
-- spot of the site, turns and switches to the next of his walk, work and
-- idle states (no move over time, so the clocks do not enter); every
-- seventh tick a Crate is stacked and the oldest beyond nine is taken away.
-- The course runs it (course.lua), and so does the town benchmark.
local town = {}

town.WORKERS, town.SITE = 6, 3000
local STATES = { "walk", "work", "idle" }

local function Rand(t, n)
  t.seed = (t.seed * 75 + 74) % 65537
  return t.seed % n
end

local function Spot(t)
  return point(t.x + Rand(t, town.SITE), t.y + Rand(t, town.SITE))
end

local function StepWorker(t, worker)
  worker:SetPos(Spot(t))
  worker:SetAngle(Rand(t, 21600))
  worker.phase = worker.phase % #STATES + 1
  worker:SetState(STATES[worker.phase])
  worker.next = t.tick + 1 + Rand(t, 20)
end

-- A new town whose site has its corner at (x, y), its Workers placed.
function town.New(x, y)
  local t = { seed = 1214, tick = 0, made = 0, workers = {}, crates = {}, x = x, y = y }
  for i = 1, town.WORKERS do
    local worker = Worker:new()
    worker.number, worker.phase = i, #STATES
    StepWorker(t, worker)
    table.insert(t.workers, worker)
  end
  return t
end

function town.Tick(t)
  t.tick = t.tick + 1
  for _, worker in ipairs(t.workers) do
    if worker.next <= t.tick then
      StepWorker(t, worker)
    end
  end
  if t.tick % 7 == 0 then
    local crate = Crate:new()
    t.made = t.made + 1
    crate.number = t.made
    crate:SetPos(Spot(t))
    crate:SetAngle(Rand(t, 21600))
    table.insert(t.crates, crate)
  end
  if #t.crates > 9 then
    table.remove(t.crates, 1):delete()
  end
end

return town
