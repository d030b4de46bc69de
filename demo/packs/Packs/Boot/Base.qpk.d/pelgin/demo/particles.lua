-- The particle demo: places three systems through the particle manager
-- (objects cannot carry a particle system yet): the fountain (a ring, an
-- upward spray, gravity and a fade) and the chimney smoke (a ball, wind,
-- growth and colour) at the Houses, and a light rain (born above the ground
-- under each drop, falling) over the lake and its shore. After 3 s it
-- raises the fountain's rate by changing its description and reloading.
-- The engine's once-a-second "Particles:" lines give each placed system's
-- count, its highest particle and the raindrops ended over water.
-- autorun.lua calls OnRender once per rendered frame with the real time.
local demo = {}

local function Log(text)
  ConsolePrint("demo particles: " .. text)
end

local fountain_at, chimney_at, lake = point(12000, 9000), point(12000, 14000), point(15600, 24000)
local placed, raised = false, false

-- The point on the ground when a world is loaded, else at height 0.
local function OnGround(p)
  local ok, height = pcall(terrain.GetHeight, p)
  return point(p:x(), p:y(), ok and height or 0)
end

local function Place(name, p)
  local at = OnGround(p)
  Log(string.format("ParticlePlace(%q, %s) = %s", name, tostring(at), tostring(ParticlePlace(name, at))))
end

function demo.OnRender(real_time)
  if not placed and real_time >= 500 then
    placed = true
    Log(string.format("ParticlesDoExist: fountain %s, smoke %s, rain_light %s, rain %s",
                      tostring(ParticlesDoExist("fountain")), tostring(ParticlesDoExist("smoke")),
                      tostring(ParticlesDoExist("rain_light")), tostring(ParticlesDoExist("rain"))))
    Place("fountain", fountain_at)
    Place("smoke", chimney_at)
    Place("rain_light", lake)
    Log("GetParticleDetail() = " .. GetParticleDetail())
    Log("waits for objects: carriers on the House's chimney (PlaceParticles and particle carriers),"
        .. " a rate from the carrier's user value, and HasParticles/AreParticlesLooped/StopEmitters")
  elseif placed and not raised and real_time >= 3000 then
    raised = true
    ParticleSystems.fountain[1].parts_per_sec = 1600
    ParticlesReload()
    Log(string.format("at %d ms: fountain rate raised from 4 to 16 per second by ParticlesReload;"
                      .. " its live instance and particles stay", real_time))
  end
end

return demo
