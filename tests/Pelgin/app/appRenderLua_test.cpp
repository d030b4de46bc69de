// The scripts' renderer functions over a render engine without a device
// and the game's views: render mode, frames, screenshots, pixels, camera
// conversions, picking without a world, sky, cubemap, scene parameters and
// textures.
#include "Pelgin/app/appRenderApi.h"

#include <gtest/gtest.h>

#include <thread>

#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"
#include "Corvel/os/osThread.h"
#include "common/testDisk.h"
#include "common/testLogCapture.h"
#include "Pelgin/app/appEngineExports.h"
#include "Pelgin/app/appGame.h"
#include "Pelgin/app/appGameSession.h"
#include "Pelgin/app/appRenderEngine.h"
#include "Pelgin/app/appThreads.h"
#include "Pelgin/game/gameLock.h"
#include "Pelgin/luaBase/luaTestState.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/frame/frRequests.h"
#include "Vistra/frame/frViewsLayout.h"
#include "Vistra/landscape/trSky.h"

namespace {

// Drives the script functions through Eval and Run, then looks at the engine, its requests and the
// views for their effect. No render loop runs by itself, so tests call RenderSceneFrame or Tick,
// or report a request as served, where a frame would have done it.
class RenderLua : public LuaStateTest
{
protected:
  void SetUp() override
  {
    LuaStateTest::SetUp();
    Pelgin::RegisterPointType(L);
    Pelgin::RegisterBoxType(L);
    Pelgin::RegisterEngineExports(L);
    Pelgin::RegisterEngineExports2(L);
    Pelgin::RegisterClockSetterFunctions(L);
    // Drops whatever the registrations left on the stack, so that tests start with it empty.
    lua_settop(L, 0);
    Pelgin::SetRenderMode(Pelgin::kModeUI);
    Pelgin::Var::config::Width.Set(800);
    Pelgin::Var::config::Height.Set(600);
    Pelgin::EnsureRenderEngine();
    Pelgin::CreateGameViews();
  }

  // Much of this state is global, so it has to be undone for the next test: the views go before
  // the engine they were made after, and the screen size is cleared last.
  void TearDown() override
  {
    uint32_t uMode = 0;
    // Uses up a mode request the test may have left pending; otherwise it would block or reach the
    // next test.
    Pelgin::TakeRenderModeRequest(uMode);
    Pelgin::SetRenderMode(Pelgin::kModeUI);
    // Null in tests that never called SetGameTime, and deleting null does nothing. The global is
    // cleared straight after, so it doesn't keep pointing at the deleted session.
    delete Pelgin::g_pGameSession;
    Pelgin::SetGameSession(nullptr);
    Pelgin::DestroyGameViews();
    Pelgin::ReleaseRenderEngine();
    Pelgin::Var::config::Width.Set(0);
    Pelgin::Var::config::Height.Set(0);
    LuaStateTest::TearDown();
  }

  // The results of the expression joined by spaces (points as x,y,z).
  std::string Eval(const char* pExpression)
  {
    // pack keeps the number of results in n, so nil results still show up as "nil", and a call
    // with no results gives an empty string. Points are told by their metatable and written out,
    // so one without a height reads "0,0,nil".
    std::string chunk = std::string("local function s(v) if getmetatable(v) == getmetatable(point(0,0)) then "
                                    "return v:x()..','..v:y()..','..tostring(v:z()) end return tostring(v) end "
                                    "local function pack(...) return {n = select('#', ...), ...} end "
                                    "local r, t = pack(") + pExpression + "), {} "
                                    "for i = 1, r.n do t[i] = s(r[i]) end return table.concat(t, ' ')";
    EXPECT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
    // The text is copied into the string before the stack is cleared, since Lua may free it once
    // it is off the stack.
    std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(not text)";
    lua_settop(L, 0);
    return text;
  }

  // A session whose game time is the value.
  void SetGameTime(int32_t nTime)
  {
    // The session is made on the first call and kept, so a test can call this again to move time
    // on, as ReverbValuesRampOverGameTime does from 5000 to 5500.
    if (!Pelgin::g_pGameSession)
      Pelgin::SetGameSession(new Pelgin::GameSession());
    // The wanted time is written into the script's AdvanceGameTime, and AdvanceTo below is what
    // brings it into effect; a later call replaces the function with one for the new time.
    Run(("function AdvanceRealTime(t) __setRealTime(t) end "
         "function AdvanceGameTime() __setGameTime(" + std::to_string(nTime) + ") end").c_str());
    Pelgin::g_pGameSession->SetRealBase(0);
    Pelgin::g_pGameSession->AdvanceTo(10);
  }

  // Valid only between SetUp and TearDown, as the pointer isn't checked.
  Vistra::IRenderEngine& Engine() { return *Pelgin::g_pRenderEngine.load(); }
};

TEST_F(RenderLua, RenderModeRequestsOneAtATime)
{
  Run("SetRenderMode('SCENE')");
  EXPECT_TRUE(Console().empty());
  // A valid name, yet refused with the same message as an unknown one, because the request for the
  // scene mode hasn't been taken yet.
  Run("SetRenderMode('ui')");
  auto lines = Console();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].text, "Invalid render mode specified: ui");
  uint32_t uMode = 0;
  // Taking the request and setting the mode are done by hand here. Only after that does
  // GetRenderMode show the new mode, and only then is there room for another request.
  ASSERT_TRUE(Pelgin::TakeRenderModeRequest(uMode));
  Pelgin::SetRenderMode(uMode);
  EXPECT_EQ(Eval("GetRenderMode()"), "scene");
  Run("SetRenderMode('no such mode')");
  EXPECT_EQ(Console()[0].text, "Invalid render mode specified: no such mode");
  EXPECT_EQ(Eval("SetRenderMode({})"), "nil");
}

TEST_F(RenderLua, ScreenshotsByModeAndForm)
{
  const std::filesystem::path dir = Corvel::Test::FreshTestFolder("shots_");
  Corvel::RCPtr<Corvel::IFileSystem> disk;
  ASSERT_EQ(Corvel::CreateWinFS(disk), nullptr);
  // File names in the script calls now resolve inside the test's own folder.
  Corvel::FS::Init(Corvel::CreateTransFS((dir.string() + "/").c_str(), disk));
  // A plain file where one of the names below needs a folder, so that folder can't be made.
  Corvel::Test::WriteDisk(dir / "file.txt", "not a folder");
  Corvel::Test::ScopedLogCapture log;
  // The render mode and the InterfaceInScreenshot setting decide together: the UI mode gives a
  // shot only with the interface included, and the movie mode refuses one that includes it. A
  // refusal is false, while an argument of the wrong type gives nil.
  struct Case
  {
    uint32_t uMode;
    int32_t nInterface;
    const char* pCall;
    const char* pResult;
  } cases[] = {
      {Pelgin::kModeScene, 0, "WriteScreenshot('a.tga')", "true"},
      {Pelgin::kModeScene, 0, "WriteScreenshot('a.tga', box(0,0,8,8))", "true"},
      {Pelgin::kModeScene, 0, "WriteScreenshot('a.tga', 64, 32, box(0,0,8,8))", "true"},
      {Pelgin::kModeScene, 0, "WriteScreenshot('a.tga', 1, 2, 3, 4)", "false"},
      {Pelgin::kModeScene, 0, "WriteScreenshot('')", "false"},
      {Pelgin::kModeMovie, 1, "WriteScreenshot('a.tga')", "false"},
      {Pelgin::kModeUI, 0, "WriteScreenshot('a.tga')", "false"},
      {Pelgin::kModeUI, 1, "WriteScreenshot('a.tga')", "true"},
      {Pelgin::kModeScene, 0, "WriteScreenshot('a.tga', 'wide')", "nil"},
      // Names no shot can be written to are refused at once.
      {Pelgin::kModeScene, 0, "WriteScreenshot('a.gif')", "false"},
      {Pelgin::kModeScene, 0, "WriteScreenshot('file.txt/a.png')", "false"},
      {Pelgin::kModeScene, 0, "WriteScreenshot('shots/a.tga')", "true"},
  };
  // The rows share one engine, so an accepted request replaces the one before. The last row has to
  // be an accepted one, as its file is what the pending request is checked for below.
  for (const Case& c : cases) {
    Pelgin::SetRenderMode(c.uMode);
    Pelgin::Var::vistra::InterfaceInScreenshot.Set(c.nInterface);
    EXPECT_EQ(Eval(c.pCall), c.pResult) << c.pCall << " in mode " << c.uMode;
  }
  Pelgin::Var::vistra::InterfaceInScreenshot.Set(0);
  Vistra::ScreenshotRequest request;
  ASSERT_TRUE(Engine().GetRequests().GetScreenshotRequest(request));
  EXPECT_EQ(request.file, "shots/a.tga");
  EXPECT_EQ(log.Count("screenshot a.gif not written: Invalid Parameter"), 1u) << log.Text();
  EXPECT_EQ(log.Count("screenshot file.txt/a.png not written: "), 1u) << log.Text();
  // The folder is made when the shot is asked for, before any frame, and trying the name out
  // leaves no probe file behind.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "shots"));
  EXPECT_FALSE(std::filesystem::exists(dir / "shots/a.tga.probe"));
  EXPECT_EQ(Eval("ScreenshotWritten()"), "false");
  // Without a device no frame is drawn: the shot is served, never written.
  Engine().RenderSceneFrame();
  // There are two results here: false, and the reason the shot wasn't written.
  EXPECT_EQ(Eval("ScreenshotWritten()"), "false no frame is drawn");
  // Asks again with the same request and reports it served without a reason, which is how a
  // written shot ends.
  Engine().GetRequests().RequestScreenshot(request);
  Engine().GetRequests().ScreenshotServed();
  EXPECT_EQ(Eval("ScreenshotWritten()"), "true");
  // The file system is closed before the folder under it is removed.
  Corvel::FS::Done();
  std::filesystem::remove_all(dir);
}

TEST_F(RenderLua, PixelsAreNotServedWithoutADevice)
{
  // Three states can be told apart: 0 before any request, no result at all while a request is
  // unanswered, and the colour once it is served.
  EXPECT_EQ(Eval("ReturnPixel()"), "0");
  Run("RequestPixel(3, 4)");
  Engine().RenderSceneFrame();
  EXPECT_EQ(Eval("ReturnPixel()"), "");
  Engine().GetRequests().PixelServed(0xff102030u);
  // The colour comes back as a signed 32-bit number: 0xff102030 reads -15720400.
  EXPECT_EQ(Eval("ReturnPixel()"), std::to_string(int32_t(0xff102030u)));
}

TEST_F(RenderLua, RenderFrameWaitsForAPresentedFrameWithoutTheGameLock)
{
  // Makes this thread count as the script thread for the RenderFrame calls below.
  Pelgin::g_nLuaThreadId = Corvel::OS::GetCurrentThreadId();
  std::atomic<bool> bDone{false};
  std::thread renderer([&] {
    // The render side can only present once the waiting script let the lock go.
    while (!bDone) {
      std::lock_guard<std::recursive_mutex> game(Pelgin::g_GameLock);
      Engine().RenderSceneFrame();
    }
  });
  uint32_t uBefore = Engine().GetPresentCount();
  {
    // Holds the lock as a running script would. RenderFrame has to give it up while it waits, or
    // the renderer above could never get in and both threads would stand still.
    std::lock_guard<std::recursive_mutex> game(Pelgin::g_GameLock);
    Run("RenderFrame()");
  }
  // Set once the guard above has released the lock: the renderer needs the lock to finish its
  // round and see the flag, so joining with it held would hang.
  bDone = true;
  renderer.join();
  EXPECT_NE(Engine().GetPresentCount(), uBefore);

  // Quitting ends a wait that no frame would end.
  Pelgin::g_bQuit = true;
  {
    // The renderer has been joined, so no frame will be presented any more and only the quit flag
    // can end this wait.
    std::lock_guard<std::recursive_mutex> game(Pelgin::g_GameLock);
    Run("RenderFrame()");
  }
  Pelgin::g_bQuit = false;
  Pelgin::g_nLuaThreadId = 0xFFFFFFFF;
}

TEST_F(RenderLua, InitRenderEngineKeepsTheRendererThereIs)
{
  // SetUp has already made the engine, so neither of the two calls may replace it.
  Vistra::IRenderEngine* pEngine = Pelgin::g_pRenderEngine;
  Run("InitRenderEngine() InitRenderEngine()");
  EXPECT_EQ(Pelgin::g_pRenderEngine.load(), pEngine);
}

// Angles are in minutes of arc: 5400 / 60 = 90 degrees, and 10800 is half a turn. A length of
// 2000000000 lies close to the 32-bit limit and must come through intact. In the camera position,
// truncation goes toward zero: -100 m gives -9999.9 and reads -9999, while 100 m gives 10000.1 and
// reads 10000.
TEST_F(RenderLua, CameraConversions)
{
  EXPECT_EQ(Eval("GetCameraLH(5400, 1000)"), "0 1000");
  EXPECT_EQ(Eval("GetCameraLH(0, 1000)"), "1000 0");
  EXPECT_EQ(Eval("GetCameraLH(-5400, 1000)"), "0 -1000");
  EXPECT_EQ(Eval("GetCameraLH(10800, 2000000000)"), "-2000000000 0");
  EXPECT_EQ(Eval("GetNearZInGameUnits()"), "100");
  // The fixed view looks from (0, -100 m, 100 m) at the origin; metres go
  // to world units as trunc(v x 100 + 0.1).
  EXPECT_EQ(Eval("CameraPosLastRenderedFrame()"), "0,-9999,10000");
  int32_t nWidth = 0, nHeight = 0;
  // The size is read back from the engine, so the expected middle of the screen follows whatever
  // resolution it really uses.
  Engine().GetResolution(nWidth, nHeight);
  EXPECT_EQ(Eval("GameToScreen(point(0, 0, 0))"), std::to_string(nWidth / 2) + "," + std::to_string(nHeight / 2) +
                                                      ",nil");
  // This point lies on the line of sight but behind the camera, so it has no place on the screen.
  EXPECT_EQ(Eval("GameToScreen(point(0, -20000, 20000))"), "false");
  EXPECT_EQ(Eval("GameToCamera(point(0, 0, 0), point(0, 10000, 10000), point(1, 2, 3))"), "false");
  EXPECT_EQ(Eval("GameToScreen('here')"), "nil");
  // The middle pixel unprojects onto the line of sight.
  std::string middle = Eval(("ScreenToGame(point(" + std::to_string(nWidth / 2) + ", " +
                             std::to_string(nHeight / 2) + "))").c_str());
  int32_t nX = 0, nY = 0, nZ = 0;
  // Needs all three numbers; a point without a height would end in "nil" and stop the test here.
  ASSERT_EQ(sscanf(middle.c_str(), "%d,%d,%d", &nX, &nY, &nZ), 3) << middle;
  EXPECT_NEAR(nX, 0, 2);
  // The view drops as much as it goes forward, so on the line of sight the distance in y from the
  // camera equals the drop in z. The 2 units allow for rounding.
  EXPECT_NEAR(nY + 10000, 10000 - nZ, 2);
}

TEST_F(RenderLua, CameraOffsetScalesByTheScreen)
{
  int32_t nWidth = 0, nHeight = 0;
  Engine().GetResolution(nWidth, nHeight);
  Run("SetCameraOffset(512, -1024)");
  float fX = 0.0f, fY = 0.0f;
  Engine().GetRequests().GetCameraOffset(fX, fY);
  // Offsets are divided by 512 and then by the screen size: 512 gives 1 / width, which would be
  // 0.00125 at a width of 800, and -1024 gives -2 / height.
  EXPECT_FLOAT_EQ(fX, 1.0f / float(nWidth));
  EXPECT_FLOAT_EQ(fY, -2.0f / float(nHeight));
  Run("SetCameraOffset(0, 0)");
  Engine().GetRequests().GetCameraOffset(fX, fY);
  EXPECT_EQ(fX, 0.0f);
  EXPECT_EQ(fY, 0.0f);
}

TEST_F(RenderLua, PicksBeforeAnyWorld)
{
  EXPECT_EQ(Eval("GetTerrainCursorObj()"), "nil nil");
  EXPECT_EQ(Eval("tco == GetTerrainCursorObj"), "true");
  // In a list Lua cuts each call but the last to one value, so these three calls give three
  // results, though GetTerrainCursorObj() alone gives two.
  EXPECT_EQ(Eval("GetTerrainCursorObjSel(), GetTerrainCursorObjXY(point(1, 2)), GetPreciseCursorObj()"),
            "nil nil nil");
  EXPECT_EQ(Eval("GetTerrainCursor(), GetTerrainXInputCursor()"), "0,0,nil 0,0,nil");
  EXPECT_EQ(Eval("GetClosestSurfHitPoint(), GetClosestWalkSurfHitPoint()"), "0,0,nil 0,0,nil");
  EXPECT_EQ(Eval("GetTerrainCursorXY(point(5, 5))"), "0,0,nil");
  EXPECT_EQ(Eval("GetTerrainCursorXY(5)"), "nil");
  // rfind from position 0 matches only at the start, so the message must begin with the function's
  // name.
  EXPECT_EQ(Console()[0].text.rfind("Pelgin::l_GetTerrainCursorPointXY: ", 0), 0u);
  EXPECT_EQ(Eval("GetPreciseSelectionFilter()"), "0");
  Run("SetPreciseCursorFilter(7)");
  EXPECT_EQ(Eval("GetPreciseSelectionFilter()"), "7");
  Run("SetPreciseCursorFilter(0)");
}

TEST_F(RenderLua, CubemapStoresItsRequestTime)
{
  SetGameTime(5000);
  // The scripts count views from 1 and this index starts at 0: setting view 1 below changes this
  // same set.
  Pelgin::SceneParams& set = Pelgin::g_pViewsLayout.load()->GetSceneParams(0);
  Run("SetCubemap('dawn', 1000)");
  EXPECT_EQ(Eval("GetCubemap(), GetCubemap(1), GetCubemap(0), GetCubemap(7)"), "dawn dawn dawn dawn");
  // The stored time is the game time plus half the duration: 5000 + 1000 / 2 = 5500.
  EXPECT_EQ(set.m_nLookupTime, 5500);
  Run("SetCubemap('dawn', 3000)");
  // Asking for the name already set changes nothing, not even with a longer duration.
  EXPECT_EQ(set.m_nLookupTime, 5500);
  Run("SetCubemap('dusk')");
  EXPECT_EQ(set.m_nLookupTime, 0);
  Run("SetCubemap(1, 'noon', -3)");
  EXPECT_EQ(set.m_LookupName, "noon");
  // The halving rounds toward zero: -3 / 2 gives -1, so 5000 becomes 4999 and not 4998.
  EXPECT_EQ(set.m_nLookupTime, 4999);
}

TEST_F(RenderLua, SceneParamsByNameAndView)
{
  SetGameTime(5000);
  EXPECT_EQ(Eval("GetSceneParam('FogStart')"), "50");
  // A duration of 0 takes effect at once. The reads that follow all give the same value, whether
  // the view is left out, is 1 or is the text '9'.
  Run("SetSceneParam('FogStart', 200, 0)");
  EXPECT_EQ(Eval("GetSceneParam('FogStart'), GetSceneParam(1, 'FogStart'), GetSceneParam('9', 'FogStart')"),
            "200 200 200");
  Run("SetSceneParam(1, 'FogStart', 100, 1000)");
  // The change to 100 runs over 1000 of game time, and that hasn't moved since the call, so the
  // old value still reads.
  EXPECT_EQ(Eval("GetSceneParam('FogStart')"), "200");
  Run("SetSceneParam('Bloom', 9, 0, 11) SetSceneParam('Bloom', 8, 0, 12)");
  // The value stored under 11 reads back, while the one given with 12 is dropped and reads 0.
  EXPECT_EQ(Eval("GetSceneParam('Bloom', 11), GetSceneParam(1, 'Bloom', 12)"), "9 0");
  EXPECT_EQ(Eval("GetSceneParam('NoSuchParam')"), "0");
  // The duration is required: without it the call is reported and gives nil.
  EXPECT_EQ(Eval("SetSceneParam('FogStart', 1)"), "nil");
  EXPECT_EQ(Console()[0].text.rfind("Pelgin::l_SetSceneParam: ", 0), 0u);
}

TEST_F(RenderLua, SkyWaitsForItsPrefetch)
{
  SetGameTime(5000);
  Run("SetSkybox('storm')");
  // The text starts with a space because the sky's name is still empty: SetSkybox without a
  // prefetch was ignored.
  EXPECT_EQ(Eval("GetSkybox(), SkyboxPrefetchDone()"), " true") << "nothing asked for, nothing to switch to";
  Run("SkyboxPrefetchStart('storm')");
  EXPECT_EQ(Eval("SkyboxPrefetchedName(), SkyboxPrefetchDone()"), " false");
  // Without a file system the load fails: the switch takes the name and keeps the sky.
  Engine().Tick();
  EXPECT_EQ(Eval("SkyboxPrefetchDone()"), "true");
  Run("SetSkybox('storm', 90, 2000, 128)");
  EXPECT_EQ(Eval("GetSkybox()"), "storm");
  // The failed load left the old sky in place, so no fade begins although a duration of 2000 was
  // given.
  EXPECT_EQ(Engine().GetSky().GetFade().nStart, 0);
  // No sky at all fades in over game time.
  Run("SkyboxPrefetchStart('') SetSkybox('clear', 0, 2000, 128)");
  EXPECT_EQ(Engine().GetSky().GetFade().nStart, 5000);
  // The fade runs from the current game time for the given duration: 5000 + 2000 = 7000.
  EXPECT_EQ(Engine().GetSky().GetFade().nEnd, 7000);
  Run("SkyboxReset()");
  EXPECT_EQ(Engine().GetSky().GetFade().nStart, 0);
  Console();
  EXPECT_EQ(Eval("SkyboxPrefetchStart('a', 'b')"), "nil");
  EXPECT_EQ(Console()[0].text, "Pelgin::l_SkyboxPrefetch: Invalid number of arguments - 1 expected, got 2");
}

TEST_F(RenderLua, SkySpritesNeedAllEightArguments)
{
  // Sprite numbers start at 0. The refused call after this one uses up no number, so the next
  // sprite accepted gets 1.
  EXPECT_EQ(Eval("AddSkySprite('moon.dds', box(0,0,1,1), box(0,0,2,2), 1, 2, 3, 4, 5)"), "0");
  EXPECT_EQ(Eval("AddSkySprite('sun.dds', box(0,0,1,1), box(0,0,2,2), 1, 2, 3, 4)"), "nil");
  EXPECT_NE(Console()[0].text.find("at least 8 expected, got 7"), std::string::npos);
  EXPECT_EQ(Eval("AddSkySprite('star.dds', box(0,0,1,1), box(0,0,2,2), 1, 2, 3, 4, 5)"), "1");
  // Removing a number that isn't in use, here 42, does nothing.
  Run("RemoveSkySprite(0) RemoveSkySprite(42)");
  auto sprites = Engine().GetSkySprites().GetSprites();
  ASSERT_EQ(sprites.size(), 1u);
  EXPECT_EQ(sprites[0].nID, 1);
  EXPECT_EQ(sprites[0].nBlend, 5);
  // The eighth argument ends up as the blend and the seventh as the second colour, so a shift in
  // the argument order would show here.
  EXPECT_EQ(sprites[0].uColorTo, 4u);
  Run("ClearSkySprites()");
  EXPECT_TRUE(Engine().GetSkySprites().GetSprites().empty());
}

TEST_F(RenderLua, TexturePrefetch)
{
  EXPECT_EQ(Eval("IsTexturePrefetched(-1)"), "false");
  // Names that differ only in case share one entry, so both calls give the same number.
  EXPECT_EQ(Eval("PrefetchTexture('Textures/Sky.dds'), PrefetchTexture('textures/sky.DDS')"), "0 0");
  // Without a file system nothing exists: registered, never loaded.
  EXPECT_EQ(Eval("IsTexturePrefetched(0), IsTexturePrefetched('textures/none.dds')"), "false false");
  EXPECT_EQ(Eval("PrefetchTexture()"), "nil");
}

} // namespace

TEST_F(RenderLua, ReverbValuesRampOverGameTime)
{
  SetGameTime(5000);
  // These are the values before anything is set. The tables passed below name only some fields,
  // and the others keep what they had.
  EXPECT_EQ(Eval("GetReverbParameters().Room, GetReverbParameters().LFReference"), "-10000 250");
  Run("SetReverbParameters({ Room = -2000, DecayTime = 300 }, 0)");
  EXPECT_EQ(Eval("GetReverbParameters().Room, GetReverbParameters().DecayTime"), "-2000 300")
      << "duration 0 reads back at once";
  // An unknown key such as Nonsense is passed over and doesn't stop the rest of the table from
  // being used.
  Run("SetReverbParameters({ Room = 0, Nonsense = 5 }, 1000)");
  EXPECT_EQ(Eval("GetReverbParameters().Room"), "-2000") << "the old value until game time moves";
  SetGameTime(5500);
  // Halfway through the ramp from -2000 at 5000 to 0 at 6000, which gives -1000.
  EXPECT_EQ(Eval("GetReverbParameters().Room"), "-1000");
  // The three calls fail for different reasons: no duration, a number where the table belongs, and
  // a duration that isn't a number.
  Run("SetReverbParameters({ Room = 7 }) SetReverbParameters(5, 0) SetReverbParameters({ Room = 7 }, 'x')");
  EXPECT_EQ(Eval("GetReverbParameters().Room"), "-1000") << "no usable duration or table sets nothing";
}
