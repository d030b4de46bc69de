// The terrain types' textures: loaded from the type records, reloaded only
// where a record changed, and asked for by near patches with priorities
// that follow the tile size over the distance.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Pelgin/terrain/terTextures.h"
#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/landscape/trTerrainScene.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reRenderDevice.h"
#include "Pelgin/luaBase/luaTestState.h"
#include "common/testTerrainGrid.h"
#include "Vistra/render/reNullBufferFixture.h"

namespace Vistra {
namespace {

// Checks how the terrain renderer turns Lua terrain records into texture handles, tilings and
// priorities. The fixture loads three records before it builds the scene, then installs hooks: one
// numbers each texture name, the other logs the priorities asked for. Tests compare the renderer's
// layers with the handle map or read the log through PriorityOf. The records live outside the
// fixture, so they are cleared at both ends of a test.
struct TerrainLayersTest : LuaStateTest
{
  vd3d::CoreDevice* pDevice = nullptr;
  std::map<std::string, int32_t> handles;
  std::vector<std::pair<int32_t, float>> priorities;
  std::unique_ptr<Pelgin::Terrain> pTerrain;
  std::unique_ptr<TerrainScene> pScene;

  void SetUp() override
  {
    LuaStateTest::SetUp();
    pDevice = ::Vistra::Test::StartNullBufferDevice();
    Pelgin::ClearTerrainTextures();
    // Lua numbers the two unkeyed records 1 and 2 after the explicit [0], so grass, rock and sand
    // are types 0, 1 and 2.
    Run(R"(
      function GetNumberOfTerrainTextures() return 3 end
      TerrainTextures = { terrains = {
        [0] = { name = "Grass", diffuse = "grass.dds", normal = "grass_n.dds", tiles = 6 },
        { name = "Rock", diffuse = "rock.dds", tiles = 0 },
        { name = "Sand", diffuse = "sand.dds", tiles = 8 } } }
    )");
    Pelgin::LoadTerrainTextures();
    pTerrain = ::Vistra::Test::MakeTerrain(65, 65, 500);
    pScene = std::make_unique<TerrainScene>(*pTerrain);
    // A new name gets the map's size before the insertion as its handle; a repeated name keeps its
    // first one. The lambdas hold this, so the scene must not outlive the fixture.
    pScene->GetRenderer().SetTextureHooks(
        {[this](const char* pName) { return handles.emplace(pName, int32_t(handles.size())).first->second; }, {},
         [this](int32_t h, float p, int32_t) { priorities.emplace_back(h, p); }, {}});
  }
  void TearDown() override
  {
    pScene.reset();
    Pelgin::ClearTerrainTextures();
    ::Vistra::Test::StopNullBufferDevice(pDevice);
    LuaStateTest::TearDown();
  }
  // Highest priority logged for the texture, or -1 if there was none. Once the log has entries, a
  // name that was never loaded makes at() throw.
  float PriorityOf(const char* pName) const
  {
    float f = -1.0f;
    for (auto& [h, p] : priorities)
      if (h == handles.at(pName))
        f = std::max(f, p);
    return f;
  }
};

TEST_F(TerrainLayersTest, RecordsGiveHandlesOnceUntilTheyChange)
{
  TerrainRenderer& r = pScene->GetRenderer();
  ASSERT_EQ(r.GetLayerCount(), 3);
  // Grass brings two textures, rock and sand one each: 2 + 1 + 1 = 4.
  EXPECT_EQ(r.GetTypeTextureCount(), 4);
  EXPECT_EQ(r.GetLayer(0).handles[TerrainLayer::kNormal], handles.at("grass_n.dds"));
  EXPECT_FLOAT_EQ(r.GetLayer(2).fTiling, 8.0f);
  r.ReloadLayerTextures(); // nothing changed: the count stays
  EXPECT_EQ(r.GetTypeTextureCount(), 4);
}

TEST_F(TerrainLayersTest, PreDrawnLayersTakeTheMapFoldersWholeMapTextures)
{
  Run(R"(TerrainTextures.terrains[2] = { name = "Painted", diffuse = "painted.dds", PreDrawnTerrain = true, tiles = 8 })");
  Pelgin::LoadTerrainTextures();
  TerrainRenderer& r = pScene->GetRenderer();
  r.SetMapFolder("Maps/Demo");
  r.SetTextureHooks(
      {[this](const char* pName) { return handles.emplace(pName, int32_t(handles.size())).first->second; },
       {},
       {},
       {}});
  ASSERT_TRUE(r.GetLayer(2).bWholeMap);
  EXPECT_EQ(r.GetLayer(2).handles[TerrainLayer::kDiffuse], handles.at("Maps/Demo/terrain.diff.tga"));
  EXPECT_EQ(r.GetLayer(2).handles[TerrainLayer::kNormal], handles.at("Maps/Demo/terrain.norm.tga"));
  EXPECT_EQ(handles.count("painted.dds"), 0u);
  EXPECT_EQ(r.GetLayer(0).handles[TerrainLayer::kDiffuse], handles.at("grass.dds")) << "the others keep theirs";
  // Drawn once over the map's 192 m; the grass repeats 6 times a patch.
  EXPECT_FLOAT_EQ(r.LayerTexScale(r.GetLayer(2))[0], 1.0f / 192.0f);
  EXPECT_FLOAT_EQ(r.LayerTexScale(r.GetLayer(0))[1], 6.0f / 48.0f);
}

TEST_F(TerrainLayersTest, NearPatchesAskForTheirLayersAndTilingZeroAsksNothing)
{
  // Patch (1, 0) holds sand and rock cells; the base layer is grass.
  pTerrain->m_pTypeMap[3 * pTerrain->m_nTypeMapWidth + 20] = 2;
  // Column 20 lies in patch column 1 (cells 16 to 31), rows 3 and 4 in patch row 0.
  pTerrain->m_pTypeMap[4 * pTerrain->m_nTypeMapWidth + 20] = 1;
  TerrainRenderer& r = pScene->GetRenderer();
  r.BeginView(); // squared splat range 250^2
  std::vector<TerrainPatchEntry> list(2);
  list[0] = {0, 0, 0, 10, 0.0f, 0, 1, TerrainPatchEntry::kVisible};
  // 100 m away: 10000 is below 62500, so the patch is within splat range.
  list[1] = {1, 0, 0, 10, 100.0f * 100.0f, 0, 1, TerrainPatchEntry::kVisible};
  r.RequestTexturePriorities(list, 720);
  EXPECT_FLOAT_EQ(PriorityOf("grass.dds"), 2048.0f); // at distance 1 m: the cap
  EXPECT_FLOAT_EQ(PriorityOf("grass_n.dds"), 0.75f * 2048.0f);
  // sqrt(600) is about 24.49; halved, divided by 100 and multiplied by 720 it gives about 88, far
  // below the cap.
  EXPECT_FLOAT_EQ(PriorityOf("sand.dds"), 0.5f * std::sqrt(4800.0f / 8.0f) / 100.0f * 720.0f);
  // Rock has a cell in the same patch, but its tiling of 0 keeps it out of the log, so the -1
  // default remains.
  EXPECT_EQ(PriorityOf("rock.dds"), -1.0f);
}

} // namespace
} // namespace Vistra
