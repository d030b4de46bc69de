// Class managers over the scripts' class tables.
#include "luaTestState.h"

#include "Pelgin/luaBase/luaClassManager.h"
#include "common/testScriptClasses.h"

using namespace Pelgin;
using Corvel::StrID;

namespace {

// CObject <- Building <- House; Farm under Building; a class table with a
// number among its parents.
const char kClasses[] = R"(
class("CObject", {})
class("Building", {"CObject"}, { radius = 300, flag = true, off = false, text = "x" })
class("House", {"Building"})
class("Farm", {"Building"})
House.__parents[2] = 7
)";

class ClassManagerTest : public LuaStateTest
{
protected:
  // The order matters: the base makes the state, the kit defines class(), and kClasses calls it.
  void SetUp() override
  {
    LuaStateTest::SetUp();
    Run(Pelgin::Test::kScriptClassKit);
    Run(kClasses);
  }
  void TearDown() override
  {
    // The managers go first, while the Lua state they work on still exists.
    DeleteClassManagers();
    LuaStateTest::TearDown();
  }

  // Copies each visited name into a string of its own, in the order of the visits, so a test can
  // check the order afterwards.
  class Names : public IClassEnum
  {
  public:
    void Visit(StrID name) override { visited.push_back(name.c_str()); }
    std::vector<std::string> visited;
  };
};

} // namespace

TEST_F(ClassManagerTest, HierarchyQueriesOfTheLiveAndTheStaticManager)
{
  // The static manager copies the class tables when it is made, so the classes must be declared by
  // then. The live one reads the script's tables at each query.
  CLuaStaticClassManager* pStatic = CLuaStaticClassManager::Create();
  ASSERT_NE(pStatic, nullptr);
  SetClassManager(pStatic);
  StrID house("House"), building("Building"), object("CObject"), nobody("Nobody");
  // The same checks run through both managers, which must agree as long as the classes have not
  // changed.
  for (IClassManager* pManager : {static_cast<IClassManager*>(&CLuaClassManager::Instance()), GetClassManager()}) {
    EXPECT_TRUE(pManager->IsKindOf(house, house));
    EXPECT_TRUE(pManager->IsKindOf(nobody, nobody)) << "a name is a kind of itself, class or not";
    // HasAncestor is strict where IsKindOf is not: a class is not its own ancestor.
    EXPECT_FALSE(pManager->HasAncestor(house, house));
    EXPECT_TRUE(pManager->IsKindOf(house, object));
    EXPECT_FALSE(pManager->IsKindOf(building, house));
    EXPECT_TRUE(pManager->IsKindOfAny(house, {StrID("Farm"), object}));
    EXPECT_FALSE(pManager->IsKindOfAny(house, {}));
    EXPECT_TRUE(pManager->IsClass(house));
    EXPECT_FALSE(pManager->IsClass(nobody));
    std::vector<StrID> parents;
    pManager->GetParents(house, parents);
    EXPECT_EQ(parents, std::vector<StrID>{building}) << "the number among the parents is skipped";
  }
  Run("class_added = true  g_Classes.Late = { __parents = {'CObject'}, __ancestors = { CObject = true } }  Late = g_Classes.Late");
  // The live manager finds Late as soon as the tables hold it.
  EXPECT_TRUE(CLuaClassManager::Instance().IsClass(StrID("Late")));
  EXPECT_FALSE(GetClassManager()->IsClass(StrID("Late"))) << "the copy knows the classes of its making";
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ClassManagerTest, MembersReadAsNumbersAndTexts)
{
  CLuaClassManager& lua = CLuaClassManager::Instance();
  StrID house("House");
  // House declares no radius of its own; the 300 comes from Building.
  EXPECT_EQ(lua.GetIntMember(house, "radius"), 300) << "members are inherited through the class table";
  EXPECT_EQ(lua.GetIntMember(house, "flag"), 1);
  EXPECT_EQ(lua.GetIntMember(house, "off"), 0);
  // Booleans read as 1 and 0. A text, an absent member and an unknown class all give -1, so a
  // member whose value is -1 cannot be told from a missing one.
  EXPECT_EQ(lua.GetIntMember(house, "text"), -1);
  EXPECT_EQ(lua.GetIntMember(house, "absent"), -1);
  EXPECT_EQ(lua.GetIntMember(StrID("Nobody"), "radius"), -1);
  EXPECT_EQ(lua.GetStringMember(house, "text"), "x");
  EXPECT_EQ(lua.GetStringMember(house, "absent"), "");
  // lua_tostring would turn 300 into "300", so the reader has to check the type first.
  EXPECT_EQ(lua.GetStringMember(house, "radius"), "") << "numbers are no texts";
  EXPECT_TRUE(lua.IsNumberMember(house, "radius"));
  EXPECT_FALSE(lua.IsFunctionMember(house, "radius"));
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ClassManagerTest, EnumerationVisitsCObjectFirstAndSurvivesAFailingScript)
{
  Names names;
  CLuaClassManager::Instance().EnumClasses(names);
  // CObject, Building, House and Farm. Only the place of CObject is fixed; the order of the others
  // is left open.
  ASSERT_EQ(names.visited.size(), 4u);
  EXPECT_EQ(names.visited[0], "CObject");
  // The enumeration gets its names from this script function, so replacing it with one that raises
  // shows that a failure visits nothing and leaves the stack level.
  Run("function ClassDescendants() error('broken') end");
  Names none;
  CLuaClassManager::Instance().EnumClasses(none);
  EXPECT_TRUE(none.visited.empty());
  EXPECT_EQ(lua_gettop(L), 0);
  Console();
}
