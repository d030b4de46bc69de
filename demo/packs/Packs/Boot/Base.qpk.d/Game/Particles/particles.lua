-- The demo's particle systems: a fountain and a chimney's smoke. The engine
-- reads them at boot and on ParticlesReload through the six functions below.
-- A key's value may be { user_value = i }: the carrier's user value i feeds it.

ParticleSystemNames = { "fountain", "smoke" }

ParticleSystems = {
  fountain = {
    { class = "ParticleEmitter", bins = "A", texture = "Textures/Particles/drop.dds", shader = "Add",
      parts_per_sec = 400, max_live_count = 300, lifetime_min = 2000, lifetime_max = 3000,
      size_min = 80, size_max = 140, alpha = { from = 180, to = 255 }, angle = { from = 0, to = 360 },
      position = point(0, 0, 150), simul_fps = 20, time_stop = -1000 },
    -- Half-way through their life the drops fall into bin B.
    { class = "Rename", bins = "A", life_time = 500, remove_bins = "A", add_bins = "B" },
  },
  smoke = {
    { class = "ParticleEmitter", bins = "A", texture = "Textures/Particles/smoke.dds", shader = "Blend",
      parts_per_sec = { user_value = 1 }, max_live_count = 120, lifetime_min = 4000, lifetime_max = 6000,
      size_min = 300, size_max = 600, alpha = { from = 60, to = 120 }, emit_fade = { from = 40, to = 120 },
      simul_fps = 10, time_stop = -1000 },
  },
}

local function Value(name, index, key)
  local system = ParticleSystems[name]
  local behavior = system and system[index]
  return behavior and behavior[key]
end

function ParticleSystemGetCount()
  return #ParticleSystemNames
end

function ParticleSystemGetName(index)
  return ParticleSystemNames[index]
end

function ParticleSystemGetNumBehaviors(name)
  return #(ParticleSystems[name] or {})
end

function ParticleSystemIsParamDynamic(name, index, key)
  local value = Value(name, index, key)
  return type(value) == "table" and value.user_value ~= nil
end

function ParticleSystemReadValue(name, index, key, sub)
  local value = Value(name, index, key)
  if type(value) ~= "table" then
    return value
  end
  if value.user_value then
    return value.user_value
  end
  return value[sub]
end

-- The descriptions stay for ParticlesReload.
function ParticleSystemCleanup()
end
