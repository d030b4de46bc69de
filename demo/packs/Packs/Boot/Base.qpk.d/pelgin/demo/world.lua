-- The world demo: changes to the demo map, resumes the clocks the change
-- paused, reads the classes' static data again, saves the game into
-- AppData/demo.sav through the save image, loads it back and logs what came
-- back. autorun.lua calls OnRender once per rendered frame with the game time.
local demo = {}

local function Log(text)
  ConsolePrint("demo world: " .. text)
end

-- What the engine calls around a change of world and a load.
function ApplyMapEngineSettings(folder)
  Log("ApplyMapEngineSettings(" .. tostring(folder) .. ")")
end

function MissionAutodone()
  Log("MissionAutodone")
end

game = game or {}

function game.SaveRealm(world, target)
  Log("game.SaveRealm(" .. tostring(world) .. ", " .. tostring(target) .. ")")
end

function game.SetRealmFolder(folder)
  Log("game.SetRealmFolder(" .. tostring(folder) .. ")")
end

-- The script world of a save: one table, restored by LuaLoadGameData.
local saved = { note = "written by the world demo" }

function GetLuaSaveGameData()
  return setmetatable({}, { __index = __indexSavePermanents }), saved
end

function GetLuaLoadGamePermanents()
  return setmetatable({}, { __index = __indexLoadPermanents })
end

function LuaLoadGameData(root)
  saved = root
  Log(string.format("LuaLoadGameData: %q, saved at game time %s", tostring(root.note), tostring(root.game_time)))
end

local save_file = "AppData/demo.sav"

local steps = {}

function steps.change(game_time)
  -- The map's objects come with it (opening a map reads its grids only).
  local changed = require("pelgin.demo.mapsave").ChangeMap("Maps/Demo/")
  Log(string.format("EngineChangeMap(\"Maps/Demo/\") = %s, GetMapPath() = %s, IsPaused() = %s",
                    tostring(changed), GetMapPath(), tostring(IsPaused())))
  Resume()
  ResumeAnim()
  ReloadStaticClasses()
  Log("clocks resumed, IsPaused() = " .. tostring(IsPaused()) .. ", static classes reloaded")
  -- Closing the old world stopped the views' cameras; the new one takes the
  -- strategy camera, which the save keeps and the load brings back.
  if changed then
    cameraRTS.Activate()
    Log("cameraRTS.Activate() on the new map: IsActive() = " .. tostring(cameraRTS.IsActive()))
  end
  return changed and "run" or "done"
end

-- Some game time passes on the new map before the save.
function steps.run(game_time)
  if game_time < 300 then
    return "run"
  end
  saved.game_time = game_time
  Log(string.format("saving at game time %d: WriteInit = %d", game_time, savegame.WriteInit(4 * 1024 * 1024)))
  savegame.StartWriteGameState("Savegame/demo")
  return "saving"
end

-- The save file as it lies on disk ("~" reads it undecoded): its first four
-- bytes and its size; FileSize gives the size of the decoded image.
local function DiskSignatureAndSize(path)
  local f = io.open(path, "rb~")
  if not f then
    return "(missing)", -1
  end
  local signature = f:read(4)
  local size = f:seek("end")
  f:close()
  return signature, size
end

local time_before_load

function steps.saving(game_time)
  if IsGameSaving() then
    return "saving"
  end
  local written = savegame.WriteDone(save_file)
  local signature, size = DiskSignatureAndSize(save_file)
  local save_error = LastSaveError()
  Log(string.format("WriteDone(%q) = %d, LastSaveError() = %d: %q file of %d bytes on disk, %d bytes decoded",
                    save_file, written, save_error, signature, size, FileSize(save_file)))
  -- A failed save left the file as it was before: there is nothing of this
  -- game to load back.
  if save_error ~= 0 or written ~= 0 then
    Log(string.format("the save failed (LastSaveError() = %d, WriteDone = %d): the load is skipped",
                      save_error, written))
    return "done"
  end
  return "waiting"
end

-- The game runs on for a while, so that the load visibly turns the clock back.
function steps.waiting(game_time)
  if game_time < saved.game_time + 200 then
    return "waiting"
  end
  Log("ReadInit = " .. savegame.ReadInit(save_file))
  savegame.StartReadGameState("Savegame/demo")
  time_before_load = game_time
  return "loading"
end

-- The load is carried out after the frame that asked for it; the next tick
-- advances the restored clocks before this runs.
function steps.loading(game_time)
  if IsGameLoading() then
    return "loading"
  end
  Log("ReadDone = " .. savegame.ReadDone())
  local _, size = DiskSignatureAndSize(save_file)
  Log(string.format("after the load: GetMapPath() = %s; game time %d at the save, %d before the load, " ..
                    "%d at the first tick after it; save size %d bytes", GetMapPath(), saved.game_time or -1,
                    time_before_load, game_time, size))
  Log("after the load cameraRTS.IsActive() = " .. tostring(cameraRTS.IsActive()))
  return "done"
end

return require("pelgin.demo.steps").Drive(demo, steps, "change")
