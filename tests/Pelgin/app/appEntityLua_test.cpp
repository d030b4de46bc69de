// The scripts' entity functions and the reload of every entity from the
// folders of the table "entities".
#include "Pelgin/entity/entScriptFixture.h"

#include "Pelgin/app/appScriptApi.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/luaLib/luaPoint.h"

using namespace Pelgin;

namespace {

// Registers the entity functions by hand in a bare script state and mounts the demo pack, whose
// descriptions supply the entities such as House, Barn and Tree that the tests name.
class EntityFunctions : public EntityScriptTest
{
protected:
  void SetUp() override
  {
    EntityScriptTest::SetUp();
    MountRoot(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d");
    const luaL_Reg functions[] = {
        {"ReloadEntitiesFromXml", &l_ReloadEntitiesFromXml}, {"GetAllEntities", &l_GetAllEntities},
        {"GetInheritedEntities", &l_GetInheritedEntities},   {"IsValidEntity", &l_IsValidEntity},
        {"GetEntitySize", &l_GetEntitySize},                 {"GetEntityBoundingBox", &l_GetEntityBoundingBox},
        {"GetEntityNumSurfaces", &l_GetEntityNumSurfaces},   {"GetStateIdx", &l_GetStateIdx},
        {"GetStateName", &l_GetStateName},                   {"GetSpotNameByType", &l_GetSpotNameByType},
        {"GetStateStepModifier", &l_GetStateStepModifier},   {"SetStateStepModifier", &l_SetStateStepModifier},
        {"GetEntityAnimSpeedModifier", &l_GetEntityAnimSpeedModifier},
        {"ReloadEntities", &l_ReloadEntities},
    };
    for (const luaL_Reg& f : functions)
      lua_register(L, f.name, f.func);
    // GetEntityBoundingBox gives a box and the tests build boxes to compare with, so both types
    // must be known to the state before any test runs.
    RegisterPointType(L);
    RegisterBoxType(L);
    // Drops whatever the registrations left on the stack, so each test starts with an empty one.
    lua_settop(L, 0);
    Run("entities = { 'Entities' }  function DeleteAnimMoments() end");
  }

  // Runs a chunk and gives its one result as text.
  std::string Eval(const std::string& expression) { return Global(expression.c_str()); }
};

} // namespace

TEST_F(EntityFunctions, TheReloadReadsTheListedFoldersAndLeavesOutExcludedNames)
{
  // The demo's fifteen descriptions (five of them cliffs) but the tree, and "error".
  Run("ReloadEntitiesFromXml({ 'Tree', 7 })");
  // The number 7 in the exclusion list names no entity and takes nothing away: only Tree is left
  // out.
  EXPECT_EQ(Eval("(function() local n = 0 for _ in pairs(GetAllEntities()) do n = n + 1 end return n end)()"), "15");
  EXPECT_EQ(Eval("IsValidEntity('Tree')"), "false");
  Run("ReloadEntitiesFromXml()");
  EXPECT_EQ(Eval("IsValidEntity('Tree')"), "true");
  // The result is a table keyed by entity name, so next gives the name of an heir, or nil when
  // there is none.
  EXPECT_EQ(Eval("next(GetInheritedEntities('Barn'))"), "House");
  EXPECT_EQ(Eval("next(GetInheritedEntities('Nothing'))"), "nil");
  Run("entities = { 'Nowhere' }  ReloadEntitiesFromXml()");
  // Even the "error" entity is gone here: a reload that finds no descriptions leaves the table
  // empty.
  EXPECT_EQ(Eval("next(GetAllEntities())"), "nil") << "folders without descriptions leave no entity";
}

TEST_F(EntityFunctions, TheBinaryFileReplacesEveryEntity)
{
  Run("ReloadEntitiesFromXml()");
  int32_t nEntities = Entity::GetEntityCount();
  MountRoot(m_Dir.string());
  // The save has to come before the next reload, which throws the demo's entities away. The test's
  // own folder is mounted first, so that All.dat and the Ent folder are found there.
  ASSERT_EQ(Entity::SaveAllToFile("All.dat"), nullptr);
  Write("Ent/Lone.ent.xml", R"(<entity><state id="idle"/></entity>)");
  Run("entities = { 'Ent' }  ReloadEntitiesFromXml()");
  ASSERT_EQ(Eval("IsValidEntity('Lone'), IsValidEntity('Tree')"), "true");

  // Counting the results tells success, which returns nothing at all, from a returned nil, which a
  // call without arguments gives.
  EXPECT_EQ(Eval("select('#', ReloadEntities('All.dat'))"), "0");
  EXPECT_EQ(Entity::GetEntityCount(), nEntities);
  EXPECT_EQ(Eval("IsValidEntity('Tree')"), "true");
  EXPECT_EQ(Eval("IsValidEntity('Lone')"), "false") << "the entities before the reload are gone";
  // A file that can't be read changes nothing and gives its error.
  EXPECT_NE(Eval("ReloadEntities('Missing.dat')"), "nil");
  EXPECT_EQ(Entity::GetEntityCount(), nEntities);
  EXPECT_EQ(Eval("ReloadEntities()"), "nil");
  EXPECT_EQ(ConsoleCount("Pelgin::l_ReloadEntities: Invalid number of arguments - 1 expected, got 0"), 1u);
}

TEST_F(EntityFunctions, StateAndSpotNamesByIndexAndName)
{
  Run("ReloadEntitiesFromXml()");
  ConsoleCount("");
  EXPECT_EQ(Eval("GetStateIdx('no such state')"), "-1");
  EXPECT_EQ(ConsoleCount("Pelgin::l_StateIdx"), 0u) << "an unknown name is no error";
  // A wrong number of arguments also gives -1, so only the console report tells it from an unknown
  // name.
  EXPECT_EQ(Eval("GetStateIdx('work', 2)"), "-1");
  EXPECT_EQ(ConsoleCount("Pelgin::l_StateIdx: Invalid number of arguments - 1 expected, got 2"), 1u);
  // Going from name to index and back keeps the test free of any particular index number.
  EXPECT_EQ(Eval("GetStateName(GetStateIdx('work'))"), "work");
  EXPECT_EQ(Eval("GetStateName(-1)"), "--invalid state--");
  EXPECT_EQ(Eval("GetSpotNameByType(0x100000)"), GetSpotTypeName(kSpotTypeBase).c_str());
  // Without this check the comparison above would also pass if both names were empty.
  EXPECT_FALSE(GetSpotTypeName(kSpotTypeBase).IsEmpty());
  EXPECT_EQ(Eval("GetSpotNameByType(0)"), "");
}

TEST_F(EntityFunctions, SizesBoxesSurfacesAndModifiers)
{
  Run("ReloadEntitiesFromXml()");
  EXPECT_EQ(Eval("select(2, GetEntitySize('House'))"), "800");
  EXPECT_EQ(Eval("GetEntityBoundingBox('')"), Eval("box(0, 0, 0, 0, 0, 0)"));
  // An empty name gives the zero box silently, while a table gives the same box with a report;
  // hence the single report counted below for two calls.
  EXPECT_EQ(Eval("GetEntityBoundingBox({})"), Eval("box(0, 0, 0, 0, 0, 0)"));
  EXPECT_EQ(ConsoleCount("Pelgin::l_GetEntityBoundingBox"), 1u);
  EXPECT_EQ(Eval("GetEntityNumSurfaces('House', 4)"), "2") << "the walk surfaces";
  // The state name is optional and comes before the surface mask, so the mask may be the second or
  // the third argument.
  EXPECT_EQ(Eval("GetEntityNumSurfaces('House', 'work', 4)"), "2");
  // 0x10000 is bit 16, one past the last surface type, so it matches nothing.
  EXPECT_EQ(Eval("GetEntityNumSurfaces('House', 0x10000)"), "0") << "no surface type above 15";
  EXPECT_EQ(Eval("GetStateStepModifier('Nothing', 'work')"), "100");
  Run("SetStateStepModifier('Barn', 'work', 70)");
  // The value was set on Barn and is read through House: both reach one shared state, so a change
  // to the parent shows in its heirs.
  EXPECT_EQ(Eval("GetStateStepModifier('House', 'work')"), "70") << "an inherited state is the parent's";
  // The animation speed modifier is a separate value and stays at 100 after the step modifier
  // became 70.
  EXPECT_EQ(Eval("GetEntityAnimSpeedModifier('House', 'work')"), "100");
}
