// Movie objects in the UI on the recorder with a stepped clock, driven from
// scripts: textures only once drawn, loop points, volume, pause, device
// resets, closing and freeing; the movie and debug functions of "UIL".
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/ui/uiBinkPlayer.h"
#include "Vistra/ui/uiBinkWrapper.h"
#include "Vistra/ui/uiLayerData.h"
#include "common/testDisk.h"
#include "common/testLogCapture.h"
#include "common/testMovies.h"
#include "tests/Vistra/render/reEffectFolder.h"
#include "tests/Vistra/ui/uiTestLayer.h"

using namespace Vistra;

namespace {

// Drives movie objects the way scripts do: a chunk run in a fresh Lua state opens a movie, Rebuild
// has RenderUIL fill the command list, and Frames moves a hand-set clock and renders that list.
// Results are read from script return values, console lines, the traced device calls and the drawn
// Y texture. A movie moves on only when the list that draws it is rendered, so tests rebuild
// before they step. Clock, Lua state, layer and safe mode are shared by the whole process and are
// put back in TearDown.
uint32_t g_uObjectNow = 0;
// Passed to vmov::SetClock as a plain function, which is why the time is a global and not a
// fixture member.
uint32_t ObjectNow()
{
  return g_uObjectNow;
}

struct BinkObjectTest : Vistra::Test::TracedEffectFixture
{
  // The clock is set before a movie can be opened, and the screen size source before UIL::Init.
  // Console lines left from earlier are taken and dropped, so later checks see only this test's
  // output.
  void SetUp() override
  {
    UIL::Done();
    g_uObjectNow = 5000;
    vmov::SetClock(ObjectNow);
    ASSERT_NO_FATAL_FAILURE(Vistra::Test::MountEffectFolder(dir, "bink_object", "UIL.fx"));
    ASSERT_NO_FATAL_FAILURE(Start(128, 64));
    VertexBuffer::SetDevice(RenderDevice::GetDevice());
    UIL::SetScreenSizeSource(&Vistra::Test::Screen1280);
    UIL::Init();
    Pelgin::TakeConsoleLines();
    // The pool is sized before the state that lives in it is created; TearDown closes the state
    // first and only then restores the usual size.
    Pelgin::LuaSetPoolSize(4 << 20);
    L = Pelgin::LuaCreateState();
    ASSERT_NE(L, nullptr);
    Pelgin::g_pLuaState = L;
    Pelgin::RegisterPointType(L);
    Pelgin::RegisterBoxType(L);
    Pelgin::RegisterPointFunctions(L);
    UIL::RegisterUILLibrary(L);
    // 24 frames at 10 per second, a key frame every 8.
    std::vector<uint8_t> bytes = testmov::MakeMovie(spec);
    std::filesystem::create_directories(dir / "Movies");
    std::ofstream(dir / "Movies/m.vmv", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  void TearDown() override
  {
    // The layer goes first, while the Lua state and the device its list may refer to still exist.
    UIL::Done();
    Pelgin::LuaCloseState();
    Pelgin::LuaSetPoolSize(Pelgin::kLuaPoolSize);
    Pelgin::TakeConsoleLines();
    UIL::SetScreenSizeSource(nullptr);
    VertexBuffer::SetDevice(nullptr);
    vmov::SetClock(nullptr);
    // One test turns safe mode on, in which movies don't open; left on, it would fail the tests
    // that follow.
    Pelgin::Var::config::IsSafeMode.Set(false);
    Finish();
  }
  std::string Run(const std::string& chunk) { return Pelgin::Test::LuaRunText(L, chunk); }
  // Rebuilds the list with RenderUIL drawing the global movie object "m" when set.
  void Rebuild()
  {
    UIL::Invalidate();
    UIL::Update();
  }
  // The clock moves before each render, so Frames(5, 100) draws at +100 to +500 ms, and Frames(1,
  // 0) draws once more without any time passing.
  void Frames(int n, uint32_t dt)
  {
    for (int i = 0; i < n; ++i) {
      g_uObjectNow += dt;
      UIL::RenderFrame();
    }
  }
  // std::stoi throws when the chunk returns an error text instead of a number, so a broken script
  // fails the test.
  int32_t Frame() { return std::stoi(Run("return m:GetFrame()")); }
  // Taking the lines also removes them, so a call whose result is ignored serves to empty the
  // console.
  static std::string ConsoleText()
  {
    std::string text;
    for (const Pelgin::ConsoleLine& line : Pelgin::TakeConsoleLines())
      text += line.text + "\n";
    return text;
  }
  void OpenAndDraw()
  {
    // The movie is a global, so later chunks can steer it or set it to nil; RenderUIL tests for
    // nil because it runs again on each rebuild.
    Run("m = UIL.OpenBink('Movies/m.vmv')\n"
        "function RenderUIL() if m then m:Draw(box(0, 0, 64, 32)) end end");
    Rebuild();
  }
  // The drawn Y copy, tight.
  static std::vector<uint8_t> DrawnY(BinkWrapper& w, uint32_t uW, uint32_t uH)
  {
    // Needs a movie that has been drawn, as the texture pointer is used directly. A failed lock
    // gives an empty vector, which can't equal an expected picture.
    vd3d::D3DLOCKED_RECT locked{};
    std::vector<uint8_t> out;
    if (w.GetDrawnTexture(0)->LockRect(0, &locked, nullptr, vd3d::D3DLOCK_READONLY) != 0)
      return out;
    for (uint32_t y = 0; y < uH; ++y) {
      // Rows are Pitch bytes apart, which may be more than uW, so each row is copied alone to
      // leave out the padding.
      const uint8_t* p = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
      out.insert(out.end(), p, p + uW);
    }
    w.GetDrawnTexture(0)->UnlockRect(0);
    return out;
  }
  static size_t Count(const std::string& text, const std::string& needle)
  {
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
      ++n;
    return n;
  }
  // Finds the object through the command list, so it needs a rebuild that drew the movie; without
  // a movie command it returns null.
  BinkWrapper* Wrapper()
  {
    for (const UIL::Command& c : UIL::GetCommands())
      if (c.m_nKind == UIL::kMovie)
        return static_cast<BinkWrapper*>(c.m_pObject);
    return nullptr;
  }

  // Used both to write the file and to make the expected pictures, so the two agree. Pictures
  // count from 0 and frames from 1: frame 11 is picture 10.
  testmov::MovieSpec spec{48, 32, 24, 8, 10, false, {}};
  lua_State* L = nullptr;
};

TEST_F(BinkObjectTest, AMovieNeverDrawnMakesNoTexturesAndStands)
{
  // RenderUIL draws a rectangle and not the movie, so 500 ms, worth five frames, leave it on frame
  // 1.
  Run("m = UIL.OpenBink('Movies/m.vmv')\nfunction RenderUIL() UIL.DrawSolidRect(box(0, 0, 4, 4)) end");
  Rebuild();
  Frames(5, 100);
  EXPECT_EQ(Frame(), 1);
  EXPECT_EQ(pTracer->Text().find("CreateTexture 48x32"), std::string::npos);
  EXPECT_EQ(Run("local p = m:Measure() return p:x() .. ' ' .. p:y()"), "48 32");
  EXPECT_EQ(Run("return m:GetFrameCount()"), "24");
  EXPECT_EQ(Run("local n, d = m:GetFrameRate() return n .. '/' .. d"), "10/1");
}

TEST_F(BinkObjectTest, LoopPointsRepeatTheirStretchAndWithoutLoopingTheLastFrameStays)
{
  OpenAndDraw();
  Run("m:SetLooping(true) m:SetLoopPoints(10, 20)");
  std::vector<int32_t> seen;
  // The first render shows frame 1, so seen[i] is i + 1 up to seen[19]. The loop ends with
  // seen[23] at frame 13.
  for (int i = 0; i < 24; ++i) {
    Frames(1, 100);
    seen.push_back(Frame());
  }
  // Frames 1 to 20, then 10 follows 20.
  EXPECT_EQ(seen[19], 20);
  EXPECT_EQ(seen[20], 10);
  EXPECT_EQ(seen[21], 11);
  EXPECT_EQ(Run("local s, e = m:GetLoopPoints() return s .. ',' .. e"), "10,20");
  Run("m:SetLooping()"); // no argument: looping off
  // Eleven steps lead from frame 13 to 24; the other nineteen must hold the last frame.
  Frames(30, 100);
  EXPECT_EQ(Frame(), 24);
  BinkWrapper* w = Wrapper();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(DrawnY(*w, 48, 32), testmov::MakePictures(spec)[23].Y) << "the last frame stays on screen";
}

TEST_F(BinkObjectTest, PauseAndVolumeFollowTheirArguments)
{
  OpenAndDraw();
  // A render with no time passing shows frame 1; two steps of 100 ms then give frame 3.
  Frames(1, 0);
  Frames(2, 100);
  int32_t n = Frame();
  ASSERT_EQ(n, 3);
  Run("m:Pause()");
  Frames(5, 100);
  EXPECT_EQ(Frame(), n) << "Pause() pauses";
  Run("m:Pause(false)");
  Frames(2, 100);
  EXPECT_GT(Frame(), n) << "Pause(false) resumes";
  Run("m:Pause(nil)");
  n = Frame();
  Frames(3, 100);
  EXPECT_EQ(Frame(), n) << "nil pauses too";

  // Volume is held between 0 and 200: 250 becomes 200, and -5 below becomes 0.
  EXPECT_EQ(Run("m:SetVolume(250) return m:GetVolume()"), "200");
  EXPECT_EQ(Run("m:SetVolume(50) return m:GetVolume()"), "50");
  // Replaces print so that the argument error lands in a global. The volume alone proves little,
  // since it was 50 before the string '50' was refused.
  Run("function print(s) printed = s end");
  EXPECT_EQ(Run("m:SetVolume('50') return m:GetVolume()"), "50");
  EXPECT_NE(Run("return printed").find("'number' expected, got 'string'"), std::string::npos);
  EXPECT_EQ(Run("m:SetVolume(-5) return m:GetVolume()"), "0");
}

TEST_F(BinkObjectTest, ADeviceResetReDecodesFromTheKeyFrame)
{
  OpenAndDraw();
  Frames(11, 100); // frame 11 shown: three frames after the key frame 9
  ASSERT_EQ(Frame(), 11);
  BinkWrapper* w = Wrapper();
  ASSERT_NE(w, nullptr);
  // Losing the device drops the textures. The render after the restore passes no time, so frame 11
  // has to be rebuilt by decoding 9, 10 and 11 again.
  BinkWrapper::AllDeviceLost();
  EXPECT_EQ(w->GetDrawnTexture(0), nullptr);
  ASSERT_TRUE(BinkWrapper::AllDeviceRestore());
  Frames(1, 0);
  EXPECT_EQ(DrawnY(*w, 48, 32), testmov::MakePictures(spec)[10].Y);
  Frames(1, 100);
  EXPECT_EQ(Frame(), 12);
  EXPECT_EQ(DrawnY(*w, 48, 32), testmov::MakePictures(spec)[11].Y) << "and goes on as before";
}

TEST_F(BinkObjectTest, ReopeningFreesTheLastMovieTexturesSoADeviceResetFindsNoneAlive)
{
  OpenAndDraw();
  Frames(2, 100);
  BinkWrapper* w = Wrapper();
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w->GetDrawnTexture(0), nullptr);
  ASSERT_TRUE(w->Open("Movies/m.vmv"));
  EXPECT_EQ(w->GetDrawnTexture(0), nullptr) << "the first movie's textures went with it";
  // Draws the reopened movie, so that the lost device below has new textures to let go of.
  Frames(1, 100);
  BinkWrapper::AllDeviceLost();
  EXPECT_EQ(w->GetDrawnTexture(0), nullptr) << "nothing of the movie survives the lost device";
  ASSERT_TRUE(BinkWrapper::AllDeviceRestore());
}

// The interface effect held the planes of the last movie drawn, so a reset
// found them alive and was refused.
TEST_F(BinkObjectTest, ADrawnMovieLetsTheDeviceReset)
{
  OpenAndDraw();
  Frames(3, 100);
  BinkWrapper* w = Wrapper();
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w->GetDrawnTexture(0), nullptr) << "the planes were made and drawn";
  // Direct3D 9 refuses a reset while default-pool resources are alive, so one texture reference
  // still held would make this fail.
  EXPECT_TRUE(pDevice->Reset());
  Frames(1, 100);
  EXPECT_NE(w->GetDrawnTexture(0), nullptr) << "made again after the reset";
}

TEST_F(BinkObjectTest, CloseSkipsEveryItemAndTheObjectIsFreedOnceUnused)
{
  Run("m = UIL.OpenBink('Movies/m.vmv')\n"
      "function RenderUIL() if m then m:Draw(box(0, 0, 64, 32)) m:Draw(box(64, 0, 128, 32)) end end");
  Rebuild();
  Frames(1, 100);
  // One strip is drawn for each movie item, so the single frame so far gives two. The count covers
  // the whole trace, and an unchanged number later means no new draws.
  size_t uBefore = Count(pTracer->Text(), "DrawPrimitiveUP TRIANGLESTRIP");
  EXPECT_EQ(uBefore, 2u);
  Run("m:Close()");
  EXPECT_NE(Run("return m:GetFrame()"), "-1") << "open until the render thread closes it";
  Frames(1, 100);
  EXPECT_EQ(Count(pTracer->Text(), "DrawPrimitiveUP TRIANGLESTRIP"), uBefore) << "both items skipped";
  EXPECT_EQ(Run("return m:GetFrame()"), "-1");
  EXPECT_EQ(Run("local p = m:Measure() return p:x()"), "0");
  // Dropping the script's reference isn't enough: the command list still points at the object. It
  // takes a rebuild without the movie and one more frame before the count falls to 0.
  Run("m = nil collectgarbage() collectgarbage()");
  Frames(1, 100);
  EXPECT_EQ(BinkWrapper::GetLiveCount(), 1u) << "the list still shows it";
  Rebuild();
  Frames(1, 100);
  EXPECT_EQ(BinkWrapper::GetLiveCount(), 0u);
}

// A movie the scripts open that is missing or damaged is named in one log
// line with the cause.
TEST_F(BinkObjectTest, AMissingOrDamagedMovieIsNamed)
{
  std::ifstream in(dir / "Movies/m.vmv", std::ios::binary);
  std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // One file is a good movie cut after 40 bytes, the other 300 equal bytes that were never a
  // movie.
  std::ofstream(dir / "Movies/cut.vmv", std::ios::binary) << whole.substr(0, 40);
  std::ofstream(dir / "Movies/noise.vmv", std::ios::binary) << std::string(300, '\x33');
  Corvel::Test::SeeDiskChanges();
  for (const char* pName : {"none", "cut", "noise"}) {
    Corvel::Test::ScopedLogCapture log;
    std::string file = std::string("Movies/") + pName + ".vmv";
    EXPECT_EQ(Run(("return UIL.OpenBink('" + file + "') == nil").c_str()), "true") << pName;
    EXPECT_EQ(log.Count("movie " + file + " not opened: "), 1u) << log.Text();
  }
}

TEST_F(BinkObjectTest, OpeningFailsInSafeModeAndWithoutAName)
{
  EXPECT_EQ(Run("return UIL.OpenBink('Movies/none.vmv') == nil"), "true");
  Pelgin::Var::config::IsSafeMode.Set(true);
  // The same file opens in the other tests, so nil here comes from safe mode.
  EXPECT_EQ(Run("return UIL.OpenBink('Movies/m.vmv') == nil"), "true");
  ConsoleText();
  // select('#') counts returned values: 0 means that nothing came back, which differs from
  // returning nil.
  EXPECT_EQ(Run("return select('#', UIL.OpenBink())"), "0");
  EXPECT_EQ(Run("return select('#', UIL.PlayBink())"), "0");
  std::string text = ConsoleText();
  EXPECT_NE(text.find("missing argument #1 in function OpenBink"), std::string::npos);
  EXPECT_NE(text.find("missing argument #1 in function PlayBink"), std::string::npos);
  EXPECT_EQ(Run("return UIL.IsBinkPlaying()"), "false");
  EXPECT_NE(Run("return pcall(function() local m = UIL.OpenBink('Movies/m.vmv') return getmetatable(m).GetFrame({}) end)"),
            "true");
}

TEST_F(BinkObjectTest, PlayerFunctionsLeaveRequests)
{
  EXPECT_EQ(Run("return UIL.GetBinkPlaying()"), "");
  Run("UIL.PlayBink('Movies/m.vmv')");
  EXPECT_EQ(Run("return UIL.GetBinkPlaying()"), "Movies/m.vmv");
  EXPECT_EQ(Run("return UIL.IsBinkPlaying()"), "true");
  // The resume cancels the pause before a frame has taken either, so 100 ms after the first frame
  // the movie must be on frame 2.
  Run("UIL.PauseBink() UIL.ResumeBink()");
  UIL::RenderFrame();
  ASSERT_NE(BinkPlayer::GetMovie(), nullptr);
  EXPECT_EQ(Run("return UIL.GetBinkPlaying()"), "");
  g_uObjectNow += 100;
  UIL::RenderFrame();
  EXPECT_EQ(BinkPlayer::GetMovie()->FrameNum, 2u) << "nothing was left pending";
  Run("UIL.SetBinkDesaturaion('1000', 0)");
  UIL::RenderFrame();
  EXPECT_FLOAT_EQ(BinkPlayer::GetLastDraw().fDesat, 1.0f);
  // Reads as stopped at once, without waiting for a render to take the request.
  Run("UIL.StopBink()");
  EXPECT_EQ(Run("return UIL.IsBinkPlaying()"), "false");
  // Only the low eight bits are kept: 300 - 256 = 44.
  EXPECT_EQ(Run("UIL.SetDesaturation(300) return UIL.GetDesaturation()"), "44");
  // Debug calls check their arguments.
  ConsoleText();
  EXPECT_EQ(Run("return UIL.l_dbgDraw(1) == nil"), "true");
  EXPECT_NE(ConsoleText().find("Pelgin::l_dbgDraw: "), std::string::npos);
  EXPECT_EQ(Run("return select('#', UIL.l_dbgSlotCount())"), "0");
}

} // namespace
