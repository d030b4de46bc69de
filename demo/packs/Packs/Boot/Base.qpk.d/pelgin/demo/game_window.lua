-- The game for a user at the window (./build.sh run --window). A menu
-- (New, Load, Editor, Quit; arrow keys and Enter, or a click) starts a game
-- on Maps/Demo with a House and three Workers under the morning sky and the
-- strategy camera:
-- WASD or the screen edges scroll, the wheel zooms, the middle button held
-- turns. A left click selects the Worker nearest the ground under the
-- cursor (Shift adds; a yellow mark shows over each selected one), a right
-- click sends the selected Workers there, T
-- puts the third-person camera on a Worker and back, H places a House on
-- the ground under the cursor and flattens its site (not in water, on a
-- road, over another House or over a Worker), P pauses, = and -
-- double and halve the time factor (1/4 to 8 times), Print Screen writes
-- a shot and Alt+Enter resets the device, F5 saves
-- quickly into AppData/quick.sav and F9 loads it. F3 opens and closes the
-- editor: 1..0 and Shift+1..0 (or a click on a row) pick the 20 brushes of
-- the palette, [ and ] the size, - and = the strength, B the pattern, comma
-- and dot its angle, G and E the passability brush's pass and erase
-- toggles, L and K the gizmos' local axes and world directions,
-- Shift+wheel steps the placed class, Delete deletes the selection, Ctrl+Z
-- and Ctrl+Y undo and redo,
-- Ctrl+S saves the map (which the menu's Editor opens from then on), and
-- the status line at the bottom leads with "* " while edits are unsaved;
-- F5 and F6 there pick the selection brush and fence placement. ~ opens and
-- closes the console, which runs typed lines as script code (console.lua).
-- The theme music plays while a game is on, M turns it off and on, and it
-- plays softly while the game stands still (paused or behind the menu).
-- A window given a new size is drawn at that size.
-- Escape goes back to the menu and Quit ends the program. Every action is
-- logged, since a window run cannot be watched by the tests.
local status = require("pelgin.demo.editorstatus")
local console = require("pelgin.demo.console")
local steps_lib = require("pelgin.demo.steps")
local gametime = require("pelgin.demo.gametime")
local PointText = steps_lib.PointText

local game = {}

-- The engine's own quit: the start-up script requires this module before
-- the scenario modules wrap quit() to finish their shots first.
local engine_quit = quit

local function Log(text)
  ConsolePrint("game window: " .. text)
  console.Add(text)
  -- Written through at once: whoever watches a window run reads the log as it grows.
  local flush = rawget(_G, "FlushLogFile")
  if flush then
    flush()
  end
end


game.items = { "New", "Load", "Editor", "Quit" }
game.hud_height = 30 -- the game's bar over the top of the screen
game.save_file = "AppData/quick.sav"

-- The brush types as the editor scripts number them; the palette holds the first 20.
local brush_types = steps_lib.kBrushTypes
game.palette_size = 20
local palette_keys = { "1", "2", "3", "4", "5", "6", "7", "8", "9", "0" }

local state = {
  mode = "start",   -- "start" until the menu shows, then "menu", "game" or "editor"
  cursor = 1,       -- the highlighted menu item
  world = false,    -- a game has been started or loaded
  placing = false,  -- the map was changed; the objects follow on the next frame
  selected = {},    -- Workers, in selection order
  editor_selected = 0, -- objects the editor's selection brush holds
  orders = {},      -- [Worker] = { dest, next_step }
  io = nil,         -- "saving" or "loading" while the engine works on it
  third_person = nil,
  paused = false,
  brush = 8,        -- ebtObjects
  sky = false,      -- "wait" while the game's sky loads, then "shown"
  notice = nil,     -- { text, till }: a line on the screen for a few seconds
  shot = nil,       -- the Print Screen shot waiting for its frame
}
game.state = state

local function Redraw()
  if rawget(_G, "UIL") and UIL.Invalidate then
    UIL.Invalidate()
  end
end

-- What a player should see happen or be refused (a key that does nothing
-- visible otherwise) also shows on the screen for a few seconds: the log
-- and the console are not where a player looks. The time starts at the
-- next frame.
local kNoticeMs = 4000
local function Tell(text, shown)
  Log(text)
  state.notice = { text = shown or text }
  Redraw()
end

-- ---- Music ---------------------------------------------------------------

-- The sound description's looping "Theme" (type "Music") while a game is on.
game.music_sound, game.music_type = "Theme", "Music"
local music = { on = true, channel = -1, volume = nil }
game.music = music

-- While the game stands still the music plays at a quarter of its volume.
local function ApplyMusicVolume()
  if not state.world then
    return
  end
  local full = GetTypeDefaultVolume(game.music_type) or 100
  local held = state.paused or state.mode == "menu"
  local volume = held and (full - full % 4) / 4 or full
  if volume ~= music.volume then
    music.volume = volume
    SetTypeVolume(game.music_type, volume)
    Log(string.format("music volume %d of %d (%s)", volume, full, held and "the game stands still" or "the game runs"))
  end
end

local function StartMusic()
  if not music.on or not state.world or (music.channel ~= -1 and IsChannelPlaying(music.channel)) then
    return
  end
  local channel, length = PlaySound(game.music_sound)
  music.channel = channel or -1
  Log(string.format("music: PlaySound(%q) = channel %d, %d ms remaining, looping %s", game.music_sound, music.channel,
                    length or 0, tostring(IsSoundLooping(game.music_sound))))
  ApplyMusicVolume()
end

local function StopMusic()
  StopType(game.music_type)
  music.channel = -1
  Log(string.format("music: StopType(%q)", game.music_type))
end

function game.ToggleMusic()
  music.on = not music.on
  Log("M: music " .. (music.on and "on" or "off"))
  if music.on then
    StartMusic()
  else
    StopMusic()
  end
end

local function SetMode(mode)
  if state.mode ~= mode then
    Log(string.format("mode %s -> %s", state.mode, mode))
    state.mode = mode
  end
  -- The menu before any game has no world behind it: no scene is drawn there.
  SetVar("vistra.SkipMainScene", (mode == "menu" and not state.world) and 1 or 0)
  ApplyMusicVolume()
  Redraw()
end

function game.Mode()
  return state.mode
end

-- ---- The world ---------------------------------------------------------

local function Workers()
  local out = {}
  for _, w in ipairs(GetObjects{ class = "Worker" } or {}) do
    out[#out + 1] = w
  end
  return out
end

local function UseStrategyCamera()
  MiscKeys = MiscKeys or {}
  MiscKeys.CameraForward, MiscKeys.CameraBack = { key = "W" }, { key = "S" }
  MiscKeys.CameraLeft, MiscKeys.CameraRight = { key = "A" }, { key = "D" }
  camera.Unlock()
  cameraRTS.Activate()
  cameraRTS.ReloadKeys()
  -- The camera's own step moves its zoom by well under one per cent a wheel
  -- notch; this one about six, so a dozen notches cross its range. A turn
  -- made with the middle button or Alt stays made instead of swinging back
  -- north.
  cameraRTS.SetProperties({ UpDownSpeed = 60, CameraYawRestore = 0 })
  SetVar("vistra.CameraRTSDisableMouseScroll", 0)
  state.third_person = nil
end

game.map = "Maps/Demo/"
-- Ctrl+S saves the window game's map here, apart from the course's own
-- edits (AppData/EditedMap/).
game.edited_map = "AppData/WindowMap/"

local ChainSaves
local function StartWorld(folder)
  folder = folder or game.map
  ChainSaves()
  -- The map's objects come with it (opening a map reads its grids only).
  local changed, damaged = require("pelgin.demo.mapsave").ChangeMap(folder)
  Resume()
  ResumeAnim()
  state.paused = false
  state.world = changed and true or false
  state.placing = state.world
  state.selected, state.orders = {}, {}
  Log(string.format("EngineChangeMap(%q) = %s", folder, tostring(changed)))
  return state.world, damaged
end

-- The game's sky: asked for with the first game, shown once its textures
-- are in (a loaded game keeps it).
game.sky = "Textures/Sky/morning"

local function ShowSky()
  if state.sky == "wait" and SkyboxPrefetchDone() then
    state.sky = "shown"
    Log(string.format("SetSkybox(%q) = %s", game.sky, tostring(SetSkybox(game.sky, 0, 0, 255))))
  end
end

-- Where the game starts: a House on the open ground between the lake and
-- the hill, and three Workers before it. The strategy camera keeps what it
-- looks at const.GameCameraBorder metres (150) inside the map's edges: the
-- start lies within that frame, where the camera can centre on it.
game.start = point(17000, 16000)

-- A point of the map given by its offset from the start.
local function FromStart(dx, dy)
  return point(game.start:x() + dx, game.start:y() + dy)
end

-- The engine opens a map (and reads a save made from one) with its batch
-- of box changes open: the whole map waits as one pending change, and no
-- edit, House or forced passability reaches the passability until the
-- batch is closed. Closed once the objects stand, it rebuilds the map once.
local function ClosePassEdits(why)
  if IsPassEditSuspended() then
    ResumePassEdits()
    Log(string.format("%s: ResumePassEdits(), IsPassEditSuspended() = %s", why, tostring(IsPassEditSuspended())))
  end
end

-- The House and its three Workers, the strategy camera looking at them.
local function PlaceStart()
  state.placing = false
  local house = House:new()
  house:SetPos(game.start)
  for i = 1, 3 do
    local w = Worker:new()
    w:SetPos(FromStart(-1000 + 500 * i, -1200))
    pf.SetWalkAnim(w, "walk")
    pf.SetSpeed(w, 2000)
  end
  ClosePassEdits("the map's objects stand")
  -- A fresh view has no transform for the strategy camera to start from:
  -- the max camera gives it one, looking at the start, and hands over.
  cameraMax.Activate()
  local x, y = game.start:x(), game.start:y()
  steps_lib.MaxLookAt(point(x, y - 3500, 1900), point(x, y - 700, 700))
  UseStrategyCamera()
  Log(string.format("a House at %s and %d Workers; WASD or the screen edges scroll, the wheel zooms, "
                    .. "the middle button turns", PointText(game.start), #Workers()))
  StartMusic()
  if not state.sky then
    state.sky = "wait"
    SkyboxPrefetchStart(game.sky)
  end
  state.locate = 10
end

-- Where the Workers stand in the window once the camera has settled, for
-- whoever drives the window from outside (the end-to-end run clicks there).
local function LogWorkersOnScreen()
  local spots = {}
  for _, w in ipairs(Workers()) do
    local pos = w:GetPos()
    local screen = GameToScreen(point(pos:x(), pos:y(), terrain.GetHeight(pos)))
    spots[#spots + 1] = screen and string.format("(%d, %d)", screen:x(), screen:y()) or "(off screen)"
  end
  Log("Workers on screen at " .. table.concat(spots, " "))
end

-- ---- Menu ----------------------------------------------------------------

-- The game stands still behind the menu; a pause the user chose stays.
local function HoldForMenu(hold)
  if not state.world then
    return
  end
  if hold then
    Pause()
  elseif not state.paused then
    Resume()
  end
end

function game.ShowMenu()
  if state.mode == "editor" then
    game.LeaveEditor()
  end
  HoldForMenu(true)
  state.cursor = 1
  SetMode("menu")
  Log("menu: " .. table.concat(game.items, ", "))
end

-- One save or load at a time: a key pressed meanwhile is refused, and says
-- so. So are a new game and the editor: the engine does a new map's change
-- before a save or load asked for in the same frame, so the save would
-- write the new map, and a load would end the game just chosen.
local function Busy(key)
  if state.io then
    Tell(string.format("%s: refused, %s is under way", key, state.io == "saving" and "a save" or "a load"))
    return true
  end
  return false
end

local actions = {}

-- Whether a quick save is there at all: FileSize gives a packed file's
-- unpacked size, 0 for one that no longer unpacks, and a damaged save is
-- to be reported as one that does not read, not as none.
local function HasQuickSave()
  return io.exists(game.save_file) == true
end

function actions.New()
  if Busy("New") then
    HoldForMenu(true)
    return
  end
  if StartWorld() then
    SetMode("game")
  end
end

function actions.Load()
  -- Nothing loaded: the game behind the menu stands still again.
  if not game.QuickLoad("Load") and state.mode == "menu" then
    HoldForMenu(true)
  end
end

-- The editor opens the map last saved with Ctrl+S when there is one (and
-- the demo's map when that one does not open), else the demo's map.
function actions.Editor()
  if Busy("Editor") then
    HoldForMenu(true)
    return
  end
  if not state.world then
    local mapsave = require("pelgin.demo.mapsave")
    -- A save cut off between its two renames left the map aside: it goes back first.
    mapsave.Recover(status.folder)
    local saved = mapsave.ReadMapData(status.folder) and status.folder
    local opened, damaged = false, nil
    if saved then
      Log("Editor: the map saved before, " .. saved)
      opened, damaged = StartWorld(saved)
    end
    if damaged then
      Tell(string.format("Editor: %s%s is not as it was saved; the demo's map opens (Ctrl+S would save over it)",
                         saved, damaged))
    end
    if not opened and not StartWorld() then
      return
    end
  end
  SetMode("game")
  game.EnterEditor()
end

function actions.Quit()
  Log("Quit: the program ends")
  local frames = package.loaded["pelgin.demo.frames"]
  if frames and frames.Stop then
    frames.Stop()
  end
  engine_quit()
end

-- Runs the menu item (by name or number); false for an unknown one.
function game.Choose(item)
  local name = type(item) == "number" and game.items[item] or item
  if not actions[name] then
    return false
  end
  Log("menu: " .. name)
  if name ~= "Quit" then
    HoldForMenu(false)
  end
  actions[name]()
  return true
end

-- True when a screen point lies in a box (its right and bottom edges outside).
local function Inside(pt, b)
  return pt:x() >= b:minx() and pt:x() < b:maxx() and pt:y() >= b:miny() and pt:y() < b:maxy()
end

-- The menu's rows on screen: { name, box } for clicks and drawing.
local function MenuRows()
  local screen = UIL.GetScreenSize()
  local x, y = (screen:maxx() - screen:maxx() % 2) / 2 - 120, (screen:maxy() - screen:maxy() % 2) / 2 - 110
  local rows = {}
  for i, name in ipairs(game.items) do
    rows[i] = { name = name, rect = box(x, y + (i - 1) * 56, x + 240, y + (i - 1) * 56 + 44) }
  end
  return rows
end

-- ---- Game ----------------------------------------------------------------

local function Select(worker, add)
  if not add then
    state.selected = {}
  end
  if worker then
    for _, w in ipairs(state.selected) do
      if w == worker then
        return
      end
    end
    state.selected[#state.selected + 1] = worker
  end
end

-- The Worker nearest the ground point within 600 units, if any.
local function WorkerNear(ground)
  local best, best_dist
  for _, w in ipairs(Workers()) do
    local d = w:GetDist2D(ground)
    if d <= 600 and (not best_dist or d < best_dist) then
      best, best_dist = w, d
    end
  end
  return best
end

function game.ClickSelect(ground, add)
  local worker = ground and WorkerNear(ground)
  Select(worker, add)
  Log(string.format("left click at %s: %d Worker(s) selected", PointText(ground), #state.selected))
  Redraw()
end

-- Workers sent together each get a place of their own around the point:
-- a square of rows and columns 400 units apart, centred on it, so that they
-- do not all end on one spot. Place i (from 1) of n.
local function PlaceInGroup(ground, i, n)
  local columns = 1
  while columns * columns < n do
    columns = columns + 1
  end
  local column = (i - 1) % columns
  local row, rows = (i - 1 - column) / columns, (n + columns - 1 - (n + columns - 1) % columns) / columns
  return point(ground:x() + (2 * column - columns + 1) * 200, ground:y() + (2 * row - rows + 1) * 200)
end

-- The selected Workers that are still there.
local function ValidSelected()
  local workers = {}
  for _, w in ipairs(state.selected) do
    if IsValid(w) then
      workers[#workers + 1] = w
    end
  end
  return workers
end

function game.SendSelected(ground)
  if not ground then
    Tell("right click: no ground under the cursor")
    return 0
  end
  local workers = ValidSelected()
  for i, w in ipairs(workers) do
    state.orders[w] = { dest = PlaceInGroup(ground, i, #workers), next_step = 0 }
  end
  local sent = #workers
  Log(string.format("right click at %s: %d Worker(s) sent", PointText(ground), sent))
  return sent
end

-- Each sent Worker takes its next step once the wait of the last one is
-- over, in game time: the orders step as the clock advances, not once a
-- frame, so the Workers keep their speed on a slow renderer and at every
-- game speed, and stand while the game is paused.
local function StepOrders(now)
  for w, order in pairs(state.orders) do
    if not IsValid(w) then
      state.orders[w] = nil
    elseif now >= order.next_step then
      local wait, result = pf.Step(w, order.dest, 100, 0)
      if wait then
        order.next_step = now + wait
      else
        -- The walk sets the Worker's walking state; at its end it stands.
        -- Status 4: the pathfinder found no way on (an island, a walled yard).
        state.orders[w] = nil
        w:SetState("idle")
        local line = string.format("a Worker stopped at %s (status %s)", PointText(w:GetPos()), tostring(result))
        if result == 4 then
          Tell(line, "a Worker finds no way there")
        else
          Log(line)
        end
      end
    end
  end
end

gametime.OnAdvance(StepOrders)

function game.ToggleThirdPerson()
  if state.third_person then
    camera3p.DetachObjects()
    UseStrategyCamera()
    Log("T: the strategy camera again")
    return
  end
  local worker = state.selected[1] or Workers()[1]
  if not worker then
    Tell("T: no Worker to follow")
    return
  end
  -- From the camera's default distance (35 m behind, 18 m up) a Worker is a
  -- few pixels tall: it is followed from 7 m behind and 3.5 m up.
  SetVar("const.CameraHorizontalOffset", 700)
  SetVar("const.CameraVerticalOffset", 350)
  camera3p.Activate()
  camera3p.AttachObject(worker)
  state.third_person = worker
  Log("T: the third-person camera follows a Worker at " .. PointText(worker:GetPos()))
end

-- Workers taken away (the editor's delete brush) leave the selection, and
-- a camera that followed one goes back to the strategy camera.
local function ForgetGoneWorkers()
  local kept = ValidSelected()
  if #kept ~= #state.selected then
    Log(string.format("%d selected Worker(s) gone; %d selected", #state.selected - #kept, #kept))
    state.selected = kept
    Redraw()
  end
  if state.third_person and not IsValid(state.third_person) then
    camera3p.DetachObjects()
    UseStrategyCamera()
    Tell("the Worker the camera followed is gone: the strategy camera again")
  end
end

function game.TogglePause()
  state.paused = not state.paused
  if state.paused then
    Pause()
  else
    Resume()
  end
  Log("P: " .. (state.paused and "paused" or "running"))
  ApplyMusicVolume()
end

-- The Workers' orders go into the quick save beside what the other modules
-- save (a list in the Workers' order, so that one game saves the same
-- bytes each time; a point does not persist, its x and y do), and come
-- back from a load. A save made before orders were saved hands its whole
-- root to the modules before.
local loaded_orders, saves_chained = nil, false
function ChainSaves()
  if saves_chained then
    return
  end
  saves_chained = true
  local other_save, other_load = GetLuaSaveGameData, LuaLoadGameData
  function GetLuaSaveGameData()
    local permanents, other = other_save()
    local orders = {}
    for _, w in ipairs(Workers()) do
      local order = state.orders[w]
      if order then
        orders[#orders + 1] = { worker = w, x = order.dest:x(), y = order.dest:y() }
      end
    end
    return permanents, { other = other, window_orders = orders }
  end
  function LuaLoadGameData(root)
    if type(root) == "table" and type(root.window_orders) == "table" then
      loaded_orders = root.window_orders
      other_load(root.other)
    else
      loaded_orders = {}
      other_load(root)
    end
  end
end

function game.QuickSave()
  if Busy("F5") then
    return false
  end
  Log(string.format("F5: saving, WriteInit = %d", savegame.WriteInit(8 * 1024 * 1024)))
  savegame.StartWriteGameState("Savegame/quick")
  state.io = "saving"
  return true
end

-- F9 in a game, or Load from the menu (key "Load"). The save's file is read
-- in first: one that does not read (cut short, damaged) leaves the running
-- game as it is, since a load ends the running game before it reads the
-- game's state.
function game.QuickLoad(key)
  key = key or "F9"
  if Busy(key) then
    return false
  end
  if not HasQuickSave() then
    Tell(key .. ": no quick save yet; F5 in a game writes " .. game.save_file)
    return false
  end
  local read = savegame.ReadInit(game.save_file)
  Log(string.format("%s: loading, ReadInit = %s", key, tostring(read)))
  if read ~= 0 then
    Tell(string.format("%s: %s does not read; %s", key, game.save_file,
                       state.world and "the game goes on" or "nothing is loaded"))
    return false
  end
  if not state.world then
    StartWorld()
    state.placing = false
  end
  SetMode("game")
  savegame.StartReadGameState("Savegame/quick")
  state.io = "loading"
  return true
end

-- A shot is written by a later frame; one that could not be (a full disk)
-- says so, where the player pressed the key.
local function WatchShot()
  if not state.shot then
    return
  end
  local written, why = ScreenshotWritten()
  if written then
    Log("Print Screen: " .. state.shot .. " is written")
    state.shot = nil
  elseif why then
    Tell(string.format("Print Screen: %s could not be written (%s)", state.shot, why))
    state.shot = nil
  end
end

local function FinishIo()
  if state.io == "saving" and not IsGameSaving() then
    state.io = nil
    local done, err = savegame.WriteDone(game.save_file), LastSaveError()
    Tell(string.format("F5: WriteDone(%q) = %s, LastSaveError() = %s", game.save_file, tostring(done), tostring(err)),
         done == 0 and err == 0 and "F5: the game is saved" or "F5: the save failed (see the log)")
  elseif state.io == "loading" and not IsGameLoading() then
    state.io = nil
    -- A save the engine refuses (not this game's) leaves the game as it was.
    local refused = LastSaveError()
    if refused ~= 0 then
      Tell(string.format("F9: the save was not loaded (ReadDone = %s, LastSaveError() = %s); the game goes on",
                         tostring(savegame.ReadDone()), tostring(refused)))
      return
    end
    -- The Workers that were walking when the game was saved walk on to
    -- where they were sent; the others stand.
    state.selected, state.orders = {}, {}
    local walking = 0
    -- A save is read from outside: an entry that is not an order, or whose
    -- place lies outside any map, is passed over.
    local function Coordinate(v)
      return type(v) == "number" and v >= 0 and v <= 1000000
    end
    for _, order in ipairs(loaded_orders or {}) do
      if type(order) == "table" and IsValid(order.worker) and not state.orders[order.worker]
          and Coordinate(order.x) and Coordinate(order.y) then
        state.orders[order.worker] = { dest = point(order.x, order.y), next_step = 0 }
        walking = walking + 1
      end
    end
    loaded_orders = nil
    for _, w in ipairs(Workers()) do
      if not state.orders[w] then
        w:SetState("idle")
      end
    end
    ClosePassEdits("F9")
    -- The loaded game runs or stands as it was saved: P, the bar and the
    -- music's volume follow it, whatever the game before the load did.
    state.paused = IsPaused() == true
    ApplyMusicVolume()
    Tell(string.format("F9: ReadDone = %s; %d Worker(s) on the map, %d walking on", tostring(savegame.ReadDone()),
                       #Workers(), walking), "F9: the quick save is loaded")
    UseStrategyCamera()
    StartMusic()
  end
end

-- ---- Editor --------------------------------------------------------------

local function Brush(index, classes)
  state.brush = index
  if classes then
    SetVar("EditorState.ObjClassList", classes)
  end
  -- The single placement brush names itself only over an empty text: the
  -- brush before it would otherwise stay on the status line.
  SetVar("EditorState.StatusText2", "")
  SetVar("EditorState.BrushType", index)
  editor.Reload()
  Log(string.format("brush %d %s: %s", index, brush_types[index], tostring(GetVar("EditorState.StatusText2"))))
  Redraw()
end

-- The classes the placing brushes put down: trees and rocks strewn by the
-- area brush, one Fence or Crate at a time by the single one (a Lamp is a
-- light the scripts set up; put down bare it shows nothing); the area
-- delete brush takes those, Lamps and the game's Houses and Workers away.
local brush_classes = { [9] = "House, Worker, GroveTree, Rock, Fence, Lamp, Crate", [10] = "GroveTree, Rock",
                        [11] = "Fence, Crate" }

-- The road type has a number among the brush types but no brush behind it:
-- picking it would leave the brush before it painting under its name.
local kNoBrush = { ebtRoadType = true }

function game.PickBrush(index)
  if index < 1 or index > game.palette_size then
    return
  end
  if kNoBrush[brush_types[index]] then
    Tell(string.format("brush %d %s: the editor has no such brush; brush %d stays", index, brush_types[index],
                       state.brush))
    return
  end
  Brush(index, brush_classes[index])
end

-- The palette's row of a brush on screen, and the brush whose row holds a point.
local function PaletteRow(index)
  local y = 40 + (index - 1) * 22
  return box(8, y, 250, y + 20)
end

local function PaletteBrushAt(pt)
  for i = 1, game.palette_size do
    if Inside(pt, PaletteRow(i)) then
      return i
    end
  end
  return nil
end

-- The selection brush calls back into the editor's interface: when the
-- selection changes, when a drag of an object starts, and about its groups
-- dialog (a press on the selection, a drop of cloned group members, the
-- delete of a collection's member). This editor has no dialogs: it says
-- what is selected, and Delete takes the selection as it stands.
local function SetEditorHooks()
  editor.EditorSelChangedHook = function()
    state.editor_selected = #editor.GetSel()
    Log(string.format("editor: %d object(s) selected", state.editor_selected))
  end
  EditorStartDraggingHook = function() end
  IsGroupsDlgOpen = function() return false end
  GroupsDlgSetDrag = function() end
  OpenDlgCloneGroup = function() end
  OpenDlgDeleteGroup = function()
    editor.DeleteSelectionWithUndoRedo()
  end
end

function game.EnterEditor()
  -- The editor's camera goes over the map: a Worker followed with T is let go.
  if state.third_person then
    camera3p.DetachObjects()
    UseStrategyCamera()
    Log("F3: the strategy camera again, for the editor")
  end
  SetEditorHooks()
  steps_lib.EnterEditor()
  state.editor_selected = #(editor.GetSel() or {})
  if GetVar("EditorState.BrushSize") == 0 then
    SetVar("EditorState.BrushSize", 1200)
    SetVar("EditorState.BrushStrength", 50)
    -- The height brushes do nothing until these are set: each stamp of a stroke
    -- weighs strength x multiplier (50 x 0.01, half a stamp's full weight),
    -- and the height-change brush raises the ground by up to 300 (3 m). The
    -- scripts' numbers are whole, so the fraction goes as text.
    SetVar("EditorState.BrushStrengthMultiplier", "0.01")
    SetVar("EditorState.BrushHeightChange", 300)
    -- The area brush strews its classes this densely (0 would place none).
    SetVar("EditorState.BrushObjectsDensity", 200)
    -- The type brush paints sand on flat ground and rock on slopes (type 0,
    -- grass, is what the map holds already).
    SetVar("EditorState.BrushHorizontalTerrainType", 2)
    SetVar("EditorState.BrushVerticalTerrainType", 1)
  end
  Brush(state.brush)
  status.Bind()
  SetMode("editor")
end

function game.LeaveEditor()
  status.Unbind()
  editor.Leave()
  SetVar("EditorState.Active", 0)
  editor.Reload()
  SetMode("game")
end

function game.ToggleEditor()
  if Busy("F3") then
    return
  elseif state.mode == "editor" then
    Log("F3: the editor closes")
    game.LeaveEditor()
  elseif state.mode == "game" then
    Log("F3: the editor opens")
    game.EnterEditor()
  end
end

local function Nudge(var, step, lo, hi)
  local value = (GetVar("EditorState." .. var) or 0) + step
  value = value < lo and lo or value > hi and hi or value
  SetVar("EditorState." .. var, value)
  editor.Reload()
  Log(string.format("%s = %d", var, value))
  Redraw()
end

local pattern_angle = 0

-- The editor's keys: name -> function, for keybindings while it is open.
local editor_keys = {
  ["["] = function() Nudge("BrushSize", -300, 300, 12000) end,
  ["]"] = function() Nudge("BrushSize", 300, 300, 12000) end,
  ["-"] = function() Nudge("BrushStrength", -10, 0, 100) end,
  ["="] = function() Nudge("BrushStrength", 10, 0, 100) end,
  B = function() Nudge("BrushPattern", 1, 0, 3) end,
  COMMA = function()
    pattern_angle = (pattern_angle + 345) % 360
    editor.SetPatternsAngleScale(pattern_angle, 100)
    Log("pattern angle " .. pattern_angle)
  end,
  DOT = function()
    pattern_angle = (pattern_angle + 15) % 360
    editor.SetPatternsAngleScale(pattern_angle, 100)
    Log("pattern angle " .. pattern_angle)
  end,
  G = function()
    local pass, erase = editor.PassBrushGetProps()
    editor.PassBrushSetProps(not pass, erase)
    Log("passability brush: force passable " .. tostring(not pass) .. ", erase " .. tostring(erase))
  end,
  E = function()
    local pass, erase = editor.PassBrushGetProps()
    editor.PassBrushSetProps(pass, not erase)
    Log("passability brush: force passable " .. tostring(pass) .. ", erase " .. tostring(not erase))
  end,
  L = function()
    editor.GizmoMoveToggleLocalCoordinateSystem()
    editor.GizmoRotateToggleLocalCoordinateSystem()
    Log("gizmos: local axes toggled")
  end,
  K = function()
    editor.GizmoRotateToggleWorldDirections()
    Log("rotate gizmo: world directions toggled")
  end,
  F5 = function() Brush(8) end,
  DELETE = function()
    local count = #(editor.GetSel() or {})
    editor.DelSelWithUndoRedo()
    Log(string.format("Delete: %d selected object(s) deleted", count))
    Redraw()
  end,
  F6 = function() Brush(11, "Fence") end,
  ["ctrl-Z"] = function()
    editor.Undo()
    Log("Ctrl+Z: undo; status line " .. string.format("%q", status.Text()))
    Redraw()
  end,
  ["ctrl-Y"] = function()
    editor.Redo()
    Log("Ctrl+Y: redo; status line " .. string.format("%q", status.Text()))
    Redraw()
  end,
}
for i, key in ipairs(palette_keys) do
  editor_keys[key] = function() game.PickBrush(i) end
  editor_keys["shift-" .. key] = function() game.PickBrush(i + 10) end
end

-- A House's site: its middle and the middles of its four sides, 400 units out.
local kSite = { { 0, 0 }, { -400, 0 }, { 400, 0 }, { 0, -400 }, { 0, 400 } }

-- Whether a site meets a road: the roads' beds are 1200 wide around their
-- curves, so a middle nearer a curve than 600 and the House's half puts a
-- wall on the road; the Bridge's deck is where the terrain has a road top.
-- Script numbers are 32-bit integers: the square of a distance across the
-- map does not fit, so only a near one is squared.
local kRoadClear = 600 + 400
local function OnRoad(ground)
  for _, d in ipairs(kSite) do
    if terrain.IsRoad(point(ground:x() + d[1], ground:y() + d[2])) then
      return true
    end
  end
  for _, road in ipairs(GetObjects{ class = "RoadBase" } or {}) do
    local near = road:Road_GetClosestPoint(ground)
    local dx, dy = near and near:x() - ground:x(), near and near:y() - ground:y()
    if near and dx > -kRoadClear and dx < kRoadClear and dy > -kRoadClear and dy < kRoadClear and
        dx * dx + dy * dy < kRoadClear * kRoadClear then
      return true
    end
  end
  return false
end

-- A House on the ground under the cursor, its site flattened; true when one stands.
function game.PlaceHouse(ground)
  if not ground then
    Tell("H: no ground under the cursor")
    return false
  end
  -- No House stands off the map or in water: the whole site must be dry land.
  for _, d in ipairs(kSite) do
    local p = point(ground:x() + d[1], ground:y() + d[2])
    if not terrain.IsPointInBounds(p) then
      Tell(string.format("H: %s lies at the map's edge, no House there", PointText(ground)))
      return false
    elseif terrain.IsPointUnderWater(p) then
      Tell(string.format("H: %s is under water, no House there", PointText(ground)))
      return false
    end
  end
  if OnRoad(ground) then
    Tell(string.format("H: a road runs at %s, no House there", PointText(ground)))
    return false
  end
  local before = terrain.GetHeight(ground)
  local house = House:new()
  house:SetPos(point(ground:x(), ground:y()))
  -- Every House stands on a site of its own: one that would meet another is taken back.
  for _, other in ipairs(GetObjects{ class = "House" } or {}) do
    if other ~= house and IsIntersect(house, other) then
      house:delete()
      Tell(string.format("H: a House stands at %s already", PointText(ground)))
      return false
    end
  end
  -- Nor does one go up over a Worker, who would stand inside its walls.
  for _, worker in ipairs(Workers()) do
    if IsIntersect(house, worker) then
      house:delete()
      Tell(string.format("H: a Worker stands at %s, no House there", PointText(worker:GetPos())))
      return false
    end
  end
  local flattened = TerrainFlatten(house, "")
  Log(string.format("H: a House at %s, its site flattened (%s): ground %d before, %d after", PointText(ground),
                    tostring(flattened), before, terrain.GetHeight(ground)))
  return true
end

-- The game runs at 1/4 to 8 times its speed (the time factor, 1000 = 1).
function game.StepTimeFactor(up)
  local factor = GetTimeFactor()
  factor = up and factor * 2 or factor / 2
  factor = factor < 250 and 250 or factor > 8000 and 8000 or factor
  SetTimeFactor(factor)
  Log(string.format("time factor %d", GetTimeFactor()))
end

-- The ground under a screen point (the cursor's own pick follows the mouse
-- a frame late), else under the cursor; a key takes the mouse's point as
-- it is when the key comes. A ray that meets no ground (the sky) gets the
-- point of the map's edge nearest it on the screen: that point lies away
-- from the pixel, and there is no ground under the cursor.
local function GroundAt(pt)
  if not (pt and GetTerrainCursorXY) then
    return GetTerrainCursor()
  end
  local ground = GetTerrainCursorXY(pt)
  local seen = ground and GameToScreen(ground)
  local dx, dy = seen and seen:x() - pt:x(), seen and seen:y() - pt:y()
  -- (A point far off the screen would overflow the square.)
  if not seen or dx < -5 or dx > 5 or dy < -5 or dy > 5 or dx * dx + dy * dy > 25 then
    return nil
  end
  return ground
end

local function GroundUnderMouse()
  return GroundAt(terminal.GetMousePos and terminal.GetMousePos())
end

local game_keys = {
  ["="] = function() game.StepTimeFactor(true) end,
  ["-"] = function() game.StepTimeFactor(false) end,
  F5 = function() game.QuickSave() end,
  F9 = function() game.QuickLoad() end,
  T = function() game.ToggleThirdPerson() end,
  H = function() game.PlaceHouse(GroundUnderMouse()) end,
  P = function() game.TogglePause() end,
}

-- Keys of every mode: Print Screen (its release comes as the press) writes
-- a numbered shot, Alt+Enter resets the device, M turns the music off and on.
local prints = 0
local any_keys = {
  M = function() game.ToggleMusic() end,
  SNAPSHOT = function()
    prints = prints + 1
    local path = string.format("AppData/shots/w-print-%d.png", prints)
    local queued = WriteScreenshot(path)
    Log(string.format("Print Screen: WriteScreenshot(%q) = %s", path, tostring(queued)))
    if queued then
      state.shot = path
    else
      Tell("Print Screen: " .. path .. " could not be written (see the log)")
    end
  end,
  ["alt-RETURN"] = function()
    -- The device resets when the value changes, so each press takes the next one.
    SetVar("vistra.ForceReset", (GetVar("vistra.ForceReset") or 0) + 1)
    Log("Alt+Enter: the device resets")
  end,
}

-- The keys that switch something (a mode, the pause, the camera, the music,
-- a save or load, a House put down, an editor option), by virtual-key code.
-- Held down, they would switch to and fro with the keyboard's repeat; the
-- keys that step a value (speed, brush size and strength, undo) repeat.
local once_per_press = {
  [0x0D] = "Enter", [0x1B] = "Escape", [0xC0] = "~", [0x72] = "F3", [0x74] = "F5", [0x75] = "F6", [0x78] = "F9",
  [0x42] = "B", [0x45] = "E", [0x47] = "G", [0x48] = "H", [0x4B] = "K", [0x4C] = "L", [0x4D] = "M", [0x50] = "P",
  [0x54] = "T",
}
local kKeyS = 0x53

-- A repeat of a key held down that should act once: the switches, and
-- Ctrl+S (S alone scrolls while held).
local function OncePerPress(key)
  return once_per_press[key] ~= nil or
         (key == kKeyS and terminal.IsKeyPressed ~= nil and terminal.IsKeyPressed(const.vkControl) == true)
end

-- A key by its binding name; true when it did something in this mode.
function game.OnKey(name)
  if name == "F3" then
    game.ToggleEditor()
    return true
  end
  local fn = any_keys[name] or (state.mode == "editor" and editor_keys[name]) or (state.mode == "game" and game_keys[name])
  if fn then
    fn()
    return true
  end
  return false
end

-- ---- Input, frames and drawing -------------------------------------------

-- Keys the console, the menu and Escape need before the bindings: "break"
-- when used. An open console takes every key.
function game.KbEvent(event, key, char)
  if state.mode == "start" then
    return nil
  end
  local used = console.KbEvent(event, char, key)
  if used or event ~= "KbdKeyDown" then
    return used
  end
  if key == const.vkEsc then
    if state.mode ~= "menu" then
      Log("Escape: back to the menu")
      game.ShowMenu()
    elseif state.world then
      Log("Escape: back to the game")
      game.Choose("Resume")
    end
    return "break"
  end
  if state.mode == "menu" then
    if key == const.vkUp or key == const.vkDown then
      state.cursor = (state.cursor - 1 + (key == const.vkUp and #game.items - 1 or 1)) % #game.items + 1
      Log("menu: highlight on " .. game.items[state.cursor])
      Redraw()
      return "break"
    elseif key == const.vkEnter then
      game.Choose(state.cursor)
      return "break"
    end
  end
  return nil
end

function actions.Resume()
  SetMode("game")
end

function game.MouseEvent(event, pt)
  if state.mode == "menu" and event == "LButtonDown" then
    for _, row in ipairs(MenuRows()) do
      if Inside(pt, row.rect) then
        game.Choose(row.name)
        return "break"
      end
    end
  elseif state.mode == "editor" and string.find(event, "^LButton") then
    -- A press on a palette row picks its brush and never reaches the ground
    -- under the palette; so does its release, while a stroke begun on the
    -- ground ends wherever it is let go.
    local index = event ~= "LButtonUp" and PaletteBrushAt(pt)
    if index then
      state.palette_press = true
      game.PickBrush(index)
      return "break"
    elseif event == "LButtonUp" and state.palette_press then
      state.palette_press = false
      return "break"
    end
  elseif state.mode == "game" and pt:y() < game.hud_height and string.find(event, "^[LR]Button") then
    -- The bar over the top of the screen: a click on it never reaches the
    -- ground behind (the middle button still turns the camera).
    return "break"
  elseif state.mode == "game" and event == "LButtonDown" then
    game.ClickSelect(GroundAt(pt), terminal.IsKeyPressed and terminal.IsKeyPressed(const.vkShift))
  elseif state.mode == "game" and event == "RButtonDown" then
    game.SendSelected(GroundAt(pt))
  end
  return nil
end

-- With --window-tour (for trying the window game where no one can press
-- keys) the game walks itself through the menu, the cameras, a walk, the
-- quick save and load, the editor with a stroke and Ctrl+S, and Quit,
-- calling what the keys and clicks call, with a shot of the menu, the game,
-- the console and the editor (shots/w-menu.png, w-game.png, w-console.png,
-- w-editor.png), turning the music off and on and pausing it on the way.
local tour = {}
local tour_step, tour_frames = 1, 0

-- A shot once the last one is written; true when asked for.
local function Shot(name)
  if not ScreenshotWritten() then
    return false
  end
  Log(string.format("WriteScreenshot(\"AppData/shots/%s.png\") = %s", name,
                    tostring(WriteScreenshot("AppData/shots/" .. name .. ".png"))))
  return true
end

tour = {
  function(f) return f >= 5 and Shot("w-menu") end,
  function() game.Choose("New") return true end,
  function(f) return f >= 30 end,
  function()
    local w = Workers()[1]
    game.ClickSelect(w and w:GetPos(), false)
    game.SendSelected(FromStart(0, 2500))
    game.PlaceHouse(FromStart(2000, 500))
    game.OnKey("=")
    return true
  end,
  function(f) return f >= 60 end,
  -- The new map's ground is built over the first few hundred frames.
  function(f) return f >= 240 and Shot("w-game") end,
  function() return ScreenshotWritten() and game.OnKey("-") and game.OnKey("T") end,
  function(f) return f >= 30 end,
  function() game.OnKey("T") game.OnKey("F5") return true end,
  function() return not state.io end,
  function() game.OnKey("F9") return true end,
  function() return not state.io end,
  function() game.OnKey("alt-RETURN") return true end,
  function(f) return f >= 10 and ScreenshotWritten() and game.OnKey("SNAPSHOT") end,
  -- The music off and on again, and its volume through a pause.
  function() game.OnKey("M") game.OnKey("M") game.OnKey("P") return true end,
  function(f) return f >= 10 end,
  function() game.OnKey("P") return true end,
  -- The console: ~, a line typed and run, a shot, ~ again.
  function()
    terminal.KbEvent("KbdKeyDown", "", const.vkTilde)
    terminal.KbEvent("KbdChar", "`", 0)
    for c in string.gmatch("#GetObjects{ class = 'Worker' }", ".") do
      terminal.KbEvent("KbdChar", c, 0)
    end
    terminal.KbEvent("KbdKeyDown", "", const.vkEnter)
    return true
  end,
  function(f) return f >= 10 and ScreenshotWritten() end,
  function() return Shot("w-console") end,
  function() return ScreenshotWritten() and terminal.KbEvent("KbdKeyDown", "", const.vkTilde) end,
  function()
    game.OnKey("F3")
    game.OnKey("4")
    game.OnKey("]")
    local ok = editor.Stroke({ FromStart(-1000, -2000), FromStart(500, -1500) })
    Log(string.format("a stroke of the height brush: %s; status line %q", tostring(ok), status.Text()))
    return true
  end,
  function(f) return f >= 10 end,
  function() return Shot("w-editor") end,
  function()
    if not ScreenshotWritten() then
      return false
    end
    if keybindings["ctrl-S"] then
      keybindings["ctrl-S"]()
    end
    return true
  end,
  function(f) return f >= 10 end,
  function() terminal.KbEvent("KbdKeyDown", "", const.vkEsc) return true end,
  function(f) return f >= 10 end,
  function() game.Choose("Quit") return true end,
}

local function StepTour()
  local step = tour[tour_step]
  if not step then
    return
  end
  tour_frames = tour_frames + 1
  if step(tour_frames) then
    tour_step, tour_frames = tour_step + 1, 0
  end
end

local last_redraw = 0

-- A window given a new size (its frame dragged, maximised) gets a back
-- buffer of that size: the picture is not stretched, and clicks land on
-- what is drawn under them. The change of mode sets the window to the size
-- it was given, so it waits until the sizes asked for have stood still for
-- a quarter of a second: a drag of the frame is not fought on its way.
function game.SysEvent(event, size)
  if event == "SystemSizeRequest" and size then
    state.window_size, state.window_size_since = size, nil
  end
end

local function FollowWindowSize(now)
  local size = state.window_size
  -- 1: the last change waits for the render thread.
  if not size or not rawget(_G, "vistra") or vistra.VideoModeChangeStatus() == 1 then
    return
  end
  state.window_size_since = state.window_size_since or now
  if now - state.window_size_since < 250 then
    return
  end
  state.window_size = nil
  local screen = UIL.GetScreenSize()
  if size:x() ~= screen:maxx() or size:y() ~= screen:maxy() then
    Log(string.format("the window is %d x %d: ChangeVideoMode(%d, %d) for the back buffer", size:x(), size:y(),
                      size:x(), size:y()))
    vistra.ChangeVideoMode(size:x(), size:y(), 0, false, false)
  end
end

-- The course opens with its intro movie paused full screen over every
-- frame; the game needs the window, so the intro stops (once it has started).
local function StopIntro()
  if not state.intro_stopped and UIL.IsBinkPlaying and UIL.IsBinkPlaying() then
    UIL.StopBink()
    state.intro_stopped = true
    Log("the course's intro movie stops: the game takes the window")
  end
end

function game.OnRender(now)
  now = now or RealTime()
  StopIntro()
  FollowWindowSize(now)
  if state.mode == "start" then
    game.ShowMenu()
    state.tour = (GetAppCmdLine() or ""):match("%-%-window%-tour") ~= nil
  end
  if state.tour then
    StepTour()
  end
  if state.placing then
    PlaceStart()
  elseif state.locate then
    state.locate = state.locate > 1 and state.locate - 1 or nil
    if not state.locate then
      LogWorkersOnScreen()
    end
  end
  ShowSky()
  FinishIo()
  WatchShot()
  ForgetGoneWorkers()
  local notice = state.notice
  if notice and not notice.till then
    notice.till = now + kNoticeMs
  elseif notice and now >= notice.till then
    state.notice = nil
    Redraw()
  end
  if state.mode == "editor" then
    status.Watch()
  end
  -- The marks follow walking Workers and the camera: while any Worker (in
  -- the editor any object) is selected the HUD is drawn again every frame,
  -- else twice a second.
  local marked = (state.mode == "game" and #state.selected > 0) or
                 (state.mode == "editor" and state.editor_selected > 0)
  if now - last_redraw >= 500 or marked then
    last_redraw = now
    Redraw()
  end
end

local function DrawMenu()
  local screen = UIL.GetScreenSize()
  UIL.DrawSolidRect(screen, 0xC0101820)
  local rows = MenuRows()
  UIL.DrawText("Verdano", point(rows[1].rect:minx() + 40, rows[1].rect:miny() - 70), "dejavu sans, 32", 0xFFFFFFFF)
  for i, row in ipairs(rows) do
    UIL.DrawSolidRect(row.rect, i == state.cursor and 0xFF3060A0 or 0xFF283848)
    UIL.DrawText(row.name, point(row.rect:minx() + 24, row.rect:miny() + 10), "dejavu sans, 20", 0xFFFFFFFF)
  end
end

-- A yellow mark at the given height over an object, when that is on screen:
-- over where it is drawn, which is the deck for a Worker on the Bridge and
-- between two steps for one on its way.
local function DrawMark(object, height)
  local pos = IsValid(object) and object:GetVisualPos()
  local at = pos and GameToScreen(point(pos:x(), pos:y(), (pos:z() or terrain.GetHeight(pos)) + height))
  if at then
    local x, y = at:x(), at:y()
    UIL.DrawSolidTriangle(point(x - 7, y - 12), point(x + 7, y - 12), point(x, y - 2), 0xFFF0D020)
  end
end

-- A mark over the head of each selected Worker.
local function DrawSelectionMarks()
  for _, w in ipairs(state.selected) do
    DrawMark(w, 260)
  end
end

-- In the editor a mark over the top of each object its selection brush
-- holds: the brush itself shows nothing of a selection. An area selection
-- may hold thousands; the first few hundred are marked.
local kEditorMarks = 300
local function DrawEditorSelectionMarks()
  if state.editor_selected == 0 then
    return
  end
  for i, o in ipairs(editor.GetSel() or {}) do
    if i > kEditorMarks then
      break
    end
    local bbox = IsValid(o) and o:GetEntityBBox()
    local top = bbox and bbox:maxz()
    DrawMark(o, (top and top > 0 and top < 100000 and top or 200) + 60)
  end
end

local function DrawHud()
  DrawSelectionMarks()
  local text = string.format("%d selected%s%s   speed %d%%   F3 editor  F5/F9 save/load  T camera  H house  P pause  "
                             .. "M music%s  ~ console  Esc menu",
                             #state.selected, state.paused and "   PAUSED" or "",
                             state.third_person and "   following" or "", GetTimeFactor() / 10,
                             music.on and "" or " (off)")
  UIL.DrawSolidRect(box(0, 0, UIL.GetScreenSize():maxx(), game.hud_height), 0xA0101820)
  UIL.DrawText(text, point(12, 6), "dejavu sans, 14", 0xFFFFFFFF)
end

local function DrawPalette()
  DrawEditorSelectionMarks()
  for i = 1, game.palette_size do
    local row = PaletteRow(i)
    local key = (i > 10 and "S+" or "") .. palette_keys[(i - 1) % 10 + 1]
    UIL.DrawSolidRect(row, i == state.brush and 0xE03060A0 or 0xA0182430)
    UIL.DrawText(key .. "  " .. string.sub(brush_types[i], 4), point(row:minx() + 6, row:miny() + 2), "dejavu sans, 14",
                 kNoBrush[brush_types[i]] and 0xFF808890 or 0xFFFFFFFF)
  end
  status.Draw()
end

-- The notice in a band across the screen under the game's bar; in the menu
-- under its rows, in the editor over its status line (the palette holds the top).
local function DrawNotice()
  if not state.notice then
    return
  end
  local screen = UIL.GetScreenSize()
  local top = game.hud_height + 12
  if state.mode == "menu" then
    top = MenuRows()[#game.items].rect:maxy() + 24
  elseif state.mode == "editor" then
    top = screen:maxy() - 30 - 28
  end
  UIL.DrawSolidRect(box(0, top, screen:maxx(), top + 28), 0xC0101820)
  UIL.DrawText(state.notice.text, point(24, top + 5), "dejavu sans, 14", 0xFFFFE080)
end

function game.Draw()
  local screen = UIL.GetScreenSize()
  UIL.SetBlendMode("blendNormal")
  UIL.SetClipRect(screen)
  if state.mode == "menu" then
    DrawMenu()
  elseif state.mode == "game" then
    DrawHud()
  elseif state.mode == "editor" then
    DrawPalette()
  end
  DrawNotice()
  console.Draw()
end

-- Takes the window over from the start-up script's course: the scenario
-- frames stop, and input, drawing and the bindings go to the game.
function game.Install()
  local frames = package.loaded["pelgin.demo.frames"]
  if frames and frames.Stop then
    frames.Stop()
  end
  local previous_kb = terminal.KbEvent
  function terminal.KbEvent(event, char, key, repeated)
    -- A held key repeats its press: the switches act once a press, and
    -- their repeats reach neither the game nor the key bindings.
    if repeated and event == "KbdKeyDown" and OncePerPress(key) then
      return "break"
    end
    local used = game.KbEvent(event, key, char)
    if used then
      return used
    end
    if previous_kb and key ~= const.vkEsc then
      return previous_kb(event, char, key, repeated)
    end
  end
  function terminal.MouseEvent(event, pt)
    return game.MouseEvent(event, pt)
  end
  status.folder = game.edited_map
  status.OnSaved = function(folder, ok)
    Tell(ok and ("Ctrl+S: the map is saved in " .. folder)
            or ("Ctrl+S: the map could not be saved (see the log); " .. folder .. " holds the map saved before"))
  end
  local previous_sys = terminal.SysEvent
  function terminal.SysEvent(event, size)
    game.SysEvent(event, size)
    if previous_sys then
      return previous_sys(event, size)
    end
  end
  function terminal.OnDeviceReset()
    Log("the device was reset")
  end
  -- The course's menu logo does not follow its intro here.
  function terminal.OnBinkStopped()
  end
  keybindings = keybindings or {}
  local names = { "F3" }
  for name in pairs(editor_keys) do
    names[#names + 1] = name
  end
  for _, keys in ipairs{ game_keys, any_keys } do
    for name in pairs(keys) do
      names[#names + 1] = name
    end
  end
  for _, name in ipairs(names) do
    local previous = keybindings[name]
    keybindings[name] = function(...)
      if not game.OnKey(name) and previous then
        return previous(...)
      end
    end
  end
  console.TakeEngineLines()
  RenderUIL = game.Draw
  SetRenderMode("scene")
  -- Shots show the menu, the HUD and the palette as the window does.
  SetVar("vistra.InterfaceInScreenshot", 1)
  -- The program's ending quits at once: no scenario waits for its shots.
  function ShowSplashEnding()
    Log("ShowSplashEnding: quitting")
    engine_quit()
  end
  Log("--window: the game takes the window; the menu follows the start-up frames")
end

return game
