-- The demo's particle systems: a fountain, a chimney's smoke, a light rain,
-- sparks and a ground mist. The engine reads them at boot and on ParticlesReload through the six
-- functions below. A key's value may be { user_value = i }: the carrier's
-- user value i feeds it.

ParticleSystemNames = { "fountain", "smoke", "rain_light", "sparks", "mist" }

ParticleSystems = {
  -- Drops leave a small ring in a narrow upward spray, arc under gravity and
  -- fade out; half-way through their life they fall into bin B.
  fountain = {
    { class = "ParticleEmitter", bins = "A", texture = "Textures/Particles/drop.dds", shader = "Add",
      parts_per_sec = 400, max_live_count = 300, lifetime_min = 2000, lifetime_max = 3000,
      size_min = 80, size_max = 140, alpha = { from = 180, to = 255 }, angle = { from = 0, to = 360 },
      position = point(0, 0, 150), simul_fps = 20, time_stop = -1000 },
    { class = "DisplacerCircle", bins = "A", normal = point(0, 0, 100), inner_radius = 200, outer_radius = 500 },
    { class = "ParticleBehaviorRandomSpeedSpray", bins = "A", direction = point(0, 0, 100),
      spread_angle_min = 0, spread_angle = 3000, vel_min = 6000, vel_max = 8000 },
    { class = "ParticleBehaviorGravityWind", bins = "AB", direction = point(0, 0, -100), acceleration = 9810,
      max_vel = 20000 },
    { class = "ParticleBehaviorFadeInOut", bins = "AB", fade_in_time = 250, fade_out_time = 1000,
      fade_in_alpha = 255, fade_out_alpha = 200 },
    { class = "Rename", bins = "A", life_time = 500, remove_bins = "A", add_bins = "B" },
  },
  -- Puffs in a ball above the chimney rise, drift in the wind, grow and
  -- turn from dark grey to a pale blue-grey. The carrier's user value 1
  -- gives the rate (per 100 s); the emission fades out from 150 m to 250 m
  -- from the camera.
  smoke = {
    { class = "ParticleEmitter", bins = "A", texture = "Textures/Particles/smoke.dds", shader = "Blend",
      parts_per_sec = { user_value = 1 }, max_live_count = 120, lifetime_min = 4000, lifetime_max = 6000,
      size_min = 300, size_max = 600, alpha = { from = 60, to = 120 }, emit_fade = { from = 150, to = 250 },
      position = point(0, 0, 800), simul_fps = 10, time_stop = -1000, world_space = true },
    { class = "DisplacerSphere", bins = "A", world_space = true, inner_radius = 0, outer_radius = 600 },
    { class = "ParticleBehaviorRandomSpeedSpray", bins = "A", world_space = true, direction = point(0, 0, 100),
      spread_angle = 4000, vel_min = 800, vel_max = 1400 },
    { class = "ParticleBehaviorWind", bins = "A", friction = 1000 },
    { class = "ParticleBehaviorResize", bins = "A", start_size_min = 400, start_size_max = 700, mid_point = 300,
      mid_size = 1500, end_size = 3000 },
    { class = "ParticleBehaviorColorize", bins = "A", type = "Interpolate to end", start_color_min = 0xFF303030,
      start_color_max = 0xFF505050, end_color = 0xFFB0B8C8 },
  },
  -- Drops over the lake and its shore: each is born 20 to 30 m above the
  -- ground under it and falls; those born over water end at once.
  rain_light = {
    { class = "ParticleEmitter", bins = "A", texture = "Textures/Particles/drop.dds", shader = "Add",
      parts_per_sec = 30000, max_live_count = 1200, lifetime_min = 2500, lifetime_max = 3000,
      size_min = 20, size_max = 40, alpha = { from = 120, to = 180 }, simul_fps = 20, time_stop = -1000,
      world_space = true },
    { class = "DisplacerCircle", bins = "A", world_space = true, normal = point(0, 0, 100), inner_radius = 0,
      outer_radius = 30000 },
    { class = "DisplacerTerrainBirth", bins = "A", range_min = 20000, range_max = 30000 },
    { class = "ParticleBehaviorGravityWind", bins = "A", world_space = true, direction = point(0, 0, -100),
      acceleration = 9810, max_vel = 8000, start_vel = 2000 },
  },
  -- Sparks from the 4 x 2 frame sheet burst upward, fall and play their
  -- eight frames once; the carrier's user value 1 gives the rate (per 100 s).
  sparks = {
    { class = "ParticleEmitter", bins = "A", texture = "Textures/Particles/sparks.dds", shader = "Add",
      frames = point(4, 2), parts_per_sec = { user_value = 1 }, max_live_count = 200, lifetime_min = 600,
      lifetime_max = 1000, size_min = 15, size_max = 30, alpha = { from = 200, to = 255 },
      angle = { from = 0, to = 360 }, position = point(0, 0, 120), simul_fps = 30, time_stop = -1000,
      world_space = true },
    { class = "ParticleBehaviorRandomSpeedSpray", bins = "A", world_space = true, direction = point(0, 0, 100),
      spread_angle = 6000, vel_min = 1500, vel_max = 3000 },
    { class = "ParticleBehaviorGravityWind", bins = "A", world_space = true, direction = point(0, 0, -100),
      acceleration = 9810, max_vel = 10000 },
    { class = "ParticleBehaviorAnimate", bins = "A", anim_type = "Cycle Once", fps = 10 },
  },
  -- Large slow puffs that sit half in the ground: soft ("softness" 300, so
  -- they fade out over the last 3 m before the ground behind them) they
  -- show no straight line where they cut into it.
  mist = {
    { class = "ParticleEmitter", bins = "A", texture = "Textures/Particles/smoke.dds", shader = "Blend",
      softness = 300, parts_per_sec = 300, max_live_count = 16, lifetime_min = 60000, lifetime_max = 60000,
      size_min = 2000, size_max = 3000, alpha = { from = 60, to = 110 }, angle = { from = 0, to = 360 },
      presim_time = 2000, simul_fps = 10, time_stop = -1000 },
    { class = "DisplacerCircle", bins = "A", normal = point(0, 0, 100), inner_radius = 0, outer_radius = 900 },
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
