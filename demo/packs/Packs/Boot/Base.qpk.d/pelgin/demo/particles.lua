-- The particle demo: places a fountain through the particle manager at the
-- House's spot (objects cannot carry a particle system yet), raises its rate
-- after 3 s by changing its description and reloading, and leaves the
-- counts to the engine's once-a-second "Particles:" log line.
-- autorun.lua calls OnRender once per rendered frame with the real time.
local demo = {}

local function Log(text)
  ConsolePrint("demo particles: " .. text)
end

local house = point(12000, 9000, 0)
local placed, raised = false, false

function demo.OnRender(real_time)
  if not placed then
    placed = true
    Log(string.format("ParticlesDoExist: fountain %s, smoke %s, rain %s", tostring(ParticlesDoExist("fountain")),
                      tostring(ParticlesDoExist("smoke")), tostring(ParticlesDoExist("rain"))))
    Log("ParticlePlace(\"fountain\", " .. tostring(house) .. ") = " .. tostring(ParticlePlace("fountain", house)))
    Log("GetParticleDetail() = " .. GetParticleDetail())
    Log("waits for objects: the smoke carrier on the House's chimney (PlaceParticles and particle carriers),"
        .. " its rate from the carrier's user value 1, and HasParticles/AreParticlesLooped/StopEmitters")
  elseif not raised and real_time >= 3000 then
    raised = true
    ParticleSystems.fountain[1].parts_per_sec = 1600
    ParticlesReload()
    Log(string.format("at %d ms: fountain rate raised from 4 to 16 per second by ParticlesReload;"
                      .. " its live instance and particles stay", real_time))
  end
end

return demo
