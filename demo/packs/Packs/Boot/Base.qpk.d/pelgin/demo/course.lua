-- The headless run's course. autorun.lua runs the scenario modules in the
-- course's order; this module marks the stages in the log as they are
-- reached ("course 2: ..."), counts the configuration variables at boot,
-- logs the map as loaded (its grid files' MD5 and HashPassability, to
-- compare with the lines of the run that made it), queues the scenarios'
-- shot requests so that none replaces another, runs the Workers' town of
-- stages 4 and 5 (shots/course-0060.png, -0180 and -0300 at those ticks,
-- the scene around it dressed by coursescene.lua, then the continuation
-- check, "continuation identical", see below), runs
-- the script profiler over the 30 frames after the town's last shot
-- (profile.html in the "Write/" folder) and gives the closing figures:
-- object statistics (taken before the last scenario starts a new map),
-- render statistics and the texture manager's slots, before quit().
local course = {}

-- The course's lines ("demo course: ...") are the same in every run on any
-- machine: they name no frame count or time that the machine's speed sets.
local function Log(text)
  ConsolePrint("demo course: " .. text)
end

-- Lines of the shot queue, whose waits do depend on the machine's speed.
local function QueueLog(text)
  ConsolePrint("demo shots: " .. text)
end

-- The closing figures, which depend on what the last frames held.
local function StatsLog(text)
  ConsolePrint("demo statistics: " .. text)
end

local stages = {
  "boot, packs and variables",
  "the map made by script and loaded",
  "objects, entities, animation, sounds and particles",
  "Workers at work on the map, with shots",
  "saves and loads of the world",
  "web, select, SRP and inert functions",
  "the editor phase",
  "statistics and quit",
}
local reached = 0

-- Configuration variables registered, counted through EnumVars("").
local function VariableCount()
  local n = 0
  for _ in pairs(EnumVars("") or {}) do
    n = n + 1
  end
  return n
end

-- Logs the stages up to n that have not been logged yet.
function course.Reach(n)
  while reached < n do
    reached = reached + 1
    Log(string.format("course %d: %s", reached, stages[reached]))
  end
end

local map_grids = { "height.grid", "height_visible.grid", "water_height.grid", "type.grid", "deep_water.grid" }

-- The map as the world loaded it.
function course.MapLoaded()
  course.Reach(2)
  local folder = "Maps/" .. GetMapPath() .. "/"
  for _, file in ipairs(map_grids) do
    Log(string.format("%s%s MD5 %s", folder, file, tostring(MD5File(folder .. file))))
  end
  Log(string.format("map loaded: %d x %d units, HashPassability() = %s", terrain.GetMapWidth(),
                    terrain.GetMapHeight(), tostring(terrain.HashPassability())))
end

-- The engine keeps one shot request: a second one asked for before the
-- first is written would replace it, and two scenarios asking in one frame
-- lost a shot. Requests made while one is pending wait in turn here, and
-- ScreenshotWritten() is true only once every waiting shot is written. A
-- shot the engine could not write (a full disk) is done with all the same:
-- the next one goes ahead, and the engine's reason reaches the caller.
local engine_write, engine_written = WriteScreenshot, ScreenshotWritten
local waiting_shots = {}
local shots_requested = 0

local function EngineIdle()
  local written, why = engine_written()
  return written or why ~= nil
end

function WriteScreenshot(path, ...)
  shots_requested = shots_requested + 1
  if #waiting_shots == 0 and EngineIdle() then
    return engine_write(path, ...)
  end
  waiting_shots[#waiting_shots + 1] = { path, ... }
  QueueLog(string.format("shot %s waits for the one before it", tostring(path)))
  return true
end

function ScreenshotWritten()
  if #waiting_shots > 0 then
    return false
  end
  return engine_written()
end

local function NextWaitingShot()
  if #waiting_shots > 0 and EngineIdle() then
    local request = table.remove(waiting_shots, 1)
    local ok = engine_write(unpack(request))
    QueueLog(string.format("waiting shot %s asked for: %s", tostring(request[1]), tostring(ok)))
  end
end

local shots_asked, shot_pending = false, nil
local profile_from, PROFILE_FRAMES = nil, 30

-- The profiler over PROFILE_FRAMES frames once the town's last shot is asked for.
local function Profile(frames)
  if not profile_from and shots_asked then
    profile_from = frames
    local ok, err = pcall(profiler.start)
    Log("profiler.start() once the town's last shot is asked for" .. (ok and "" or (": " .. tostring(err))))
  elseif profile_from and profile_from >= 0 and frames >= profile_from + PROFILE_FRAMES then
    profile_from = -1
    local ok, err = pcall(profiler.stop)
    Log(string.format("profiler.stop() %d frames later: %s", PROFILE_FRAMES,
                      ok and "profile.html written" or ("failed: " .. tostring(err))))
  end
end

-- Called at the end of every rendered frame with the frame count.
function course.OnFrame(frames)
  require("pelgin.demo.landmaps").OnFrame()
  require("pelgin.demo.objectsdrawn").OnFrame()
  NextWaitingShot()
  Profile(frames)
  if shot_pending and ScreenshotWritten() then
    Log("wrote shots/" .. shot_pending .. ".png")
    shot_pending = nil
  end
end

local function LogLines(what, text)
  for line in string.gmatch(tostring(text or ""), "[^|\n]+") do
    if string.find(line, "%S") then
      StatsLog(what .. ": " .. line)
    end
  end
end

local objects_logged = false

-- The object statistics of the course's world, once: the caller asks before
-- the last scenario starts a new map (else at the close).
function course.ObjectStats()
  if not objects_logged then
    objects_logged = true
    LogLines("GameObjectStats", GameObjectStats())
  end
end

-- The closing figures; the caller quits after them.
function course.Close()
  course.Reach(8)
  course.ObjectStats()
  if profile_from and profile_from >= 0 then
    pcall(profiler.stop)
    profile_from = -1
    Log("profiler.stop() at the close: profile.html written")
  end
  local draws, ktris, kverts = GetRenderStatistics()
  StatsLog(string.format("render statistics: %d draw calls, %dk triangles, %dk vertices in the last frame; "
                    .. "%d render objects, %d model objects", draws or 0, ktris or 0, kverts or 0,
                    GetGameRenderObjStats() or 0, GetGrannyRenderObjStats() or 0))
  if rawget(_G, "DTM") and DTM.GetSlotUsage then
    require("pelgin.demo.steps").LogSlotUsage(StatsLog, "DTM usage ")
  end
end

-- The Workers' town (town.lua), once the world's scenarios are done: its
-- six Workers and their Crates beside the crossroad for 600 ticks, ten a
-- frame. The town stops at ticks 60, 180 and 300 for a shot
-- (shots/course-0060.png ...), is saved at tick 300 and run to 600, where
-- it is written out as text (its counters and every object's number,
-- position, angle and state); the save is loaded, ticks 301..600 run again
-- and the text must come out the same: "continuation identical".
local townlib = require("pelgin.demo.town")
-- The roads, House, meadow, labels, shadows and interface of the town's shots.
local town_scene = require("pelgin.demo.coursescene")
local TICKS, SAVE_AT, PER_FRAME, WORKERS = 600, 300, 10, townlib.WORKERS
local SHOT_TICKS = { 60, 180, 300 }
-- The site lies beside the crossroad of the map's two roads.
local SITE_X, SITE_Y, SITE = 42500, 33000, townlib.SITE
local save_file = "AppData/course.sav"
local town, straight, next_shot = nil, nil, 1
-- Frames the scene is given to settle (the grass packed on the render
-- thread, the shadow map and the labels drawn) before the first tick.
local SETTLE_FRAMES, settled = 30, 0

local function Tick()
  townlib.Tick(town)
end

local function TownText()
  local parts = { string.format("tick %d seed %d made %d;", town.tick, town.seed, town.made) }
  local function Add(kind, list)
    for _, o in ipairs(list) do
      local p = o:GetPos()
      parts[#parts + 1] = string.format("%s %d (%d, %d, %s) %d %s;", kind, o.number, p:x(), p:y(), tostring(p:z()),
                                        o:GetAngle(), tostring(o:GetState()))
    end
  end
  Add("Worker", town.workers)
  Add("Crate", town.crates)
  return table.concat(parts, " ")
end

-- The town goes into saves beside what the scenarios save.
local function ChainSaves()
  local other_save, other_load = GetLuaSaveGameData, LuaLoadGameData
  function GetLuaSaveGameData()
    local permanents, other = other_save()
    return permanents, { other = other, course_town = town }
  end
  function LuaLoadGameData(root)
    other_load(root.other)
    town = root.course_town
  end
end

-- Ticks the town up to PER_FRAME times; stops early at the tick given.
local function TickTo(stop)
  for _ = 1, PER_FRAME do
    Tick()
    if town.tick == stop then
      return true
    end
  end
  return false
end

local steps = {}

function steps.start()
  ChainSaves()
  town = townlib.New(SITE_X, SITE_Y)
  town_scene.Show(town.workers)
  -- The cameras are the town's from now on: the max camera stands high south
  -- of the site and looks north over it, the House and the meadow to the
  -- crossroad, the north road and the river under the sky beyond.
  DemoCamerasBusy = true
  cameraMax.Activate()
  local at = point(SITE_X + SITE / 2, SITE_Y + SITE / 2)
  local ground = terrain.GetHeight(at) or 0
  require("pelgin.demo.steps").MaxLookAt(point(SITE_X + 500, SITE_Y - 3500, ground + 3500),
                                         point(at:x() + 500, at:y() + 5500, ground))
  Log(string.format("Workers at work: %d Workers at (%d, %d) for %d ticks, %d a frame; shots at ticks %d, %d "
                    .. "and %d; saved at tick %d", WORKERS, SITE_X, SITE_Y, TICKS, PER_FRAME, SHOT_TICKS[1],
                    SHOT_TICKS[2], SHOT_TICKS[3], SAVE_AT))
  return "settle"
end

function steps.settle()
  settled = settled + 1
  return settled < SETTLE_FRAMES and "settle" or "first"
end

function steps.first()
  if shot_pending or not ScreenshotWritten() then
    return "first"
  end
  local at = SHOT_TICKS[next_shot]
  if at and town.tick == at then
    next_shot = next_shot + 1
    shots_asked = next_shot > #SHOT_TICKS
    shot_pending = string.format("course-%04d", at)
    local path = "AppData/shots/" .. shot_pending .. ".png"
    Log(string.format("tick %d: %d Crates stacked; WriteScreenshot(%q) = %s", at, town.made, path,
                      tostring(WriteScreenshot(path))))
    Log(string.format("%s shows the terrain, the river under the sky, the shaped roads and their crossroad, the "
                      .. "meadow's grass, %d labelled Workers, the House and their sun shadows, the minimap and the "
                      .. "logo clip", shot_pending, #town.workers))
  end
  if town.tick == SAVE_AT then
    return shot_pending and "first" or "save"
  end
  TickTo(SHOT_TICKS[next_shot] or SAVE_AT)
  return "first"
end

function steps.save()
  course.Reach(5)
  savegame.WriteInit(4 * 1024 * 1024)
  savegame.StartWriteGameState("Savegame/course")
  return "saving"
end

function steps.saving()
  if IsGameSaving() then
    return "saving"
  end
  local written = savegame.WriteDone(save_file)
  Log(string.format("continuation: saved at tick %d: WriteDone = %d, LastSaveError() = %d", town.tick, written,
                    LastSaveError()))
  return (written == 0 and LastSaveError() == 0) and "second" or "failed"
end

function steps.second()
  if TickTo(TICKS) then
    straight = TownText()
    Log(string.format("continuation: tick %d reached, %d Crates made; loading the save of tick %d", TICKS,
                      town.made, SAVE_AT))
    savegame.ReadInit(save_file)
    savegame.StartReadGameState("Savegame/course")
    return "loading"
  end
  return "second"
end

function steps.loading()
  if IsGameLoading() then
    return "loading"
  end
  local done = savegame.ReadDone()
  if not town or town.tick ~= SAVE_AT then
    Log(string.format("continuation: ReadDone = %s, but the town came back at tick %s", tostring(done),
                      tostring(town and town.tick)))
    return "failed"
  end
  town_scene.Reload()
  return "rerun"
end

function steps.rerun()
  if not TickTo(TICKS) then
    return "rerun"
  end
  local again = TownText()
  if again == straight then
    Log("continuation identical")
  else
    local at = 1
    while string.sub(again, at, at) == string.sub(straight, at, at) do
      at = at + 1
    end
    Log(string.format("continuation differs at character %d: %q against %q", at, string.sub(again, at, at + 40),
                      string.sub(straight, at, at + 40)))
  end
  return "done"
end

function steps.failed()
  Log("continuation: not checked")
  return "done"
end

local town_run = require("pelgin.demo.steps").SafeRunner(steps, "start", function(step, err)
  Log("Workers' town: step " .. step .. " failed: " .. tostring(err))
end)

-- The hang watch. The course waits by frames and game ticks, so a slow
-- machine only takes longer; a course that stops moving is a fault. Progress
-- is a stage reached, a scenario done, a shot asked for or a tick of the
-- town. HANG_FRAMES frames without any (over ten times the longest wait of
-- a scenario counted in frames) that also took HANG_MS of real time (on a
-- fast machine many frames pass while a scenario waits for game time) end
-- the run with exit status 1, naming the stage and what was left.
local HANG_FRAMES, HANG_MS = 3000, 300000
local progress, progress_frame, progress_ms = nil, 0, 0
local hung, watching = false, false

local function Hung(what, left)
  hung = true
  Log(string.format("hang: %s in course %d (%s); not done: %s", what, reached, stages[reached] or "?",
                    table.concat(left, ", ")))
  course.Close()
  quit(1)
end

-- Called every frame with the frame count, the names of the scenarios not
-- done yet, whether a scenario still holds the quit and the real time.
function course.Watch(frames, left, held, real_time)
  watching = true
  local now = string.format("%d %d %d %d %s", reached, #left, shots_requested, town and town.tick or 0,
                            tostring(held))
  if now ~= progress then
    progress, progress_frame, progress_ms = now, frames, real_time
  elseif not hung and frames - progress_frame >= HANG_FRAMES and real_time - progress_ms >= HANG_MS then
    Hung(string.format("no progress for %d frames and %d s", frames - progress_frame,
                       (real_time - progress_ms) / 1000), left)
  end
end

-- The engine's real time, called on every tick of the script thread: a
-- frame that has not come for NO_FRAME_MS is a hang of the renderer, not a
-- slow machine (a frame of the slowest takes a second or two). Armed with
-- the first course.Watch: a window run, given over to the player, is not watched.
local NO_FRAME_MS = 300000
local seen_frames, seen_at, quit_at = -1, 0, nil

function course.WatchTime(frames, real_time)
  if not watching then
    return
  elseif frames ~= seen_frames then
    seen_frames, seen_at = frames, real_time
  elseif not hung and real_time - seen_at >= NO_FRAME_MS then
    Hung(string.format("no frame for %d s", NO_FRAME_MS / 1000), { "(the frames)" })
    quit_at = real_time
  elseif quit_at and real_time - quit_at >= 60000 then
    -- The shutdown waits for the frame that never comes.
    quit_at = nil
    os.exit(1)
  end
end

-- Runs the town a frame at a time (frames: the frame count); true once the
-- continuation is checked. The cameras are given back then.
function course.WorkersDone(frames)
  if not town_run.IsDone() then
    town_run.OnRender(frames)
    if town_run.IsDone() then
      town_scene.Hide()
      DemoCamerasBusy = false
    end
  end
  return town_run.IsDone()
end

course.Reach(1)
Log(string.format("%d configuration variables", VariableCount()))
return course
