-- The particle demo, once the objects demo has loaded its world: a fountain
-- placed free-standing at the House (ParticlePlace), a smoke carrier on the
-- House's chimney (PlaceParticles) whose user value 1 gives the smoke's
-- rate, a sparks carrier on the walking Worker's hand whose user value 1
-- gives its rate too, a soft ground mist carrier beside the fountain, and a light
-- rain over the lake and its shore. 90 frames
-- later the carrier's rate goes from 4 to 16 puffs a second, the sparks'
-- from 30 to 90 a second, and the fountain's description is raised and
-- reloaded. After the trail shot the camera looks at the mist, once with
-- "vistra.SoftParticles" 1 and once with 0. With "vistra.StatsParticles" 1 the engine logs its
-- "ParSys( sim: ... )" line once a second. A carrier answers HasParticles
-- once the scene has made its particle system (when it is first drawn).
-- autorun.lua calls OnRender once per rendered frame with the frame count:
-- the scenario waits by frames, never by real time.
local demo = {}

local function Log(text)
  ConsolePrint("demo particles: " .. text)
end

local house_at, fountain_at, lake = point(12000, 14000), point(12000, 12600), point(15600, 24000)
local mist_at = point(13600, 12400)
local carrier, sparks, placed_at, raised, done = nil, nil, nil, false, false
local last_second = -1

-- The point on the ground when a world is loaded, else at height 0.
local function OnGround(p)
  local ok, height = pcall(terrain.GetHeight, p)
  return point(p:x(), p:y(), ok and height or 0)
end

local function Place(name, p)
  local at = OnGround(p)
  Log(string.format("ParticlePlace(%q, %s) = %s", name, tostring(at), tostring(ParticlePlace(name, at))))
end

local function PlaceCarrier()
  carrier = PlaceParticles("Particles/smoke")
  carrier:SetPos(OnGround(point(house_at:x() + 150, house_at:y() - 100)))
  carrier:SetUserDataEx(1, 400)
  Log(string.format("PlaceParticles(\"Particles/smoke\"): carrier at %s, GetParticlesName() = %s, rate value %d",
                    tostring(carrier:GetPos()), carrier:GetParticlesName(), carrier:GetUserDataEx(1)))
  Log(string.format("carrier HasParticles %s, AreParticlesLooped %s", tostring(carrier:HasParticles()),
                    tostring(carrier:AreParticlesLooped())))
end


-- The mist is a carrier too: the scene draws carriers, not free-standing instances.
local function PlaceMist()
  local mist = PlaceParticles("Particles/mist")
  mist:SetPos(OnGround(mist_at))
  Log(string.format("PlaceParticles(\"Particles/mist\"): carrier at %s (soft puffs, \"softness\" 300)",
                    tostring(mist:GetPos())))
end

-- A Worker walks to and fro beside the fountain with a HandTrail hung on
-- his hand's "Trail1" spot: the scene draws a ribbon behind Trail1..Trail3.
local walker, hand_trail, walk_east, next_turn = nil, nil, true, 0

local function PlaceWalker()
  walker = Worker:new()
  walker:SetPos(OnGround(point(fountain_at:x() - 600, fountain_at:y() - 400)))
  hand_trail = HandTrail:new()
  local spot = walker:GetSpotBeginIndex("Trail1")
  walker:Attach(hand_trail, spot)
  Log(string.format("Worker with a HandTrail on spot %d (Trail1): attached %s", spot,
                    tostring(hand_trail:GetParent() == walker)))
end

-- Sparks hang on the same hand spot, so they follow the walking Worker.
local function PlaceSparks()
  sparks = PlaceParticles("Particles/sparks")
  sparks:SetPos(walker:GetPos())
  local spot = walker:GetSpotBeginIndex("Trail1")
  walker:Attach(sparks, spot)
  sparks:SetUserDataEx(1, 3000)
  Log(string.format("PlaceParticles(\"Particles/sparks\") on the Worker's spot %d: attached %s, rate value %d", spot,
                    tostring(sparks:GetParent() == walker), sparks:GetUserDataEx(1)))
end

local function WalkOn(frame)
  -- A new map or a load ends the Worker with every other object.
  if walker and not IsValid(walker) then
    Log("the walking Worker ended with its map")
    walker = nil
  end
  if walker and frame >= next_turn then
    next_turn = frame + 60
    local x = fountain_at:x() + (walk_east and 600 or -600)
    walk_east = not walk_east
    walker:SetPos(OnGround(point(x, fountain_at:y() - 400)), 2000)
  end
end

-- Once the camera demo has let its cameras go, the max camera looks at the
-- chimney's smoke for a while and a shot shows the particles on screen; then
-- it looks north over the Houses again, as the camera demo left it.
local shot_frames, shot_done = nil, false

local function SmokeShot()
  if shot_done or not carrier or (not shot_frames and DemoCamerasBusy ~= false) then
    return
  end
  if not shot_frames then
    shot_frames = 0
    -- The cameras are ours until the shot is written; the scene is drawn.
    DemoCamerasBusy = true
    SetRenderMode("scene")
    cameraMax.Activate()
    cameraMax.SetPositionLookatAndRoll(point(11500 * 1000, 11200 * 1000, 1600 * 1000),
                                       point(11700 * 1000, 13900 * 1000, 1500 * 1000), 0)
    Log("cameraMax looks at the chimney smoke")
    return
  end
  shot_frames = shot_frames + 1
  if shot_frames == 60 then
    Log(string.format("WriteScreenshot(\"AppData/shots/particles_0060.png\") = %s",
                      tostring(WriteScreenshot("AppData/shots/particles_0060.png"))))
  elseif shot_frames >= 62 and (ScreenshotWritten() or shot_frames >= 180) then
    shot_done = true
    Log("wrote shots/particles_0060.png")
    local ground = OnGround(point(12000, 12200)):z()
    cameraMax.SetPositionLookatAndRoll(point(12000 * 1000, 11500 * 1000, (ground + 400) * 1000),
                                       point(12000 * 1000, 12200 * 1000, (ground + 120) * 1000), 0)
    Log("cameraMax looks at the Worker's hand trail")
  end
end

-- After the smoke shot the camera watches the walking Worker's trail for 120 frames.
local trail_frames = nil

local function TrailShot()
  if not shot_done or trail_frames == false then
    return
  end
  trail_frames = (trail_frames or 0) + 1
  if trail_frames == 120 then
    Log(string.format("WriteScreenshot(\"AppData/shots/trail_0120.png\") = %s",
                      tostring(WriteScreenshot("AppData/shots/trail_0120.png"))))
  elseif trail_frames >= 122 and (ScreenshotWritten() or trail_frames >= 240) then
    trail_frames = false
    Log("wrote shots/trail_0120.png")
    SetVar("vistra.StatsParticles", 0)
    Log("vistra.StatsParticles 0")
    local ground = OnGround(mist_at):z()
    cameraMax.SetPositionLookatAndRoll(point(mist_at:x() * 1000, (mist_at:y() - 1200) * 1000, (ground + 700) * 1000),
                                       point(mist_at:x() * 1000, mist_at:y() * 1000, ground * 1000), 0)
    Log("cameraMax looks at the ground mist")
  end
end

-- The mist where its puffs cut into the ground: soft, then hard. Soft
-- particles read a copy of the scene's depth made once a frame before the
-- translucent list; with "vistra.SoftParticles" 0 no copy is made and the
-- puffs end in straight lines along the ground.
local soft_frames = nil
local soft_shots = {
  { frame = 60, name = "soft_particles_0060.png", then_soft = 0 },
  { frame = 120, name = "soft_particles_off_0120.png", then_soft = 1 },
}

local function SoftShot()
  if trail_frames ~= false or soft_frames == false then
    return
  end
  soft_frames = (soft_frames or 0) + 1
  for _, shot in ipairs(soft_shots) do
    if soft_frames == shot.frame then
      Log(string.format("vistra.SoftParticles %d: WriteScreenshot(\"AppData/shots/%s\") = %s",
                        GetVar("vistra.SoftParticles"), shot.name,
                        tostring(WriteScreenshot("AppData/shots/" .. shot.name))))
    elseif soft_frames == shot.frame + 2 then
      Log("wrote shots/" .. shot.name)
      SetVar("vistra.SoftParticles", shot.then_soft)
    end
  end
  if soft_frames >= soft_shots[#soft_shots].frame + 2 then
    soft_frames = false
    cameraMax.SetPositionLookatAndRoll(point(12000 * 1000, 2500 * 1000, 3500 * 1000),
                                       point(12000 * 1000, 9500 * 1000, 0), 0)
    DemoCamerasBusy = false
  end
end

function demo.OnRender(frame, world_ready)
  SmokeShot()
  TrailShot()
  SoftShot()
  WalkOn(frame)
  if not placed_at then
    if not world_ready then
      return
    end
    placed_at = frame
    SetVar("vistra.StatsParticles", 1)
    Log("vistra.StatsParticles 1: the log shows the ParSys( sim: ... ) line once a second")
    Log(string.format("ParticlesDoExist: fountain %s, smoke %s, rain_light %s, rain %s",
                      tostring(ParticlesDoExist("fountain")), tostring(ParticlesDoExist("smoke")),
                      tostring(ParticlesDoExist("rain_light")), tostring(ParticlesDoExist("rain"))))
    Place("fountain", fountain_at)
    PlaceMist()
    Place("rain_light", lake)
    PlaceCarrier()
    PlaceWalker()
    PlaceSparks()
    Log("GetParticleDetail() = " .. GetParticleDetail())
    return
  end
  local t = frame - placed_at
  if not raised and t >= 90 then
    raised = true
    carrier:SetUserDataEx(1, 1600)
    sparks:SetUserDataEx(1, 9000)
    ParticleSystems.fountain[1].parts_per_sec = 1600
    ParticlesReload()
    Log(string.format("after %d frames: the carrier's rate value 400 -> %d (4 -> 16 puffs a second); the fountain's"
                      .. " rate raised from 4 to 16 per second by ParticlesReload, its instance and particles stay;"
                      .. " the sparks' rate value %d", t, carrier:GetUserDataEx(1), sparks:GetUserDataEx(1)))
  elseif raised and not done and t >= 165 then
    done = true
    Log(string.format("after %d frames: carrier HasParticles %s, AreParticlesLooped %s", t,
                      tostring(carrier:HasParticles()), tostring(carrier:AreParticlesLooped())))
  end
end

function demo.IsDone()
  return done
end

return demo
