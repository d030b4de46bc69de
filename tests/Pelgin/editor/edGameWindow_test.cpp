// The window game of the demo (pelgin/demo/game_window.lua) driven through
// its menu, keys and clicks over stand-ins of the engine functions it calls,
// which record every call: what a user at the window would set off.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "../luaBase/luaTestState.h"
#include "Corvel/core/crTerminal.h"
#include "Corvel/os/osWindow.h"
#include "Pelgin/app/appGame.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "common/testLuaRun.h"
#include "common/testLuaStandIns.h"

namespace {

// Boxes as small tables, the engine's functions as recorders. The
// engine's script state has no math library, and neither has this one.
constexpr char kStandIns[] = R"(
calls, logged, vars = {}, {}, {}
local function Note(text) calls[#calls + 1] = text end
local B = {}
B.__index = B
function B:minx() return self[1] end
function B:miny() return self[2] end
function B:maxx() return self[3] end
function B:maxy() return self[4] end
function B:maxz() return self[5] end
function box(a, b, c, d) return setmetatable({a, b, c, d}, B) end
function ConsolePrint(text) logged[#logged + 1] = text end
function GetVar(name) return vars[name] end
function SetVar(name, value) vars[name] = value end
vars["EditorState.BrushSize"] = 0
const = { vkEsc = 27, vkUp = 38, vkDown = 40, vkEnter = 13, vkShift = 16, vkControl = 17, vkTilde = 192,
          vkBackspace = 8, vkSnapshot = 44, vkLeft = 37, vkRight = 39, vkHome = 36, vkEnd = 35, vkDelete = 46,
          vkPageup = 33, vkPagedown = 34 }
dirty = false
editor = {}
for _, name in ipairs{ "Enter", "Leave", "Reload", "Undo", "Redo", "GizmoMoveToggleLocalCoordinateSystem",
                       "GizmoRotateToggleLocalCoordinateSystem", "GizmoRotateToggleWorldDirections",
                       "SetPatternsAngleScale", "DelSelWithUndoRedo", "DeleteSelectionWithUndoRedo" } do
  editor[name] = function() Note("editor." .. name) end
end
function editor.Undo() Note("editor.Undo") dirty = true end
function editor.GetDirtyFlag() return dirty end
editor_sel = {}
function editor.GetSel() return editor_sel end
pass_props = { false, false }
function editor.PassBrushGetProps() return pass_props[1], pass_props[2] end
function editor.PassBrushSetProps(a, b) pass_props = { a, b } end
package.loaded["pelgin.demo.mapsave"] = {
  Save = function(folder)
    Note("mapsave.Save " .. folder)
    if save_fails then
      return false, save_fails
    end
    dirty = false
    return true
  end,
  ReadMapData = function(folder) return saved_maps[folder] end,
  Recover = function(folder) Note("mapsave.Recover " .. folder) end,
  -- A damaged map is not opened: the file that is not as it was saved comes back.
  ChangeMap = function(folder)
    if damaged_maps[folder] then return false, damaged_maps[folder] end
    return EngineChangeMap(folder)
  end,
}
stopped = false
package.loaded["pelgin.demo.frames"] = { Stop = function() stopped = true end }
saved_maps, broken_maps, damaged_maps = {}, {}, {}
-- The engine opens a map, and reads a save, with the realm's batch of box changes open.
pass_edits_open = false
function EngineChangeMap(path)
  Note("EngineChangeMap " .. path)
  pass_edits_open = pass_edits_open or not broken_maps[path]
  return not broken_maps[path]
end
function IsPassEditSuspended() return pass_edits_open end
function ResumePassEdits() Note("ResumePassEdits") pass_edits_open = false end
function GetMapPath() return "Maps/Demo/" end
function GetAppCmdLine() return "--window" end
function WriteScreenshot(path) Note("WriteScreenshot " .. path) return true end
-- The last shot: written once a frame has drawn it, unless shot_failure says why not.
shot_failure = nil
function ScreenshotWritten()
  if shot_failure then return false, shot_failure end
  return true
end
for _, name in ipairs{ "ResumeAnim", "quit", "SetRenderMode" } do
  _G[name] = function() Note(name) end
end
-- A clock of whole seconds that a second passes at each reading.
seconds_read = 0
function os.time() seconds_read = seconds_read + 1 return seconds_read end
-- The session's pause flag, which a load sets to the saved game's.
session_paused = false
function Pause() Note("Pause") session_paused = true end
function Resume() Note("Resume") session_paused = false end
function IsPaused() return session_paused end
local methods = {}
function methods:GetDist2D(p)
  local dx, dy = self.pos:x() - p:x(), self.pos:y() - p:y()
  dx, dy = dx < 0 and -dx or dx, dy < 0 and -dy or dy
  return dx > dy and dx or dy -- near enough for the 600 units the game asks about
end
function methods:SetState(name) self.state = name end
function methods:GetEntityBBox() local b = box(-300, -300, 300, 300) b[5] = 500 return b end
-- Objects meet when their centres lie within 1000 of each other; a deleted one leaves the list.
function methods:delete()
  self.deleted = true
  for i, o in ipairs(objects) do
    if o == self then table.remove(objects, i) return end
  end
end
function IsIntersect(a, b) return a:GetDist2D(b:GetPos()) < 1000 end
local function Class(name) return StandInClass(name, methods) end
House, Worker, RoadBase = Class("House"), Class("Worker"), Class("RoadBase")
function IsValid(o) return type(o) == "table" and not o.deleted end
time_factor = 1000
heights = {}
-- The ground is under water west of x 5000.
terrain = { GetHeight = function(p) return heights[p:x()] or 700 end,
            IsPointUnderWater = function(p) return p:x() < 5000 end,
            IsPointInBounds = function(p) return p:x() >= 0 and p:y() >= 0 and p:x() < 76800 and p:y() < 76800 end,
            IsRoad = function() return false end }
function TerrainFlatten(o, mode)
  Note("TerrainFlatten " .. o.class .. " " .. mode)
  heights[o.pos:x()] = 500
  return true
end
function GetTimeFactor() return time_factor end
function SetTimeFactor(f) time_factor = f end
-- The engine's clock: the script thread sets the game time, then the
-- demo's game-time work runs (gametime.lua chains this function).
game_time, step_times = 0, {}
function AdvanceGameTime(t) game_time = t end
steps_left, no_way = 2, false
pf = { SetWalkAnim = function() end, SetSpeed = function() end }
function pf.Step(o, dest)
  step_times[#step_times + 1] = game_time
  if no_way then return nil, 4 end
  steps_left = steps_left - 1
  if steps_left > 0 then return 100 end
  o.pos = dest
  return nil, 3
end
camera = { Unlock = function() end }
cameraRTS = {}
for _, name in ipairs{ "Activate", "ReloadKeys", "SetCamera", "SetProperties" } do
  cameraRTS[name] = function() Note("cameraRTS." .. name) end
end
cameraMax = { Activate = function() Note("cameraMax.Activate") end,
              SetPositionLookatAndRoll = function() Note("cameraMax.SetPositionLookatAndRoll") end }
camera3p = {}
function camera3p.Activate() Note("camera3p.Activate") end
function camera3p.AttachObject(o) Note("camera3p.AttachObject " .. o.class) end
function camera3p.DetachObjects() Note("camera3p.DetachObjects") end
save_there, read_result = false, 0
io = io or {}
io.exists = function() return save_there end
busy = false
savegame = {
  WriteInit = function() return 0 end,
  StartWriteGameState = function()
    Note("StartWriteGameState") busy = true
    local _, world = GetLuaSaveGameData()
    save_failed = not Persistable(world)
    saved_world = save_failed and saved_world or world
  end,
  WriteDone = function() save_there = save_there or not save_failed return save_failed and 1 or 0 end,
  ReadInit = function() return read_result end,
  StartReadGameState = function() Note("StartReadGameState") busy = true pass_edits_open = true
                                    LuaLoadGameData(saved_world) end,
  ReadDone = function() return 0 end,
}
-- The script world the save writes and the load hands back, as the
-- scenario modules before the game define it. The engine's save writes
-- tables, numbers, strings, booleans and game objects (here tables with a
-- class); any other value (a point, here a table with a metatable) fails
-- the whole save.
function Persistable(v, seen)
  seen = seen or {}
  if type(v) == "table" and not v.class and getmetatable(v) then
    return false
  elseif type(v) == "table" and not v.class and not seen[v] then
    seen[v] = true
    for key, value in pairs(v) do
      if not Persistable(key, seen) or not Persistable(value, seen) then
        return false
      end
    end
  end
  return type(v) == "table" or type(v) == "number" or type(v) == "string" or type(v) == "boolean"
end
function GetLuaSaveGameData() return {}, { base = true } end
function LuaLoadGameData(root) base_loaded = root end
function IsGameSaving() return busy end
function IsGameLoading() return busy end
function LastSaveError() return 0 end
ground = nil
function GetTerrainCursor() return ground end
function GameToScreen(p) return point(p:x() / 100, p:y() / 100) end
shift, ctrl = false, false
terminal = { IsKeyPressed = function(key) if key == const.vkControl then return ctrl end return shift end }
UIL = { GetScreenSize = function() return box(0, 0, 1024, 768) end, Invalidate = function() end }
for _, name in ipairs{ "SetBlendMode", "SetClipRect", "DrawSolidRect", "DrawText" } do
  UIL[name] = function() end
end
function UIL.MeasureText(text) return box(0, 0, 8 * #text, 16) end -- 8 a byte
-- A frame as the engine's script thread makes it: the clock advances
-- (unless the game is paused), then the frame's step runs.
now = 0
function Frame()
  now = now + 100
  if not session_paused then AdvanceGameTime(now) end
  game.OnRender(now)
end
function Called(text)
  for _, c in ipairs(calls) do
    if c == text then return true end
  end
  return false
end
function Logged(text)
  for _, line in ipairs(logged) do
    if string.find(line, text, 1, true) then return true end
  end
  return false
end
function Key(name) return keybindings[name] and keybindings[name]() end
function LastLog() return logged[#logged] end
function Type(text)
  for c in string.gmatch(text, ".") do terminal.KbEvent("KbdChar", c, 0) end
end
function Press(key) return terminal.KbEvent("KbdKeyDown", "", key) end
-- The sound functions: the Theme plays on channel 5 until stopped.
theme_playing, type_volume = false, {}
function GetTypeDefaultVolume() return 80 end
function SetTypeVolume(t, v) type_volume[t] = v end
function PlaySound(name) Note("PlaySound " .. name) theme_playing = true return 5, 8000 end
function IsChannelPlaying(c) return c == 5 and theme_playing end
function IsSoundLooping() return true end
function StopType(t) Note("StopType " .. t) theme_playing = false end
-- The sky: its textures are in once sky_ready is set.
sky_ready = false
function SkyboxPrefetchStart(name) Note("SkyboxPrefetchStart " .. name) end
function SkyboxPrefetchDone() return sky_ready end
function SetSkybox(name, angle, time, alpha)
  Note(string.format("SetSkybox %s %d %d %d", name, angle, time, alpha))
  return true
end
)";

// Fixture for the window game's script tests: SetUp builds a script world out of kStandIns and the
// demo's modules, and the tests then drive the globals game and console with chunks of Lua. They
// change the world through plain globals such as ground, shift, busy or sky_ready and read it back
// through calls, logged and vars. Resetting one of those lists by assigning a new table works
// because the recording functions look the global up again at each call.
class GameWindowTest : public LuaStateTest
{
protected:
  // Leaves the test in the menu with the clock at 100. The order matters: the recorders stand
  // before the modules load, and the modules before game.Install runs.
  void SetUp() override
  {
    // The base class goes first because Run and LoadDemoModule below work on the script state L.
    LuaStateTest::SetUp();
    // This chunk has to run before kStandIns, which calls StandInClass while it is being loaded,
    // to make House, Worker and RoadBase, and does not define it itself.
    Run(Pelgin::Test::kLuaPointAndObjectStandIns);
    Run(kStandIns);
    // Each load names the same global, __module, so game_window must stay last: the line after the
    // loop takes __module for the game. The entries that kStandIns put into package.loaded for
    // mapsave and frames are there by now, so that a require of either gets the recorder.
    for (const char* pModule : {"steps", "editorstatus", "console", "gametime", "game_window"})
      ASSERT_EQ(Pelgin::Test::LoadDemoModule(L, pModule, "__module"), "");
    // One Frame() moves the test's clock from 0 to 100 and runs game.OnRender once. Times expected
    // further down, such as the step at 250, count from this frame.
    Run("game = __module game.Install() Frame()");
    Run("function editorstatus_text() return package.loaded['pelgin.demo.editorstatus'].Text() end");
    // A global for the console module, so that chunks can reach its state, its Draw and its Add.
    Run("console = package.loaded['pelgin.demo.console']");
  }
  // Runs a chunk and gives back the values it returns as one text, joined by a space: true, menu
  // and 1 come back as "true menu 1". A nil is written out as nil, while an empty string leaves
  // just its separator, which is why some expected texts end in a space.
  std::string Lua(const std::string& chunk) { return Pelgin::Test::LuaRunText(L, chunk, " "); }
};

TEST_F(GameWindowTest, TheMenuStartsAGameAndEscapeGoesBackAndForth)
{
  // SkipMainScene is 1 while there is no game and 0 once there is one, also with the menu in front
  // of it, as the checks after Escape show.
  EXPECT_EQ(Lua("return stopped, game.Mode(), vars['vistra.SkipMainScene']"), "true menu 1")
      << "the course's frames stop; no scene behind the menu before a game";
  // Logged looks for the text anywhere in a line and takes it literally, so the commas, dots and
  // brackets of a message need no escaping.
  EXPECT_EQ(Lua("return Logged('menu: New, Load, Editor, Quit')"), "true");
  // Up from New wraps to Quit; Down comes back; Enter runs New.
  EXPECT_EQ(Lua("return terminal.KbEvent('KbdKeyDown', '', const.vkUp), game.state.cursor"), "break 4");
  // The highlight is on row 4 here, so Down wraps to row 1, and Enter then runs New. Both wraps of
  // the four rows are covered by this line and the one before it.
  Lua("terminal.KbEvent('KbdKeyDown', '', const.vkDown) terminal.KbEvent('KbdKeyDown', '', const.vkEnter)");
  EXPECT_EQ(Lua("return game.Mode(), Called('EngineChangeMap Maps/Demo/')"), "game true");
  // Opening the map leaves its batch of passability changes open, and New must not close it yet:
  // the start's House and Workers are placed by the next frame, and their boxes belong into the
  // same batch.
  EXPECT_EQ(Lua("return IsPassEditSuspended(), Called('ResumePassEdits')"), "true false");
  Lua("Frame()");
  // The first frame after New places the start: three Workers and one House. Tests that need them
  // therefore run New and a Frame() before they ask GetObjects.
  EXPECT_EQ(Lua("return #GetObjects{class = 'Worker'}, #GetObjects{class = 'House'}"), "3 1");
  EXPECT_EQ(Lua("return IsPassEditSuspended(), Called('ResumePassEdits')"), "false true")
      << "once the objects stand the map's pending change is rebuilt: edits and Houses reach the passability";
  // The bindings are read back as data, since the camera asks for its keys by name: W goes forward
  // and A goes left.
  EXPECT_EQ(Lua("return Called('cameraRTS.Activate'), MiscKeys.CameraForward.key, MiscKeys.CameraLeft.key"),
            "true W A");
  EXPECT_EQ(Lua("return Called('cameraMax.SetPositionLookatAndRoll')"), "true")
      << "the strategy camera starts from the view the max camera set";
  // Emptying the list makes the check of Pause below speak of this Escape alone, not of a call
  // made while the game was starting.
  Lua("calls = {}");
  EXPECT_EQ(Lua("return terminal.KbEvent('KbdKeyDown', '', const.vkEsc), game.Mode(), Called('Pause'), "
                "vars['vistra.SkipMainScene']"),
            "break menu true 0")
      << "the game stands still behind the menu, drawn";
  EXPECT_EQ(Lua("return terminal.KbEvent('KbdKeyDown', '', const.vkEsc), game.Mode(), Called('Resume')"),
            "break game true");
  // A further frame after the game is resumed would bring the count to 6 if the start were placed
  // again.
  Lua("Frame()");
  EXPECT_EQ(Lua("return #GetObjects{class = 'Worker'}, vars['vistra.SkipMainScene']"), "3 0")
      << "the start is placed once";
  // Escape or F3 held down: their repeats are taken and do nothing, so the
  // bindings never see them; the speed keys step on with theirs.
  EXPECT_EQ(Lua("return terminal.KbEvent('KbdKeyDown', '', const.vkEsc, true), game.Mode(), "
                "terminal.KbEvent('KbdKeyDown', '', 0x72, true), "
                "tostring((terminal.KbEvent('KbdKeyDown', '', 0xBB, true)))"),
            "break game break nil");
  // The same repeat of S is sent twice, first plain and then with ctrl set, which is what
  // terminal.IsKeyPressed answers for Control. The inner parentheses cut the result to exactly one
  // value: a handler that returns nothing would otherwise leave tostring without an argument, and
  // that is an error in Lua.
  EXPECT_EQ(Lua("local held = tostring((terminal.KbEvent('KbdKeyDown', '', 0x53, true))) ctrl = true "
                "local saving = terminal.KbEvent('KbdKeyDown', '', 0x53, true) ctrl = false return held, saving"),
            "nil break")
      << "S held scrolls on; Ctrl+S held saves once";
}

// The first game asks for its sky and shows it at once when its textures
// are in; a game started again keeps it.
TEST_F(GameWindowTest, TheFirstGameShowsTheMorningSkyOnceItIsIn)
{
  // Enter runs New, on which the highlight stands at the start. Two frames pass with sky_ready
  // still false, so a sky set without asking SkyboxPrefetchDone would show in the calls.
  Lua("Press(const.vkEnter) Frame() Frame()");
  EXPECT_EQ(Lua("return Called('SkyboxPrefetchStart Textures/Sky/morning'), "
                "Called('SetSkybox Textures/Sky/morning 0 0 255')"),
            "true false")
      << "shown before its textures were in";
  // Two frames rather than one: the first may set the sky, and the second would set it again if
  // the game did not remember that it had.
  Lua("sky_ready = true Frame() Frame()");
  // Called can tell just whether a call was made, so the calls are counted here by hand to catch a
  // second SetSkybox.
  EXPECT_EQ(Lua("local n = 0 for _, c in ipairs(calls) do n = n + (c:find('SetSkybox', 1, true) and 1 or 0) end return n"),
            "1");
  // sky_ready stays true, so a second request in the new game would be answered at once and both
  // calls would turn up in the emptied list.
  Lua("calls = {} Press(const.vkEsc) Press(const.vkEnter) Frame() Frame()");
  EXPECT_EQ(Lua("return game.Mode(), Called('SkyboxPrefetchStart Textures/Sky/morning'), "
                "Called('SetSkybox Textures/Sky/morning 0 0 255')"),
            "game false false");
}

// The game set up as the engine boots it, the scripts opening the window
// between its two steps, and input posted to the window system: the keys
// and clicks go through the pump, the terminal and its targets in order.
// A window hands the process's cursor to the window system for good, so
// this runs in a child process; a failed step ends it with status 1.
class GameWindowInputTest : public GameWindowTest
{
protected:
  // Compares as EXPECT_EQ would, but ends the process on a difference. It runs in the child of a
  // death test, where the parent sees nothing but the exit status and what was written to stderr,
  // so a mismatch has to become status 1. std::_Exit skips destructors and exit handlers, and the
  // message is written before it.
  void Check(const std::string& actual, const char* pWanted, const char* pWhat)
  {
    if (actual == pWanted)
      return;
    std::fprintf(stderr, "%s: got \"%s\", wanted \"%s\"\n", pWhat, actual.c_str(), pWanted);
    std::_Exit(1);
  }
  // Static, as is Click, because neither needs the script state: they post to the window system
  // and pump.
  static void Key(uint32_t uUsage);
  static void Click(int32_t nX, int32_t nY);
  // Runs in the child process and does not return: each way out of it is a std::_Exit, with 0 for
  // success and, by way of Check, 1 for a failed step.
  void PlayThroughTheWindow();
};

// Takes the window's messages first and hands out the queued events second. In this order input
// posted just before the call has reached the scripts when Pump returns, and the checks after Key
// and Click rely on that.
void Pump()
{
  Corvel::Terminal::ProcessMessages();
  Corvel::Terminal::DispatchQueuedEvents();
}

// Presses and releases one key and pumps once for both. The argument is a key usage such as 0x51
// for Down, not one of the virtual key codes (vkDown = 40) that the script tests send.
void GameWindowInputTest::Key(uint32_t uUsage)
{
  Corvel::OS::Window::PostKey(uUsage, true, false);
  Corvel::OS::Window::PostKey(uUsage, false, false);
  Pump();
}

// Presses and releases button 0 at the same pixel, so a handler of either event finds the same row
// under it. The coordinates are those of the 1024 x 768 window.
void GameWindowInputTest::Click(int32_t nX, int32_t nY)
{
  Corvel::OS::Window::PostButton(0, true, nX, nY);
  Corvel::OS::Window::PostButton(0, false, nX, nY);
  Pump();
}

// Sets the game up in the engine's order: InitGame, the window, then InitGameServices. After that
// it plays through the menu, a new game and the editor with posted input alone, using Lua to look
// at the outcome and to run a frame.
void GameWindowInputTest::PlayThroughTheWindow()
{
  namespace T = Corvel::Terminal;
  namespace W = Corvel::OS::Window;
  constexpr uint32_t kDown = 0x51, kUp = 0x52, kEscape = 0x29, kF3 = 0x3C;  // key usages
  Run("function ShowConsoleLog() end function DestroyConsole() end");
  // The terminal target hands the scripts the engine's points; the stand-ins keep their own.
  Run("standin_point = point");
  // Registering the engine's point type sets the global point, so the test's own constructor was
  // put aside on the line before and goes back on the line after. Chunks and kStandIns keep making
  // points of the kind their methods expect.
  Pelgin::RegisterPointType(L);
  Run("point = standin_point");
  // Targets left from before would get the input ahead of, or beside, those the game sets up, and
  // the test is about their order.
  T::ClearTargets();
  // Lives on the stack while g_pGame points at it. That holds to the end of the process, because
  // this function leaves through std::_Exit and the object is never destroyed.
  Pelgin::Game game;
  Pelgin::g_pGame = &game;
  Pelgin::InitGame();
  // The size must agree with the 1024 x 768 that UIL.GetScreenSize answers in kStandIns: the menu
  // lays its rows out from that answer, and the click below aims at a row by pixel.
  if (!Corvel::RenderWindow::Init("GameWindowTest", 1024, 768, 0, 0)) {
    // On a machine without a window system the test passes, and this wording is what makes it
    // pass: EXPECT_EXIT looks for "the menu and the game answered" on stderr, and the phrase is
    // contained in this message too. Changing it here, or at the end of the function, means
    // changing the pattern as well.
    std::fprintf(stderr, "no window system: the menu and the game answered nothing\n");
    std::_Exit(0);
  }
  Pelgin::InitGameServices();
  // The focus event is handed in directly instead of waiting for the window system, which need not
  // give the focus to a window opened in the background.
  T::HandleWindowEvent(W::Event{W::Event::SetFocus});
  Pump();
  // The highlight goes 1, 2, 3 and back to 2. Two steps one way and one the other show that each
  // key press counts once, that its release counts for nothing, and that Up and Down are not mixed
  // up.
  Key(kDown);
  Key(kDown);
  Key(kUp);
  Check(Lua("return game.state.cursor"), "2", "Down, Down, Up: the highlight on Load");
  // The rows begin at y = 274, so y = 294 lies inside the first one. The highlight is on Load at
  // this moment, which shows that a click runs the row under the pointer and not the highlighted
  // one.
  Click(512, 274 + 20);  // the row "New"
  Check(Lua("return game.Mode(), Called('EngineChangeMap Maps/Demo/')"), "game true", "a click on New");
  // No engine loop runs in this process, so the frame that places the Workers is made by hand.
  Lua("Frame()");
  Check(Lua("return #GetObjects{class = 'Worker'}"), "3", "the Workers of a new game");
  Key(kF3);  // a key binding, after the scripts and the editor passed it on
  Check(Lua("return game.Mode()"), "editor", "F3");
  // Escape leaves the editor for the menu, not for the game that was running before F3.
  Key(kEscape);
  Check(Lua("return game.Mode()"), "menu", "Escape");
  // The parent matches this text against its pattern, and together with status 0 it is the sign
  // that the whole play was reached.
  std::fprintf(stderr, "the menu and the game answered\n");
  std::_Exit(0);
}

TEST_F(GameWindowInputTest, WindowInputReachesTheMenuThroughTheGameTargets)
{
  // In this style the child runs the test program anew instead of going on from a bare fork. It
  // gets its own SetUp and script state and inherits no threads, which matters for code that opens
  // a window.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Passes when the child ends with status 0 and its stderr contains the phrase. The child's own
  // Check calls are what turn a wrong answer into another status.
  EXPECT_EXIT(PlayThroughTheWindow(), ::testing::ExitedWithCode(0), "the menu and the game answered");
}

// The course's intro movie, paused on its first frame over every frame,
// would hide the world: the game stops it once it plays, and only once.
TEST_F(GameWindowTest, TheIntroMovieStopsOnceItPlays)
{
  Lua("stops = 0 playing = false function UIL.IsBinkPlaying() return playing end "
      "function UIL.StopBink() stops = stops + 1 playing = false end");
  // The two movie functions exist only from the line before on. The frame made in SetUp ran
  // without them, so the frame's step has to cope with a UIL that lacks them.
  Lua("Frame()");
  EXPECT_EQ(Lua("return stops"), "0") << "nothing plays yet";
  Lua("playing = true Frame() Frame()");
  // Two frames passed with a movie reported on the first one, and StopBink itself sets playing
  // back to false, so the count of 1 is what a single stop leaves.
  EXPECT_EQ(Lua("return stops, Logged('intro movie stops')"), "1 true");
  // The movie plays again, and now the game must leave it alone: a frame that stopped whatever is
  // playing would bring the count to 2.
  Lua("playing = true Frame()");
  EXPECT_EQ(Lua("return stops"), "1") << "a movie the game itself plays later stays";
}

TEST_F(GameWindowTest, MenuRowsTakeClicksAndQuitEndsTheProgram)
{
  // A click beside the rows is not taken. The handler's nil, as against "break", lets the event go
  // on to whoever comes next.
  EXPECT_EQ(Lua("return game.MouseEvent('LButtonDown', point(10, 10)), game.Mode()"), "nil menu");
  // The rows stand 240 wide in the middle, 56 apart from y = 274 on a 1024 x 768 screen.
  EXPECT_EQ(Lua("return game.MouseEvent('LButtonDown', point(512, 274 + 3 * 56 + 20)), Called('quit')"), "break true");
  // The quit function here just notes its name, so the script state lives on and the log can still
  // be read.
  EXPECT_EQ(Lua("return Logged('Quit: the program ends')"), "true");
}

TEST_F(GameWindowTest, WorkersAreSelectedByClicksAndSentByARightClick)
{
  // game.Choose runs a menu row by its name, which spares the tests that are not about the menu
  // its keys and clicks.
  Lua("game.Choose('New') Frame()");
  // ground is what GetTerrainCursor answers, so it decides where a click lands on the map. The
  // pixel passed to MouseEvent matters here only in that it must lie below the bar at the top of
  // the screen.
  Lua("w = GetObjects{class = 'Worker'} ground = w[1]:GetPos()");
  EXPECT_EQ(Lua("game.MouseEvent('LButtonDown', point(0, 100)) return #game.state.selected"), "1");
  // The shift flag stands for the held key. It stays set until a chunk clears it, as the next
  // check does first of all.
  Lua("shift = true ground = w[2]:GetPos() game.MouseEvent('LButtonDown', point(0, 100))");
  EXPECT_EQ(Lua("return #game.state.selected"), "2") << "Shift adds";
  EXPECT_EQ(Lua("shift = false ground = point(30000, 30000) return game.MouseEvent('LButtonDown', point(200, 12)), "
                "game.MouseEvent('RButtonDown', point(200, 12)), #game.state.selected, next(game.state.orders), "
                "game.MouseEvent('MButtonDown', point(200, 12))"),
            "break break 2 nil nil")
      << "a click on the bar over the top of the screen reaches no ground";
  // y = 40 is below the bar, so this click does reach the ground at (30000, 30000). Without Shift
  // and with no Worker near, it empties the selection of two.
  Lua("game.MouseEvent('LButtonDown', point(200, 40))");
  EXPECT_EQ(Lua("return #game.state.selected"), "0") << "a click far from every Worker clears";

  // Shift is off and the selection is empty, so the third Worker alone is selected; the walk, the
  // refused House and the camera below all concern this one.
  Lua("ground = w[3]:GetPos() game.MouseEvent('LButtonDown', point(0, 100))");
  Lua("ground = point(15000, 15000) game.MouseEvent('RButtonDown', point(0, 100))");
  EXPECT_EQ(Lua("return Logged('right click at (15000, 15000): 1 Worker(s) sent')"), "true");
  // pf.Step answers 100, a wait in milliseconds of game time, until steps_left has run from 2 down
  // to 0, and then puts the Worker at its goal. Two frames of 100 are enough for that, and the
  // third shows that nothing is left to do.
  Lua("Frame() Frame() Frame()");
  EXPECT_EQ(Lua("return w[3]:GetPos():x(), next(game.state.orders), w[3].state"), "15000 nil idle")
      << "at the walk's end the Worker stands";
  // An arrival goes to the log but puts no notice on the screen. pf.Step reports both ends with
  // nil and tells them apart by its second value: 3 for an arrival, 4 for no way.
  EXPECT_EQ(Lua("return Logged('a Worker stopped at (15000, 15000)'), game.state.notice"), "true nil");
  // With no_way set, pf.Step returns before it moves the Worker, which therefore still stands at
  // (15000, 15000). The check of a House over a Worker further down counts on that place.
  EXPECT_EQ(Lua("no_way = true ground = point(16000, 16000) game.MouseEvent('RButtonDown', point(0, 100)) Frame() "
                "no_way = false return next(game.state.orders), game.state.notice.text"),
            "nil a Worker finds no way there")
      << "a walk the pathfinder gives up says so on the screen";

  // The start's House is the first, so the count is 2 when the new one stands. Key calls the
  // function bound to H, as the engine's key bindings would.
  EXPECT_EQ(Lua("ground = point(20000, 20000) Key('H') return #GetObjects{class = 'House'}, Called('TerrainFlatten House ')"),
            "2 true");
  // The two heights show that the game reads the ground before and after flattening: 700 is what
  // GetHeight answers for untouched ground, and TerrainFlatten writes 500 for the House's x.
  EXPECT_EQ(Lua("return Logged('H: a House at (20000, 20000), its site flattened (true): ground 700 before, 500 after')"),
            "true");
  // The new site lies 400 from the House at (20000, 20000), and IsIntersect says that objects less
  // than 1000 apart meet. The count stays at 2 because the object made for the try is deleted
  // again.
  EXPECT_EQ(Lua("ground = point(20400, 20000) Key('H') return #GetObjects{class = 'House'}, LastLog()"),
            "2 game window: H: a House stands at (20400, 20000) already")
      << "a House whose site meets another's is taken back";
  // This ground is dry, inside the map and at least 5000 from the House just built, so the Worker
  // standing there is the one reason left to refuse.
  EXPECT_EQ(Lua("ground = w[3]:GetPos() Key('H') return #GetObjects{class = 'House'}, LastLog()"),
            "2 game window: H: a Worker stands at (15000, 15000), no House there")
      << "nor does one go up over a Worker";
  // GetTerrainCursor answers nil, as for a pointer that is over no ground. H must then end without
  // making an object at all.
  EXPECT_EQ(Lua("ground = nil Key('H') return #GetObjects{class = 'House'}"), "2") << "no ground, no House";
  // The centre itself is dry, since the water of kStandIns lies west of x = 5000. A check of the
  // centre alone would let this House go up.
  EXPECT_EQ(Lua("ground = point(5300, 20000) Key('H') return #GetObjects{class = 'House'}, LastLog()"),
            "2 game window: H: (5300, 20000) is under water, no House there")
      << "a site whose side lies in the lake";
  // The House's box reaches 300 to each side: 76500 + 300 = 76800, and a point is in bounds only
  // while its x is below 76800. The centre is still inside the map.
  EXPECT_EQ(Lua("ground = point(76500, 20000) Key('H') return #GetObjects{class = 'House'}, LastLog()"),
            "2 game window: H: (76500, 20000) lies at the map's edge, no House there")
      << "a site whose side lies off the map";
  // A road across the map lies 50,000 units away: the square of that
  // distance does not fit a script number.
  Lua("far = RoadBase:new() function far:Road_GetClosestPoint(p) return point(p:x(), p:y() + 50000) end");
  // 50,000 squared is 2,500,000,000, more than the 2,147,483,647 that a signed 32-bit integer
  // holds. A comparison of squares gone wrong there would take the road for a near one and refuse
  // the site.
  EXPECT_EQ(Lua("ground = point(27000, 20000) Key('H') return #GetObjects{class = 'House'}"), "3")
      << "a road far away leaves the site free";
  // Clears away the third House and the far road, so that the count is 2 again and x = 27000 is
  // free for the last check of this group. The new road runs along x = 25000 at any y, and IsRoad
  // answers true for x from 30000 to below 31000, as a bridge's deck does.
  Lua("GetObjects{class = 'House'}[3]:delete() far:delete() "
      "road = RoadBase:new() function road:Road_GetClosestPoint(p) return point(25000, p:y()) end "
      "function terrain.IsRoad(p) return p:x() >= 30000 and p:x() < 31000 end");
  // The site's centre is 900 from the road's line and 600 from it at the near side of the House's
  // box; IsRoad is false at both, so the refusal comes from the distance to the road object.
  EXPECT_EQ(Lua("ground = point(25900, 20000) Key('H') return #GetObjects{class = 'House'}, LastLog()"),
            "2 game window: H: a road runs at (25900, 20000), no House there")
      << "its wall would stand on the road's bed";
  // 29700 + 300 = 30000 is the first x at which IsRoad is true, while the road's own line is 4700
  // away. Here it is the ground under the site's side that refuses, not the distance.
  EXPECT_EQ(Lua("ground = point(29700, 20000) Key('H') return #GetObjects{class = 'House'}, LastLog()"),
            "2 game window: H: a road runs at (29700, 20000), no House there")
      << "a side of its site on the Bridge's deck";
  // At x = 27000 the road's line is 2000 away and the box's far side ends at 27300, well short of
  // the deck, so both road checks let the House stand.
  EXPECT_EQ(Lua("ground = point(27000, 20000) Key('H') return #GetObjects{class = 'House'}"), "3")
      << "beside the road and off the deck";
  // Game speed doubles with = and halves with -. The time factor starts at 1000, the normal speed.
  EXPECT_EQ(Lua("Key('=') return time_factor"), "2000");
  // From 2000 the four presses give 1000, 500, 250 and 250 again: the last one is held at the
  // lowest speed.
  EXPECT_EQ(Lua("Key('-') Key('-') Key('-') Key('-') return time_factor"), "250") << "a quarter at the slowest";
  // The third Worker is still selected and becomes the one followed. The two offsets are engine
  // variables, which the game sets to bring the camera close behind and above it.
  EXPECT_EQ(Lua("Key('T') return Called('camera3p.AttachObject Worker'), game.state.third_person ~= nil, "
                "vars['const.CameraHorizontalOffset'], vars['const.CameraVerticalOffset']"),
            "true true 700 350")
      << "a Worker followed from close by";
  // The same key lets go again, and third_person returns to nil, the value that means the strategy
  // camera.
  EXPECT_EQ(Lua("Key('T') return Called('camera3p.DetachObjects'), game.state.third_person"), "true nil");
  // The editor moves its camera over the map: it lets the followed Worker go.
  EXPECT_EQ(Lua("Key('T') calls = {} Key('F3') return game.Mode(), game.state.third_person, "
                "Called('camera3p.DetachObjects'), Called('cameraRTS.Activate')"),
            "editor nil true true");
  Lua("Key('F3')");
}

// A sent Worker takes each step when its wait is over in game time, as the
// clock advances between frames: a slow renderer (here no frame at all) or a
// faster game speed does not hold the walk back, and a paused game, whose
// clock the engine stops, holds it.
TEST_F(GameWindowTest, SentWorkersStepAsGameTimeAdvancesNotOnceAFrame)
{
  // Two frames have passed, one in SetUp and this one, so game time stands at 200 when the order
  // below is given.
  Lua("game.Choose('New') Frame()");
  Lua("w = GetObjects{class = 'Worker'} ground = w[1]:GetPos() game.MouseEvent('LButtonDown', point(0, 100))");
  // steps_left = 3 makes a walk of three steps, and step_times starts empty so that it lists the
  // times of this walk alone.
  Lua("steps_left, step_times = 3, {} ground = point(15000, 15000) game.MouseEvent('RButtonDown', point(0, 100))");
  // The clock is moved by hand in steps of 50, without a Frame(). The order is due at once, so the
  // first step falls at 250; its answer of 100 sets the next to 350, and that one to 450, where
  // the Worker arrives. At 300, 400 and 500 nothing is due, and a walk that stepped at each
  // advance would list those times too.
  EXPECT_EQ(Lua("for t = 250, 500, 50 do AdvanceGameTime(t) end return table.concat(step_times, ' '), "
                "w[1]:GetPos():x(), next(game.state.orders)"),
            "250 350 450 15000 nil")
      << "each step at the game time its wait ends, with no frame drawn";
  EXPECT_EQ(Lua("return Logged('a Worker stopped at (15000, 15000)')"), "true");
  // A new order is left waiting, its first step due at the next advance of the clock, which the
  // pause below withholds.
  Lua("steps_left, step_times = 3, {} ground = point(16000, 16000) game.MouseEvent('RButtonDown', point(0, 100))");
  // Pause here is the engine's function, not the game's P key. Frame still calls game.OnRender but
  // leaves the clock alone, so a step made from drawing instead of from the clock would be
  // counted.
  EXPECT_EQ(Lua("Pause() Frame() Frame() Frame() return #step_times"), "0") << "frames of a paused game step nothing";
}

// Work on the game clock that fails is reported once and dropped; the clock
// and the other work go on.
TEST_F(GameWindowTest, GameTimeWorkThatFailsIsReportedOnceAndDropped)
{
  // The failing function is registered first, so the one that adds up the times runs only if the
  // error before it is caught.
  Lua("local gametime = package.loaded['pelgin.demo.gametime'] n = 0 "
      "gametime.OnAdvance(function() error('broken') end) gametime.OnAdvance(function(t) n = n + t end)");
  // n is 1 + 2 = 3: the second function ran in both advances. The clock itself reached 2, and a
  // single log line names the error although the clock advanced twice.
  EXPECT_EQ(Lua("AdvanceGameTime(1) AdvanceGameTime(2) local reports = 0 "
                "for _, line in ipairs(logged) do reports = reports + (line:find('broken', 1, true) and 1 or 0) end "
                "return game_time, n, reports"),
            "2 3 1");
}

// The engine's pick through a pixel answers a point of the map's edge where
// the ray meets no ground: one that lies far from the pixel on the screen.
TEST_F(GameWindowTest, ThePointerOverTheSkyHasNoGroundUnderIt)
{
  Lua("game.Choose('New') Frame()");
  // Pixels above y = 300 stand for the sky and get the same point on the map's edge. Below that
  // the ground is the pixel times 100, which GameToScreen, dividing by 100, takes back to the very
  // pixel. The game can thus tell the two apart by projecting the answer back onto the screen.
  Run("mouse = point(200, 150) "
      "function terminal.GetMousePos() return mouse end "
      "function GetTerrainCursorXY(pt) return pt:y() < 300 and point(41760, 76800) or point(pt:x() * 100, pt:y() * 100) "
      "end "
      "w = GetObjects{class = 'Worker'} ground = w[1]:GetPos()");
  // The edge point (41760, 76800) comes back at y = 768 on the screen, far from the mouse at (200,
  // 150), so it is not taken for ground. The start's House remains the only one.
  EXPECT_EQ(Lua("Key('H') return #GetObjects{class = 'House'}, LastLog()"),
            "1 game window: H: no ground under the cursor");
  // The right click goes by its own pixel (600, 200), not by the mouse position, and that pixel is
  // in the sky too. The selection is set directly, so a missing order cannot come from an empty
  // selection.
  EXPECT_EQ(Lua("game.state.selected = { w[1] } game.MouseEvent('RButtonDown', point(600, 200)) "
                "return next(game.state.orders), LastLog()"),
            "nil game window: right click: no ground under the cursor");
  // (200, 500) gives the ground (20000, 50000), which projects back to (200, 500): no distance at
  // all, so the House goes up.
  EXPECT_EQ(Lua("mouse = point(200, 500) Key('H') return #GetObjects{class = 'House'}, LastLog()"),
            "2 game window: H: a House at (20000, 50000), its site flattened (true): ground 700 before, 500 after")
      << "the ground the pixel shows";
}

TEST_F(GameWindowTest, SelectedWorkersAreMarkedAndSentToPlacesOfTheirOwn)
{
  // A mark is a triangle, and the recorder keeps its third corner, the tip that points at the
  // object. Counting the entries counts the marks; Invalidate counts the redraws asked for.
  Run("marks, redraws = {}, 0 "
      "function UIL.DrawSolidTriangle(a, b, c) marks[#marks + 1] = string.format('%d,%d', c:x(), c:y()) end "
      "function UIL.Invalidate() redraws = redraws + 1 end");
  // Both recorders were put in after SetUp, which is enough because the game looks UIL's functions
  // up when it draws.
  Lua("game.Choose('New') Frame() w = GetObjects{class = 'Worker'}");
  EXPECT_EQ(Lua("redraws = 0 Frame() Frame() Frame() return redraws < 3"), "true")
      << "nothing selected: twice a second, not every frame";
  // With Shift held from the first click on, each click adds its Worker, so that all three are
  // selected in the order of w.
  Lua("shift = true for i = 1, 3 do ground = w[i]:GetPos() game.MouseEvent('LButtonDown', point(0, 100)) end");
  // A redraw for each of the three frames, where a moment ago, with an empty selection, there were
  // fewer: marks have to move with the camera and the Workers.
  EXPECT_EQ(Lua("redraws = 0 Frame() Frame() Frame() return redraws"), "3") << "the marks follow each frame";
  // The stand-in screen is the ground divided by 100, whatever the height.
  EXPECT_EQ(Lua("marks = {} game.Draw() return #marks, marks[1] == string.format('%d,%d', w[1]:GetPos():x() / 100, "
                "w[1]:GetPos():y() / 100 - 2)"),
            "3 true")
      << "one mark over each selected Worker's head";
  // GameToScreen is wrapped for one draw to catch the height it is given. 1210 is the 950 of
  // visual_pos plus 260; from the ground's 700 the same 260 would give 960. The function, the
  // selection and visual_pos are then put back, as the next checks need all three Workers.
  EXPECT_EQ(Lua("local screen = GameToScreen function GameToScreen(p) mark_z = p:z() return screen(p) end "
                "game.state.selected = { w[1] } w[1].visual_pos = point(44000, 48000, 950) game.Draw() "
                "GameToScreen = screen game.state.selected = { w[1], w[2], w[3] } w[1].visual_pos = nil "
                "return mark_z"),
            "1210")
      << "a Worker on the Bridge's deck: its mark stands over the deck, not over the ground under it";

  // The places are the corners of a square with sides of 400, centred on the point clicked: 30000
  // - 200 and 30000 + 200 on each axis. Three Workers fill three corners in the order of the
  // selection, and the fourth stays free. A shared goal would have them push at one spot.
  EXPECT_EQ(Lua("ground = point(30000, 30000) game.MouseEvent('RButtonDown', point(0, 100)) "
                "local d = {} for i = 1, 3 do local p = game.state.orders[w[i]].dest "
                "d[i] = string.format('(%d, %d)', p:x(), p:y()) end "
                "return table.concat(d, ' ')"),
            "(29800, 29800) (30200, 29800) (29800, 30200)")
      << "three Workers sent together: a square of places 400 apart around the point";
  // The log names the point clicked, not the places worked out around it.
  EXPECT_EQ(Lua("return Logged('right click at (30000, 30000): 3 Worker(s) sent')"), "true");
  // From here on an object is valid when it is found in the list objects, which delete takes it
  // out of.
  Run("function IsValid(o) for _, x in ipairs(objects) do if x == o then return true end end return false end");
  // No frame runs between the delete and the draw. The drawing itself must therefore pass over a
  // selected object that is no longer valid, since the clean-up of the selection waits for the
  // next frame.
  EXPECT_EQ(Lua("w[2]:delete() marks = {} game.Draw() return #marks"), "2") << "a Worker gone has no mark";
}

// The editor's delete brush may take selected Workers, and the one the camera
// follows, away: the game forgets them at its next frame.
TEST_F(GameWindowTest, WorkersTakenAwayLeaveTheSelectionAndTheFollowingCamera)
{
  Lua("game.Choose('New') Frame() w = GetObjects{class = 'Worker'}");
  // Shift is cleared at the end of the chunk, after two of the three Workers are selected.
  Lua("shift = true for i = 1, 2 do ground = w[i]:GetPos() game.MouseEvent('LButtonDown', point(0, 100)) end "
      "shift = false");
  // T follows the first Worker of the selection.
  EXPECT_EQ(Lua("Key('T') return #game.state.selected, game.state.third_person == w[1]"), "2 true");
  // The Worker deleted is both selected and followed, so one frame has to mend the selection and
  // the camera.
  Lua("calls = {} w[1]:delete() Frame()");
  // The second Worker moves up to the first place in the selection. The camera lets go of its
  // object and the strategy camera is activated, since nothing else would take the view over from
  // an object that no longer exists.
  EXPECT_EQ(Lua("return #game.state.selected, game.state.selected[1] == w[2], game.state.third_person, "
                "Called('camera3p.DetachObjects'), Called('cameraRTS.Activate'), game.state.notice.text"),
            "1 true nil true true the Worker the camera followed is gone: the strategy camera again");
  EXPECT_EQ(Lua("return Logged('1 selected Worker(s) gone; 1 selected')"), "true");
  // Follows the Worker that is now first, which shows that third_person was really cleared: with a
  // leftover value this press would have let go instead of taking hold.
  EXPECT_EQ(Lua("Key('T') return game.state.third_person == w[2]"), "true") << "T follows a Worker that is there";
}

// The editor's selection brush shows nothing of what it holds: the window
// game marks each object it holds, every frame while there is any.
TEST_F(GameWindowTest, TheEditorMarksWhatItsSelectionBrushHolds)
{
  Run("marks, redraws = {}, 0 "
      "function UIL.DrawSolidTriangle(a, b, c) marks[#marks + 1] = string.format('%d,%d', c:x(), c:y()) end "
      "function UIL.Invalidate() redraws = redraws + 1 end");
  Lua("game.Choose('New') Frame() Key('F3') Frame() h = GetObjects{class = 'House'}[1]");
  // With nothing held by the brush the editor redraws no more often than the game does with an
  // empty selection.
  EXPECT_EQ(Lua("marks = {} game.Draw() redraws = 0 Frame() Frame() Frame() return game.Mode(), #marks, redraws < 3"),
            "editor 0 true");
  // The hook is called by hand, in place of the engine's call when the selection changes. The new
  // selection counts for the game from this call on, so each change of editor_sel that is to be
  // drawn is followed by it.
  Lua("editor_sel = { h } editor.EditorSelChangedHook()");
  EXPECT_EQ(Lua("redraws = 0 Frame() Frame() Frame() return redraws"), "3") << "the marks follow the camera";
  // The tip lies 2 pixels above the House's place on the test's screen, where a unit of ground is
  // a hundredth of a pixel.
  EXPECT_EQ(Lua("marks = {} game.Draw() return #marks, marks[1] == string.format('%d,%d', h:GetPos():x() / 100, "
                "h:GetPos():y() / 100 - 2)"),
            "1 true");
  // The loop brings the selection to 301 entries, one more than is marked. The limit keeps the
  // cost of drawing a frame bounded however much an area selection holds.
  EXPECT_EQ(Lua("for i = 2, 301 do editor_sel[i] = h end editor.EditorSelChangedHook() marks = {} game.Draw() "
                "return #marks"),
            "300")
      << "an area selection of thousands marks its first few hundred";
  // An emptied selection must take the marks away, which the hook does as it does for a new one.
  EXPECT_EQ(Lua("editor_sel = {} editor.EditorSelChangedHook() marks = {} game.Draw() return #marks"), "0");
  // LastLog gives the number that was selected when the key was pressed, 2, although the recorder
  // of the deletion changes nothing in the selection.
  EXPECT_EQ(Lua("editor_sel = { h, h } Key('DELETE') return Called('editor.DelSelWithUndoRedo'), LastLog()"),
            "true game window: Delete: 2 selected object(s) deleted");
  // This is a global function that the game provides in place of a dialog. It goes straight to
  // DeleteSelectionWithUndoRedo, a different function from the one the Delete key uses.
  EXPECT_EQ(Lua("OpenDlgDeleteGroup() return Called('editor.DeleteSelectionWithUndoRedo')"), "true")
      << "a collection's member goes with the selection: there is no dialog to ask";
  // The editor's selection still holds the House after F3, so the missing mark comes from the mode
  // and not from an empty selection.
  EXPECT_EQ(Lua("editor_sel = { h } editor.EditorSelChangedHook() Key('F3') marks = {} game.Draw() return #marks"),
            "0")
      << "the game marks its own selection only";
}

TEST_F(GameWindowTest, F5SavesF9LoadsAndLoadWaitsForASave)
{
  // Shown draws once and joins every text of that draw with bars, which checks the order of the
  // menu's lines as well as their words. It empties the list first, so texts of earlier draws do
  // not mix in.
  Run("texts = {} function UIL.DrawText(text) texts[#texts + 1] = text end "
      "function Shown() texts = {} game.Draw() return table.concat(texts, '|') end");
  // save_there is false at the start, so io.exists reports no file.
  Lua("game.Choose('Load')");
  EXPECT_EQ(Lua("return game.Mode(), Logged('Load: no quick save yet')"), "menu true");
  EXPECT_EQ(Lua("return Shown()"), "Verdano|New|Load|Editor|Quit|Load: no quick save yet; F5 in a game writes "
                                   "AppData/quick.sav")
      << "a refusal shows on the screen, under the menu";
  // Frames are 100 ms apart and the time counts from the first frame after the notice. The 40th
  // frame is 3900 ms past that one and still shows it; the 41st is 4000 ms past and takes it away.
  EXPECT_EQ(Lua("for i = 1, 40 do Frame() end local during = game.state.notice ~= nil Frame() "
                "return during, Shown()"),
            "true Verdano|New|Load|Editor|Quit")
      << "for four seconds from the frame after it";
  Lua("game.Choose('New') Frame()");
  // The shots are numbered as they are taken, so the second press must ask for another file than
  // the first.
  EXPECT_EQ(Lua("Key('SNAPSHOT') Key('SNAPSHOT') return Called('WriteScreenshot AppData/shots/w-print-2.png')"),
            "true");
  // WriteScreenshot only queues a shot. Whether it was written is asked of ScreenshotWritten after
  // a frame has passed, and that is when this line is logged.
  EXPECT_EQ(Lua("Frame() return game.state.notice, Logged('Print Screen: AppData/shots/w-print-2.png is written')"),
            "nil true")
      << "a shot written is only logged";
  // The failure comes to light a frame after the press, and its reason goes into the notice. The
  // number moves on to 3 whether or not the shots before were written.
  EXPECT_EQ(Lua("shot_failure = 'Disk Full' Key('SNAPSHOT') Frame() return game.state.notice.text"),
            "Print Screen: AppData/shots/w-print-3.png could not be written (Disk Full)")
      << "a shot the disk had no room for says so on the screen";
  // Here the shot is refused at once by WriteScreenshot's false, so the notice is there without a
  // frame and has no reason to quote. The function is put back in the same chunk.
  EXPECT_EQ(Lua("shot_failure = nil local queue = WriteScreenshot WriteScreenshot = function() return false end "
                "Key('SNAPSHOT') WriteScreenshot = queue return game.state.notice.text"),
            "Print Screen: AppData/shots/w-print-4.png could not be written (see the log)");
  // The device resets when the variable changes: every press must change it.
  EXPECT_EQ(Lua("Key('alt-RETURN') local first = vars['vistra.ForceReset'] Key('alt-RETURN') "
                "return first, vars['vistra.ForceReset']"),
            "1 2");
  // save_there is still false: the refusals before this wrote nothing.
  EXPECT_EQ(Lua("Key('F9') return Called('StartReadGameState')"), "false") << "nothing to load yet";
  // StartWriteGameState sets busy, and it stays set until a chunk clears it. The save is thus
  // under way for as long as the checks below need, and state.io holds "saving" meanwhile.
  EXPECT_EQ(Lua("Key('F5') return Called('StartWriteGameState'), game.state.io"), "true saving");
  // The frame in between asks IsGameSaving, is told yes and must leave state.io alone.
  EXPECT_EQ(Lua("Key('F5') Frame() return game.state.io, LastLog()"), "saving game window: F5: refused, a save is under way")
      << "one save at a time, until it is done";
  EXPECT_EQ(Lua("Key('F9') return Called('StartReadGameState'), LastLog()"),
            "false game window: F9: refused, a save is under way") << "a load waits for the save";
  // The engine changes a new map before it saves: a new game or the editor
  // chosen meanwhile would be what the save writes.
  EXPECT_EQ(Lua("calls = {} game.ShowMenu() game.Choose('New') return Called('EngineChangeMap Maps/Demo/'), "
                "game.Mode(), LastLog(), Called('Pause')"),
            "false menu game window: New: refused, a save is under way true");
  // The editor is refused for the same reason as New: it would change the world that is still
  // being written.
  EXPECT_EQ(Lua("game.Choose('Editor') return game.Mode(), LastLog()"),
            "menu game window: Editor: refused, a save is under way");
  // Escape returns from the menu to the game while the save goes on. F3, the other way into the
  // editor, has to refuse as the menu's row did.
  EXPECT_EQ(Lua("Press(const.vkEsc) Key('F3') return game.Mode(), LastLog()"),
            "game game window: F3: refused, a save is under way");
  // The frame sees that the engine is no longer busy and finishes the save with WriteDone, which
  // here also makes the file exist, so that F9 finds it from now on.
  Lua("busy = false Frame()");
  EXPECT_EQ(Lua("return game.state.io, Logged('F5: WriteDone(\"AppData/quick.sav\") = 0'), game.state.notice.text"),
            "nil true F5: the game is saved");
  // ReadInit answers 0, which means that the file reads, and then the load starts and state.io
  // holds "loading" until a frame finds the engine done.
  EXPECT_EQ(Lua("Key('F9') return Called('StartReadGameState'), game.state.io"), "true loading");
  // The Worker is given a walking state without any order, as a save made in the middle of an
  // animation might bring it back. The same chunk ends the load with a frame.
  Lua("w = GetObjects{class = 'Worker'} w[2].state = 'walk' busy = false Frame()");
  // StartReadGameState opened the batch of passability changes, and the end of the load closed it
  // again. base_loaded is the part of the saved world that belongs to the modules before the game,
  // handed on to their loader.
  EXPECT_EQ(Lua("return game.state.io, Logged('F9: ReadDone = 0; 3 Worker(s) on the map, 0 walking on'), w[2].state, "
                "game.state.notice.text, IsPassEditSuspended(), base_loaded.base"),
            "nil true idle F9: the quick save is loaded false true")
      << "a Worker saved standing stands, whatever its animation";
  // Paused, then a save made while the game ran is loaded: the game runs, and P pauses it.
  Lua("Key('P') Key('F9') session_paused = false busy = false Frame()");
  // P had set the pause and softened the music to 20. After the load both follow the session's
  // flag, which the saved game set to false, so the music is back at its full 80.
  EXPECT_EQ(Lua("return game.state.paused, game.music.volume"), "false 80");
  // Had the game kept its own pause flag from before the load, this P would have resumed a running
  // game instead of pausing it.
  EXPECT_EQ(Lua("Key('P') return game.state.paused, session_paused"), "true true");
  // Takes the pause back, since the walk checked next needs a clock that advances.
  Lua("Key('P')");
  // A Worker saved on its way walks on after the load; the others stand.
  Lua("steps_left = 100 w[2].state = 'walk' w[3].state = 'walk' "
      "game.state.orders[w[2]] = { dest = point(900, 700), next_step = 5 } "
      "Key('F5') busy = false Frame() game.state.orders = {} Key('F9') busy = false Frame() Frame()");
  // The goal comes back as x 900 and y 700. Persistable turns down a point, whose metatable would
  // fail the whole save, so a goal must go into the save as plain numbers. The third Worker was
  // saved walking but without an order, so it stands idle, and it has no order after the load
  // either.
  EXPECT_EQ(Lua("local o = game.state.orders[w[2]] return Logged('3 Worker(s) on the map, 1 walking on'), "
                "o.dest:x(), o.dest:y(), steps_left, w[2].state, w[3].state, game.state.orders[w[3]], "
                "base_loaded.base"),
            "true 900 700 98 walk idle nil true")
      << "a step in the frame of the save, and one as the clock advances after the load";
  // Entries that are not orders (a damaged save) are passed over; the load still finishes.
  Lua("saved_world = { other = { base = 'odd' }, window_orders = { 5, { worker = 7 }, { worker = w[1], x = 'a' }, "
      "{ worker = w[2], x = -1, y = 1 }, { worker = w[2], x = 1, y = 2000000 }, "
      "{ worker = w[3], x = 100, y = 200 } } } Key('F9') busy = false Frame()");
  // Of the six entries just the last gives an order. The others are a bare number, a worker that
  // is no object, an x that is text, an x of -1 and a y of 2000000, both off the map. The closed
  // batch shows that the finish of the load was reached in spite of them.
  EXPECT_EQ(Lua("return base_loaded.base, LastLog(), game.state.orders[w[3]].dest:x(), game.state.orders[w[2]], "
                "IsPassEditSuspended()"),
            "odd game window: F9: ReadDone = 0; 3 Worker(s) on the map, 1 walking on 100 nil false");
  // A save written before the orders were saved hands its root to the modules before as it is.
  Lua("game.state.orders = {} saved_world = { base = 'old' } Key('F9') busy = false Frame()");
  // Such a root has no window_orders, so it reaches the base loader whole instead of through the
  // field other. The orders were emptied beforehand, which makes the nil mean that none were
  // invented.
  EXPECT_EQ(Lua("return base_loaded.base, next(game.state.orders), Logged('3 Worker(s) on the map, 0 walking on')"),
            "old nil true");
  // A save the engine refuses leaves the running game as it was.
  Lua("function LastSaveError() return 1 end w[2].state = 'walk' "
      "game.state.orders[w[2]] = { dest = point(1, 1), next_step = 1000000000 } Key('F9') busy = false Frame()");
  // ReadDone alone says 0, so LastSaveError has to be asked too before the load counts as done.
  // The order's next_step lies far beyond the clock, which keeps the Worker from stepping and the
  // order from ending before it is looked at.
  EXPECT_EQ(Lua("return Logged('F9: the save was not loaded (ReadDone = 0, LastSaveError() = 1); the game goes on'), "
                "game.state.orders[w[2]] ~= nil, w[2].state"),
            "true true walk");
  // Puts the error and the orders back for the checks of the file that does not read.
  Lua("function LastSaveError() return 0 end game.state.orders = {}");

  // A save whose file does not read is not loaded: a load would end the running game first.
  Lua("calls = {} read_result = 3");
  // ReadInit is asked before StartReadGameState, and its 3 stops F9 there: state.io stays nil and
  // the world is not touched.
  EXPECT_EQ(Lua("Key('F9') return Called('StartReadGameState'), game.state.io, game.Mode(), LastLog()"),
            "false nil game game window: F9: AppData/quick.sav does not read; the game goes on");
  // Load from the menu lets the held session run before it tries the file, so a refusal must hold
  // it again. Without the Pause at the end the game would go on unseen behind the menu.
  EXPECT_EQ(Lua("game.ShowMenu() calls = {} game.Choose('Load') return Called('StartReadGameState'), game.Mode(), "
                "Called('Resume'), Called('Pause')"),
            "false menu true true")
      << "the menu stays, and the game behind it stands still again";
}

TEST_F(GameWindowTest, LoadFromTheMenuStartsNoWorldForASaveThatDoesNotRead)
{
  // A save there that does not read, as a damaged packed one: FileSize, which
  // unpacks, would call it empty.
  Lua("save_there, read_result = true, 3 function FileSize() return 0 end game.Choose('Load')");
  // No game runs here, so a load would first have to open the demo's map. The file is tested
  // before that, and a refusal therefore leaves the menu with no world behind it.
  EXPECT_EQ(Lua("return game.Mode(), Called('EngineChangeMap Maps/Demo/'), Called('StartReadGameState'), LastLog()"),
            "menu false false game window: Load: AppData/quick.sav does not read; nothing is loaded");
  // The same row with a file that now reads: the map is opened first, as the ground for the saved
  // objects, and the load starts after it.
  Lua("read_result = 0 game.Choose('Load')");
  EXPECT_EQ(Lua("return game.Mode(), Called('EngineChangeMap Maps/Demo/'), game.state.io"), "game true loading");
}

// Ctrl+S saves the map into AppData/WindowMap/: the menu's Editor opens it
// again, and the demo's map when it does not open.
TEST_F(GameWindowTest, TheEditorOpensTheMapSavedBefore)
{
  // The entry is what ReadMapData returns for the folder. A table there, with any width, is the
  // sign that a saved map exists; nil would mean that there is none.
  Lua("saved_maps['AppData/WindowMap/'] = { Width = 257 } game.Choose('Editor') Frame()");
  // The saved map gets the start's Workers as the demo's map does, so F3 leads from the editor
  // into a game that can be played.
  EXPECT_EQ(Lua("return game.Mode(), Called('EngineChangeMap AppData/WindowMap/'), Called('EngineChangeMap Maps/Demo/'), "
                "#GetObjects{class = 'Worker'}"),
            "editor true false 3");
  // F3 goes from the editor back to the game and ShowMenu from there to the menu. The saved map
  // still exists at this point, so opening the demo's one is New's own choice.
  EXPECT_EQ(Lua("Key('F3') game.ShowMenu() calls = {} game.Choose('New') return Called('EngineChangeMap Maps/Demo/')"),
            "true")
      << "New plays the demo's map";
}

TEST_F(GameWindowTest, TheEditorOpensTheDemosMapWhenTheSavedOneDoesNotOpen)
{
  // ReadMapData finds the map, but EngineChangeMap answers false for its path: a map that is there
  // and yet does not open.
  Lua("saved_maps['AppData/WindowMap/'] = { Width = 257 } broken_maps['AppData/WindowMap/'] = true");
  Lua("game.Choose('Editor') Frame()");
  // Both paths are in the calls: the saved map was tried, and its failure led on to the demo's map
  // instead of leaving the editor without ground.
  EXPECT_EQ(Lua("return game.Mode(), Called('EngineChangeMap AppData/WindowMap/'), Called('EngineChangeMap Maps/Demo/')"),
            "editor true true");
  EXPECT_EQ(Lua("return Called('mapsave.Recover AppData/WindowMap/')"), "true")
      << "a save cut off between its renames is put back before the map is looked for";
}

TEST_F(GameWindowTest, ADamagedSavedMapIsNotOpenedAndTheEditorSaysSo)
{
  // Unlike a broken map, a damaged one is turned down by mapsave.ChangeMap itself, which returns
  // false and the name of the file that differs.
  Lua("saved_maps['AppData/WindowMap/'] = { Width = 257 } damaged_maps['AppData/WindowMap/'] = 'height.grid'");
  Lua("game.Choose('Editor') Frame()");
  // The engine is never asked to open the damaged folder. The notice names the file and warns
  // about Ctrl+S, since a save from the demo's map would go to that same folder.
  EXPECT_EQ(Lua("return game.Mode(), Called('EngineChangeMap AppData/WindowMap/'), Called('EngineChangeMap Maps/Demo/'), "
                "game.state.notice.text"),
            "editor false true Editor: AppData/WindowMap/height.grid is not as it was saved; the demo's map opens "
            "(Ctrl+S would save over it)");
}

TEST_F(GameWindowTest, F3OpensTheEditorWithItsPaletteKeysAndTheDirtyMarker)
{
  // There is no world yet, and the editor needs one; the menu's own Editor row opens a map first.
  EXPECT_EQ(Lua("Key('F3') return game.Mode()"), "menu") << "no editor from the menu";
  Lua("game.Choose('Editor') Frame()");
  // Entering sets the engine's switch EditorState.Active, which leaving has to set back to 0. The
  // value 22 is set by the game and not by kStandIns, whose variables start with the brush size
  // alone.
  EXPECT_EQ(Lua("return game.Mode(), Called('editor.Enter'), vars['EditorState.Active'], vars['const.ebtCombine']"),
            "editor true 1 22");
  // These are set on entering. kStandIns starts with a brush size of 0, with which a stroke would
  // touch nothing.
  EXPECT_EQ(Lua("return vars['EditorState.BrushType'], vars['EditorState.BrushSize'], "
                "vars['EditorState.BrushStrengthMultiplier'], vars['EditorState.BrushHeightChange'], "
                "vars['EditorState.BrushHorizontalTerrainType'], vars['EditorState.BrushVerticalTerrainType']"),
            "8 1200 0.01 300 2 1")
      << "a first stroke of a height or type brush changes the ground";
  // The rows run one after the other on the same editor, and their order counts: key 2 leaves the
  // brush as it was, so its expected 3 is the one that key 3 picked in the row before.
  struct Case
  {
    const char* pKey;
    const char* pBrushType;
  } cases[] = {{"3", "3"},       {"2", "3"}, {"0", "10"}, {"shift-1", "11"},
               {"shift-0", "20"}, {"F5", "8"}, {"F6", "11"}};
  // Each press is read back through the engine's variable, where the editor looks for its brush.
  // The key is printed with a failure, since the rows share one line of code.
  for (const Case& c : cases)
    EXPECT_EQ(Lua(std::string("Key('") + c.pKey + "') return vars['EditorState.BrushType']"), c.pBrushType)
        << c.pKey;
  EXPECT_EQ(Lua("return Logged('brush 2 ebtRoadType: the editor has no such brush; brush 3 stays')"), "true")
      << "the road type names no brush: the one before it stays";
  // F6 was the last key of the table, and the class that its brush places is set along with the
  // brush type.
  EXPECT_EQ(Lua("return vars['EditorState.ObjClassList']"), "Fence");
  // One key sets the brush, its classes and its density together. Leaving any of them from the
  // brush before would strew fences.
  EXPECT_EQ(Lua("Key('0') return vars['EditorState.ObjClassList'], vars['EditorState.BrushObjectsDensity']"),
            "GroveTree, Rock 200")
      << "the area brush strews trees and rocks";
  // A class that is missing from this list could be put down but not brushed away again, so a new
  // placing brush has to be added here as well.
  EXPECT_EQ(Lua("Key('9') return vars['EditorState.ObjClassList']"),
            "House, Worker, GroveTree, Rock, Fence, Lamp, Crate")
      << "the area delete brush takes what the game and the placing brushes put down";
  // Goes back from the delete brush to the strewing one before its size and strength are changed.
  Lua("Key('0')");
  // Two presses of ] take the size from 1200 to 1800. The - key lowers the brush strength here,
  // while in the game it slows the time: the same key is bound anew with each mode.
  EXPECT_EQ(Lua("Key(']') Key(']') Key('-') return vars['EditorState.BrushSize'], vars['EditorState.BrushStrength']"),
            "1800 40");
  // Both properties start out false, and each key turns one of them on and leaves the other alone,
  // so the two flags of PassBrushGetProps end up true.
  EXPECT_EQ(Lua("Key('G') Key('E') return editor.PassBrushGetProps()"), "true true");
  EXPECT_EQ(Lua("return Called('StartWriteGameState')"), "false") << "F5 picked a brush, no save";

  // The text is what the editor would write for its current brush; the status line takes it over
  // at the next frame.
  Lua("vars['EditorState.StatusText2'] = 'Select Objects'");
  // Undo changes the map, so the recorder sets the dirty flag, and the frame puts the star in
  // front of the status text.
  Lua("Key('ctrl-Z') Frame()");
  EXPECT_EQ(Lua("return editorstatus_text()"), "* Select Objects");
  EXPECT_EQ(Lua("return Logged('status line \"* Select Objects\" (modified since the save)')"), "true");
  // mapsave.Save returns false with a reason and leaves the dirty flag set, as a save that did not
  // happen must.
  Lua("save_fails = 'height.grid: Disk Full' Key('ctrl-S') Frame()");
  // The star stays because the changes are still unsaved, and the notice tells the user which map
  // the folder holds now.
  EXPECT_EQ(Lua("return editorstatus_text(), game.state.notice.text"),
            "* Select Objects Ctrl+S: the map could not be saved (see the log); AppData/WindowMap/ holds the map "
            "saved before");
  // With save_fails cleared the save succeeds and clears the dirty flag, so the star goes at the
  // next frame.
  Lua("save_fails = nil Key('ctrl-S') Frame()");
  EXPECT_EQ(Lua("return Called('mapsave.Save AppData/WindowMap/'), editorstatus_text()"), "true Select Objects");
  EXPECT_EQ(Lua("return game.state.notice.text"), "Ctrl+S: the map is saved in AppData/WindowMap/");

  // Leaving with F3 undoes both marks of the editor: editor.Leave is called and the engine's
  // switch returns to 0.
  EXPECT_EQ(Lua("Key('F3') return game.Mode(), Called('editor.Leave'), vars['EditorState.Active']"), "game true 0");
  // The game's bindings replace the editor's on leaving. A binding left behind would let the keys
  // of one mode act in the other.
  EXPECT_EQ(Lua("return keybindings['ctrl-S']"), "nil") << "Ctrl+S saves only in the editor";
  Lua("Key('F3') terminal.KbEvent('KbdKeyDown', '', const.vkEsc)");
  EXPECT_EQ(Lua("return game.Mode(), vars['EditorState.Active']"), "menu 0") << "Escape leaves the editor too";
}

// A press on a palette row picks its brush and is kept from the editor with
// its release; a stroke begun on the ground ends over the palette as usual.
TEST_F(GameWindowTest, PaletteRowsTakeClicksThatNeverReachTheGroundUnderThem)
{
  Lua("game.Choose('Editor') Frame()");
  // The pixel lies on the row of brush 4. "break" keeps the press from the editor, which would
  // otherwise start a stroke on the ground behind the palette.
  EXPECT_EQ(Lua("return game.MouseEvent('LButtonDown', point(100, 117)), vars['EditorState.BrushType']"), "break 4");
  // The release is taken although it comes at (400, 400), off the palette: what counts is where
  // the press began. Let through, it would give the editor the end of a stroke that it never saw
  // begin.
  EXPECT_EQ(Lua("return game.MouseEvent('LButtonUp', point(400, 400))"), "break") << "the release of that press";
  // The reverse case: the press on the ground passes, so its release passes too, even over a row.
  // The editor would otherwise be left with a stroke that does not end.
  EXPECT_EQ(Lua("return game.MouseEvent('LButtonDown', point(400, 400)), game.MouseEvent('LButtonUp', point(100, 117))"),
            "nil nil");
  // A second quick click arrives as a double click in place of a press, so it has to pick a brush
  // as well.
  EXPECT_EQ(Lua("return game.MouseEvent('LButtonDoubleClick', point(20, 470)), vars['EditorState.BrushType']"),
            "break 20");
  // The release comes first, to end the press that the double click began. x = 251 is then just
  // past the right edge of the rows, at the height of row 4.
  EXPECT_EQ(Lua("game.MouseEvent('LButtonUp', point(20, 470)) return game.MouseEvent('LButtonDown', point(251, 117))"),
            "nil") << "right of the rows";
}

// A window given a new size gets a back buffer of that size once the sizes
// asked for have stood still for 250 ms, and not while a change waits.
TEST_F(GameWindowTest, TheBackBufferFollowsTheWindowOnceItsSizeStandsStill)
{
  // mode_status is what VideoModeChangeStatus answers: 0 when no change is pending, 1 while one
  // is. Changes counts the requests, which Called could not do.
  Run(R"(
    mode_status = 0
    vistra = { VideoModeChangeStatus = function() return mode_status end,
               ChangeVideoMode = function(w, h, hz, full, vsync)
                 calls[#calls + 1] = string.format("ChangeVideoMode %d %d %s", w, h, tostring(full))
               end }
    function Changes()
      local n = 0
      for _, c in ipairs(calls) do
        if string.find(c, "^ChangeVideoMode") then n = n + 1 end
      end
      return n
    end
  )");
  // The wait counts from the first frame that sees a size. The first size has two frames and is
  // then replaced; the third frame of the second size is 200 ms past its first, still short of
  // 250.
  EXPECT_EQ(Lua("terminal.SysEvent('SystemSizeRequest', point(1100, 800)) Frame() Frame() "
                "terminal.SysEvent('SystemSizeRequest', point(1200, 900)) Frame() Frame() Frame() return Changes()"),
            "0")
      << "a new size restarts the wait";
  // One more frame makes it 300 ms and the change is asked for. The count of 1 shows that the size
  // given up in between was never requested.
  EXPECT_EQ(Lua("Frame() return Changes(), Called('ChangeVideoMode 1200 900 false')"), "1 true");
  // Eight frames are far more than the 250 ms, so only the pending change can be holding this one
  // back. A second request on top of it must not be made.
  EXPECT_EQ(Lua("mode_status = 1 terminal.SysEvent('SystemSizeRequest', point(1300, 1000)) "
                "for i = 1, 8 do Frame() end return Changes()"),
            "1")
      << "the change before is still under way";
  // The size that waited is not forgotten: it is asked for once the status is back at 0.
  EXPECT_EQ(Lua("mode_status = 0 for i = 1, 4 do Frame() end return Changes(), Called('ChangeVideoMode 1300 1000 false')"),
            "2 true");
  // UIL.GetScreenSize answers 1024 x 768 throughout, so asking for that size needs no change. The
  // SystemSize event of 0 x 0 that follows must not lead to a request either.
  EXPECT_EQ(Lua("terminal.SysEvent('SystemSizeRequest', point(1024, 768)) terminal.SysEvent('SystemSize', point(0, 0)) "
                "for i = 1, 8 do Frame() end return Changes()"),
            "2")
      << "the size the back buffer has already";
}

TEST_F(GameWindowTest, TildeOpensAConsoleThatRunsTypedLinesAndTakesTheKeys)
{
  Lua("game.Choose('New') Frame()");
  // 72 is the code of H. The nil lets the key go on to the bindings.
  EXPECT_EQ(Lua("return Press(72), console.IsOpen()"), "nil false") << "a closed console leaves H to the bindings";
  EXPECT_EQ(Lua("return Press(const.vkTilde), console.IsOpen(), vars['ui.LuaKeyboardFocus']"), "break true true")
      << "the cameras, which poll held keys, are told the keyboard is the console's";
  // The key's own character follows the key that opened the console: it is not typed.
  Lua("Type('`1 + 2')");
  // The backquote that was typed first is missing from the line, and the characters after it are
  // there.
  EXPECT_EQ(Lua("return console.state.line"), "1 + 2");
  // An expression shows its value, and Enter empties the line, which is why the expected text ends
  // in a space.
  EXPECT_EQ(Lua("return Press(const.vkEnter), LastLog(), console.state.line"), "break console: = 3 ");

  // The rows run in order in one state: the second reads the x that the first has set. In the row
  // "1 +" the message complains about the 1 itself, as Lua does when a statement starts with a
  // number; so a line that is no expression is compiled as a statement, and that error is the one
  // shown.
  struct Case
  {
    const char* pLine;
    const char* pLast; // the last log line after Enter
  } cases[] = {
      {"x = 6 * 7", "console: > x = 6 * 7"}, // a statement shows nothing
      {"x, game.Mode(), nil", "console: = 42, game, nil"},
      {"#GetObjects{ class = 'Worker' }", "console: = 3"},
      {"error('boom')", "console: error: [string \"error('boom')\"]:1: boom"},
      {"1 +", "console: error: [string \"1 +\"]:1: unexpected symbol near '1'"},
      {"  ", "console: >   "},
  };
  // The line is passed in long brackets, so its own quotes need no escaping. Type sends it byte by
  // byte as KbdChar events, as a keyboard would.
  for (const Case& c : cases)
    EXPECT_EQ(Lua(std::string("Type([[") + c.pLine + "]]) Press(const.vkEnter) return LastLog()"), c.pLast) << c.pLine;
  // Keys typed into the console never reach the bindings or the menu.
  Lua("calls = {}");
  // Both the press and the release of M are kept. In the game M turns the music off, which the
  // check after the next one shows did not happen.
  EXPECT_EQ(Lua("return terminal.KbEvent('KbdKeyDown', 'm', 77), terminal.KbEvent('KbdKeyUp', '', 77)"),
            "break break");
  // The release of Print Screen passes through the open console, so the binding behind it still
  // gets it.
  EXPECT_EQ(Lua("return terminal.KbEvent('KbdKeyUp', '', const.vkSnapshot) == nil"), "true") << "Print Screen still shoots";
  Lua("Type('ab') Press(const.vkBackspace)");
  EXPECT_EQ(Lua("return console.state.line, Called('StopType Music')"), "a false");
  // The same key with Shift neither closes the console nor loses its character, unlike the plain
  // press, whose character is dropped.
  Lua("shift = true Press(const.vkTilde) Type('~') shift = false");
  EXPECT_EQ(Lua("return console.IsOpen(), console.state.line"), "true a~") << "Shift+~ types a tilde";
  // Up brings back the lines run before (blank ones are not kept), Down walks forward to an empty line.
  EXPECT_EQ(Lua("Press(const.vkUp) return console.state.line"), "1 +");
  // One Up has been pressed before this. Two more go back over error('boom') to the line before
  // it, and the blank line at the end of the table was never met.
  EXPECT_EQ(Lua("Press(const.vkUp) Press(const.vkUp) return console.state.line"), "#GetObjects{ class = 'Worker' }");
  // Down retraces the two later lines and then leaves the list at its new end, where the line is
  // empty.
  EXPECT_EQ(Lua("Press(const.vkDown) Press(const.vkDown) Press(const.vkDown) return console.state.line"), "");
  // What a line prints shows in the view and the log; print is the game's own again afterwards.
  Lua("print_before = print Type([[for i = 1, 2 do print('line', i, nil) end]]) Press(const.vkEnter)");
  // The log keeps the tabs that print puts between its values, while the view shows four spaces
  // for each, as its drawn text has no tab stops.
  EXPECT_EQ(Lua("return Logged('console: line\\t1\\tnil'), LastLog(), console.state.lines[#console.state.lines]"),
            "true console: line\t2\tnil line    2    nil");
  EXPECT_EQ(Lua("return print == print_before"), "true");
  // Joining nil and a number raises an error while print is replaced, so print has to be put back
  // on the way out of a failure too.
  Lua("Type([[print(nil .. 1)]]) Press(const.vkEnter)");
  EXPECT_EQ(Lua("return print == print_before"), "true") << "a failed line gives print back too";
  // A line that would run for ever is stopped once its time is up (here at
  // once: the stand-in clock moves a second at each reading), and the
  // console and the game go on.
  EXPECT_EQ(Lua("Type('while true do end') Press(const.vkEnter) return LastLog(), debug.gethook() == nil"),
            "console: error: the line ran for 10 s and was stopped true");
  // x is still 42 from the table above: the line that was stopped did not cost the console its
  // state, and a new line runs in its own time.
  EXPECT_EQ(Lua("Type('x') Press(const.vkEnter) return LastLog()"), "console: = 42");
  // The focus variable must go back to false with the console, or the cameras would go on ignoring
  // their held keys.
  EXPECT_EQ(Lua("return Press(const.vkEsc), console.IsOpen(), game.Mode(), vars['ui.LuaKeyboardFocus']"),
            "break false game false")
      << "Escape closes the console, not the game, and gives the keys back";
  // The game's own lines show in the console's view too.
  EXPECT_EQ(Lua("Key('P') return console.state.lines[#console.state.lines]"),
            "music volume 20 of 80 (the game stands still)");
  // The key opens the console and closes it again. Escape then no longer belongs to the console
  // and opens the menu.
  EXPECT_EQ(Lua("Press(const.vkTilde) Press(const.vkTilde) return console.IsOpen(), Press(const.vkEsc), game.Mode()"),
            "false break menu");
}

// The input line edits where its cursor stands (a UTF-8 character is one
// step), the underscore is drawn under the cursor, and Page Up and Page
// Down scroll the view, which stays on its lines while new ones come.
TEST_F(GameWindowTest, TheConsoleEditsAtItsCursorAndScrollsBack)
{
  Lua("game.Choose('New') Frame() Press(const.vkTilde)");
  // Shows the line and its cursor as one text. The cursor is a count of the bytes before it, so it
  // is 4 at the end of a line of two letters and one two-byte character.
  Lua("function Line() return console.state.line .. '|' .. console.state.cursor end");
  // Each row goes on from the line that the one before it left. The two-byte character takes the
  // cursor from 1 to 3 in one press, and Backspace removes both of its bytes, for half a character
  // would be broken text.
  struct Case
  {
    const char* pKeys; // run after the line before
    const char* pLine; // line|cursor
  } cases[] = {
      {"Type('abc')", "abc|3"},
      {"Press(const.vkLeft) Type('X')", "abXc|3"},
      {"Press(const.vkDelete)", "abX|3"},
      {"Press(const.vkDelete)", "abX|3"}, // nothing after the cursor
      {"Press(const.vkHome) Press(const.vkLeft) Press(const.vkDelete)", "bX|0"},
      {"Press(const.vkBackspace)", "bX|0"}, // nothing before it
      {"Press(const.vkEnd) Press(const.vkRight) Press(const.vkBackspace)", "b|1"},
      {"terminal.KbEvent('KbdChar', '\\195\\169', 0) Type('z')", "b\\195\\169z|4"}, // a two-byte character
      {"Press(const.vkLeft) Press(const.vkLeft)", "b\\195\\169z|1"},
      {"Press(const.vkRight)", "b\\195\\169z|3"},
      {"Press(const.vkBackspace)", "bz|1"},
  };
  // The expected text goes through Lua as well, so that the escapes \195\169 become the same two
  // bytes on both sides of the comparison.
  for (const Case& c : cases)
    EXPECT_EQ(Lua(std::string(c.pKeys) + " return Line()"), Lua(std::string("return '") + c.pLine + "'")) << c.pKeys;

  // Records each text with the x it is drawn at. The input line and its underscore are drawn last,
  // which is why the end of the list is looked at.
  Lua("drawn = {} function UIL.DrawText(text, pt) drawn[#drawn + 1] = text .. '@' .. pt:x() end console.Draw()");
  // MeasureText gives 8 a byte, so the three bytes of "> b" end at 12 + 24 = 36, and the
  // underscore stands there.
  EXPECT_EQ(Lua("return drawn[#drawn - 1], drawn[#drawn]"), "> bz@12 _@36") << "the underscore after '> b'";
  EXPECT_EQ(Lua("Press(const.vkEnter) Press(const.vkUp) return Line()"), "bz|2")
      << "a line run and brought back has the cursor at its end";

  // The view shows 14 lines at a time, so 30 are enough for more than one page.
  Lua("console.state.lines = {} for i = 1, 30 do console.Add('line ' .. i) end");
  // A page is one line less than the view, 13 of 14, so that one line stays in sight from page to
  // page.
  EXPECT_EQ(Lua("Press(const.vkPageup) return console.state.scroll"), "13");
  EXPECT_EQ(Lua("drawn = {} console.Draw() return drawn[1], drawn[14], drawn[15]"),
            "line 4@12 line 17@12 13 more below (Page Down)@812");
  // The scroll counts from the newest line, so it has to grow by one, to 14, when a line is added,
  // or the text would move under the reader.
  EXPECT_EQ(Lua("console.Add('line 31') drawn = {} console.Draw() return drawn[1], drawn[14]"),
            "line 4@12 line 17@12")
      << "a new line leaves the view scrolled back where it is";
  // There are 31 lines now, and 31 - 14 = 17 is the farthest scroll that still fills the view; the
  // pages would otherwise have gone from 14 to 27 and beyond.
  EXPECT_EQ(Lua("Press(const.vkPageup) Press(const.vkPageup) return console.state.scroll"), "17")
      << "no further back than the oldest line at the top";
  // From 17 the first page goes to 4 and the second stops at 0 instead of going below it.
  EXPECT_EQ(Lua("Press(const.vkPagedown) Press(const.vkPagedown) return console.state.scroll"), "0");
  // Scrolls back first and then runs a line, so that the return to 0 comes from Enter.
  Lua("Press(const.vkPageup) Type('1') Press(const.vkEnter)");
  EXPECT_EQ(Lua("return console.state.scroll, Line()"), "0 |0") << "Enter shows the newest lines with its outcome";
}

// The engine hands its console lines to AddConsoleLog each frame once
// "LuaConsole" is on: a report of a failing engine function (its message,
// then its stack in one line) shows in the view, what came before the
// mark does not, and the game's own lines are not shown twice.
TEST_F(GameWindowTest, TheConsoleShowsWhatTheEngineReports)
{
  // The mark is a line that the game logs itself. The engine hands it back among its console
  // lines, and the lines that come after it are the new ones.
  EXPECT_EQ(Lua("return vars['LuaConsole'], Logged(console.engine_mark)"), "true true");
  // The first line comes before the mark and is passed over. The two after it begin with the
  // prefixes of the game's and the console's own lines, which were put into the view when they
  // were logged.
  Lua("console.state.lines = {} AddConsoleLog('demo autorun: a line of the start', true) "
      "AddConsoleLog(console.engine_mark, true) AddConsoleLog('game window: shown already', true) "
      "AddConsoleLog('console: > terrain.GetHeight()', true)");
  EXPECT_EQ(Lua("return #console.state.lines"), "0");
  // Three lines as the engine would hand them over: a message, a stack with line breaks in it, and
  // a text with a tab.
  Lua("AddConsoleLog('Pelgin::l_GetHeight: Invalid number of arguments - 1 expected, got 0', true) "
      "AddConsoleLog('[string \"terrain.GetHeight()\"](1):  <>\\n[C](-1): global pcall\\n"
      "pelgin/demo/console.lua(114): field Run\\n        --- end of stack', true) "
      "AddConsoleLog('a line\\twith a tab', true)");
  // Of the stack just the first line is kept, the one that says where in the typed line the error
  // arose. The tab becomes four spaces, as it does for print.
  EXPECT_EQ(Lua("local l = console.state.lines return #l, l[1], l[2], l[3]"),
            "3 Pelgin::l_GetHeight: Invalid number of arguments - 1 expected, got 0 "
            "[string \"terrain.GetHeight()\"](1):  <> a line    with a tab");
}

TEST_F(GameWindowTest, TheThemePlaysInAGameMTurnsItOffAndOnAndItSoftensWhileTheGameStandsStill)
{
  // Two presses leave the music switched on as it was, so the game started below is expected to
  // play it.
  EXPECT_EQ(Lua("Key('M') Key('M') return Called('PlaySound Theme'), type_volume.Music"), "false nil")
      << "no music before a game";
  Lua("game.Choose('New') Frame()");
  // 80 is the default volume that the engine reports for the type, and the game sets it outright,
  // so a softened volume from before cannot carry over.
  EXPECT_EQ(Lua("return Called('PlaySound Theme'), type_volume.Music"), "true 80");
  EXPECT_EQ(Lua("return Logged('music: PlaySound(\"Theme\") = channel 5, 8000 ms remaining, looping true')"), "true");
  // The steps run in order on one game, where the music is at 20, a quarter of 80, while the game
  // stands still. The menu and P hold it separately: in the third line of the table Escape closes
  // the menu again, yet the volume stays at 20 until P lifts the user's own pause. The editor does
  // not soften the music.
  struct Step
  {
    const char* pAction;
    const char* pVolume;
  } steps[] = {
      {"Key('P')", "20"},     {"Key('P')", "80"},
      {"Press(const.vkEsc)", "20"}, {"Press(const.vkEsc)", "80"}, // the menu holds the game
      {"Key('P')", "20"},     {"Press(const.vkEsc)", "20"},
      {"Press(const.vkEsc)", "20"}, // the user's pause outlasts the menu
      {"Key('P')", "80"},     {"Key('F3')", "80"}, {"Key('F3')", "80"},
  };
  // The action is printed with a failure; as several rows share the same key, the steps before it
  // have to be followed to know the state.
  for (const Step& s : steps)
    EXPECT_EQ(Lua(std::string(s.pAction) + " return type_volume.Music"), s.pVolume) << s.pAction;

  Lua("calls = {}");
  // M stops the whole type Music, not the channel that PlaySound returned.
  EXPECT_EQ(Lua("Key('M') return Called('StopType Music'), theme_playing"), "true false");
  EXPECT_EQ(Lua("Key('M') return Called('PlaySound Theme'), theme_playing"), "true true");
  // A load brings the music back when it is on and the load stopped it, never twice, never when off.
  Lua("Key('F5') busy = false Frame() calls = {}");
  // The music is still on its channel after the load, and a second PlaySound would lay the Theme
  // over itself.
  EXPECT_EQ(Lua("Key('F9') busy = false Frame() return Called('PlaySound Theme')"), "false") << "still playing";
  // Clearing theme_playing imitates a load that ended all sounds. The game asks IsChannelPlaying
  // at the end of the load and starts the Theme again.
  EXPECT_EQ(Lua("theme_playing = false Key('F9') busy = false Frame() return Called('PlaySound Theme')"), "true");
  // Switches the music off for the last load, and then empties the list so that no earlier
  // PlaySound is found in it.
  Lua("Key('M') calls = {}");
  // The channel is silent here as it was in the check before, so the user's choice is the one
  // thing that keeps the load from starting the Theme.
  EXPECT_EQ(Lua("Key('F9') busy = false Frame() return Called('PlaySound Theme'), theme_playing"), "false false");
}

} // namespace
