// The shadow-bias table read from a real script state, with script classes
// entered in the class map and visited through a small class manager.
#include "Vistra/scene/scShadowBias.h"

#include <gtest/gtest.h>

#include "lua.hpp"

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/luaBase/luaClassManager.h"

namespace {

using Vistra::ShadowBias;

// Feeds Init its classes: EnumClasses visits names in the order they were added, so the reported
// messages follow the order of the AddClass calls.
class ListedClasses final : public Pelgin::IClassManager
{
public:
  bool HasAncestor(Corvel::StrID, Corvel::StrID) override { return false; }
  bool HasAnyAncestor(Corvel::StrID, const std::vector<Corvel::StrID>&) override { return false; }
  void GetParents(Corvel::StrID, std::vector<Corvel::StrID>&) override {}
  void GetAncestors(Corvel::StrID, std::vector<Corvel::StrID>&) override {}
  bool IsClass(Corvel::StrID) override { return true; }
  void EnumClasses(Pelgin::IClassEnum& visitor) override
  {
    for (Corvel::StrID name : names)
      visitor.Visit(name);
  }
  std::vector<Corvel::StrID> names;
};

// A test runs a script that sets the global ShadowBias, enters any classes, then calls
// InitAndRead. The script state and the table are new for each test, but class records live in a
// global map, so classes.names doubles as the list of what TearDown must take out; a record left
// there would carry over to the next test.
class ShadowBiasTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    L = luaL_newstate();
    table.SetMessageSink([this](const std::string& text) { messages.push_back(text); });
  }
  void TearDown() override
  {
    for (Corvel::StrID name : classes.names)
      Pelgin::g_ClassRecords.erase(name);
    lua_close(L);
  }
  // A failed assertion leaves only Run, not the calling test, which then goes on with whatever the
  // global held before.
  void Run(const char* pScript) { ASSERT_EQ(0, luaL_dostring(L, pScript)) << lua_tostring(L, -1); }
  void AddClass(const char* pName, Pelgin::Entity* pEntity, const char* pBias)
  {
    auto p = std::make_unique<Pelgin::ClassRecord>();
    p->m_Name = Corvel::StrID(pName);
    p->m_pEntity = pEntity;
    p->m_ShadowBias = Corvel::StrID(pBias);
    // The name is listed before the record is moved away, since p is null afterwards.
    classes.names.push_back(p->m_Name);
    Pelgin::AddClassRecord(std::move(p));
  }
  void InitAndRead()
  {
    table.Init(L, classes);
    table.Read(L);
  }

  lua_State* L = nullptr;
  ShadowBias table;
  ListedClasses classes;
  std::vector<std::string> messages;
};

TEST_F(ShadowBiasTest, DefaultAndTerrainTakeTheirPlacesWhateverTheOrder)
{
  // The array entry comes first in the traversal; the hash part in any order.
  Run("ShadowBias = { { }, walls = { ssdb = 2 }, terrain = { sssb = '0.5', faces = 'back' },"
      " default = { ssdb = '0.25', faces = 'front' }, odd = 5 }");
  InitAndRead();
  // Five entries go in and the number 5 drops out. The order of the hash part is not fixed, so
  // only places 0 and 1 can be checked by number.
  ASSERT_EQ(4, table.GetRecordCount()); // "odd" is no table
  EXPECT_EQ("default", table.GetRecord(0).m_name);
  EXPECT_EQ("terrain", table.GetRecord(1).m_name);
  EXPECT_FLOAT_EQ(0.25f, table.GetRecord(0).m_ssdb); // numeric text counts
  EXPECT_EQ(3, table.GetRecord(0).m_faces);
  EXPECT_FLOAT_EQ(0.5f, table.GetRecord(1).m_sssb);
  EXPECT_EQ(2, table.GetRecord(1).m_faces);
  // The queue sees the same values by index.
  EXPECT_FLOAT_EQ(0.5f, table.GetEntry(1).fSlope[0]);
  EXPECT_FLOAT_EQ(0.25f, table.GetEntry(0).fBias[0]);
  EXPECT_TRUE(messages.empty());
}

// Both script tables are needed: with either missing, the other is dropped too and the built-in
// pair takes over, told apart here by the capitals in Default and Terrain.
TEST_F(ShadowBiasTest, MissingTablesFallBackToTheTwoDefaults)
{
  struct Case
  {
    const char* pScript;
    bool bInitMessage; // no usable entry at all
  } cases[] = {
      {"ShadowBias = nil", true},
      {"ShadowBias = { a = 1 }", true},
      {"ShadowBias = { default = { ssdb = 1 } }", false}, // no "terrain"
      {"ShadowBias = { terrain = { ssdb = 1 } }", false}, // no "default"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pScript);
    messages.clear();
    Run(c.pScript);
    InitAndRead();
    ASSERT_EQ(2, table.GetRecordCount());
    EXPECT_EQ("Default", table.GetRecord(0).m_name);
    EXPECT_EQ(3, table.GetRecord(0).m_faces);
    EXPECT_EQ("Terrain", table.GetRecord(1).m_name);
    EXPECT_FLOAT_EQ(0.75f, table.GetRecord(1).m_sssb);
    EXPECT_FLOAT_EQ(0.01f, table.GetRecord(1).m_ssrb);
    EXPECT_EQ(2, table.GetRecord(1).m_faces);
    EXPECT_EQ(c.bInitMessage ? 1u : 0u, messages.size());
  }
}

// A second Init must replace the records, not add to them: three entries stay 3, not 6.
TEST_F(ShadowBiasTest, InitStartsFromAnEmptyTableEachRun)
{
  Run("ShadowBias = { default = {}, terrain = {}, rocks = {} }");
  InitAndRead();
  InitAndRead();
  EXPECT_EQ(3, table.GetRecordCount());
}

TEST_F(ShadowBiasTest, FacesAndOutOfRangeLookups)
{
  EXPECT_EQ(3, ShadowBias::FacesFromText("front"));
  EXPECT_EQ(2, ShadowBias::FacesFromText("back"));
  EXPECT_EQ(1, ShadowBias::FacesFromText("all"));
  EXPECT_EQ(1, ShadowBias::FacesFromText("Back")); // case-sensitive
  EXPECT_EQ(1, ShadowBias::FacesFromText(""));
  Run("ShadowBias = { default = { ssdb = 7 }, terrain = { ssdb = 8, faces = 'Back' } }");
  InitAndRead();
  EXPECT_EQ(1, table.GetRecord(1).m_faces);
  // An index outside 0 to count - 1 answers with record 0, so both lookups give 7 and not
  // terrain's 8.
  EXPECT_FLOAT_EQ(7.0f, table.GetRecord(-1).m_ssdb);
  EXPECT_FLOAT_EQ(7.0f, table.GetRecord(table.GetRecordCount()).m_ssdb);
}

// TestFirst and TestSecond share one entity, so the later one wins: the entity ends with the index
// of rocks, and the overwritten choice is reported as a collision.
TEST_F(ShadowBiasTest, ClassesGetTheirRecordIndex)
{
  Run("ShadowBias = { default = {}, terrain = {}, trees = { tsdb = 3 }, rocks = {} }");
  Pelgin::Entity tree, shared, plain;
  shared.m_Name = Corvel::StrID("SharedEnt");
  plain.m_nShadowBias = 0;
  AddClass("TestTree", &tree, "trees");
  AddClass("TestPlain", &plain, "default"); // record 0 is no choice: reported, kept
  AddClass("TestFirst", &shared, "trees");
  AddClass("TestSecond", &shared, "rocks");
  AddClass("TestNone", &plain, "");
  InitAndRead();
  int32_t nTrees = tree.m_nShadowBias;
  // Places 0 and 1 belong to default and terrain, so a chosen record sits at 2 or later, with
  // trees and rocks in either order. The check also stops a negative index from being cast to a
  // huge unsigned one below.
  ASSERT_GE(nTrees, 2);
  EXPECT_EQ("trees", table.GetRecord(nTrees).m_name);
  EXPECT_FLOAT_EQ(3.0f, table.GetEntry(uint32_t(nTrees)).fBias[1]);
  EXPECT_EQ(0, plain.m_nShadowBias);
  EXPECT_EQ("rocks", table.GetRecord(shared.m_nShadowBias).m_name);
  ASSERT_EQ(2u, messages.size());
  EXPECT_EQ("ShadowBias::Init() - class 'TestPlain' refered to not specified shadow bias 'default'!", messages[0]);
  EXPECT_EQ("ShadowBias collision - TestSecond class, SharedEnt entity!\n", messages[1]);
}

// The 40 script tables plus default and terrain make 42 records, with indices up to 41. However
// many classes ask for an index that does not fit, a single message is expected.
TEST_F(ShadowBiasTest, IndicesBeyondTheStateWordAreReportedOnce)
{
  Run("ShadowBias = { default = {}, terrain = {} } for i = 1, 40 do ShadowBias['r' .. i] = {} end");
  std::vector<std::unique_ptr<Pelgin::Entity>> entities;
  std::vector<std::string> names;
  for (int i = 1; i <= 40; ++i) {
    entities.push_back(std::make_unique<Pelgin::Entity>());
    names.push_back("TestWide" + std::to_string(i));
    AddClass(names.back().c_str(), entities.back().get(), ("r" + std::to_string(i)).c_str());
  }
  InitAndRead();
  ASSERT_EQ(42, table.GetRecordCount());
  ASSERT_EQ(1u, messages.size());
  EXPECT_NE(std::string::npos, messages[0].find("beyond"));
}

TEST_F(ShadowBiasTest, ReadKeepsValuesWhenTheTableGoesAway)
{
  Run("ShadowBias = { default = { ssdb = 1 }, terrain = { ssdb = 2, tssb = 'x' } }");
  InitAndRead();
  EXPECT_FLOAT_EQ(0.0f, table.GetRecord(1).m_tssb); // not a number
  Run("ShadowBias = { default = { ssdb = 5 } }");
  // Without Init the record list stays as it is: default is refreshed to 5 and terrain keeps its
  // 2. Init on this script would have put in the built-in pair.
  table.Read(L); // "terrain" has no table now
  EXPECT_FLOAT_EQ(5.0f, table.GetRecord(0).m_ssdb);
  EXPECT_FLOAT_EQ(2.0f, table.GetRecord(1).m_ssdb);
  Run("ShadowBias = nil");
  table.Read(L);
  EXPECT_FLOAT_EQ(5.0f, table.GetRecord(0).m_ssdb);
}

} // namespace
