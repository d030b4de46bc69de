-- The headless run's course. The scenario modules run as autorun.lua orders
-- them; this module marks the course's stages in the log as they are reached
-- ("course 2: ..."), counts the configuration variables at boot, logs the
-- map as loaded (its grid files' MD5 and HashPassability, to compare with
-- the lines of the run that made it), takes its own shots at frames 60, 180
-- and 300 (shots/course-0060.png ..., each on the first frame from then on
-- with no other shot pending), queues the scenarios' shot requests so that
-- none replaces another,
-- checks that a loaded save runs on as the game did ("continuation
-- identical", see below), runs
-- the script profiler over the 30 frames after the last shot (profile.html
-- in the "Write/" folder) and gives the closing figures: object statistics
-- (taken before the last scenario starts a new map), render statistics and
-- the texture manager's slots, before quit().
local course = {}

local function Log(text)
  ConsolePrint("demo course: " .. text)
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
-- ScreenshotWritten() is true only once every waiting shot is written.
local engine_write, engine_written = WriteScreenshot, ScreenshotWritten
local waiting_shots = {}

function WriteScreenshot(path, ...)
  if engine_written() and #waiting_shots == 0 then
    return engine_write(path, ...)
  end
  waiting_shots[#waiting_shots + 1] = { path, ... }
  Log(string.format("shot %s waits for the one before it", tostring(path)))
  return true
end

function ScreenshotWritten()
  return engine_written() and #waiting_shots == 0
end

local function NextWaitingShot()
  if #waiting_shots > 0 and engine_written() then
    local request = table.remove(waiting_shots, 1)
    local ok = engine_write(unpack(request))
    Log(string.format("waiting shot %s asked for: %s", tostring(request[1]), tostring(ok)))
  end
end

local shot_frames, next_shot, shot_pending = { 60, 180, 300 }, 1, nil
local profile_from, PROFILE_FRAMES = nil, 30

-- The profiler over PROFILE_FRAMES frames once the last shot is asked for.
local function Profile(frames)
  if not profile_from and next_shot > #shot_frames then
    profile_from = frames
    local ok, err = pcall(profiler.start)
    Log("profiler.start() at frame " .. frames .. (ok and "" or (": " .. tostring(err))))
  elseif profile_from and profile_from >= 0 and frames >= profile_from + PROFILE_FRAMES then
    profile_from = -1
    local ok, err = pcall(profiler.stop)
    Log(string.format("profiler.stop() at frame %d: %s", frames,
                      ok and "profile.html written" or ("failed: " .. tostring(err))))
  end
end

-- Called at the end of every rendered frame with the frame count.
function course.OnFrame(frames)
  NextWaitingShot()
  Profile(frames)
  if shot_pending and ScreenshotWritten() then
    Log("wrote shots/" .. shot_pending .. ".png")
    shot_pending = nil
  end
  local at = shot_frames[next_shot]
  if not at or frames < at or shot_pending or not ScreenshotWritten() then
    return
  end
  next_shot = next_shot + 1
  shot_pending = string.format("course-%04d", at)
  local path = "AppData/shots/" .. shot_pending .. ".png"
  Log(string.format("frame %d (asked for %d): WriteScreenshot(%q) = %s", frames, at, path,
                    tostring(WriteScreenshot(path))))
end

local function LogLines(what, text)
  for line in string.gmatch(tostring(text or ""), "[^|\n]+") do
    if string.find(line, "%S") then
      Log(what .. ": " .. line)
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
  Log(string.format("render statistics: %d draw calls, %dk triangles, %dk vertices in the last frame; "
                    .. "%d render objects, %d model objects", draws or 0, ktris or 0, kverts or 0,
                    GetGameRenderObjStats() or 0, GetGrannyRenderObjStats() or 0))
  if rawget(_G, "DTM") and DTM.GetSlotUsage then
    require("pelgin.demo.steps").LogSlotUsage(Log, "DTM usage ")
  end
end

-- The continuation check, once every scenario is done: a seeded town of
-- Crates kept in the script world moves and turns its Crates at once (no
-- move over time, so the clocks do not enter) for 600 ticks, ten a frame.
-- The game is saved at tick 300; at tick 600 the town is written out as
-- text (its counters and every Crate's number, position and angle); the save
-- is loaded, ticks 301..600 run again and the text must come out the same.
local TICKS, SAVE_AT, PER_FRAME = 600, 300, 10
local save_file = "AppData/course.sav"
local town, check, straight

local function Rand(n)
  town.seed = (town.seed * 75 + 74) % 65537
  return town.seed % n
end

local function Tick()
  town.tick = town.tick + 1
  for _, crate in ipairs(town.crates) do
    if crate.next <= town.tick then
      crate:SetPos(point(town.x + Rand(3000), town.y + Rand(3000)))
      crate:SetAngle(Rand(21600))
      crate.next = town.tick + 1 + Rand(20)
    end
  end
  if town.tick % 7 == 0 then
    local crate = Crate:new()
    town.made = town.made + 1
    crate.number, crate.next = town.made, town.tick + 1
    crate:SetPos(point(town.x + Rand(3000), town.y + Rand(3000)))
    table.insert(town.crates, crate)
  end
  if #town.crates > 9 then
    table.remove(town.crates, 1):delete()
  end
end

local function TownText()
  local parts = { string.format("tick %d seed %d made %d;", town.tick, town.seed, town.made) }
  for _, crate in ipairs(town.crates) do
    local p = crate:GetPos()
    parts[#parts + 1] = string.format("%d (%d, %d, %s) %d;", crate.number, p:x(), p:y(), tostring(p:z()),
                                      crate:GetAngle())
  end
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

local steps = {}

function steps.start()
  ChainSaves()
  local w, h = terrain.GetMapWidth(), terrain.GetMapHeight()
  town = { seed = 1214, tick = 0, made = 0, crates = {}, x = w / 2 - 1500, y = h / 2 - 1500 }
  for _ = 1, 8 do
    local crate = Crate:new()
    town.made = town.made + 1
    crate.number, crate.next = town.made, Rand(20)
    crate:SetPos(point(town.x + Rand(3000), town.y + Rand(3000)))
    table.insert(town.crates, crate)
  end
  Log(string.format("continuation: a town of 8 Crates, %d ticks, saved at tick %d", TICKS, SAVE_AT))
  return "first"
end

function steps.first()
  for _ = 1, PER_FRAME do
    Tick()
    if town.tick == SAVE_AT then
      savegame.WriteInit(4 * 1024 * 1024)
      savegame.StartWriteGameState("Savegame/course")
      return "saving"
    end
  end
  return "first"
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
  for _ = 1, PER_FRAME do
    Tick()
    if town.tick == TICKS then
      straight = TownText()
      Log(string.format("continuation: tick %d reached, %d Crates made; loading the save of tick %d", TICKS,
                        town.made, SAVE_AT))
      savegame.ReadInit(save_file)
      savegame.StartReadGameState("Savegame/course")
      return "loading"
    end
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
  return "rerun"
end

function steps.rerun()
  for _ = 1, PER_FRAME do
    Tick()
    if town.tick == TICKS then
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
  end
  return "rerun"
end

function steps.failed()
  Log("continuation: not checked")
  return "done"
end

local continuation = require("pelgin.demo.steps").SafeRunner(steps, "start", function(step, err)
  Log("continuation: step " .. step .. " failed: " .. tostring(err))
end)

-- Runs the check a frame at a time; true once it is over.
-- It runs last, so that no scenario's world is replaced by its load.
function course.ContinuationDone()
  if continuation.step == "start" then
    Log("course 5 once more: the continuation check, run last")
  end
  continuation.OnRender()
  return continuation.IsDone()
end

course.Reach(1)
Log(string.format("%d configuration variables", VariableCount()))
return course
