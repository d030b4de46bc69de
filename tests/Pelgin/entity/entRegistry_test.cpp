// The registry, the global state and spot-type tables, their publication to
// scripts and the script host's entity lookup.
#include <gtest/gtest.h>

#include "lua.hpp"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaLinks.h"
#include "Pelgin/luaBase/luaPool.h"
#include "Pelgin/luaBase/luaState.h"
#include "entTestFixture.h"

using namespace Pelgin;
using Corvel::StrID;

namespace {

// Starts each test with the default states registered, idle as 0 and walk as 1, so the first state
// name a test adds becomes 2.
class EntityRegistry : public EntityTest
{
protected:
  void SetUp() override
  {
    EntityTest::SetUp();
    RegisterDefaultStates();
  }
};

// Gives each test its own script state, kept both in L and in g_pLuaState. The default states are
// not registered here, so a test can publish before there are names.
class EntityTables : public EntityTest
{
protected:
  void SetUp() override
  {
    EntityTest::SetUp();
    LuaSetPoolSize(4 << 20);
    L = g_pLuaState = LuaCreateState();
    ASSERT_NE(L, nullptr);
  }
  void TearDown() override
  {
    // SetUp's steps undone in reverse: the state is closed before the pool size goes back to
    // kLuaPoolSize, and the entity tables are cleared last.
    LuaCloseState();
    LuaSetPoolSize(kLuaPoolSize);
    EntityTest::TearDown();
  }
  // The value of a global expression as text.
  std::string Eval(const char* pExpression)
  {
    std::string chunk = std::string("return tostring(") + pExpression + ")";
    // An expression that fails comes back as its error message, which then shows up in the failed
    // comparison.
    if (luaL_dostring(L, chunk.c_str()) != 0)
      return lua_tostring(L, -1);
    // Copied before the pop, because Lua may collect the string once it has left the stack.
    std::string text = lua_tostring(L, -1);
    lua_pop(L, 1);
    return text;
  }
  lua_State* L = nullptr;
};

} // namespace

// Kid holds a resolved pointer to Base, so replacing Base must also update Kid, or Kid would go on
// pointing at the replaced entity.
TEST_F(EntityRegistry, ReloadingANameReplacesTheEntityAndRepointsChildren)
{
  Write("Base.ent.xml", R"(<entity><state id="idle"/><state id="walk"/></entity>)");
  Write("Kid.ent.xml", R"(<entity><inherit entity="Base" mesh_ref="m"/><state id="idle"/></entity>)");
  Entity* pFirst = Load("Base", "Base.ent.xml");
  Entity* pKid = Load("Kid", "Kid.ent.xml");
  Entity::ResolveAll();
  ASSERT_EQ(pKid->GetParent(0), pFirst);

  Write("Base.ent.xml", R"(<entity><state id="idle"/><state id="walk"/><state id="run"/></entity>)");
  // No ResolveAll follows this load, so the check on Kid's parent below shows that loading alone
  // moves the pointer to the new Base.
  Entity* pSecond = Load("Base", "Base.ent.xml");
  EXPECT_NE(pSecond, nullptr);
  EXPECT_EQ(pSecond->m_States.size(), 3u);
  EXPECT_EQ(pKid->GetParent(0), pSecond);
  EXPECT_EQ(Entity::GetEntityCount(), 2);
  EXPECT_EQ(Entity::GetEntityName(0), StrID("Base"));
  EXPECT_EQ(Entity::GetEntityName(1), StrID("Kid"));
  // Indices outside 0 to count - 1 give the empty name on either side.
  EXPECT_EQ(Entity::GetEntityName(2), StrID());
  EXPECT_EQ(Entity::GetEntityName(-1), StrID());
}

TEST_F(EntityRegistry, AFailedLoadChangesNothing)
{
  Write("Base.ent.xml", R"(<entity><state id="idle"/></entity>)");
  Write("Kid.ent.xml", R"(<entity><inherit entity="Nobody" mesh_ref="m"/></entity>)");
  Entity* pBase = Load("Base", "Base.ent.xml");
  Write("Base.ent.xml", R"(<entity><inherit entity="Nobody" mesh_ref="m"/></entity>)");
  bool bFailed = false;
  // Load returns what Find gives after the attempt, so getting pBase back means the failed file
  // neither removed nor replaced the earlier Base. The failure itself is seen only through the
  // flag.
  EXPECT_EQ(Load("Base", "Base.ent.xml", &bFailed), pBase);
  EXPECT_TRUE(bFailed);
  EXPECT_EQ(Entity::GetEntityCount(), 1);
  EXPECT_EQ(Entity::Find(StrID("")), nullptr);
  EXPECT_EQ(Entity::GetErrorEntity(), nullptr);
}

// Names live in two places: registration puts them in g_StateIndexMap, while GetStateIdx and
// GetStateName work from the list. The two rebuild calls carry names from one to the other.
TEST_F(EntityRegistry, StateTable)
{
  RegisterStateName(StrID("work"));
  // Named in the map but not yet in the list of names.
  EXPECT_EQ(Entity::GetStateIdx(StrID("work")), -1);
  // Moves the names into the list and leaves the map empty, so lookups by name work from here on
  // but the map needs RebuildStateIndexMap before it is read again.
  Entity::RebuildStateNames();
  EXPECT_TRUE(g_StateIndexMap.empty());
  EXPECT_EQ(Entity::GetStateIdx(StrID("work")), 2);
  EXPECT_EQ(Entity::GetStateName(0), StrID("idle"));
  EXPECT_EQ(Entity::GetStateName(-1), StrID("--invalid state--"));
  EXPECT_EQ(Entity::GetStateName(g_nStateCount), StrID("--invalid state--"));
  // Overwrites walk, so the list reads idle, work, work. The rebuilt map then has no walk, and
  // work stands at 2 rather than 1.
  Entity::SetStateName(1, StrID("work"));
  Entity::RebuildStateIndexMap();
  EXPECT_EQ(g_StateIndexMap[StrID("work")], 2); // a name listed twice keeps its last index
  EXPECT_EQ(g_StateIndexMap.count(StrID("walk")), 0u);
  EXPECT_EQ(Entity::GetIdleState(), 0);
}

// RegisterSpotType returns the bare index, while GetSpotTypeId adds the base 0x100000: Door is 0
// in the first and 0x100000 in the second. Registering a known name again returns its old index.
TEST_F(EntityRegistry, SpotTypes)
{
  EXPECT_EQ(RegisterSpotType(StrID("Door")), 0);
  EXPECT_EQ(RegisterSpotType(StrID("Origin")), 1);
  EXPECT_EQ(RegisterSpotType(StrID("Door")), 0);
  EXPECT_EQ(GetSpotTypeId(StrID("Door")), 0x100000);
  EXPECT_EQ(GetSpotTypeId(StrID("Roof")), -1);
  EXPECT_EQ(GetSpotTypeName(0x100001), StrID()); // not rebuilt yet
  // Names by id come from a separate list that only this call fills here, which is why Origin had
  // an id but no name a line earlier.
  Entity::RebuildSpotTypeNames();
  EXPECT_EQ(g_nSpotTypeCount, 2);
  EXPECT_EQ(GetSpotTypeName(0x100001), StrID("Origin"));
  EXPECT_EQ(GetSpotTypeName(0x100002), StrID());
  EXPECT_EQ(GetSpotTypeName(-1), StrID());
}

TEST_F(EntityRegistry, DeleteAllKeepsStateNumbering)
{
  Write("A.ent.xml", R"(<entity><state id="idle"/><state id="dig"><attach name="hole"/></state></entity>)");
  Load("A", "A.ent.xml");
  // Fills g_SpotTypeNames first, so that finding it empty after DeleteAll means something.
  Entity::RebuildSpotTypeNames();
  int32_t nCount = g_nStateCount;
  Entity::DeleteAll();
  EXPECT_EQ(Entity::Find(StrID("A")), nullptr);
  EXPECT_EQ(Entity::GetEntityCount(), 0);
  EXPECT_TRUE(g_SpotTypes.empty());
  EXPECT_TRUE(g_SpotTypeNames.empty());
  EXPECT_EQ(g_nStateCount, nCount);
  // The number of dig outlives the entity that introduced it; loading the same file again must
  // find 2 and not add a second entry.
  EXPECT_EQ(StateIdx("dig"), 2);
  // A reload from description files lists the name once.
  Load("A", "A.ent.xml");
  EXPECT_EQ(Entity::GetEntityCount(), 1);
  EXPECT_EQ(StateIdx("dig"), 2);
}

TEST_F(EntityRegistry, TheScriptHostFindsEntitiesByName)
{
  // The links are global to the process, so the test puts the old ones back at the end.
  LuaLinks saved = GetLuaLinks();
  InstallEntityLinks();
  Write("Mill.ent.xml", R"(<entity><state id="idle"/></entity>)");
  Entity* pMill = Load("Mill", "Mill.ent.xml");
  EXPECT_EQ(GetLuaLinks().pfnFindEntityByName("Mill"), pMill);
  EXPECT_EQ(GetLuaLinks().pfnFindEntityByName(""), nullptr);
  // Looking up an unknown name must not intern it, or each misspelt name in a script would grow
  // the store for good. The name is passed as plain text, since building a StrID from it here
  // would intern it.
  size_t uInterned = Corvel::StrID::GetStore().GetCount();
  EXPECT_EQ(GetLuaLinks().pfnFindEntityByName("NeverSeenEntityName_q1"), nullptr);
  EXPECT_EQ(Corvel::StrID::GetStore().GetCount(), uInterned);
  GetLuaLinks() = saved;
}

TEST_F(EntityTables, PublishedTablesHoldNumbersAndTheOrigin)
{
  // Nothing is registered yet, but both script tables must exist all the same.
  PublishEntityTables(L);
  EXPECT_EQ(Eval("type(EntityStates) .. type(EntitySpots)"), "tabletable");
  RegisterDefaultStates();
  RegisterSpotType(StrID("Door"));
  RegisterSpotType(StrID("Origin"));
  // The state passed is null, yet the values are read back from L, which SetUp also stored in
  // g_pLuaState.
  PublishIdTable(nullptr, "EntityStates", g_StateIndexMap, 0);
  PublishIdTable(nullptr, "EntitySpots", g_SpotTypes, kSpotTypeBase);
  EXPECT_EQ(Eval("EntityStates.walk"), "1");
  EXPECT_EQ(Eval("EntitySpots.Door"), "1048576");
  // Publishing the spot table also records the id of the name Origin: base 0x100000 plus its index
  // 1.
  EXPECT_EQ(GetOriginSpotType(), 0x100001);

  // A table without the origin leaves it; removed names stay in the script table.
  NameIndexMap other{{StrID("Roof"), 5}};
  PublishIdTable(L, "EntitySpots", other, kSpotTypeBase);
  EXPECT_EQ(GetOriginSpotType(), 0x100001);
  Entity::RebuildStateNames();
  // Empties g_SpotTypes, so the next publication has no spots to write. Door and Roof (0x100000 +
  // 5 = 1048581) are still found because publishing adds to the script table and does not clear
  // it.
  Entity::DeleteAll();
  PublishEntityTables(L);
  EXPECT_EQ(Eval("EntitySpots.Door"), "1048576");
  EXPECT_EQ(Eval("EntitySpots.Roof"), "1048581");

  // The unnamed entry at 1 gets no key but keeps its place, so work is published as 2 and not
  // moved down to 1.
  g_StateNames = {StrID("idle"), StrID(), StrID("work")};
  PublishEntityTables(L);
  EXPECT_EQ(Eval("EntityStates.work"), "2");
}

TEST_F(EntityTables, ATableNameHoldingAnotherValueIsLeftAlone)
{
  ASSERT_EQ(luaL_dostring(L, "EntitySpots = 7"), 0);
  RegisterSpotType(StrID("Origin"));
  PublishIdTable(L, "EntitySpots", g_SpotTypes, kSpotTypeBase);
  EXPECT_EQ(Eval("EntitySpots"), "7");
  // The origin keeps its start value -1: it is not recorded when the table could not be written.
  EXPECT_EQ(GetOriginSpotType(), -1);
  // The stack must be level on this path too, where publishing gives up on the table.
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(EntityTables, ScriptArgumentReadersResolveEntityStateAndSpotNames)
{
  LuaLinks saved = GetLuaLinks();
  InstallEntityLinks();
  Write("Mill.ent.xml", R"(<entity><state id="idle"/><state id="grind"><attach name="sack"/></state></entity>)");
  RegisterDefaultStates();
  Entity* pMill = Load("Mill", "Mill.ent.xml");
  // Published after the load, so that the tables include grind and the spot that the file adds.
  PublishEntityTables(L);
  // Arguments are read from stack index 1 upwards, so anything left over would shift them.
  lua_settop(L, 0);
  lua_pushstring(L, "Mill");
  lua_pushstring(L, "grind");
  lua_pushstring(L, "Sack");
  Entity* pEntity = nullptr;
  EntityStateIdx state;
  EntitySpotIdx spot;
  LuaArgsResult result = LuaReadArgs<Entity*, EntityStateIdx, EntitySpotIdx>(L, &pEntity, &state, &spot);
  EXPECT_EQ(result.pError, nullptr);
  EXPECT_EQ(pEntity, pMill);
  EXPECT_EQ(state.nIndex, StateIdx("grind"));
  EXPECT_EQ(spot.nIndex, GetSpotTypeId(StrID("Sack")));
  lua_settop(L, 0);
  lua_pushstring(L, "Windmill");
  // An unknown entity name is reported as a returned error text, not as a raised Lua error.
  EXPECT_NE(LuaGetEntity(L, &pEntity), nullptr);
  lua_settop(L, 0);
  GetLuaLinks() = saved;
}
