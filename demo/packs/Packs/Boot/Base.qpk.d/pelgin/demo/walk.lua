-- The walk demo: two Workers walk to a Barn north of the map's long wall with
-- pf.Step, each call's wait kept in game time. Ada starts south of the wall
-- and goes round its west end; Bo starts on the lake's east shore and crosses
-- the Bridge. Positions are logged each second of game time. After a second
-- of walking a House is placed across Ada's route between SuspendPassEdits
-- and ResumePassEdits, and her route before and after the re-plan is logged.
-- After two and a half seconds both stop, the game is saved and loaded; both
-- walk on and their arrival is logged. The steps, the House and the stop
-- keep to the game clock (gametime.lua), not to the frames, so that the walk
-- tells the same story however slowly the frames come. autorun.lua calls
-- OnRender once per frame with the game time once the other object demos are
-- done (a load replaces every object).
local demo = {}
local gametime = require("pelgin.demo.gametime")

local function Log(text)
  ConsolePrint("demo walk: " .. text)
end

local steps_lib = require("pelgin.demo.steps")
local Text = steps_lib.PointText

local function Route(worker)
  local points, partial = pf.GetCurrentPath(worker)
  local text = {}
  for k = 1, #(points or {}) do
    text[#text + 1] = Text(points[k])
  end
  return string.format("%d point(s)%s: %s", #text, partial and ", partial" or "", table.concat(text, " "))
end

-- Whether a route runs along the Bridge's deck (y 21500, x 6000..18000)
-- across the middle of the lake.
local function CrossesBridge(worker)
  local points = pf.GetCurrentPath(worker) or {}
  for k = 2, #points do
    local a, b = points[k - 1], points[k]
    local on_deck = a:y() > 21300 and a:y() < 21700 and b:y() > 21300 and b:y() < 21700
    if on_deck and (a:x() - 12000) * (b:x() - 12000) <= 0 then
      return true
    end
  end
  return false
end

local save_file = "AppData/walk.sav"
-- On the leg of her route north of the wall, which she reaches after about
-- two seconds.
local house_at = point(3650, 20180)
-- Everything that must outlive the load: the objects and each walk's state.
local state = {}
-- Whether the clock steps the walks: not before the Workers stand, nor from
-- the save to the end of the load, nor once the demo is over.
local stepping = false

-- The script world of the save: this demo's state beside what the other
-- demos save.
local other_save, other_permanents, other_load = GetLuaSaveGameData, GetLuaLoadGamePermanents, LuaLoadGameData
function GetLuaSaveGameData()
  local permanents, other = other_save()
  return permanents, { other = other, walk = state }
end
function GetLuaLoadGamePermanents()
  return other_permanents()
end
function LuaLoadGameData(root)
  other_load(root.other)
  state = root.walk or state
end

local function Walker(name, at)
  local worker = Worker:new()
  worker:SetPos(at)
  pf.SetWalkAnim(worker, "walk")
  pf.SetSpeed(worker, 2000)
  pf.SetUseCollisionAvoidance(worker, true)
  pf.SetDestlockMode(worker, const.pfmDestlockSmart)
  return { name = name, object = worker, next_step = 0, status = nil, steps = 0 }
end

-- One walk: a step when its wait is over. True once it ended.
local function Walk(walk, now)
  if walk.status then
    return true
  end
  if now < walk.next_step then
    return false
  end
  local wait, status = pf.Step(walk.object, state.barn, 300, 0)
  walk.steps = walk.steps + 1
  if wait then
    walk.next_step = now + wait
    return false
  end
  walk.status = status
  local p = walk.object:GetPos()
  -- efResting is 0x80 (no bit operators in the demo's Lua).
  Log(string.format("%s ended after %d step(s) with status %s at %s, %d units from the Barn; resting %s", walk.name,
                    walk.steps, tostring(status), Text(p), walk.object:GetDist2D(state.barn),
                    tostring(walk.object:GetEnumFlags() % 256 >= 128)))
  return true
end

-- Two shots of the walk; the scene frames draw both Workers as models.
-- On a slow machine both may arrive before frame 60 or 120: a shot not yet
-- taken is then taken on arrival, the second on a later frame, since the
-- engine holds one screenshot request at a time. True once both are asked for.
local function ShootWalk(arrived)
  state.frames = (state.frames or 0) + 1
  local shot
  if not state.first_shot and (state.frames >= 60 or arrived) then
    shot = 60
  elseif state.first_shot and not state.second_shot and (state.frames >= 120 or arrived) then
    shot = 120
  end
  if shot and ScreenshotWritten() then
    state.first_shot = true
    state.second_shot = state.second_shot or shot == 120
    local name = string.format("shots/worker_walk_%04d.png", shot)
    Log(string.format("WriteScreenshot(\"AppData/%s\") = %s at frame %d", name,
                      tostring(WriteScreenshot("AppData/" .. name)), state.frames))
  end
  return state.second_shot
end

-- A House across Ada's route, her route re-planned at once.
local function PlaceHouse(now)
  Log("before the House: Ada's route " .. Route(state.ada.object))
  local suspend = rawget(_G, "SuspendPassEdits")
  if suspend then
    suspend()
  end
  state.house = House:new()
  state.house:SetPos(house_at)
  if suspend then
    Log(string.format("House placed at %s while pass edits are suspended: IsPassable there = %s", Text(house_at),
                      tostring(terrain.IsPassable(house_at))))
    ResumePassEdits()
  end
  Log(string.format("after ResumePassEdits: IsPassable at the House = %s", tostring(terrain.IsPassable(house_at))))
  state.ada.next_step = now
  Walk(state.ada, now)
  Log("after the re-plan: Ada's route " .. Route(state.ada.object))
end

gametime.OnAdvance(function(t)
  if not stepping then
    return
  end
  Walk(state.ada, t)
  Walk(state.bo, t)
  if not state.house and t - state.start >= 1000 then
    PlaceHouse(t)
  end
  -- Both stand from here until the load: the next frame saves.
  if not state.loaded_at and t - state.start >= 2500 then
    stepping = false
  end
end)

-- Once a frame: the shots, and the positions each second. True once both
-- walks have ended and both shots are asked for.
local function WalkBoth(now)
  local a, b = state.ada.status ~= nil, state.bo.status ~= nil
  local shots = ShootWalk(a and b)
  if now >= state.next_log then
    state.next_log = state.next_log + 1000
    Log(string.format("t = %d: Ada at %s, Bo at %s", now - state.start, Text(state.ada.object:GetVisualPos()),
                      Text(state.bo.object:GetVisualPos())))
  end
  return a and b and shots
end

local steps = {}

function steps.place(now)
  state.barn = Barn:new()
  state.barn:SetPos(point(5000, 21800))
  state.ada = Walker("Ada", point(6000, 17500))
  state.bo = Walker("Bo", point(18600, 21500))
  state.start, state.next_log = now, now
  Log(string.format("a Barn at %s; Ada at %s south of the wall, Bo at %s east of the Bridge; speed %d, "
                    .. "walk animation rate %d promille, destination-lock mode %d, avoidance %s",
                    Text(state.barn:GetPos()), Text(state.ada.object:GetPos()), Text(state.bo.object:GetPos()),
                    pf.GetSpeed(state.bo.object), pf.GetAnimSpeedPromille(state.bo.object),
                    pf.GetDestlockMode(state.bo.object), tostring(pf.GetUseCollisionAvoidance(state.bo.object))))
  -- The first steps plan both routes at once; the clock takes the rest.
  Walk(state.ada, now)
  Walk(state.bo, now)
  stepping = true
  Log("Ada's route: " .. Route(state.ada.object))
  Log(string.format("Bo's route (over the Bridge: %s): %s", tostring(CrossesBridge(state.bo.object)),
                    Route(state.bo.object)))
  return "walk"
end

function steps.walk(now)
  WalkBoth(now)
  if stepping then
    return "walk"
  end
  Log(string.format("saving mid-walk: Ada at %s (%s), Bo at %s (%s)", Text(state.ada.object:GetPos()),
                    Route(state.ada.object), Text(state.bo.object:GetPos()), Route(state.bo.object)))
  Log(string.format("saving: WriteInit = %d", savegame.WriteInit(4 * 1024 * 1024)))
  savegame.StartWriteGameState("Savegame/walk")
  return "saving"
end

function steps.saving()
  if IsGameSaving() then
    return "saving"
  end
  Log(string.format("WriteDone(%q) = %d", save_file, savegame.WriteDone(save_file)))
  Log("ReadInit = " .. savegame.ReadInit(save_file))
  savegame.StartReadGameState("Savegame/walk")
  return "loading"
end

function steps.loading(now)
  if IsGameLoading() then
    return "loading"
  end
  Log("ReadDone = " .. savegame.ReadDone())
  -- The load made the realm current again, which reloads its grass: the
  -- grass demo waits for this.
  demo.loaded = true
  Log(string.format("loaded: Ada at %s (%s), Bo at %s (%s)", Text(state.ada.object:GetPos()),
                    Route(state.ada.object), Text(state.bo.object:GetPos()), Route(state.bo.object)))
  -- Waits count from now: the load may have moved the clock.
  state.ada.next_step, state.bo.next_step = now, now
  state.loaded_at = now
  stepping = true
  return "arrive"
end

-- After the load both have a few seconds left to walk; the shots follow
-- their arrival within two frames.
function steps.arrive(now)
  if not WalkBoth(now) then
    if not (state.ada.status and state.bo.status) and now - state.loaded_at > 10000 then
      Log(string.format("still walking 10 s after the load: Ada at %s, Bo at %s; giving up",
                        Text(state.ada.object:GetPos()), Text(state.bo.object:GetPos())))
      stepping = false
      return "done"
    end
    return "arrive"
  end
  stepping = false
  Log(string.format("both arrived: Ada %s, Bo %s", tostring(state.ada.status), tostring(state.bo.status)))
  return "done"
end

return steps_lib.Drive(demo, steps, "place")
