// The demo course's hang watch (pelgin/demo/course.lua) over stand-ins of the
// engine functions it calls: a slow machine or a fast one never trips it, a
// course that stops moving ends the run with exit status 1 naming the stage.
#include <gtest/gtest.h>

#include <string>

#include "luaTestState.h"
#include "common/testLuaRun.h"
#include "common/testLuaStandIns.h"

namespace {

constexpr char kStandIns[] = R"lua(
quit_status, exited = nil, nil
function EnumVars() return { a = 1, b = 2 } end
-- The engine's one shot request: written at once, or with shot.hold set
-- waiting for ServeShot, which writes it or fails with the reason given.
shot = { asked = {}, hold = false, pending = false, failure = nil }
function WriteScreenshot(path)
  shot.asked[#shot.asked + 1] = path
  shot.pending, shot.failure = shot.hold, nil
  return true
end
function ScreenshotWritten()
  if shot.pending then return false end
  if shot.failure then return false, shot.failure end
  return true
end
function ServeShot(why) shot.pending, shot.failure = false, why end
function quit(status) quit_status = status or 0 end
os = { exit = function(status) exited = status end }
function GetRenderStatistics() return 0, 0, 0 end
function GetGameRenderObjStats() return 0 end
function GetGrannyRenderObjStats() return 0 end
function GameObjectStats() return "" end
package.loaded["pelgin.demo.town"] = { WORKERS = 6, SITE = 1000 }
package.loaded["pelgin.demo.coursescene"] = {}
package.loaded["pelgin.demo.steps"] = {
  SafeRunner = function() return { IsDone = function() return false end, OnRender = function() end } end,
}
-- Frames from..to, each ms_per_frame of real time after the one before.
function Frames(from, to, ms_per_frame)
  for f = from, to do
    course.Watch(f, { "walk", "churn" }, false, f * ms_per_frame)
    course.WatchTime(f, f * ms_per_frame)
  end
end
)lua";

class DemoCourseTest : public LuaStateTest
{
protected:
  void SetUp() override
  {
    LuaStateTest::SetUp();
    Run(Pelgin::Test::kLuaConsoleStandIns);
    Run(kStandIns);
    ASSERT_EQ(Pelgin::Test::LoadDemoModule(L, "course", "course"), "");
  }

  std::string Eval(const char* pChunk) { return Pelgin::Test::LuaRunText(L, pChunk); }
};

} // namespace

TEST_F(DemoCourseTest, ASlowMachineNeverTripsTheWatch)
{
  // 2,999 frames of a second each without progress, then a shot asked for:
  // progress, and as long again.
  Run("Frames(1, 3000, 1000) WriteScreenshot('AppData/shots/x.png') Frames(3001, 5999, 1000)");
  EXPECT_EQ(Eval("return tostring(quit_status), tostring(exited)"), "nil|nil");
}

TEST_F(DemoCourseTest, AFastMachineNeverTripsTheWatch)
{
  // 10,000 frames in 100 s while a scenario waits for game time.
  Run("Frames(1, 10000, 10)");
  EXPECT_EQ(Eval("return tostring(quit_status), tostring(exited)"), "nil|nil");
}

TEST_F(DemoCourseTest, ACourseThatStopsMovingEndsWithStatusOne)
{
  Run("course.Reach(4) Frames(1, 3000, 100)");
  EXPECT_EQ(Eval("return tostring(quit_status)"), "nil");
  Run("Frames(3001, 3001, 100)");
  EXPECT_EQ(Eval("return quit_status"), "1");
  EXPECT_EQ(Eval("return Logged('demo course: hang:')"),
            "demo course: hang: no progress for 3000 frames and 300 s in course 4 (Workers at work on the map, with "
            "shots); not done: walk, churn");
  // Reported once; the closing figures follow.
  Run("quit_status = nil Frames(3002, 9000, 100)");
  EXPECT_EQ(Eval("return tostring(quit_status)"), "nil");
  EXPECT_NE(Eval("return Logged('course 8: statistics and quit')"), "(none)");
}

TEST_F(DemoCourseTest, NoFrameForFiveMinutesIsAHangOfTheRenderer)
{
  // Unarmed until the course watches its first frame.
  Run("course.WatchTime(0, 400000)");
  EXPECT_EQ(Eval("return tostring(quit_status)"), "nil");
  Run("Frames(1, 10, 100) course.WatchTime(10, 300999)");
  EXPECT_EQ(Eval("return tostring(quit_status)"), "nil");
  Run("course.WatchTime(10, 301000)");
  EXPECT_EQ(Eval("return quit_status"), "1");
  EXPECT_EQ(Eval("return Logged('demo course: hang:')"),
            "demo course: hang: no frame for 300 s in course 1 (boot, packs and variables); not done: (the frames)");
  // A shutdown that never comes ends the process a minute later.
  Run("course.WatchTime(10, 360999)");
  EXPECT_EQ(Eval("return tostring(exited)"), "nil");
  Run("course.WatchTime(10, 361000)");
  EXPECT_EQ(Eval("return exited"), "1");
}

TEST_F(DemoCourseTest, AShotThatCouldNotBeWrittenLetsTheNextOneGo)
{
  Run("package.loaded['pelgin.demo.landmaps'] = { OnFrame = function() end } "
      "package.loaded['pelgin.demo.objectsdrawn'] = { OnFrame = function() end } "
      "shot.hold = true WriteScreenshot('a.png') WriteScreenshot('b.png')");
  EXPECT_EQ(Eval("return table.concat(shot.asked, ' '), ScreenshotWritten()"), "a.png|false")
      << "the second shot waits for the first";
  // The disk is full: the engine gives the first shot up.
  Run("ServeShot('Disk Full') course.OnFrame(1)");
  EXPECT_EQ(Eval("return table.concat(shot.asked, ' '), ScreenshotWritten()"), "a.png b.png|false");
  Run("ServeShot() course.OnFrame(2)");
  EXPECT_EQ(Eval("return ScreenshotWritten()"), "true");
  // With nothing waiting, a shot that failed says why, and the next goes straight to the engine.
  Run("WriteScreenshot('c.png') ServeShot('Disk Full')");
  EXPECT_EQ(Eval("return ScreenshotWritten()"), "false|Disk Full");
  Run("WriteScreenshot('d.png')");
  EXPECT_EQ(Eval("return shot.asked[#shot.asked]"), "d.png");
}
