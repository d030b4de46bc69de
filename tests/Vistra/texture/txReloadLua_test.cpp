// The reload globals: which paths reach entities, components and textures.
#include "Vistra/texture/txReloadLua.h"

#include <gtest/gtest.h>

#include "../../Pelgin/luaBase/luaTestState.h"
#include "Vistra/texture/txTextureManager.h"
#include "common/testLuaRun.h"
#include "common/testTextureStore.h"

namespace Vistra {
namespace {

struct ReloadLuaTest : public LuaStateTest, public TestImages::ManagerFixture
{
  void SetUp() override
  {
    LuaStateTest::SetUp();
    RegisterReloadFunctions(L);
    ReloadLuaContext& ctx = GetReloadLuaContext();
    // The context is global; starting from an empty one keeps callbacks of an earlier test out.
    ctx = ReloadLuaContext();
    ctx.pTextures = &manager;
    ctx.clearFrames = [this] { ++nClears; };
    // Names chosen for the match with "house": two begin with it in another case, one differs, and
    // "hou" is only a part of it.
    ctx.entityNames = [] { return std::vector<std::string>{"House", "HouseBig", "Barn", "hou"}; };
    ctx.releaseEntity = [this](const std::string& name) { released.push_back(name); };
    ctx.releaseComponent = [this](const std::string& name) { components.push_back(name); };
  }
  void TearDown() override
  {
    // The callbacks capture this fixture, so they must not outlive it.
    GetReloadLuaContext() = ReloadLuaContext();
    LuaStateTest::TearDown();
  }

  int nClears = 0;
  std::vector<std::string> released, components;
};

TEST_F(ReloadLuaTest, EntityPathsNeedTheAppDataPrefixAndTheReloadExtension)
{
  // The first path lacks the appdata/ prefix, the second the .reload ending; either alone is
  // enough to be ignored.
  Run("ReloadEntity('Entities/house.ent.xml.reload', '')");
  Run("ReloadEntity('appdata/Entities/house.ent.xml', '')");
  EXPECT_TRUE(released.empty());
  EXPECT_EQ(nClears, 0);
  Run("ReloadEntity('appdata/Entities/house.ent.xml.reload', '')");
  EXPECT_EQ(released, (std::vector<std::string>{"House", "HouseBig"}));
  // The frames are cleared once for the call, not once for each of the two entities.
  EXPECT_EQ(nClears, 1);
  // Components need the prefix but no .reload ending, and the name is passed on without the
  // prefix.
  Run("ReloadEntityComponent('Entities/house.ent.xml', '') ReloadEntityComponent('appdata/Meshes/roof.vmdl', '')");
  EXPECT_EQ(components, std::vector<std::string>{"Meshes/roof.vmdl"});
}

TEST_F(ReloadLuaTest, TexturesAreReleasedToLoadAgain)
{
  files.files["t/a.dds"] = TestImages::MakeDds(TestImages::DdsSpec());
  int32_t h = manager.FindOrLoadTexture("t/a.dds");
  ASSERT_GE(h, 0);
  // Asking for the device texture brings the file in, so that there is something to unload.
  manager.GetDeviceTexture(h);
  ASSERT_NE(manager.GetLoadedTexture(h), nullptr);
  Run("UnloadTexture('t/a.dds')");
  EXPECT_EQ(manager.GetLoadedTexture(h), nullptr);
  // Loads it again, so that the null below is the work of ReloadTexture and not left from the
  // unload.
  manager.GetDeviceTexture(h);
  // After the C++ and Lua escapes the path is t\a.dds, which must reach the record of t/a.dds.
  Run("ReloadTexture('t\\\\a.dds', '')");
  EXPECT_EQ(manager.GetLoadedTexture(h), nullptr);
  Console();
  Run("UnloadTexture()");
  EXPECT_FALSE(Console().empty()) << "the missing name is reported";
}

} // namespace
} // namespace Vistra
