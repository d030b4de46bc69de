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

local step = "change"
local save_file = "AppData/demo.sav"

local steps = {}

function steps.change(game_time)
  local changed = EngineChangeMap("Maps/Demo/")
  Log(string.format("EngineChangeMap(\"Maps/Demo/\") = %s, GetMapPath() = %s, IsPaused() = %s",
                    tostring(changed), GetMapPath(), tostring(IsPaused())))
  Resume()
  ResumeAnim()
  ReloadStaticClasses()
  Log("clocks resumed, IsPaused() = " .. tostring(IsPaused()) .. ", static classes reloaded")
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

function steps.saving()
  if IsGameSaving() then
    return "saving"
  end
  local written = savegame.WriteDone(save_file)
  Log(string.format("WriteDone(%q) = %d, LastSaveError() = %d, save size %d bytes", save_file, written,
                    LastSaveError(), FileSize(save_file)))
  Log("ReadInit = " .. savegame.ReadInit(save_file))
  savegame.StartReadGameState("Savegame/demo")
  return "loading"
end

function steps.loading()
  if IsGameLoading() then
    return "loading"
  end
  Log("ReadDone = " .. savegame.ReadDone())
  return "loaded"
end

function steps.loaded(game_time)
  Log(string.format("after the load: GetMapPath() = %s, game time before the save %d, after the load %d, " ..
                    "save size %d bytes", GetMapPath(), saved.game_time or -1, game_time, FileSize(save_file)))
  return "done"
end

function demo.OnRender(game_time)
  local run = steps[step]
  if run then
    step = run(game_time)
  end
end

return demo
