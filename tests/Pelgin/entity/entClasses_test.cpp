// Class records from the scripts' class tables, class-name lists and the
// flags classes have in common.
#include "entScriptFixture.h"

#include "Pelgin/entity/entRegistry.h"
#include "common/testScriptClasses.h"

using namespace Pelgin;
using Corvel::StrID;

namespace {

// The values are picked for their edge cases: 150 and -5 lie on either side of the range 0 to 100,
// Barn borrows the entity of House and has a fade without a trail, and Farm gives its radius as
// text.
const char kClasses[] = R"(
class("CObject", {}, { __enumflags = 0x8, __gameflags = 0, __classflags = 0 })
class("House", {"CObject"}, { __enumflags = 0x100, __gameflags = 4, __classflags = 1, radius = 500,
                              terrain_ao_modifier = 150, template_class = "Shed", ParSystem = "smoke" })
class("Barn", {"House"}, { entity = "House", terrain_ao_modifier = -5, trail_length = 0, trail_fadein_length = 9 })
class("Farm", {"House"}, { radius = "big", trail_length = 3, trail_fadein_length = 9 })
)";

class ClassRecords : public EntityScriptTest
{
protected:
  void SetUp() override
  {
    EntityScriptTest::SetUp();
    // The order matters: the kit comes before the class definitions that use it, and the entities
    // are registered before the reload, which links the records to them. Only House and Farm get
    // an entity of their own.
    Run(Pelgin::Test::kScriptClassKit);
    Run(kClasses);
    for (const char* pName : {"House", "Farm"}) {
      auto pEntity = std::make_unique<Entity>();
      pEntity->m_Name = StrID(pName);
      g_EntityNames.push_back(pEntity->m_Name);
      g_Entities[pEntity->m_Name] = std::move(pEntity);
    }
    ReloadStaticClassData();
  }

  // Dereferences the lookup unchecked, so it may be used only for classes known to have a record.
  static ClassRecord& Record(const char* pName) { return *GetClassByName(StrID(pName)); }
};

std::vector<std::string> Texts(const std::vector<StrID>& ids)
{
  std::vector<std::string> texts;
  for (StrID id : ids)
    texts.push_back(id.c_str());
  return texts;
}

} // namespace

TEST_F(ClassRecords, MembersFillTheRecords)
{
  ClassRecord& house = Record("House");
  EXPECT_EQ(house.m_uEnumFlags, 0x101u) << "bit 0 is always set";
  EXPECT_EQ(house.m_uGameFlags, 4u);
  EXPECT_EQ(house.m_nRadius, 500);
  // The script says 150; the record holds it clamped to 100. Barn's -5 becomes 0 in the same way.
  EXPECT_EQ(house.m_nTerrainAOModifier, 100);
  EXPECT_STREQ(house.m_TemplateClass.c_str(), "Shed");
  EXPECT_EQ(house.m_ParSystem, "smoke");
  EXPECT_EQ(house.m_pEntity, Entity::Find(StrID("House"))) << "no entity member: the entity of its own name";
  EXPECT_EQ(house.m_nFadeGroup, -1) << "an absent integer member reads -1";
  ClassRecord& barn = Record("Barn");
  EXPECT_EQ(barn.m_pEntity, Entity::Find(StrID("House")));
  EXPECT_EQ(barn.m_nTerrainAOModifier, 0);
  EXPECT_EQ(barn.m_nTrailFadeInLength, 0) << "no trail, no fade";
  EXPECT_EQ(barn.m_nRadius, 500) << "members are read through the class table, inherited ones too";
  ClassRecord& farm = Record("Farm");
  EXPECT_EQ(farm.m_nRadius, 0) << "a radius that is no number";
  // Farm has a trail of length 3, so its fade of 9 is kept, unlike Barn's.
  EXPECT_EQ(farm.m_nTrailFadeInLength, 9);
  // Odd is written straight into g_Classes as a plain table, so it gets no members from CObject
  // although it names it as parent. The missing flags therefore stay missing, and -1 in an
  // unsigned field is 0xFFFFFFFF.
  Run("g_Classes.Odd = { __parents = {'CObject'}, __ancestors = { CObject = true } }  Odd = g_Classes.Odd");
  ReloadStaticClassData();
  EXPECT_EQ(Record("Odd").m_uGameFlags, 0xFFFFFFFFu) << "a missing \"__gameflags\" reads -1";
  EXPECT_EQ(Record("Odd").m_pEntity, nullptr);
}

TEST_F(ClassRecords, AReloadSwapsInANewHierarchyAndKeepsTheOldReadable)
{
  // A raw pointer is enough here because a single reload still keeps the copy it has just
  // replaced.
  IClassManager* pOld = GetClassManager();
  ASSERT_NE(pOld, nullptr);
  Run("g_Classes.Late = { __parents = {'House'}, __ancestors = { House = true, CObject = true } }  Late = g_Classes.Late");
  ReloadStaticClassData();
  IClassManager* pNew = GetClassManager();
  EXPECT_NE(pNew, pOld);
  EXPECT_TRUE(pNew->IsKindOf(StrID("Late"), StrID("CObject")));
  EXPECT_FALSE(pOld->IsClass(StrID("Late"))) << "a reader of the old copy still finds it whole";
  EXPECT_TRUE(IsKindOf(StrID("Barn"), StrID("CObject")));
  // A class does not count as its own ancestor.
  EXPECT_FALSE(ClassHasAncestor(StrID("Barn"), StrID("Barn")));
}

TEST_F(ClassRecords, ClassNameListsKeepTheKnownAndReportTheRest)
{
  // Only a comma separates names: "House Farm" is one unknown name. Spaces after a comma are
  // dropped, a trailing comma adds no empty name, and unknown names are reported in their order,
  // joined by ", ".
  const struct
  {
    const char* pText;
    std::vector<std::string> known;
    std::string error;
  } cases[] = {
      {"House", {"House"}, ""},
      {"Hose", {}, "Hose"},
      {"House, Hose, Farm, Fram", {"House", "Farm"}, "Hose, Fram"},
      {"House,  Hose, Farm, Fram,", {"House", "Farm"}, "Hose, Fram"},
      {"House,Farm", {"House", "Farm"}, ""},
      {"House Farm", {}, "House Farm"},
  };
  for (const auto& c : cases) {
    std::string error;
    std::vector<StrID> list;
    ParseClassNames(c.pText, error, list);
    EXPECT_EQ(Texts(list), c.known) << c.pText;
    EXPECT_EQ(error, c.error) << c.pText;
  }
}

TEST_F(ClassRecords, CommonAndAnyFlagsOfAList)
{
  Record("House").m_uEnumFlags = 0x0c;
  Record("Barn").m_uEnumFlags = 0x06;
  Record("Farm").m_uEnumFlags = 0x101;
  std::vector<StrID> pair{StrID("House"), StrID("Barn")};
  // 0x0c & 0x06 is 0x04, and bit 0 is added to the result, which gives 0x05.
  EXPECT_EQ(GetClassesCommonFlags(pair), 0x05u);
  EXPECT_EQ(GetClassesAnyFlags(pair, 0x0e), 0x0eu);
  // 0x101 & 0x0e leaves nothing, and a list with classes then answers 1. An empty list answers 0,
  // so the two cases can be told apart.
  EXPECT_EQ(GetClassesAnyFlags({StrID("Farm")}, 0x0e), 1u);
  EXPECT_EQ(GetClassesCommonFlags({}), 0u);
  EXPECT_EQ(GetClassesAnyFlags({}, 0x0e), 0u);
}

// Without a mask argument the process's class flag mask applies: the game's
// group bits count only once the game has registered them.
TEST_F(ClassRecords, AnyFlagsFollowTheProcessClassMask)
{
  Record("House").m_uEnumFlags = 0x01010002; // group bits and an engine bit
  Record("Barn").m_uEnumFlags = 0x01000000;  // group bit only
  // The mask belongs to the whole process, so the old value is saved and stored back at the end.
  // The checks between are EXPECT, not ASSERT, so that a failure can't skip the restore.
  uint32_t uSaved = Pelgin::g_uClassEnumFlagsMask.exchange(Pelgin::kEngineClassFlags);
  EXPECT_EQ(GetClassesAnyFlags({StrID("House")}), 0x2u);
  // Barn has only a group bit, which the engine mask removes, so the answer falls back to 1.
  EXPECT_EQ(GetClassesAnyFlags({StrID("Barn")}), 1u);
  Pelgin::g_uClassEnumFlagsMask.fetch_or(Pelgin::kGameClassFlags);
  EXPECT_EQ(GetClassesAnyFlags({StrID("House")}), 0x01010002u);
  EXPECT_EQ(GetClassesAnyFlags({StrID("House"), StrID("Barn")}), 0x01010002u);
  Pelgin::g_uClassEnumFlagsMask.store(uSaved);
}

TEST_F(ClassRecords, ClassListsExpandToClassesWithEntities)
{
  std::vector<StrID> out;
  ResolveClassList({StrID("House"), StrID("House")}, out);
  // Each entry expands to the class and its descendants, and a class named twice is expanded
  // twice.
  EXPECT_EQ(Texts(out), (std::vector<std::string>{"House", "Barn", "Farm", "House", "Barn", "Farm"}));
  // The six names from the call above are replaced, not added to.
  ClassDescendantsList(StrID("CObject"), out);
  EXPECT_EQ(Texts(out), (std::vector<std::string>{"Barn", "Farm", "House"})) << "CObject itself has no entity";
  Entity::ReloadAll();
  EXPECT_EQ(Record("House").m_pEntity, nullptr) << "every class forgets its entity with the registry";
  // The calls above must leave the Lua stack balanced.
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ClassRecords, ClassesTheScriptsDroppedForgetTheirEntityToo)
{
  ASSERT_EQ(Record("Farm").m_pEntity, Entity::Find(StrID("Farm")));
  // The class is removed both from the class table and as a global.
  Run("g_Classes.Farm = nil  Farm = nil");
  ReloadStaticClassData();
  ASSERT_FALSE(IsClass(StrID("Farm")));
  // Fatal, because Record("Farm") below would dereference a null pointer.
  ASSERT_NE(GetClassByName(StrID("Farm")), nullptr) << "the record stays for objects of the class";
  // The registry owns its entities, so a record that is no longer in the hierarchy must be cleared
  // too, or its pointer would outlive the entity.
  Entity::ReloadAll();
  EXPECT_EQ(Record("Farm").m_pEntity, nullptr);
  EXPECT_EQ(Record("House").m_pEntity, nullptr);
}

TEST_F(ClassRecords, ReplacedHierarchiesGoOnceNoReaderCanHoldThem)
{
  for (int i = 0; i < 4; ++i)
    ReloadStaticClassData();
  EXPECT_LE(GetRetiredClassManagerCount(), 1u) << "only the copy replaced last is kept";
  {
    // While this reader lives no replaced copy is released. The one left from the loop, the held
    // one and the one replaced by the second reload make three.
    ClassManagerReader reader;
    IClassManager* pHeld = reader.Get();
    ReloadStaticClassData();
    ReloadStaticClassData();
    EXPECT_EQ(GetRetiredClassManagerCount(), 3u) << "a reader holds one of them";
    EXPECT_TRUE(pHeld->IsKindOf(StrID("Barn"), StrID("House")));
  }
  // The reader ended with its block, so this reload can release the older copies and keeps just
  // the one it replaces.
  ReloadStaticClassData();
  EXPECT_EQ(GetRetiredClassManagerCount(), 1u);
}
