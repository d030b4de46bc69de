// The scene's splat layers and normal texture following type and height
// edits, and the splat line of the statistics.
#include <gtest/gtest.h>

#include <cstring>

#include "Pelgin/luaBase/luaTestState.h"
#include "Pelgin/terrain/terTextures.h"
#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/landscape/trTerrainScene.h"
#include "Vistra/render/reBuffers.h"
#include "common/testTerrainGrid.h"
#include "Vistra/render/reNullBufferFixture.h"

namespace Vistra {
namespace {

struct SceneSplatTest : LuaStateTest
{
  vd3d::CoreDevice* pDevice = nullptr;
  std::unique_ptr<Pelgin::Terrain> pTerrain;
  std::unique_ptr<TerrainScene> pScene;

  void SetUp() override
  {
    LuaStateTest::SetUp();
    pDevice = ::Vistra::Test::StartNullBufferDevice();
    Pelgin::ClearTerrainTextures();
    Run(R"(
      function GetNumberOfTerrainTextures() return 3 end
      TerrainTextures = { terrains = {
        [0] = { name = "Grass", diffuse = "grass.dds", tiles = 6 },
        { name = "Rock", diffuse = "rock.dds", tiles = 4, blur_radius = 2 },
        { name = "Sand", diffuse = "sand.dds", tiles = 8 } } }
    )");
    Pelgin::LoadTerrainTextures();
    pTerrain = ::Vistra::Test::MakeTerrain(65, 65, 500);
    for (int32_t y = 20; y < 24; ++y)
      for (int32_t x = 20; x < 24; ++x)
        pTerrain->m_pTypeMap[y * pTerrain->m_nTypeMapWidth + x] = 2; // sand inside patch (1, 1)
    pScene = std::make_unique<TerrainScene>(*pTerrain);
  }
  void TearDown() override
  {
    pScene.reset();
    Pelgin::ClearTerrainTextures();
    ::Vistra::Test::StopNullBufferDevice(pDevice);
    LuaStateTest::TearDown();
  }
};

TEST_F(SceneSplatTest, TypeEditsRebuildMasksAndStatsNameTheSplatPools)
{
  TerrainSplats* pSplats = pScene->GetRenderer().GetSplats();
  ASSERT_NE(pSplats, nullptr);
  EXPECT_TRUE(pSplats->HasMask(1, 1, 2));
  EXPECT_FALSE(pSplats->HasMask(2, 2, 2));
  EXPECT_FALSE(pSplats->HasMask(1, 1, 1));
  // Rock painted into the first cell of patch (2, 2) reaches the far corner
  // texel of patch (1, 1).
  pTerrain->m_pTypeMap[32 * pTerrain->m_nTypeMapWidth + 32] = 1;
  pTerrain->InvalidateTypeRect(Corvel::Box({9600, 9600, 0}, {9900, 9900, 0}));
  pScene->Update(100);
  EXPECT_TRUE(pSplats->HasMask(2, 2, 1));
  EXPECT_TRUE(pSplats->HasMask(1, 1, 1));
  pSplats->Update(70.0f, 70.0f);
  pScene->Update(120);
  IndexBuffer* pBuffer = nullptr;
  int32_t nCount = 0;
  ASSERT_TRUE(pSplats->GetIndexBuffer(1, 1, 2, pBuffer, nCount));
  EXPECT_EQ(nCount, 5 * 5 * 6); // the 4 × 4 sand cells and the ring their mask texels touch
  char text[1024];
  ASSERT_GT(pScene->GetRenderer().PrintStats(0.0f, 1, 2, text, sizeof(text)), 0u);
  EXPECT_NE(std::strstr(text, "Splat IB: "), nullptr);
  EXPECT_NE(std::strstr(text, "  153:"), nullptr) << text;
  EXPECT_NE(std::strstr(text, "Splat tex: 1("), nullptr) << text;
}

TEST_F(SceneSplatTest, NormalTextureFollowsHeightEdits)
{
  pScene->Update(100);
  const TerrainNormalTexture& tex = pScene->GetNormalTexture();
  ASSERT_EQ(tex.GetWidth(), 64);
  EXPECT_EQ(tex.Texel(0, 10, 10) & 0x1F, 30);
  ::Vistra::Test::SetHeights(*pTerrain, 11, 0, 65, 65, 800);
  // The edit's box reaches past the map's edge; its inner part is rewritten.
  pTerrain->InvalidateHeightRect(Corvel::Box({2700, -600, 0}, {3300, 30000, 0}));
  pScene->Update(120);
  EXPECT_EQ((tex.Texel(0, 10, 10) >> 10) & 0x1F, 4);
}

} // namespace
} // namespace Vistra
