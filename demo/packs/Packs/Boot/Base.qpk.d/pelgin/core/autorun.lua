-- The demo's start-up script: it runs from the boot pack once the engine has
-- registered its libraries, and reports what it sees in the log.
local function Log(text)
  ConsolePrint("demo autorun: " .. text)
end

-- A window-less run has no focus: without this nothing would tick.
SetVar("config.RunUnfocused", 1)

local frames, real_time, game_time, quitting = 0, 0, 0, false
-- Marks the course's stages in the log, watches it for a hang and gives the
-- closing figures (loaded below, unless the run only makes the map).
local course

function RealTime()
  return real_time
end

function AdvanceRealTime(t)
  real_time = t
  __setRealTime(t)
  if course then
    course.WatchTime(frames, t)
  end
end

-- The scenario modules' names, for the hang watch and the closing line.
local module_names = { "motion", "passgrid", "anim", "passlines", "placement", "objsound", "particles", "paths",
                       "collision", "realmpass", "overlays", "walk", "cameras", "terrainview", "lights", "lightshadow",
                       "roads", "culling", "sunshadows", "forwarddepth", "grass", "billboards", "ui_overlay", "online",
                       "editor", "editormouse", "gizmos", "editbrushes", "churn", "materials" }

function AdvanceGameTime(t)
  game_time = t
  __setGameTime(t)
end

-- Demo modules live beside this script in the boot pack.
package.path = "?.lua;" .. package.path
-- The texts the engine shows, each as its default (the demo has one language).
require("pelgin.demo.translate")
-- "-mapgen <folder>": the run only makes the demo map (scripts/pack-demo.sh).
local mapgen_folder = (GetAppCmdLine() or ""):match("%-mapgen%s+(%S+)")
if mapgen_folder then
  -- The map's bridge and roads are objects of the demo's classes.
  entities = { "Entities" }
  dofile("pelgin/core/classes.lua")
  require("pelgin.demo.demomap").RunHeadless(mapgen_folder)
  return
end
course = require("pelgin.demo.course")
local map_logged = false
-- With --window the course gives way to the game for a user after its first two frames.
local window_game = (GetAppCmdLine() or ""):match("%-%-window") and require("pelgin.demo.game_window")
local render_demo = require("pelgin.demo.render")
local mapgen_demo = require("pelgin.demo.mapgen")
local world_demo = require("pelgin.demo.world")
local geometry_demo = require("pelgin.demo.geometry")
geometry_demo.Run()
-- After the world demo: its save functions are chained into the objects demo's.
local objects_demo = require("pelgin.demo.objects")
local motion_demo = require("pelgin.demo.motion")
local anim_demo = require("pelgin.demo.anim")
-- Runs once on the objects demo's map when that demo is done.
local queries_demo = require("pelgin.demo.queries")
local queries_done = false
-- The particle descriptions must be there before the boot reads them.
dofile("Game/Particles/particles.lua")
local particles_demo = require("pelgin.demo.particles")
local walkable_demo = require("pelgin.demo.walkable")
local surfaces_demo = require("pelgin.demo.surfaces")
local passgrid_demo = require("pelgin.demo.passgrid")
local placement_demo = require("pelgin.demo.placement")
local passlines_demo = require("pelgin.demo.passlines")
-- Defines the map's "pathfind" table, so it loads before any world does.
local paths_demo = require("pelgin.demo.paths")
local objsound_demo = require("pelgin.demo.objsound")
local collision_demo = require("pelgin.demo.collision")
local realmpass_demo = require("pelgin.demo.realmpass")
-- Chains its save functions after the objects demo's; it starts once the
-- other object demos are done, since its load replaces every object.
local walk_demo = require("pelgin.demo.walk")
-- Loaded with the scenario modules further down.
local grass_demo, online_demo, frames_lib
-- Overlays, labels and picking, just before the walk demo.
local overlays_demo = require("pelgin.demo.overlays")
-- The statistics text, the game cursor and the label under it, between the
-- world's scenarios and the Workers' town.
local ui_overlay_demo = require("pelgin.demo.ui_overlay")
-- The map editor's brushes, after the Workers and the online services.
local editor_demo = require("pelgin.demo.editor")
-- Mouse editing of objects, right after the editor demo.
local editormouse_demo = require("pelgin.demo.editormouse")
-- The move, scale and rotate gizmos, after mouse editing.
local gizmos_demo = require("pelgin.demo.gizmos")
-- The object brushes and the map's save, after the gizmos.
local editbrushes_demo = require("pelgin.demo.editbrushes")
-- Churns objects and then starts a new map, so it runs last of all.
local churn_demo = require("pelgin.demo.churn")
-- Selects the strategy camera before the world demo saves; later moves the
-- three cameras over the walk demo's Workers and House.
local cameras_demo = require("pelgin.demo.cameras")
-- The terrain near and far, and a hill raised, after the camera demo.
local terrainview_demo = require("pelgin.demo.terrainview")
-- A Lamp at dusk in both deferred types, after the terrain views.
local lights_demo = require("pelgin.demo.lights")
-- A spot light made with const.elfCastShadow beside the House, after the lights.
local lightshadow_demo = require("pelgin.demo.lightshadow")
-- Two roads and a crossroad, after the spot light.
local roads_demo = require("pelgin.demo.roads")
-- The scene culler's counts with occlusion on and off, after the roads.
local culling_demo = require("pelgin.demo.culling")
-- The sun's shadow in four cascades, after the culling counts.
local sunshadows_demo = require("pelgin.demo.sunshadows")
-- A forward frame after the interface, looking over the hill, after the sun's shadows.
local forwarddepth_demo = require("pelgin.demo.forwarddepth")
-- Textured entity materials on Crates, after the forward frame.
local materials_demo = require("pelgin.demo.materials")
-- The billboard atlas generated at start; its grove flown over after the lights.
local billboards_demo = require("pelgin.demo.billboards")

-- Entities: the folders of their description files, the sound moments of
-- the house's work, and the moments' clean-up after a load.
entities = { "Entities" }
AnimMoments = { House = { work = { { time = 400, sound = "hammer" }, { time = 1400, sound = "hammer" } } } }
function DeleteAnimMoments()
  Log("DeleteAnimMoments")
end
dofile("pelgin/core/classes.lua")
walkable_demo.DefineClasses()
lights_demo.DefineClasses()
local entity_scenario = dofile("pelgin/core/scenario_entities.lua")

-- The names of the scenarios not done yet.
local function ScenariosLeft(town_done)
  local left = {}
  for _, name in ipairs(module_names) do
    if not package.loaded["pelgin.demo." .. name].IsDone() then
      left[#left + 1] = name
    end
  end
  if not town_done then
    left[#left + 1] = "the Workers' town"
  end
  return left
end

function Msg(name, ...)
  if name ~= "OnRender" then
    Log("Msg " .. tostring(name))
    return
  end
  frames = frames + 1
  if frames == 1 then
    entity_scenario()
  elseif frames == 2 and not window_game then
    -- After the entity scenario has made the class records; it works on the
    -- terrain scenario's map, which a window run does not load.
    mapgen_demo.Run()
  end
  if window_game then
    -- The course's shot queue still turns: a window run's shots wait in it too.
    course.OnFrame(frames)
    return frames > 2 and window_game.OnRender(real_time)
  end
  render_demo.OnRender()
  cameras_demo.OnRender(world_demo.IsDone())
  terrainview_demo.OnRender(cameras_demo.IsDone())
  lights_demo.OnRender(terrainview_demo.IsDone())
  lightshadow_demo.OnRender(lights_demo.IsDone())
  billboards_demo.OnRender(lightshadow_demo.IsDone())
  roads_demo.OnRender(lightshadow_demo.IsDone())
  culling_demo.OnRender(roads_demo.IsDone())
  sunshadows_demo.OnRender(culling_demo.IsDone())
  forwarddepth_demo.OnRender(sunshadows_demo.IsDone())
  materials_demo.OnRender(forwarddepth_demo.IsDone())
  -- The world's scenarios, and with them every world shot, begin once the
  -- UI scenario has taken its test panels off the screen and the intro
  -- movie, played full screen over everything, is over.
  if DemoUIPanelsGone() and DemoIntroOver() then
    world_demo.OnRender(game_time)
  end
  if not map_logged and (GetMapPath() or "") ~= "" then
    map_logged = true
    course.MapLoaded()
  end
  if world_demo.IsDone() then
    objects_demo.OnRender()
    if objects_demo.IsDone() and not queries_done then
      queries_done = true
      queries_demo.Run()
    end
  end
  if objects_demo.IsDone() then
    motion_demo.OnRender(game_time)
    anim_demo.OnRender(game_time)
  end
  walkable_demo.OnRender(objects_demo.IsDone())
  geometry_demo.OnRender(objects_demo.IsDone())
  surfaces_demo.KeepEditsResumed()
  if objects_demo.IsDone() then
    surfaces_demo.OnRender()
    if surfaces_demo.IsDone() then
      placement_demo.OnRender()
    end
  end
  passgrid_demo.OnRender(queries_done)
  if objects_demo.IsDone() then
    passlines_demo.OnRender()
    objsound_demo.OnRender(frames)
    if passlines_demo.IsDone() then
      paths_demo.OnRender()
      collision_demo.OnRender()
      if paths_demo.IsDone() then
        realmpass_demo.OnRender()
      end
    end
  end
  particles_demo.OnRender(frames, objects_demo.IsDone())
  local others_done = motion_demo.IsDone() and passgrid_demo.IsDone() and anim_demo.IsDone()
      and passlines_demo.IsDone() and placement_demo.IsDone() and objsound_demo.IsDone() and particles_demo.IsDone()
      and paths_demo.IsDone() and collision_demo.IsDone() and realmpass_demo.IsDone()
  if world_demo.IsDone() and objects_demo.IsDone() then
    course.Reach(3)
  end
  if others_done and not overlays_demo.IsDone() then
    overlays_demo.OnRender(game_time)
  end
  -- The course's stages in turn once the object scenarios are done: the
  -- Workers (the walk demo, then the course's town of Workers, whose save
  -- and load check the continuation), the online services, the editor's
  -- demos one after another (brushes, mouse editing, the gizmos, the object
  -- brushes), the object statistics and the churn, which starts a new map.
  local objects_phase_done = others_done and overlays_demo.IsDone()
  if objects_phase_done then
    course.Reach(4)
    walk_demo.OnRender(game_time)
  end
  -- The town's load replaces the whole world: every scenario that works on
  -- the world, and every frame scenario holding the quit, is over first.
  local world_scenes_done = objects_phase_done and walk_demo.IsDone() and cameras_demo.IsDone()
      and terrainview_demo.IsDone() and lights_demo.IsDone() and lightshadow_demo.IsDone() and roads_demo.IsDone()
      and culling_demo.IsDone() and sunshadows_demo.IsDone() and grass_demo.IsDone() and billboards_demo.IsDone()
      and forwarddepth_demo.IsDone() and materials_demo.IsDone() and not frames_lib.AnyHeld()
  if world_scenes_done and not ui_overlay_demo.IsDone() then
    ui_overlay_demo.OnRender()
  end
  local town_done = world_scenes_done and ui_overlay_demo.IsDone() and course.WorkersDone(frames)
  if town_done then
    course.Reach(6)
    online_demo.Start()
  end
  local online_done = town_done and online_demo.IsDone()
  if online_done then
    course.Reach(7)
  end
  if online_done and not editor_demo.IsDone() then
    editor_demo.OnRender()
  end
  local editors_done = online_done and editor_demo.IsDone()
  if editors_done then
    editormouse_demo.OnRender()
  end
  editors_done = editors_done and editormouse_demo.IsDone()
  if editors_done and not gizmos_demo.IsDone() then
    gizmos_demo.OnRender()
  end
  editors_done = editors_done and gizmos_demo.IsDone()
  if editors_done and not editbrushes_demo.IsDone() then
    editbrushes_demo.OnRender()
  end
  if editors_done and editbrushes_demo.IsDone() then
    course.ObjectStats()
    churn_demo.OnRender()
  end
  -- The course ends when every scenario has, however many frames that
  -- takes; a course that stops moving is the hang watch's (course.lua).
  local left = ScenariosLeft(town_done)
  if #left == 0 and not quitting and not editormouse_demo.KeepsRunning() then
    quitting = true
    Log(string.format("course done after %d frames (%d ms of real time, game time %d, time factor %d)", frames,
                      real_time, game_time, GetTimeFactor()))
    course.Close()
    quit()
  end
  course.Watch(frames, left, frames_lib.AnyHeld(), real_time)
  course.OnFrame(frames)
end

-- Files changed under a watched folder (the engine writes the demo's shots,
-- saves and atlas there): each change is logged. The engine names the file
-- with backslashes between folders; the log shows it with forward slashes.
function FileSystemChanged(changes)
  for _, c in ipairs(changes) do
    local shown = tostring(c.filename):gsub("\\", "/")
    ConsolePrint(string.format("file system: %s %s", tostring(c.change), shown))
  end
end

function ShowConsoleLog(developer)
  Log("ShowConsoleLog(" .. tostring(developer) .. ")")
end

function ShowSplashEnding()
  Log("ShowSplashEnding, IsQuitInProcess() = " .. tostring(IsQuitInProcess()))
  quit()
end

function AddConsoleLog(text, flag)
  Log("AddConsoleLog(" .. tostring(text) .. ", " .. tostring(flag) .. ")")
end

function DrawSplashScreen()
  Log("DrawSplashScreen")
end

function DestroyConsole()
  Log("DestroyConsole")
end

local function ReadText(path)
  local f = io.open(path, "r")
  if not f then
    return "(missing)"
  end
  local text = f:read("*l")
  f:close()
  return text
end

local p = point(3, 4, 12)
Log("script host running, point(3,4,12):Len() = " .. p:Len())
Log("bootpack.txt: " .. ReadText("bootpack.txt"))
for _, name in ipairs{"GoldMaster", "PELGIN_EDITOR", "TCFG_USE_VISIBLE_HEIGHTMAP", "BacktraceDisable",
                      "efGroup8", "ErrorContentNotOwned", "ErrorLiveConnection"} do
  Log("const." .. name .. " = " .. tostring(const[name]))
end
Log("IsDemo() = " .. tostring(IsDemo()) .. ", XboxDeviceSuspended() = " .. tostring(XboxDeviceSuspended()))

-- Input: the terminal target hands events to these handlers, and key presses
-- call the bindings by name.
function terminal.KbEvent(event, char, key, repeated)
  if event == "KbdKeyDown" and key == const.vkEsc then
    Log("Escape pressed")
    return "break"
  end
end

function terminal.SysEvent(event, size)
  Log("window event " .. event)
end

keybindings = {
  ["ctrl-shift-F1"] = function()
    Log("ctrl-shift-F1: GetDate() = " .. GetDate())
  end,
}
Log("terminal.KbEvent, terminal.SysEvent and keybindings[\"ctrl-shift-F1\"] defined")

-- Scenario modules lie beside this script in the engine file system.
package.path = "?.lua;" .. package.path
require("pelgin.core.diagnostics")
require("Game.TerrainTextures")
require("pelgin.demo.terrain")
grass_demo = require("pelgin.demo.grass")
require("pelgin.demo.scriptpack")
online_demo = require("pelgin.demo.online")
frames_lib = require("pelgin.demo.frames")
require("pelgin.demo.sound")
require("pelgin.demo.ui")
require("pelgin.demo.sceneframes")
require("pelgin.demo.movie")
require("pelgin.demo.postproc")
require("pelgin.demo.rendererscripts")
require("pelgin.demo.water")
require("pelgin.demo.frameviews")
require("pelgin.demo.sky")
if window_game then
  window_game.Install()
end
