// Terrain texture definitions: the table's storage, the loader over the
// scripts' "TerrainTextures", lookups by name, remaps, transitions and the
// surface-terrain remaps.
#include "Pelgin/terrain/terTextures.h"

#include <gtest/gtest.h>

#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/terrain/terTerrain.h"
#include "../luaBase/luaTestState.h"
#include "common/testLogCapture.h"
#include "common/testScriptEval.h"

namespace {

using namespace Pelgin;

// Fixture around the terrain texture table, which the tests reach through free functions. The
// table is cleared before and after each test, so records loaded by one test don't show up in the
// next.
class TerrainTextures : public EngineScriptTest
{
protected:
  void SetUp() override
  {
    EngineScriptTest::SetUp();
    ClearTerrainTextures();
  }
  // The base class is torn down last, in reverse of SetUp. NoTerrainTypes goes back to 0 because
  // it is a global variable that would otherwise cut short the loads of later tests.
  void TearDown() override
  {
    ClearTerrainTextures();
    Var::config::NoTerrainTypes.Set(0);
    EngineScriptTest::TearDown();
  }
  // Loads the table from a script that defines it.
  void Load(const char* pScript)
  {
    // The script has to run first, since the loader reads the globals it defines. Globals outlive
    // a Load, so a second script in the same test inherits those it doesn't redefine.
    Run(pScript);
    LoadTerrainTextures();
  }
  static std::string NameOf(int32_t nType)
  {
    const TerrainTextureDef* pRecord = GetTerrainTexture(nType);
    return pRecord ? pRecord->m_Name : "<none>";
  }
};

// Only Grass has an explicit key. Lua numbers the other entries from 1, which makes Rock 1, Sand
// 2, Snow 3, Mud 4 and Ice 5.
const char kSixTypes[] = R"(
  function GetNumberOfTerrainTextures() return 6 end
  TerrainTextures = { terrains = {
    [0] = { name = "Grass" }, { name = "Rock" }, { name = "Sand" },
    { name = "Snow" }, { name = "Mud" }, { name = "Ice" } } }
)";

} // namespace

TEST_F(TerrainTextures, StorageStartsWithSixtyFourAndResizesByCopies)
{
  EXPECT_EQ(GetTerrainTextureCount(), 64);
  EXPECT_EQ(GetTerrainTexture(0), nullptr) << "no type lookups before a load";
  TerrainTextureDef value;
  value.m_Name = "Filler";
  ResizeTerrainTextures(10, value);
  EXPECT_EQ(GetTerrainTextureCount(), 10);
  // The fill value goes only into records added by growth: shrinking to 10 leaves record 9 as it
  // was, and growing to 64 then fills 10 to 63.
  EXPECT_EQ(GetTerrainTextureRecord(9)->m_Name, "");
  ResizeTerrainTextures(64, value);
  EXPECT_EQ(GetTerrainTextureCount(), 64);
  for (int32_t i = 10; i < 64; ++i)
    EXPECT_EQ(GetTerrainTextureRecord(i)->m_Name, "Filler") << i;
  EXPECT_EQ(GetTerrainTextureRecord(64), nullptr);
  EXPECT_EQ(MakeEditorTexturePath("grass.dds"), "UI/editor/grass.dds");

  std::vector<uint32_t> list;
  // Starting from a capacity of 10, half as much again is 15, enough for 11 elements. For 40
  // elements, 15 + 7 = 22 falls short, so the capacity becomes exactly 40.
  list.reserve(10);
  ResizeU32List(list, 11, 7);
  EXPECT_EQ(list.capacity(), 15u) << "grows by half";
  ResizeU32List(list, 40, 9);
  EXPECT_EQ(list.capacity(), 40u) << "or to the need when that is more";
  EXPECT_EQ(list[10], 7u);
  EXPECT_EQ(list[39], 9u);
  ResizeU32List(list, 3, 0);
  EXPECT_EQ(list.size(), 3u);
}

TEST_F(TerrainTextures, LoaderReadsTheCountedEntriesAndTheirFields)
{
  Load(R"(
    function GetNumberOfTerrainTextures() return 3 end
    TerrainTextures = { terrains = {
      [0] = { name = "Grass", diffuse = "grass.dds", specular = "grass_s.dds", tiles = 8, vertical = 1,
              selfillum = "yes", noAO = true, PreDrawnTerrain = 0, specular_color = "0xFF00FF80",
              normalmap_importance = "12", specularmap_importance = "x", blur_radius = 3 },
      [1] = { diffuse = "nameless.dds" },
      [2] = { name = "Sand", normal = 5 },
      [3] = { name = "Never" } } }
  )");
  ASSERT_EQ(GetTerrainTextureCount(), 3);
  const TerrainTextureDef& grass = *GetTerrainTexture(0);
  EXPECT_EQ(grass.m_Diffuse, "grass.dds");
  EXPECT_EQ(grass.m_EditorIcon, "UI/editor/grass.dds");
  EXPECT_EQ(grass.m_fTiles, 8.0f);
  // Numbers count as booleans here: vertical = 1 reads as true and PreDrawnTerrain = 0 as false.
  EXPECT_TRUE(grass.m_bVertical);
  EXPECT_FALSE(grass.m_bSelfIllum) << "a string is no boolean";
  EXPECT_TRUE(grass.m_bNoAO);
  EXPECT_FALSE(grass.m_bPreDrawnTerrain);
  EXPECT_EQ(grass.m_uSpecularColor, 0xFF00FF80u);
  EXPECT_EQ(grass.m_nNormalMapImportance, 12);
  EXPECT_EQ(grass.m_nSpecularMapImportance, 0);
  EXPECT_EQ(grass.m_nBlurRadius, 3);
  const TerrainTextureDef& nameless = *GetTerrainTexture(1);
  EXPECT_EQ(nameless.m_Name, "");
  EXPECT_EQ(nameless.m_Diffuse, "") << "an entry without a name keeps the default record";
  EXPECT_EQ(nameless.m_fTiles, 4.0f);
  EXPECT_EQ(GetTerrainTexture(2)->m_Name, "Sand");
  EXPECT_EQ(GetTerrainTexture(2)->m_Normal, "5");
  EXPECT_EQ(GetTerrainTexture(3), nullptr);
  // Entry 3 lies past the count of 3, so its name was never read. An unknown name gives 0, the
  // same answer as a match on type 0.
  EXPECT_EQ(GetTerrainTypeIndex("Never", nullptr), 0);

  Load("GetNumberOfTerrainTextures = nil TerrainTextures = nil");
  EXPECT_EQ(GetTerrainTextureCount(), 1) << "a missing count function reads one entry";
}

TEST_F(TerrainTextures, NoTerrainTypesStopsAfterTheFirstNamedEntry)
{
  Var::config::NoTerrainTypes.Set(1);
  Load(kSixTypes);
  EXPECT_EQ(GetTerrainTextureCount(), 1);
  // The count function from kSixTypes still returns 6. The unnamed entry 0 doesn't stop the load
  // but Rock at 1 does, leaving two records.
  Load(R"(TerrainTextures = { terrains = { [0] = {}, [1] = { name = "Rock" }, [2] = { name = "Sand" } } })");
  EXPECT_EQ(GetTerrainTextureCount(), 2);
  EXPECT_EQ(NameOf(1), "Rock");
}

TEST_F(TerrainTextures, NamesFindTheSmallestTypeExactlyAndBaseLayersIgnoreCase)
{
  Load(R"(
    function GetNumberOfTerrainTextures() return 4 end
    TerrainTextures = { terrains = { [0] = { name = "Grass" }, { name = "Rock" }, { name = "rock" },
                                     { name = "Rock" } } }
  )");
  EXPECT_EQ(GetTerrainTypeIndex("Rock", nullptr), 1);
  EXPECT_EQ(GetTerrainTypeIndex("rock", nullptr), 2);
  EXPECT_EQ(GetTerrainTypeIndex("ROCK", nullptr), 0);
  EXPECT_EQ(FindBaseLayerIndex("ROCK"), 3) << "the last record of that name in any case";
  EXPECT_EQ(FindBaseLayerIndex("Lava"), 0);

  // The second argument only names the entity in the logged message; the result is 0 with or
  // without it.
  Corvel::Test::ScopedLogCapture log;
  EXPECT_EQ(GetTerrainTypeIndex("Lava", "House"), 0);
  EXPECT_NE(log.Text().find("Invalid terrain name \"Lava\" in entity \"House\""), std::string::npos);
}

TEST_F(TerrainTextures, RemapsBorrowRecordsAndFlagTheirTypes)
{
  Load(kSixTypes);
  // Reading a flag clears it, so this loop also makes sure that flags seen further down come from
  // the remap alone.
  for (int32_t t = 0; t < 6; ++t)
    EXPECT_TRUE(TestAndClearTerrainChanged(t)) << "a load flags every type";
  SetTerrainRemap(2, 5);
  EXPECT_EQ(NameOf(2), "Ice");
  // Types 2 and 5 now both use the Ice record, and the smaller type wins.
  EXPECT_EQ(GetTerrainTypeIndex("Ice", nullptr), 2);
  EXPECT_EQ(GetTerrainTypeIndex("Sand", nullptr), 0) << "no type uses record 2 any more";
  EXPECT_TRUE(TestAndClearTerrainChanged(2));
  EXPECT_FALSE(TestAndClearTerrainChanged(2));
  EXPECT_FALSE(TestAndClearTerrainChanged(5));
  for (auto [from, to] : {std::pair{-1, 0}, {0, 6}, {6, 0}, {0, -1}})
    SetTerrainRemap(from, to);
  EXPECT_EQ(NameOf(0), "Grass") << "pairs outside the table are ignored";
  EXPECT_FALSE(TestAndClearTerrainChanged(0));
  ResetTerrainRemap();
  EXPECT_EQ(NameOf(2), "Sand");
  // Type 4 was never remapped, yet the reset flags it too.
  EXPECT_TRUE(TestAndClearTerrainChanged(4));
}

TEST_F(TerrainTextures, TransitionsAreNamedForBothOrdersOfAPair)
{
  // "Lonely" has a single piece and 7 is not a string key; neither may upset the pairs around
  // them.
  Load((std::string(kSixTypes) + R"(
    TransitionTerrains = { ["Rock:Sand"] = "Mud", ["Grass::Snow"] = "Ice", Lonely = "Rock", ["Rock:Ice"] = 3,
                           ["Grass:Rock:Sand"] = "Snow", [7] = "Rock" }
  )").c_str());
  uint32_t uType = 0;
  EXPECT_TRUE(GetTransitionTerrain(1, 2, uType));
  EXPECT_EQ(uType, 4u);
  EXPECT_TRUE(GetTransitionTerrain(2, 1, uType));
  EXPECT_EQ(uType, 4u);
  EXPECT_TRUE(GetTransitionTerrain(0, 3, uType)) << "empty pieces are dropped";
  EXPECT_EQ(uType, 5u);
  EXPECT_TRUE(GetTransitionTerrain(0, 1, uType)) << "pieces after the second are ignored";
  EXPECT_EQ(uType, 3u);
  // The pair exists, so the call succeeds although its value resolves to type 0. The return value,
  // not the type, tells whether there is a transition.
  EXPECT_TRUE(GetTransitionTerrain(1, 5, uType));
  EXPECT_EQ(uType, 0u) << "a number value names no type";
  EXPECT_FALSE(GetTransitionTerrain(2, 3, uType));
  EXPECT_FALSE(GetTransitionTerrain(1, 9, uType));
  // Types 1 and 2 now share the Rock record, so the Rock:Sand transition found above no longer
  // applies to them.
  SetTerrainRemap(2, 1);
  EXPECT_FALSE(GetTransitionTerrain(1, 2, uType)) << "two types of one record have none";
}

TEST_F(TerrainTextures, SurfaceRemapsRenameSelectedTypes)
{
  EXPECT_EQ(RemapSurfaceTerrainType(3), 3);
  // Type 255 is looked up as -1, hence the second key. The target 0x1ff is cut to its low byte,
  // 0xff.
  SetSurfacesTerrainRemapTable("winter", {{3, 7}, {-1, 9}, {5, 0x1ff}});
  SelectSurfacesTerrainRemap("winter");
  EXPECT_EQ(RemapSurfaceTerrainType(3), 7);
  EXPECT_EQ(RemapSurfaceTerrainType(4), 4);
  EXPECT_EQ(RemapSurfaceTerrainType(255), 9) << "types are looked up sign-extended";
  EXPECT_EQ(RemapSurfaceTerrainType(5), 0xff);
  SetSurfacesTerrainRemapTable("winter", {{4, 1}});
  EXPECT_EQ(RemapSurfaceTerrainType(4), 1) << "a replaced remap stays selected";
  // The new table replaces the old one whole instead of merging with it, so 3 maps to itself
  // again.
  EXPECT_EQ(RemapSurfaceTerrainType(3), 3);
  // Storing a set's own table back under its name must leave its entries intact.
  SetSurfacesTerrainRemapTable("winter", GetTerrainTransitionSet("winter"));
  EXPECT_EQ(RemapSurfaceTerrainType(4), 1);
  SelectSurfacesTerrainRemap("summer");
  EXPECT_EQ(RemapSurfaceTerrainType(4), 4);
}

TEST_F(TerrainTextures, ScriptsListTheFilesOfATypesRecord)
{
  Load(R"(
    function GetNumberOfTerrainTextures() return 2 end
    TerrainTextures = { terrains = { [0] = { name = "Grass", diffuse = "g.dds", specular = "g_s.dds" },
                                     { name = "Rock", normal = "r_n.dds" } } }
  )");
  // Fields without a file are left out of the list, and diffuse comes before specular.
  EXPECT_EQ(Eval("table.concat(GetTerrainTextureFiles(0), ',')"), "g.dds,g_s.dds");
  EXPECT_EQ(Eval("table.concat(GetTerrainTextureFiles(1), ',')"), "r_n.dds");
  SetTerrainRemap(1, 0);
  EXPECT_EQ(Eval("table.concat(GetTerrainTextureFiles(1), ',')"), "g.dds,g_s.dds");
  // select('#') counts returned values, so 0 means the function returns nothing at all for a type
  // outside the table, not nil or an empty list.
  EXPECT_EQ(Eval("select('#', GetTerrainTextureFiles(2))"), "0");
  EXPECT_EQ(Eval("select('#', GetTerrainTextureFiles(-1))"), "0");
}
