// The demo's shot scenes in small: fixed views of the demo world's pieces
// drawn together into a 128 x 72 frame, as the screenshots show them, the
// sun's shadow resolved into the screen's mask and laid over them, and the
// interface's minimap and a panel with a clip's frame on top. On GL
// (Mesa's llvmpipe) each frame matches its golden; on the recorder (the null
// device under a tracer) a hash of the call trace matches its committed
// value, so a change to what the renderer asks of the device shows on
// machines without GL too. VERDANO_UPDATE_GOLDENS=1 writes both anew.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/testSceneOwner.h"
#include "common/gl/testDemoHouse.h"
#include "common/gl/testGLDevice.h"
#include "common/gl/testGrassTuft.h"
#include "common/gl/testFilledTextures.h"
#include "common/testBootShaders.h"
#include "common/testGolden.h"
#include "common/testMinimapWorld.h"
#include "common/testMovies.h"
#include "common/testObjectPools.h"
#include "common/testRoadClasses.h"
#include "common/testRoadPieces.h"
#include "common/testRoadShaders.h"
#include "common/testSkyTextures.h"
#include "common/testTerrainGrid.h"
#include "common/testTerrainShaders.h"
#include "common/testTargetReadBack.h"
#include "common/testTerrainView.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "tests/Vistra/shader/reShaderFiles.h"
#include "Vistra/device/vdImage.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/granny/grnVertexFormat.h"
#include "Vistra/landscape/trGrass.h"
#include "Vistra/landscape/trMinimap.h"
#include "Vistra/landscape/trMinimapDraw.h"
#include "Vistra/material/mtMaterialFile.h"
#include "Vistra/material/mtMaterialManager.h"
#include "Vistra/landscape/trSky.h"
#include "Vistra/landscape/trSkyDraw.h"
#include "Vistra/landscape/trRoadRenderObj.h"
#include "Vistra/landscape/trRoadSystem.h"
#include "Vistra/landscape/trTerrainScene.h"
#include "Vistra/landscape/trTerrainVb.h"
#include "Vistra/queue/rqFrameSlot.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reBufferLists.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reShadowSupport.h"
#include "Vistra/render/reTracedBackend.h"
#include "Vistra/overlay/ovCodeRenderables.h"
#include "Vistra/overlay/ovTextLabels.h"
#include "Vistra/scene/scBoxStandIn.h"
#include "Vistra/scene/scCuller.h"
#include "Vistra/scene/scCurrentView.h"
#include "Vistra/scene/scDeferred.h"
#include "Vistra/scene/scGameRenderObj.h"
#include "Vistra/scene/scSceneObject.h"
#include "Vistra/scene/scSceneFrame.h"
#include "Vistra/scene/scShadowBias.h"
#include "Vistra/scene/scShadowMap.h"
#include "Vistra/scene/scSunShadows.h"
#include "Vistra/shader/reGr.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reStandardParams.h"
#include "Vistra/ui/uiBinkWrapper.h"
#include "Vistra/ui/uiLayer.h"
#include "Vistra/ui/uiRenderer.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

constexpr uint32_t kShotWidth = 128;
constexpr uint32_t kShotHeight = 72;

// The tolerance for the shots: every channel within 2, at most
// 0.1 % of the pixels beyond.
constexpr Verdano::Test::GoldenTolerance kShotTolerance{2, 0.001, 255};

// The terrain's and the road's effects from the demo pack, each from its
// own loader.
class ShotShaders final : public TestShaders::ShaderCacheStub
{
public:
  void GetShader(Corvel::RCPtr<Vistra::Shader>& out, Corvel::StrID name, const ShaderKey& key, bool bWait) override
  {
    const std::string path = name.IsEmpty() ? std::string() : name.c_str();
    if (path.find("road") != std::string::npos)
      m_Road.GetShader(out, name, key, bWait);
    else if (path.find("Grass") != std::string::npos)
      m_Grass.GetShader(out, name, key, bWait);
    else if (path.find("Skybox") != std::string::npos || path.find("model.fx") != std::string::npos ||
             path.find("gr.fx") != std::string::npos || path.find("DL_Shadow") != std::string::npos ||
             path.find("minimap.fx") != std::string::npos)
      m_Boot.GetShader(out, name, key, bWait);
    else
      m_Terrain.GetShader(out, name, key, bWait);
  }
  // The label painter's effect, by name.
  void GetShaderByName(Corvel::RCPtr<Vistra::Shader>& out, Corvel::StrID name) override
  {
    m_Boot.GetShader(out, name, ShaderKey(), true);
  }
  void Clear()
  {
    m_Terrain.m_Shaders.clear();
    m_Road.m_Shader = nullptr;
    m_Grass.m_Made.clear();
    m_Boot.m_Shaders.clear();
  }

private:
  TestTerrain::TerrainShaders m_Terrain;
  TestRoads::RoadShaders m_Road;
  Verdano::Test::GrassShaders m_Grass;
  TestShaders::BootPackShaders m_Boot;
};

// The world labels' font: every glyph cell a white block inside a clear
// one-pixel rim, so a label shows as a row of blocks, one a letter.
class ShotLabelFont final : public ILabelTextures
{
public:
  static constexpr int32_t kWidth = kLabelGlyphWidth * 16, kHeight = kLabelGlyphHeight * 6;
  explicit ShotLabelFont(IDirect3DTexture9* p) : m_pTexture(p) {}
  int32_t GetHandle(const char*) override { return 1; }
  void GetSize(int32_t, int32_t& w, int32_t& h) override
  {
    w = kWidth;
    h = kHeight;
  }
  IDirect3DBaseTexture9* GetDeviceTexture(int32_t) override { return m_pTexture; }
  static uint32_t Texel(uint32_t x, uint32_t y)
  {
    const uint32_t cx = x % kLabelGlyphWidth, cy = y % kLabelGlyphHeight;
    const bool bRim = cx < 1 || cx + 1 >= uint32_t(kLabelGlyphWidth) || cy < 3 || cy + 3 >= uint32_t(kLabelGlyphHeight);
    return bRim ? 0x00FFFFFFu : 0xFFFFFFFFu;
  }

private:
  IDirect3DTexture9* m_pTexture;
};

// Every material kind draws with the model effect.
Corvel::StrID ShotModelEffect(Corvel::StrID, int, ShaderKey&)
{
  return Corvel::StrID("shaders/vistra/model.fx");
}

// 64-bit FNV-1a of a text, in hexadecimal.
std::string ShotTraceHash(const std::string& text)
{
  uint64_t h = 0xCBF29CE484222325ull;
  for (unsigned char c : text)
    h = (h ^ c) * 0x100000001B3ull;
  char buffer[17];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(h));
  return buffer;
}

// Compares a trace's hash with the committed one beside the goldens; a
// missing one (or VERDANO_UPDATE_GOLDENS=1) is written and fails, so that it
// is looked at before it is committed.
::testing::AssertionResult MatchesTraceHash(const std::string& name, const std::string& trace)
{
  const std::string path = std::string(VERDANO_SOURCE_DIR) + "/tests/Vistra/shots/fixtures/golden/" + name + ".hash";
  const std::string hash = ShotTraceHash(trace);
  std::ifstream in(path);
  std::string committed;
  const bool bHave = bool(in >> committed);
  if (bHave && !Verdano::Test::EnvIsOne("VERDANO_UPDATE_GOLDENS")) {
    if (committed == hash)
      return ::testing::AssertionSuccess();
    std::filesystem::create_directories("golden-out");
    std::ofstream("golden-out/" + name + ".trace") << trace;
    return ::testing::AssertionFailure() << name << ": trace hash " << hash << ", committed " << committed
                                         << " (trace in golden-out/" << name << ".trace)";
  }
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const std::string temp = path + ".new";
  std::ofstream(temp) << hash << "\n";
  std::filesystem::rename(temp, path);
  return ::testing::AssertionFailure() << "new trace hash written: review it (" << path << ")";
}

bool ShotBootEffect(const char* pPath, std::string* pText)
{
  return Verdano::Test::ReadBootPackFile(pPath, *pText);
}

// The ground the roads follow: the flat 10 m of the scene's east half.
int32_t ShotGround(int32_t, int32_t)
{
  return 1000;
}

// A fixed camera and the name of its golden and trace hash; whether the
// interface's minimap shows in a corner, and its panel with the clip.
struct ShotView
{
  const char* pName;
  Corvel::Vec3F target, eye;
  bool bMinimap, bClip;
};

// The whole scene from the south, with the minimap; the lake's shore from
// low over the crossroad's west road, with the clip's panel.
const ShotView kShotViews[] = {
    {"shot-lake-road", {96.0f, 46.0f, 0.0f}, {96.0f, -4.0f, 42.0f}, true, false},
    {"shot-shore", {52.0f, 48.0f, 4.0f}, {124.0f, 22.0f, 34.0f}, false, true},
};

// The interface's panel in the top left corner, the clip's first frame
// (48 x 32) shown at three quarters inside its frame.
class ClipPanel final : public IUILRenderer
{
public:
  explicit ClipPanel(BinkWrapper* pClip) : m_pClip(pClip) {}
  void Render() override
  {
    UIL::AddSolidRect(Corvel::Box({3, 3}, {45, 33}), 0xE0283040u, 0);
    UIL::AddMovieFrame(Corvel::Box({6, 6}, {42, 30}), m_pClip, 0xFFFFFFFFu, 0);
  }

private:
  BinkWrapper* m_pClip;
};

// The minimap's world: the scene's 192 m square, the terrain's 96 m in its
// south half; its object layer 64 texels a side (3 m each).
constexpr int32_t kMinimapWorld = 19200;
constexpr int32_t kMinimapLayer = 64;

// The minimap's picture of the ground, as the bake would give it from
// above: texel (i, j) shows the world at (3 i, 3 j) m. Grass, the lake, the
// meadow, the roads; beyond the terrain, dark.
uint32_t MinimapGround(uint32_t i, uint32_t j)
{
  using Verdano::Test::Argb;
  const double x = (i + 0.5) * 3.0, y = (j + 0.5) * 3.0;
  if (y >= 96.0)
    return Argb(40, 44, 52);
  if (x < 96.0 && std::hypot(x - 48.0, y - 48.0) < 25.5)
    return Argb(40, 80, 120);
  const bool bRoad = (std::abs(y - 48.0) < 3.0 && x > 108.0 && x < 180.0) || (std::abs(x - 144.0) < 3.0 && y > 48.0 && y < 90.0);
  if (bRoad)
    return Argb(70, 70, 76);
  if (x >= 48.0 && x < 96.0 && y < 48.0)
    return Argb(60, 110, 40);
  return Argb(90, 120, 60);
}

// The sun low in the east, a little north: the House's shadow falls west,
// beside it in both views. Its shadows reach 300 m from the camera in the
// engine's four cascades.
const Corvel::Vec3F kShotSunDir = Corvel::Vec3Normalize({-0.85f, -0.2f, -0.45f}); // towards the scene
constexpr float kShotSunRange = 300.0f;

// Under a morning sky, a lake in a round basin on the west half of a
// 192 x 96 m map (3 m samples), ground at 10 m, water at 6 m, a meadow south
// of it; on the flat east half two roads meet a crossroad, a third leaves it
// north, and a House stands beside them, throwing its shadow.
class ShotScenes : public ::testing::Test, public ShaderDiskRoot
{
protected:
  std::string renderer;
  std::unique_ptr<RenderDevice> pDevice;
  StandardParams block;
  ShotShaders shaders;
  ::Vistra::Test::VarGuard vars;
  DeviceConfig traceConfig;
  TracingDevice* pTracer = nullptr;
  Pelgin::Test::ObjectPools pools;
  std::unique_ptr<Pelgin::Terrain> pTerrain;
  std::unique_ptr<RoadSystem> pRoads;
  std::unique_ptr<IRenderQueue> pQueue;
  std::vector<std::unique_ptr<RoadRenderObj>> roads;
  std::vector<TerrainPatchEntry> patches;
  MaterialRecord roadMaterial;
  std::unique_ptr<VertexBufferChunkedList> vertexPool;
  std::unique_ptr<IndexBufferChunkedList> indexPool;
  Corvel::RCPtr<IMesh> tuftMesh;
  Pelgin::Entity* pTuft = nullptr;
  Grass grass;
  TestSky::FakeSkyTextures skyFiles;
  IDirect3DTexture9* pSkyBand = nullptr;
  IDirect3DTexture9* pSkyTop = nullptr;
  std::unique_ptr<SkyCylinder> pSky;
  std::unique_ptr<SkySprites> pSkySprites;
  std::unique_ptr<SkyRenderer> pSkyRenderer;
  Corvel::RCPtr<IMesh> houseMesh;
  Pelgin::Entity* pHouse = nullptr;
  MaterialRecord houseMaterial;
  MaterialList houseMaterials;
  SceneObject houseOwner;
  std::unique_ptr<GameRenderObj> pHouseObj;
  IDirect3DTexture9* pLabelFont = nullptr;
  std::unique_ptr<ShotLabelFont> pLabelTextures;
  Corvel::RCPtr<Vistra::Shader> houseShadow;
  Vistra::Shader* houseShadowTable[2][2] = {};
  std::unique_ptr<ShadowMap> pShadows;
  ShadowBias shadowBias;
  std::unique_ptr<SceneFrame> pFrame;
  SunShadowFrame sun;
  TestMinimap::FakeWorld minimapWorld;
  std::unique_ptr<Minimap::ObjectLayer> pMinimapLayer;
  std::unique_ptr<Minimap::Renderer> pMinimap;
  IDirect3DTexture9* pMinimapGround = nullptr;
  IDirect3DTexture9* pMinimapNormals = nullptr;
  BinkWrapper* pClip = nullptr;
  bool bPools = false;

  // The GL device, or false when the test is to stop (skipped or failed).
  bool StartGL()
  {
    if (!Verdano::Test::StartGLDevice(renderer, pDevice, block, kShotWidth, kShotHeight))
      return false;
    StartWorld();
    return !HasFatalFailure();
  }
  // The null device under a tracer, reached through the render device.
  bool StartRecorder()
  {
    Pelgin::Var::vistra::SceneWidth.Set(0);
    Pelgin::Var::vistra::Antialiasing.Set(0);
    RenderDevice::ClearResourceFailure();
    traceConfig.name = "test";
    RenderDevice::SetBackend(::Vistra::Test::TracedNullBackend(traceConfig, pTracer, ShotBootEffect));
    pDevice = std::make_unique<RenderDevice>();
    if (!pDevice->Init(kShotWidth, kShotHeight, pDevice.get(), 0x8, 60) || !pTracer) {
      ADD_FAILURE() << "the recorder device did not start";
      return false;
    }
    IDirect3DDevice9* d = RenderDevice::GetDevice();
    Vistra::Shader::SetEffectDevice(d);
    Vistra::Shader::SetStandardParamsBlock(&block);
    Vistra::Shader::ResetNofxState();
    VertexBuffer::SetDevice(d);
    IndexBuffer::SetDevice(d);
    StartWorld();
    return !HasFatalFailure();
  }
  void StartWorld()
  {
    Mount();
    vars.Set(Pelgin::Var::vistra::UseBakedTerrain, 0);
    SetShaderCache(&shaders);
    SetQueueRenderThread(std::this_thread::get_id());
    pools.Create();
    bPools = true;
    ::Vistra::Test::InstallRoadClasses();
    // The lake: a basin 8 m deep, 36 m across its rim, flooded to 6 m.
    pTerrain = ::Vistra::Test::MakeTerrain(65, 33, 1000);
    for (int32_t y = 0; y < 33; ++y)
      for (int32_t x = 0; x < 33; ++x) {
        const double d = std::hypot(double(x - 16), double(y - 16)) / 12.0;
        if (d < 1.0)
          ::Vistra::Test::SetHeights(*pTerrain, x, y, x + 1, y + 1, uint16_t(1000 - 800.0 * (1.0 - d * d)));
      }
    ::Vistra::Test::SetWater(*pTerrain, 0, 0, pTerrain->m_nWaterMapWidth / 2, pTerrain->m_nWaterMapHeight, 600);
    // The roads.
    ASSERT_TRUE(GetRoadResources().Start(RenderDevice::GetDevice(), &roadMaterial));
    pRoads = std::make_unique<RoadSystem>();
    pRoads->SetHeightSource(&ShotGround);
    const Corvel::Point centre(14400, 4800);
    Pelgin::GameObject* pCross = ::Vistra::Test::AddRoad(*pRoads, "Crossroad", centre);
    ::Vistra::Test::AddStraightRoad(*pRoads, Corvel::Point(10800, 4800), centre);
    ::Vistra::Test::AddStraightRoad(*pRoads, centre, Corvel::Point(18000, 4800));
    ::Vistra::Test::AddStraightRoad(*pRoads, centre, Corvel::Point(14400, 9000));
    pRoads->Update();
    ASSERT_EQ(pRoads->GetNeighbours(pCross, nullptr), 3);
    // A meadow of 1024 tufts on the flat ground south of the lake.
    GrannyVF_Init(RenderDevice::GetDevice());
    vertexPool.reset(VertexBufferChunkedList::Create());
    indexPool.reset(IndexBufferChunkedList::Create());
    SetMeshBufferPools(vertexPool.get(), indexPool.get());
    pTuft = Verdano::Test::LoadGrassTuft(tuftMesh);
    ASSERT_NE(pTuft, nullptr);
    // A House on the flat ground south-west of the crossroad, turned 30 degrees.
    SetMaterialKindEffects(&ShotModelEffect);
    pHouse = Verdano::Test::LoadDemoHouse(houseMesh, "models/shot_house.m.gr2", "shot_house");
    ASSERT_NE(pHouse, nullptr);
    houseMaterial.Name = houseMaterial.Kind = Corvel::StrID("house");
    houseMaterial.Flags = kMtlDepthWrite | kMtlCastShadow; // as the game's model material
    houseMaterials.assign(8, &houseMaterial);
    Corvel::RCPtr<Vistra::Shader> model;
    shaders.GetShader(model, Corvel::StrID("shaders/vistra/model.fx"), ShaderKey(), true);
    pHouseObj.reset(GameRenderObj::Create(pHouse, 1, 0, &houseMaterials, nullptr, model.Get()));
    ASSERT_NE(pHouseObj, nullptr);
    Vistra::Test::PlaceOwner(houseOwner, Corvel::Point(10300, 3000, 1000), 60 * 30);
    pHouseObj->pOwner = &houseOwner;
    // What the House draws into the sun's map with: the model effect's depth variant.
    ShaderKey shadowKey;
    shadowKey.PassBits = 0x1;
    shaders.GetShader(houseShadow, Corvel::StrID("shaders/vistra/model.fx"), shadowKey, true);
    ASSERT_TRUE(houseShadow && houseShadow->HasEffect());
    houseShadowTable[0][0] = houseShadow.Get();
    pHouseObj->SetShadowShaders(houseShadowTable);
    // The sun's map and the screen's shadow mask, at the demo's size.
    vars.Set(Pelgin::Var::vistra::ShadowmapSize, 1024);
    vars.Set(Pelgin::Var::vistra::EnableDeferredShadow, 1);
    vars.Set(Pelgin::Var::vistra::Esm, 0);
    pShadows = std::make_unique<ShadowMap>(*pDevice);
    ASSERT_GE(pShadows->GetTarget(0), 0);
    ASSERT_GE(ShadowWhiteBufferIndex(), 0);
    shadowBias.SetDefaults();
    // The minimap: its object layer holds the House's marker.
    minimapWorld.mapBox = Corvel::Box({0, 0}, {kMinimapWorld, kMinimapWorld});
    minimapWorld.objects = {TestMinimap::Object(10300, 3000, 5, 0xFFFF6030u)};
    minimapWorld.objects[0].size = 900;
    pMinimapLayer = std::make_unique<Minimap::ObjectLayer>();
    pMinimap = std::make_unique<Minimap::Renderer>(*pMinimapLayer);
    ASSERT_TRUE(pMinimap->Init(*pDevice, kMinimapLayer));
    Corvel::Box stale;
    ASSERT_TRUE(pMinimapLayer->GetRefreshBox(minimapWorld, true, pDevice->GetResetCount(), stale));
    pMinimapLayer->UpdateObjects(minimapWorld, stale);
    pMinimapGround = Verdano::Test::FilledTexture(kMinimapLayer, kMinimapLayer, &MinimapGround);
    pMinimapNormals = Verdano::Test::FilledTexture(4, 4, [](uint32_t, uint32_t) { return 0xFF8080FFu; });
    // The interface layer with a 32-frame clip, held at its first frame.
    WriteFile("shaders/vistra/UIL.fx", Verdano::Test::BootPackText("shaders/vistra/UIL.fx"));
    const std::vector<uint8_t> clip = testmov::MakeMovie({48, 32, 32, 8, 15, false, {}});
    WriteFile("Movies/clip.vmv", std::string(clip.begin(), clip.end()));
    UIL::Done();
    UIL::Init();
    pClip = BinkWrapper::Create();
    ASSERT_TRUE(pClip->Open("Movies/clip.vmv"));
    ASSERT_EQ(pClip->GetFrameCount(), 32u);
    pClip->Pause(true);
    // The House's label, through the immediate renderer and the label painter.
    for (const char* pFile : {"gr.fx", "common/fx_common.fxh", "billboard.fx"}) {
      const std::string path = std::string("shaders/vistra/") + pFile;
      WriteFile(path, Verdano::Test::BootPackText(path));
    }
    GrInit(RenderDevice::GetDevice());
    InitCodeRenderables();
    pLabelFont = Verdano::Test::FilledTexture(ShotLabelFont::kWidth, ShotLabelFont::kHeight, &ShotLabelFont::Texel);
    pLabelTextures = std::make_unique<ShotLabelFont>(pLabelFont);
    InitTextBillboards(pLabelTextures.get());
    Grass::Grid grid;
    grid.nWidth = 4;
    grid.nHeight = 2;
    grid.cells.resize(8);
    grid.names = {Corvel::StrID("Tuft")};
    Grass::Cell& cell = grid.cells[1];
    cell.nMinZ = cell.nMaxZ = 1000;
    cell.records.resize(1);
    for (uint32_t i = 0; i < Grass::kMaxRun; ++i) {
      const uint32_t x = 2 + (i % 64) * 4, y = 2 + (i / 64) * 4;
      const uint32_t uTint = 0x646464u - (i % 5) * 0x080808u;
      cell.records[0].instances.push_back(Grass::Instance::FromWords(0x80000000u | x << 16 | y << 8,
                                                                      0x80000000u | uTint));
    }
    grass.Replace(grid);
    // A clear morning sky: a band from pale at the horizon to blue, a blue top.
    using Verdano::Test::Argb;
    pSkyBand = Verdano::Test::FilledTexture(128, 16, [](uint32_t, uint32_t y) {
      return Argb(70 + int(y) * 9, 120 + int(y) * 6, 220 + int(y) * 2);
    });
    pSkyTop = Verdano::Test::FilledTexture(16, 16, [](uint32_t, uint32_t) { return Argb(60, 110, 215); });
    pSky = std::make_unique<SkyCylinder>();
    pSkySprites = std::make_unique<SkySprites>(pSky->Lock());
    pSky->SetTextures(&skyFiles);
    pSky->SetClock({[] { return 1000; }, [] { return false; }});
    SkyRenderer::Textures access;
    access.deviceTexture = [this](int32_t h) -> IDirect3DBaseTexture9* { return SkyFile(h); };
    access.size = [this](int32_t h, int32_t* w, int32_t* ht) {
      D3DSURFACE_DESC desc{};
      if (IDirect3DTexture9* p = SkyFile(h))
        p->GetLevelDesc(0, &desc);
      *w = int32_t(desc.Width);
      *ht = int32_t(desc.Height);
    };
    pSkyRenderer = std::make_unique<SkyRenderer>(access);
    ASSERT_TRUE(pSkyRenderer->Create(RenderDevice::GetDevice()));
    pSky->Prefetch("morning");
    pSky->LoadTextures();
    ASSERT_TRUE(pSky->SetSkybox("morning", 30, 0, 255));
  }
  IDirect3DTexture9* SkyFile(int32_t h)
  {
    const std::string& path = skyFiles.m_Paths[h];
    return path == "morning.dds" ? pSkyBand : path == "morning.top.dds" ? pSkyTop : nullptr;
  }
  // Safe to call more than once: a test that starts several devices ends
  // each before the next.
  void TearDown() override
  {
    if (pLabelTextures) {
      DoneTextBillboards();
      ShutdownCodeRenderables();
      GrDone();
      pLabelTextures.reset();
    }
    if (pLabelFont)
      pLabelFont->Release();
    pLabelFont = nullptr;
    roads.clear();
    if (pClip)
      pClip->ReleaseFromScript();
    pClip = nullptr;
    UIL::Done();
    pMinimap.reset();
    pMinimapLayer.reset();
    for (IDirect3DTexture9** pp : {&pMinimapGround, &pMinimapNormals})
      if (*pp)
        (*pp)->Release(), *pp = nullptr;
    sun.views.clear();
    pFrame.reset();
    ReleaseSunMaskShaders();
    pShadows.reset();
    ShadowWhiteBufferIndex() = -1;
    houseShadow = nullptr;
    if (pHouseObj)
      pHouseObj->pOwner = nullptr;
    pHouseObj.reset();
    pQueue.reset();
    if (pRoads) {
      GetRoadResources().Stop();
      pRoads.reset();
    }
    pTerrain.reset();
    pSkyRenderer.reset();
    pSkySprites.reset();
    pSky.reset();
    for (IDirect3DTexture9** pp : {&pSkyBand, &pSkyTop})
      if (*pp)
        (*pp)->Release(), *pp = nullptr;
    grass.ReleaseRenderData();
    grass.Replace({});
    grass.ReleaseRenderData();
    if (pTuft || pHouse) {
      Verdano::Test::UnloadGrassTuft();
      g_PackedMeshes.erase(Corvel::StrID("models/shot_house.m.gr2").c_str());
    }
    pTuft = pHouse = nullptr;
    houseMesh = nullptr;
    SetMaterialKindEffects(nullptr);
    tuftMesh = nullptr;
    if (vertexPool) {
      SetMeshBufferPools(nullptr, nullptr);
      vertexPool.reset();
      indexPool.reset();
      GrannyVF_Done();
    }
    ::Vistra::Test::RemoveRoadClasses();
    if (bPools)
      pools.Destroy();
    bPools = false;
    pTracer = nullptr;
    SetQueueRenderThread(std::thread::id());
    SetShaderCache(nullptr);
    shaders.Clear();
    Verdano::Test::StopGLDevice(pDevice);
    RenderDevice::ClearResourceFailure();
    if (!m_Dir.empty())
      Unmount();
    m_Dir.clear();
  }
  // One frame from a fixed camera at real time 1000 ms: the ground, the
  // grass, the roads and the House through the render queue, darkened by
  // the sun's shadow mask, the sky behind them, then the water.
  void DrawLakeAndRoads(const ShotView& shot)
  {
    Camera camera;
    camera.m_fAspect = float(kShotWidth) / float(kShotHeight);
    camera.m_fFarZ = 500.0f;
    camera.m_Transform.LookAt(shot.target, shot.eye, {0.0f, 0.0f, 1.0f});
    camera.UpdateMatrices();
    TerrainScene scene(*pTerrain);
    const Corvel::Vec3F eye = ::Vistra::Test::ViewTerrain(scene.GetRenderer(), *pTerrain, camera, block, patches);
    block.SetVector(kVecEyePosWorld, {eye.x, eye.y, eye.z, 1.0f});
    pQueue.reset(CreateRenderQueue(RenderDevice::GetDevice()));
    SceneView sceneView;
    sceneView.pQueue = pQueue.get();
    for (int32_t i = 1; i < pRoads->GetSegmentCount(); ++i) {
      roads.emplace_back(pRoads->CreateRenderObject(pRoads->Segment(i)->pObject));
      ASSERT_NE(roads.back(), nullptr);
      roads.back()->QueueOps(sceneView, 0, 1.0f, 0);
    }
    pHouseObj->PrepareFrame(eye);
    EXPECT_TRUE(pHouseObj->QueueOps(sceneView, 0, 1.0f, 0));
    PrepareSunShadow(camera, eye, scene);
    // The minimap's layer redraws its stale part (all of it, once) before the frame.
    pDevice->BeginScene();
    pMinimap->RenderLayer(minimapWorld.GetMapBox(), 0, nullptr);
    pDevice->EndScene();
    // The shadow mask reads the scene's depth.
    const int32_t nDepth = Deferred::EnsureReadableDepth(*pDevice, -1, kShotWidth, kShotHeight);
    ASSERT_GT(nDepth, 0);
    BindSceneDepth(*pDevice, nDepth);
    pDevice->SetClearColor(0xFF8CB4DCu);
    pDevice->Clear(0x3);
    pDevice->BeginScene();
    RenderDevice::GetDevice()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The terrain's effect sets no depth state of its own. The scene's start
    // has put the test on again after the last frame's interface (the
    // minimap); the call stays, as the committed trace holds it.
    RenderDevice::GetDevice()->SetRenderState(D3DRS_ZENABLE, 1);
    scene.GetRenderer().Render(patches, {eye, false}, 0);
    RenderDevice::GetDevice()->SetRenderState(D3DRS_ZENABLE, 1);
    grass.Render(patches);
    EXPECT_EQ(grass.GetLastDrawStats().nInstances, int32_t(Grass::kMaxRun)) << "the meadow is one instanced draw";
    pQueue->Prepare(0);
    pQueue->Prepare(1);
    pQueue->Render(0);
    DrawSunShadow(scene, nDepth);
    pSkyRenderer->Render(*pSky, *pSkySprites, camera.m_View, camera.m_Projection, 1000);
    TerrainWaterFrame water;
    water.cameraPos = eye;
    water.bHasWater = true;
    water.fReflectionWater = 6.0f;
    water.nRealMs = 1000;
    water.viewport[2] = int32_t(kShotWidth);
    water.viewport[3] = int32_t(kShotHeight);
    water.patchWaterLevel = [&scene](int32_t c, int32_t r, int32_t s) { return scene.GetPatchWaterLevel(c, r, s); };
    scene.GetRenderer().RenderWaterAndOverlay(patches, water);
    const Corvel::Mat4F viewProj = Corvel::Mat4Multiply(camera.m_View, camera.m_Projection);
    BeginTextBillboards(&viewProj.m[0][0]);
    const float labelAt[3] = {103.0f, 30.0f, 24.0f};
    AddTextBillboard(labelAt, "House", 0xFFFFE070u, 1.0f);
    RenderTextBillboards(int32_t(kShotWidth), int32_t(kShotHeight));
    if (shot.bMinimap)
      DrawMinimap();
    if (shot.bClip)
      DrawClipPanel();
    pDevice->EndScene();
    pDevice->DeleteRenderTarget(nDepth);
    EXPECT_FALSE(scene.GetRenderer().GetWaterRecords().empty());
  }
  // The sun's cascades over the view as the frame build prepares them: the
  // House queued into each whose casters' volume holds it, the terrain's
  // patches inside each volume.
  void PrepareSunShadow(const Camera& camera, const Corvel::Vec3F& eye, TerrainScene& scene)
  {
    pFrame = std::make_unique<SceneFrame>();
    SceneView& main = pFrame->mainView;
    main.camera = camera;
    main.view = camera.m_View;
    main.proj = camera.m_Projection;
    main.eye = main.cameraPos = eye;
    main.volume.BuildFrustum(camera);
    main.cullVolume = main.volume;
    main.pQueue = pQueue.get();
    sun.views.clear();
    sun.records = CascadeSet{};
    CascadeCamera cc;
    cc.fFovX = camera.m_fFovX;
    cc.fFovY = camera.m_fFovY;
    cc.fNear = camera.m_fNearZ;
    cc.projection = camera.m_Projection;
    ASSERT_TRUE(SetupCascades(sun.records, cc, kShotSunRange, true, false));
    sun.fRange = kShotSunRange;
    sun.nPrepared = CountDrawnCascades(sun.records, kShotSunRange);
    CascadeInputs in;
    in.pMain = &main;
    in.sunDir = kShotSunDir;
    in.nMapSize = Pelgin::Var::vistra::ShadowmapSize;
    int32_t nHouse = 0;
    for (int32_t i = 0; i < sun.nPrepared; ++i) {
      sun.views.push_back(std::make_unique<CascadeView>());
      CascadeView& cv = *sun.views.back();
      cv.pQueue.reset(CreateRenderQueue(RenderDevice::GetDevice()));
      PrepareCascadeView(sun.records, i, in, cv);
      cv.pQueue->SetPass(3);
      if (!IsSphereOutside(cv.view.cullVolume, pHouseObj->centre, pHouseObj->fRadius))
        nHouse += pHouseObj->QueueOps(cv.view, 0, 1.0f, 0);
      PatchView patches;
      patches.pVolume = &cv.view.cullVolume;
      patches.cameraPos = patches.eye = eye;
      patches.fShadowRange = kShotSunRange;
      patches.bShadow = true;
      scene.GetRenderer().CollectVisiblePatches(patches, cv.patches);
    }
    EXPECT_GT(nHouse, 0) << "the House casts into a cascade";
  }
  // The cascades drawn into the sun's map and resolved against the scene's
  // depth into the mask, which darkens the frame drawn so far.
  void DrawSunShadow(TerrainScene& scene, int32_t nDepth)
  {
    SetCurrentView(block, pFrame->mainView);
    SunMaskInputs in;
    in.pFrame = pFrame.get();
    in.pSun = &sun;
    in.nSceneDepth = nDepth;
    in.pBias = &shadowBias;
    in.drawTerrain = [&scene, this](CascadeView& cv, int32_t nCull) {
      const ShadowBiasRecord& terrain = shadowBias.GetRecord(1);
      scene.GetRenderer().DrawShadowPatches(cv.patches, nCull, terrain.m_ssdb, terrain.m_sssb, 0.0f);
    };
    EXPECT_GT(RenderSunShadowMask(*pDevice, *pShadows, in), 0) << "a cascade with the House is drawn";
    BindSceneDepth(*pDevice, nDepth);
    pDevice->SetRenderTargetViewport(0);
    ApplySunShadowToScene(*pDevice, ShadowWhiteBufferIndex());
    ClearCurrentView(block);
    // The mask's passes turn the depth test off; the sky drawn next needs it.
    RenderDevice::GetDevice()->SetRenderState(D3DRS_ZENABLE, 1);
  }
  // The interface's minimap item in the top right corner, north up and cut
  // to the terrain's half of its square: the ground lit by the sun, the
  // House's marker and the camera's view.
  void DrawMinimap()
  {
    Minimap::ItemInputs in;
    in.pTerrain = pMinimapGround;
    in.pNormalMap = pMinimapNormals;
    in.sunDir = {kShotSunDir.x, kShotSunDir.y, kShotSunDir.z, 0.0f};
    in.nMapWidth = kMinimapWorld;
    in.fGroundHeight = 10.0f;
    const ClipVolume& volume = pFrame->mainView.volume;
    in.bCamera = volume.m_bFrustum != 0 && volume.m_uCount >= 5;
    ASSERT_TRUE(in.bCamera);
    std::copy(volume.m_Planes + 1, volume.m_Planes + 5, in.planes);
    pMinimap->SetDrawParams(Corvel::Box({94, -12}, {126, 20}), Corvel::Box({94, 4}, {126, 20}), 0.0f);
    pMinimap->DrawTerrain(in);
    pMinimap->DrawOverlays(in);
  }
  // The interface's frame: the panel, the clip decoded into its planes and
  // drawn through the layer's movie pass.
  void DrawClipPanel()
  {
    UIL::RegisterRenderer(-1, new ClipPanel(pClip));
    UIL::Invalidate();
    UIL::Update();
    UIL::RenderFrame();
    EXPECT_EQ(pClip->GetFrame(), 1);
  }
  const uint8_t* Pixel(const ImageRGBA& image, uint32_t x, uint32_t y)
  {
    return &image.pixels[(y * kShotWidth + x) * 4];
  }
};

TEST_F(ShotScenes, EachViewMatchesItsGolden)
{
  if (!StartGL()) {
    if (!HasFailure() && !IsSkipped())
      VERDANO_SKIP_WITHOUT_GL(renderer);
    return;
  }
  for (const ShotView& shot : kShotViews) {
    SCOPED_TRACE(shot.pName);
    roads.clear();
    ASSERT_NO_FATAL_FAILURE(DrawLakeAndRoads(shot));
    const ImageRGBA image = Verdano::Test::ReadBackBuffer(*pDevice, kShotWidth, kShotHeight);
    EXPECT_TRUE(Verdano::Test::MatchesGolden("shots", shot.pName, image, renderer, kShotTolerance));
    // The mask holds the House's shadow on the ground (and the House's faces
    // turned from the sun): without a caster in its cascades it stays white.
    const ImageRGBA mask = Verdano::Test::ReadBackTarget(
        RenderDevice::GetDevice(), pDevice->GetRenderTargetSurface(ShadowWhiteBufferIndex()), kShotWidth, kShotHeight);
    int32_t nShadow = 0;
    for (size_t i = 0; i + 3 < mask.pixels.size(); i += 4)
      nShadow += mask.pixels[i] < 128;
    EXPECT_GT(nShadow, 20) << "the House throws a shadow";
  }
}

// Each view's trace on a device of its own, so that object numbers start
// afresh and one view's change does not move the others' hashes.
TEST_F(ShotScenes, EachViewsTraceMatchesItsHash)
{
  for (const ShotView& shot : kShotViews) {
    SCOPED_TRACE(shot.pName);
    ASSERT_TRUE(StartRecorder());
    ASSERT_NO_FATAL_FAILURE(DrawLakeAndRoads(shot));
    const std::string trace = pTracer->Text();
    EXPECT_NE(trace.find("DrawIndexedPrimitive"), std::string::npos);
    EXPECT_TRUE(MatchesTraceHash(shot.pName, trace));
    TearDown();
  }
}

} // namespace
