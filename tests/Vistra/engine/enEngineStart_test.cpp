// Engine start-up over the recorder with strict modes: the fall-back video
// modes, the video-memory probe, the shader pack and the essential objects;
// the textures the engine makes itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/testLogCapture.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "tests/Vistra/shader/reShaderFiles.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/device/vdDirect3D.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/render/reInfluenceOverlay.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reRenderHost.h"
#include "Vistra/render/reStatGraphs.h"
#include "Vistra/texture/txTextureManager.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

// Runs engine start-up on a null Direct3D device whose display modes and video memory a test
// chooses, then checks what Init accepted, tried, reported or created. A test first sets the
// fixture's config, params and the Pelgin variables, because Start builds a new engine and
// initialises it from what they hold at that moment. The render device's backend, host and failure
// flag are static and outlive an engine, so the fixture puts them back around each test. The last
// test needs no device: it checks how configuration variables become start-up parameters.
struct StartHost final : IRenderHost
{
  void PostScriptEvent(const char*) override {}
  int32_t GetGameTime() const override { return 0; }
  void* GetWindow() const override { return nullptr; }
  bool IsFullscreen() const override { return false; }
  int32_t GetGameLoopState() const override { return 0; }
};

// The text is taken straight from the stream buffer, so the stream's own state still tells whether
// the file opened. A missing file returns false and leaves an empty text.
bool ReadBootEffect(const char* pPath, std::string* pText)
{
  std::ifstream in(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/" + pPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  *pText = text.str();
  return bool(in);
}

D3DDISPLAYMODE Mode(UINT w, UINT h)
{
  D3DDISPLAYMODE m;
  m.Width = w;
  m.Height = h;
  m.Format = D3DFMT_X8R8G8B8;
  return m;
}

class EngineStartTest : public ::testing::Test, public ShaderDiskRoot
{
protected:
  // The backend lambda reads this through the fixture when a device is created, so a test may
  // change it between two starts.
  DeviceConfig config;
  StartHost host;
  // Start leaves the engine here even when Init fails, so that its error and tried modes can still
  // be read.
  std::unique_ptr<Engine> pEngine;
  EngineInitParams params;

  void SetUp() override
  {
    Mount();
    // Zero keeps the engine from asking for a separate scene target, which would change the memory
    // sums of the budget tests.
    Pelgin::Var::vistra::SceneWidth.Set(0);
    Pelgin::Var::vistra::Antialiasing.Set(0);
    Pelgin::Var::config::IsSafeMode.Set(false);
    Pelgin::Var::config::Developer.Set(false);
    RenderDevice::ClearResourceFailure();
    // Makes the device hold to the modes a test lists, so that a request outside them is refused
    // and the fall-back has to run.
    config.strictModes = true;
    RenderDevice::SetBackend({[this] { return Direct3DCreate9Null(config); }, {}, ReadBootEffect});
  }
  void TearDown() override
  {
    // The engine must go first, while the backend and host it was started with are still set.
    pEngine.reset();
    RenderDevice::SetBackend({});
    RenderDevice::SetHost(nullptr);
    RenderDevice::ClearResourceFailure();
    Pelgin::Var::config::IsSafeMode.Set(false);
    Pelgin::Var::config::Developer.Set(false);
    Unmount();
  }
  // params survives from one call to the next, so fields a test set beforehand reach Init. The new
  // engine is constructed before the assignment destroys an old one, which is why tests that start
  // several reset pEngine in between.
  bool Start(int32_t nWidth, int32_t nHeight)
  {
    pEngine = std::make_unique<Engine>(&host, false);
    params.nWidth = nWidth;
    params.nHeight = nHeight;
    return pEngine->Init(params);
  }
  // What a render device of the size holds in the budget before anyone asks.
  int32_t DeviceOwnMegabytes(int32_t nWidth, int32_t nHeight)
  {
    // The device lives only for this measurement and gives its memory back on return. Free bytes
    // are cut down to whole megabytes, so the share is rounded up: with 256 MB in all and 250.5 MB
    // free the result is 256 - 250 = 6.
    RenderDevice device;
    EXPECT_TRUE(device.Init(nWidth, nHeight, &device, 0x8, 0));
    return int32_t(config.vramMB) - int32_t(RenderDevice::GetDevice()->GetAvailableTextureMem() >> 20);
  }
  std::vector<std::pair<int32_t, int32_t>> Tried() const
  {
    std::vector<std::pair<int32_t, int32_t>> sizes;
    for (const VideoMode& m : pEngine->GetTriedModes())
      sizes.emplace_back(m.nWidth, m.nHeight);
    return sizes;
  }
};

using Sizes = std::vector<std::pair<int32_t, int32_t>>;

TEST_F(EngineStartTest, ShutdownEmptiesTheScriptsGraphs)
{
  ASSERT_TRUE(Start(640, 480));
  ASSERT_TRUE(DsgCreate("fps"));
  DsgSetWindow("fps", 50, 150, 8, 100);
  DsgPushValue("fps", 30.0f);
  pEngine.reset();
  EXPECT_EQ(DsgFind("fps"), nullptr) << "the store is emptied at renderer shutdown";
  EXPECT_TRUE(DsgGraphs().empty());
}

TEST_F(EngineStartTest, RefusedModesFallBackInTheOrderTheAspectGives)
{
  // The wide 1920x1080 falls to 1280x720, 1280x800 and last 1024x768, while 1280x1024 (ratio 1.25)
  // goes straight to 1024x768. A height of 0 gives no ratio: the request itself is not tried and
  // 1024x768 comes before the wide sizes. Safe mode begins at 1280x720 even though the device
  // would take the 1920x1080 asked for.
  struct Case
  {
    int32_t nWidth, nHeight;
    bool bSafe;
    std::vector<D3DDISPLAYMODE> modes;
    Sizes tried;
  } const cases[] = {
      {1920, 1080, false, {Mode(1024, 768)}, {{1920, 1080}, {1280, 720}, {1280, 800}, {1024, 768}}},
      {1280, 1024, false, {Mode(1024, 768)}, {{1280, 1024}, {1024, 768}}},
      {1280, 0, false, {Mode(1280, 800)}, {{1024, 768}, {1280, 720}, {1280, 800}}},
      {1920, 1080, true, {Mode(1920, 1080), Mode(1280, 720)}, {{1280, 720}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nWidth << "x" << c.nHeight << (c.bSafe ? " safe" : ""));
    Pelgin::Var::config::IsSafeMode.Set(c.bSafe);
    config.modes = c.modes;
    EXPECT_TRUE(Start(c.nWidth, c.nHeight)) << pEngine->GetInitError();
    // The list ends with the mode that was taken, so it shows the order and also that the search
    // stopped there.
    EXPECT_EQ(Tried(), c.tried);
    pEngine.reset();
  }
}

TEST_F(EngineStartTest, NoModeTakenFailsTheStartUp)
{
  // The device does offer this mode, but 640x480 is not among the fall-backs, so every attempt is
  // refused.
  config.modes = {Mode(640, 480)};
  Corvel::Test::ScopedLogCapture log;
  EXPECT_FALSE(Start(1920, 1080));
  EXPECT_EQ(pEngine->GetInitError(), "video mode");
  // One report for the whole search, not one for each refused mode.
  EXPECT_EQ(log.Count("[[PELGIN_VIDEO_FAIL][Failed to initialize video mode.][]]"), 1u);
  EXPECT_EQ(pEngine->GetDevice(), nullptr);
}

TEST_F(EngineStartTest, VideoMemoryProbeKeepsAllButTheConfiguredMegabytes)
{
  config.modes = {Mode(1280, 720)};
  // The device's share is measured under the old budget before the new one is assigned. On top of
  // that share exactly 300 MB stay free for the probe.
  config.vramMB = 300 + DeviceOwnMegabytes(1280, 720);
  Pelgin::Var::config::Developer.Set(true);
  params.nMaxVramMb = 64;
  Corvel::Test::ScopedLogCapture log;
  ASSERT_TRUE(Start(1280, 720)) << pEngine->GetInitError();
  // The probe takes all 300 MB in targets of 1 MB and gives the configured 64 back, so 300 - 64 =
  // 236 stay held.
  EXPECT_EQ(log.Count("** Maximal VRAM succeeded: 236 RT-s allocated, 64 RT-s freed (1 RT - 1mb)"), 1u);
  // Filling the memory to its limit is the probe's purpose and must not leave the start-up marked
  // as failed.
  EXPECT_FALSE(RenderDevice::HasResourceFailed());
  // The kept targets stay until shutdown: what was freed fits again, no more.
  RenderTargetDesc desc;
  // At four bytes a pixel, 512 x 512 is 1,048,576 bytes, the same 1 MB the probe counts in.
  desc.uWidth = desc.uHeight = 512;
  std::vector<int32_t> extra;
  // One more than the 64 freed: index 63 is the last that fits and index 64 must be refused with
  // -1.
  for (int32_t i = 0; i < 65; ++i)
    extra.push_back(pEngine->GetDevice()->CreateRenderTarget(desc));
  EXPECT_GE(extra[63], 0);
  EXPECT_EQ(extra[64], -1);
  RenderDevice::ClearResourceFailure();
}

TEST_F(EngineStartTest, AnEssentialObjectThatCannotBeMadeFailsTheStartUpByName)
{
  // A separate scene target does not fit a budget of the plain device's own share and 2 MB.
  config.modes = {Mode(1280, 720)};
  // Measured while SceneWidth is still 0, so the share holds no scene target. A 1280x720 target at
  // four bytes a pixel needs about 3.5 MB, more than the 2 MB left.
  config.vramMB = 2 + DeviceOwnMegabytes(1280, 720);
  RenderDevice::ClearResourceFailure();
  Pelgin::Var::vistra::SceneWidth.Set(1280);
  Pelgin::Var::vistra::SceneHeight.Set(720);
  Corvel::Test::ScopedLogCapture log;
  EXPECT_FALSE(Start(1280, 720));
  EXPECT_EQ(pEngine->GetInitError(), "main render target");
  EXPECT_EQ(log.Count("engine start-up: cannot make the main render target"), 1u);
  // TearDown does not touch the scene size, so it is put back here for later tests.
  Pelgin::Var::vistra::SceneWidth.Set(0);
  Pelgin::Var::vistra::SceneHeight.Set(0);
  RenderDevice::ClearResourceFailure();
}

// The blocks build on each other's files and must keep this order: no shipped pack, a pack whose
// copy is blocked, a copy made, then that copy found again. The number passed in becomes part of
// the copy's file name.
TEST_F(EngineStartTest, ShaderPackIsReusedCopiedOrLeftToTheShippedOne)
{
  const std::string target = "AppData/ShaderCache/shaders.339.qpk";
  {
    SCOPED_TRACE("shipped pack missing");
    Corvel::Test::ScopedLogCapture log;
    EXPECT_EQ(Engine::PrepareShaderPack(339), "Packs/ShaderCache.qpk");
    // This shorter text also matches the message counted next. Both counts being 1 shows that no
    // second "can not" error followed.
    EXPECT_EQ(log.Count("ERROR: can not"), 1u);
    EXPECT_EQ(log.Count("ERROR: can not open shader pack file"), 1u);
  }
  // 70000 bytes is more than 64 KB (65536), so a copy made in blocks of up to that size needs more
  // than one.
  WriteFile("Packs/ShaderCache.qpk", std::string(70000, 'p'));
  {
    SCOPED_TRACE("a temporary that cannot be written");
    // A directory under the temporary's name makes opening it as a file fail. It has to be removed
    // again below, or the next block could not copy either.
    std::filesystem::create_directories(m_Dir / (target + ".tmp"));
    Corvel::Test::ScopedLogCapture log;
    EXPECT_EQ(Engine::PrepareShaderPack(339), "Packs/ShaderCache.qpk");
    EXPECT_EQ(log.Count("ERROR: can not create shader pack file"), 1u);
    EXPECT_FALSE(std::filesystem::exists(m_Dir / target));
    std::filesystem::remove_all(m_Dir / (target + ".tmp"));
  }
  {
    SCOPED_TRACE("copied");
    EXPECT_EQ(Engine::PrepareShaderPack(339), target);
    EXPECT_EQ(std::filesystem::file_size(m_Dir / target), 70000u);
    EXPECT_FALSE(std::filesystem::exists(m_Dir / (target + ".tmp")));
  }
  {
    SCOPED_TRACE("reused, nothing copied");
    // Three bytes instead of 70000, so the size alone shows whether the existing pack was kept or
    // copied over.
    WriteFile(target, "own");
    Corvel::Test::ScopedLogCapture log;
    EXPECT_EQ(Engine::PrepareShaderPack(339), target);
    EXPECT_EQ(std::filesystem::file_size(m_Dir / target), 3u);
    EXPECT_EQ(log.Count("ERROR"), 0u);
  }
}

TEST_F(EngineStartTest, StartUpNamesTheShaderPackItOpened)
{
  config.modes = {Mode(1280, 720)};
  // A path that differs from the expected one, so the check passes only if start-up writes the
  // variable.
  Pelgin::Var::vistra::ShaderCachePath.SetValue("ShaderCache/full.qpk");
  ASSERT_TRUE(Start(1280, 720)) << pEngine->GetInitError();
  EXPECT_EQ(*Pelgin::Var::vistra::ShaderCachePath.Get(), "Packs/ShaderCache.qpk");
}

TEST_F(EngineStartTest, GeneratedAndReflectionTextures)
{
  config.modes = {Mode(1280, 720)};
  ASSERT_TRUE(Start(1280, 720)) << pEngine->GetInitError();
  // The distance scales with the height against 768 lines: 720 * 100 / 768 = 93.75.
  EXPECT_FLOAT_EQ(pEngine->GetBillboardDistance(), 720.0f * 100.0f / 768.0f);
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();

  IDirect3DTexture9* pDither = pEngine->GetDitherTexture(pDevice);
  ASSERT_NE(pDither, nullptr);
  EXPECT_EQ(pEngine->GetDitherTexture(pDevice), pDither);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(pDither->LockRect(0, &locked, nullptr, 0), S_OK);
  const auto* pRow = static_cast<const uint8_t*>(locked.pBits);
  EXPECT_EQ(std::vector<uint8_t>(pRow, pRow + 4), (std::vector<uint8_t>{0xAA, 0x22, 0x88, 0x01}));
  // Rows lie Pitch bytes apart, which may be more than the texture's width, so the fourth byte of
  // the fourth row is found through Pitch.
  EXPECT_EQ(pRow[3 * locked.Pitch + 3], 0xFE);
  pDither->UnlockRect(0);

  RenderTargetDesc desc;
  desc.uWidth = desc.uHeight = 64;
  desc.name = "reflection";
  int32_t nBig = pEngine->GetDevice()->CreateRenderTarget(desc);
  // Only the big target exists. With the switch at 0 the lookup meets a -1 and must return null.
  pEngine->SetReflectionTargets(nBig, -1, -1);
  Pelgin::Var::vistra::UseBigReflection.Set(0);
  EXPECT_EQ(pEngine->GetReflectionTexture(), nullptr);
  Pelgin::Var::vistra::UseBigReflection.Set(1);
  EXPECT_NE(pEngine->GetReflectionTexture(), nullptr);
  Pelgin::Var::vistra::UseBigReflection.Set(0);
}

// "vistra.UseDtm" decides at start-up whether streamed textures go through
// the dynamic texture manager.
TEST_F(EngineStartTest, TheStreamingSwitchIsReadAtStartUp)
{
  const int32_t nOld = Pelgin::Var::vistra::UseDtm;
  // The switch is read during Init, so each value needs an engine of its own.
  for (int32_t nUse : {1, 0}) {
    Pelgin::Var::vistra::UseDtm.Set(nUse);
    ASSERT_TRUE(Start(640, 480)) << pEngine->GetInitError();
    auto* pTextures = dynamic_cast<TextureManager*>(&pEngine->GetTextures());
    ASSERT_NE(pTextures, nullptr);
    EXPECT_EQ(pTextures->IsStreaming(), nUse != 0) << nUse;
    pEngine.reset();
  }
  Pelgin::Var::vistra::UseDtm.Set(nOld);
}

TEST_F(EngineStartTest, ADeviceResetDropsTheBuiltFrame)
{
  struct DrawCount final : IFramePasses
  {
    int32_t nDrawn = 0;
    void RenderFinal(FrameRecord&) override { ++nDrawn; }
  } passes;
  config.modes = {Mode(1280, 720)};
  ASSERT_TRUE(Start(1280, 720)) << pEngine->GetInitError();
  pEngine->SetPasses(&passes);
  // This draws the record that waits from the start, which is the one frame counted at the end.
  // The build after it leaves a second frame waiting for the reset to drop.
  pEngine->RenderSide();
  pEngine->BuildSide();
  ASSERT_FALSE(pEngine->NoFrameWaiting());
  // A changed value is what requests the reset, so it is raised by one whatever it held before.
  Pelgin::Var::vistra::ForceReset.Set(Pelgin::Var::vistra::ForceReset + 1);
  pEngine->GetDevice()->CheckDevice();
  EXPECT_TRUE(pEngine->NoFrameWaiting());
  pEngine->RenderSide();
  EXPECT_EQ(passes.nDrawn, 1); // only the frame drawn before the reset
  // The passes are local to this test while the engine lives until TearDown, so the pointer is
  // taken back first.
  pEngine->SetPasses(nullptr);
}

// A grid the scripts posted reaches the overlay's texture at the next frame
// start, and only then: a frame with nothing new posted writes nothing.
TEST_F(EngineStartTest, FrameStartUploadsThePostedInfluenceGrid)
{
  config.modes = {Mode(1280, 720)};
  ASSERT_TRUE(Start(1280, 720)) << pEngine->GetInitError();
  IFramePasses passes;
  pEngine->SetPasses(&passes);
  InfluenceOverlay& overlay = GetInfluenceOverlay();
  // The overlay is shared and outlives the engine, so what earlier use left is released before the
  // writes are counted.
  overlay.Release();
  std::vector<float> cells(16 * 16, 0.5f);
  overlay.PostCells(cells.data(), 16, "", 0, 1024, true, false);
  EXPECT_EQ(overlay.GetWriteCount(), 0u);
  pEngine->RenderSide();
  EXPECT_EQ(overlay.GetWriteCount(), 1u);
  EXPECT_NE(overlay.GetTexture(), nullptr);
  EXPECT_EQ(overlay.GetPaletteHandle(), -1) << "no palette named";
  pEngine->RenderSide();
  EXPECT_EQ(overlay.GetWriteCount(), 1u);
  overlay.Release();
  pEngine->SetPasses(nullptr);
}

TEST(EngineInitParams, ConfigurationGivesTheModeAndTheWindowAndDeviceFlags)
{
  namespace Cfg = Pelgin::Var::config;
  // The second row shows what full screen alone gives, 0x5 and 0x408. The fourth adds 0x50 to the
  // window flags for its alignment and 0x100 to the device flags for nRefRast. The third, not full
  // screen, has 0x28 from its alignment and 0x200 from nVSync.
  struct Case
  {
    bool bFull;
    const char* pAlign;
    int32_t nVSync, nRefRast;
    uint32_t uWindow, uDevice;
  } const cases[] = {
      {false, "", 0, 0, 0x0, 0x0},
      {true, "", 0, 0, 0x5, 0x408},
      {false, "top left", 1, 0, 0x28, 0x200},
      {true, "bottomright", 0, 1, 0x55, 0x508},
  };
  Cfg::Width.Set(1600);
  Cfg::Height.Set(900);
  Cfg::Frequency.Set(75);
  Cfg::MaxVramMb.Set(64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pAlign);
    Cfg::IsFullscreen.Set(c.bFull);
    Cfg::Align.SetValue(c.pAlign);
    Cfg::VSync.Set(c.nVSync);
    Cfg::RefRast.Set(c.nRefRast);
    EngineInitParams params;
    // A value other than the expected 0, to prove that FillInitParams overwrites the field.
    params.nIcon = 7;
    Engine::FillInitParams(params);
    EXPECT_EQ(params.uWindowFlags, c.uWindow);
    EXPECT_EQ(params.uDeviceFlags, c.uDevice);
    EXPECT_EQ(params.nWidth, 1600);
    EXPECT_EQ(params.nHeight, 900);
    EXPECT_EQ(params.nRefresh, 75);
    EXPECT_EQ(params.nMaxVramMb, 64);
    EXPECT_EQ(params.nIcon, 0);
    EXPECT_NE(params.title[0], 0);
  }
  // These variables are global and no fixture restores them here, so the test does it itself.
  for (auto* pVar : {&Cfg::Width, &Cfg::Height, &Cfg::Frequency, &Cfg::MaxVramMb, &Cfg::VSync, &Cfg::RefRast})
    pVar->Set(0);
  Cfg::IsFullscreen.Set(false);
  Cfg::Align.SetValue("");
}

} // namespace
