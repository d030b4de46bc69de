// The course's walk demo (pelgin/demo/walk.lua) over stand-ins of the
// engine: the Workers step on the game clock, so a renderer that draws a
// frame only every few seconds of game time does not slow their walk.
#include <gtest/gtest.h>

#include <string>

#include "luaTestState.h"
#include "common/testLuaRun.h"
#include "common/testLuaStandIns.h"

namespace {

// A Worker's step moves it for 300 ms of game time; a call before that
// move ends sleeps out its rest, one after it starts the next step. Ada's
// walk takes 16 steps, Bo's 25, as on the demo map.
constexpr char kWalkStandIns[] = R"lua(
game_time, shots = 0, {}
function AdvanceGameTime(t) game_time = t end
local methods = {}
function methods:GetDist2D() return 1000 end
function methods:GetEnumFlags() return 128 end
Worker, Barn = StandInClass("Worker", methods), StandInClass("Barn", methods)
local house_class = StandInClass("House", methods)
House = { new = function() house_time = game_time return house_class:new() end }
const = { pfmDestlockSmart = 2 }
pf = {}
for _, name in ipairs{ "SetWalkAnim", "SetSpeed", "SetUseCollisionAvoidance", "SetDestlockMode" } do
  pf[name] = function() end
end
function pf.GetSpeed() return 2000 end
function pf.GetAnimSpeedPromille() return 10000 end
function pf.GetDestlockMode() return 2 end
function pf.GetUseCollisionAvoidance() return true end
function pf.GetCurrentPath(o) return { o:GetPos(), point(5000, 21800) }, false end
function pf.Step(o)
  last_step = game_time
  o.steps_left = o.steps_left or (o:GetPos():x() == 6000 and 16 or 25)
  if o.move_end and game_time < o.move_end then
    return o.move_end - game_time
  end
  if o.steps_left == 0 then
    return nil, 2
  end
  o.steps_left, o.move_end = o.steps_left - 1, game_time + 300
  return 300
end
terrain = { IsPassable = function() return true end }
function ResumePassEdits() end
function WriteScreenshot(path) shots[#shots + 1] = path return true end
function ScreenshotWritten() return true end
function GetLuaSaveGameData() return {}, {} end
function GetLuaLoadGamePermanents() return {} end
function LuaLoadGameData() end
local saved
savegame = {
  WriteInit = function() return 0 end,
  StartWriteGameState = function() saved, steps_before_save = select(2, GetLuaSaveGameData()), last_step end,
  WriteDone = function() return 0 end,
  ReadInit = function() return 0 end,
  StartReadGameState = function() LuaLoadGameData(saved) end,
  ReadDone = function() return 0 end,
}
function IsGameSaving() return false end
function IsGameLoading() return false end
-- Frames ms_per_frame of game time apart; the engine's script thread
-- advances the clock every 50 ms between them.
function Frames(count, ms_per_frame)
  for _ = 1, count do
    for _ = 1, ms_per_frame / 50 do
      AdvanceGameTime(game_time + 50)
    end
    walk.OnRender(game_time)
  end
end
)lua";

class DemoWalkTest : public LuaStateTest
{
protected:
  void SetUp() override
  {
    LuaStateTest::SetUp();
    Run(Pelgin::Test::kLuaPointAndObjectStandIns);
    Run(Pelgin::Test::kLuaConsoleStandIns);
    Run(kWalkStandIns);
    for (const char* pModule : {"steps", "gametime", "walk"})
      ASSERT_EQ(Pelgin::Test::LoadDemoModule(L, pModule, "walk"), "");
  }

  std::string Eval(const char* pChunk) { return Pelgin::Test::LuaRunText(L, pChunk); }
};

} // namespace

TEST_F(DemoWalkTest, BothWorkersArriveWhenFramesComeSecondsApart)
{
  // A frame every 3 s of game time: stepped once a frame, Bo's 25 steps
  // would need 75 s, and the demo gave up after 13.
  Run("Frames(8, 3000)");
  EXPECT_EQ(Eval("return house_time, steps_before_save"), "4000|5400")
      << "the Workers start at the first frame (3000) and step every 300 ms: the House a second later, the "
         "last step before the save within 2.5 s of the start, whenever the frames come";
  EXPECT_EQ(Eval("return Logged('both arrived')"), "demo walk: both arrived: Ada 2, Bo 2");
  EXPECT_EQ(Eval("return Logged('giving up'), walk.IsDone()"), "(none)|true");
  EXPECT_EQ(Eval("return table.concat(shots, ' ')"),
            "AppData/shots/worker_walk_0060.png AppData/shots/worker_walk_0120.png")
      << "both shots, taken on arrival";
}
