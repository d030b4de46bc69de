-- The camera demo. The strategy camera starts active; the world demo's map
-- change stops it and the new map takes it again, so that the save holds it
-- and the load brings it back (the world demo logs it). Every later map
-- change stops the cameras again, until this demo takes them up. Later, once the walk demo's Workers
-- and House stand: the strategy camera is locked and glides across the map,
-- the third-person camera follows a walking Worker and the max camera orbits
-- the House, with one shot per camera, then glides away from the House and
-- back, logging its level switches, in render mode "scene", which stays on
-- afterwards. autorun.lua calls OnRender each frame.
local demo = {}

local function Log(text)
  ConsolePrint("demo cameras: " .. text)
end

local function Text(p)
  return p and string.format("(%s, %s, %s)", tostring(p:x()), tostring(p:y()), tostring(p:z())) or "nil"
end

local function ActiveKind()
  if cameraRTS.IsActive() then return "cameraRTS" end
  if camera3p.IsActive() then return "camera3p" end
  if cameraMax.IsActive() then return "cameraMax" end
  if cameraFly.IsActive() then return "cameraFly" end
  return "none"
end

-- cameraRTS.Activate applies the game's strategy camera settings, or while
-- the editor is open the editor's (the same here).
vistra = vistra or {}
vistra.RTSCamera = vistra.RTSCamera or { MinHeight = 20, MaxHeight = 75, LookatDist = 40 }
editor = editor or {}
editor.Camera = editor.Camera or { MinHeight = 20, MaxHeight = 75, LookatDist = 40 }

local run, kind_logged
local worker, house, house_level
local shot_name

local function Shot(name)
  shot_name = name
  Log(string.format("WriteScreenshot(\"AppData/shots/%s\") = %s", name,
                    tostring(WriteScreenshot("AppData/shots/" .. name))))
end

local steps = {}
run = require("pelgin.demo.steps").CameraRunner(steps, "first", Log)

function steps.first()
  cameraRTS.Activate()
  Log("cameraRTS.Activate(): active controller " .. ActiveKind())
  return "waiting"
end

-- The Worker nearest the House: the one the shots of the House show.
local function WorkerNear(at)
  local best, best_d
  for _, w in ipairs(GetObjects{ class = "Worker" } or {}) do
    local d = w:GetDist2D(at)
    if not best_d or d < best_d then
      best, best_d = w, d
    end
  end
  return best
end

function steps.waiting()
  house = GetObjects{ class = "House" }[1]
  worker = house and WorkerNear(house:GetPos())
  if not worker or not house then
    return "waiting"
  end
  -- The controllers step with the world frames, and the shots show the world through them.
  -- Other demos hold their own shots and cursor work meanwhile (DemoCamerasBusy).
  SetRenderMode("scene")
  DemoCamerasBusy = true
  cameraRTS.Activate()
  cameraRTS.SetProperties({ MinHeight = 20, MaxHeight = 90, LookatDist = 40, CameraYawRestore = 0 })
  camera.Lock()
  cameraRTS.SetCamera(point(2000, 2000, 4000), point(2000, 6000, 0))
  cameraRTS.SetCamera(point(12000, 12000, 4000), point(12000, 16000, 0), 2000)
  Log(string.format("cameraRTS locked, gliding for 2 s; IsMoving() = %s", tostring(cameraRTS.IsMoving())))
  return "gliding"
end

function steps.gliding()
  if cameraRTS.IsMoving() and run.frames < 600 then
    return "gliding"
  end
  local eye, lookat = cameraRTS.GetPosLookAt()
  Log(string.format("glide over after %d frames: eye %s, look-at %s, view at %s", run.frames, Text(eye), Text(lookat),
                    Text(camera.GetPos())))
  Shot("cam-rts.png")
  return "rts_shot"
end

local function AfterShot(next_step)
  if not ScreenshotWritten() and run.frames < 120 then
    return nil
  end
  Log("wrote shots/" .. shot_name)
  return next_step
end

function steps.rts_shot()
  if not AfterShot(true) then
    return "rts_shot"
  end
  cameraRTS.PrepareUnlocking(0)
  camera.Unlock()
  camera3p.Activate()
  camera3p.AttachObject(worker)
  Log("camera3p follows the Worker at " .. Text(worker:GetPos()) .. "; active controller " .. ActiveKind())
  return "following"
end

function steps.following()
  if run.frames < 60 then
    return "following"
  end
  Log(string.format("camera3p: Worker at %s, eye %s, look-at %s, pitch %d'", Text(worker:GetPos()),
                    Text(camera3p.GetEye()), Text(camera3p.GetLookAt()), camera3p.GetPitch()))
  Shot("cam-3p.png")
  return "tp_shot"
end

function steps.tp_shot()
  if not AfterShot(true) then
    return "tp_shot"
  end
  camera3p.DetachObjects()
  cameraMax.Activate()
  Log("cameraMax orbits the House at " .. Text(house:GetPos()) .. "; active controller " .. ActiveKind())
  return "orbiting"
end

-- A full turn round the House in 90 frames, 25 m out and 15 m up.
function steps.orbiting()
  local centre = house:GetPos()
  local cz = centre:z() or (terrain and terrain.GetHeight and terrain.GetHeight(centre)) or 0
  local offset = Rotate(point(2500, 0), run.frames * 240)
  local eye = point(centre:x() + offset:x(), centre:y() + offset:y(), cz + 1500)
  cameraMax.SetPositionLookatAndRoll(point(eye:x() * 1000, eye:y() * 1000, eye:z() * 1000),
                                     point(centre:x() * 1000, centre:y() * 1000, cz * 1000), 0)
  if run.frames < 45 then
    return "orbiting"
  end
  local pos, lookat = cameraMax.GetPosLookAt()
  Log(string.format("cameraMax halfway round: eye %s, 5 m ahead %s", Text(pos), Text(lookat)))
  Shot("cam-max.png")
  return "max_shot"
end

function steps.max_shot()
  if not AfterShot(true) then
    return "max_shot"
  end
  house_level = house:GetCurrentLOD()
  Log(string.format("cameraMax glides away from the House and back; House drawn at level %d", house_level))
  return "receding"
end

-- 25 m out to 95 m over 60 frames and back over the next 60, logging each
-- level the House is drawn at on the way.
function steps.receding()
  local out = 7000 * (run.frames <= 60 and run.frames or 120 - run.frames)
  local dist = 2500 + (out - out % 60) / 60
  local centre = house:GetPos()
  local cz = centre:z() or (terrain and terrain.GetHeight and terrain.GetHeight(centre)) or 0
  cameraMax.SetPositionLookatAndRoll(point(centre:x() * 1000, (centre:y() - dist) * 1000, (cz + 1500) * 1000),
                                     point(centre:x() * 1000, centre:y() * 1000, cz * 1000), 0)
  local level = house:GetCurrentLOD()
  if level ~= house_level then
    Log(string.format("House switches from level %d to %d with the camera %d m away", house_level, level,
                      (dist - dist % 100) / 100))
    house_level = level
  end
  if run.frames < 120 then
    return "receding"
  end
  -- The max camera stays, looking north over the Houses, for the demos after this one.
  cameraMax.SetPositionLookatAndRoll(point(12000 * 1000, 2500 * 1000, 3500 * 1000),
                                     point(12000 * 1000, 9500 * 1000, 0), 0)
  Log("cameraMax looks north over the Houses; active controller " .. ActiveKind())
  DemoCamerasBusy = false
  return "done"
end

function demo.OnRender(world_done)
  if world_done and not kind_logged then
    kind_logged = true
    Log("the world demos are done; their last map change left the active controller " .. ActiveKind())
  end
  if run.step ~= "first" and not kind_logged then
    return
  end
  run.OnRender()
end

function demo.IsDone()
  return run.IsDone()
end

return demo
