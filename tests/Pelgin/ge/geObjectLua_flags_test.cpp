// The scripts' flag words, collections with their lock, user data, fade
// groups and the map text's placement-time setters.
#include <string>

#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectLua.h"
#include "geObjectLuaTest.h"

namespace {

using Corvel::Point;
using Pelgin::GameObject;

// Adds an engine class without scripts, Rock, to the script classes of the base fixture, and puts
// back the collection lock and the realm links that its tests change.
class ObjectFlagsTest : public ObjectLuaTest
{
protected:
  void SetUp() override
  {
    ObjectLuaTest::SetUp();
    // An engine class (no script class) whose objects occlude by default.
    Pelgin::ClassRecord* pRock = Pelgin::Test::ObjectPools::Class("Rock", Pelgin::efVisible | Pelgin::efSurfaces);
    pRock->m_uGameFlags = Pelgin::gofOccludes;
    Run("function SurfacesBoxes() return boxes end");
  }

  void TearDown() override
  {
    // The unlocking is a script call, so it comes before the base class takes the world down.
    // Resetting the links also drops the surfaces callback that one of the tests installs.
    Run("g_CollectionFuncs.UnlockAllCollections()");
    Pelgin::GetRealmLinks() = Pelgin::RealmLinks();
    ObjectLuaTest::TearDown();
  }

  // A House table in the global "name", placed at (x, y).
  GameObject* House(const char* pName, int32_t x, int32_t y)
  {
    Run((std::string(pName) + " = House:new()").c_str());
    GameObject* pObject = Obj(pName);
    pObject->SetPos(Point(x, y, Corvel::InvalidZ), 0, 0);
    return pObject;
  }
};

TEST_F(ObjectFlagsTest, FlagWordsReadWholeOrMaskedAndChangeDownTheHierarchy)
{
  GameObject* p = House("h", 1000, 1000);
  // Assigning the whole word drops the flags set at creation, so the results are exact: 20 is 4
  // for gofPermanent plus 16 for gofOccludes.
  p->m_gameFlags = Pelgin::gofPermanent | Pelgin::gofOccludes;
  EXPECT_EQ(Results("return h:GetFlags(), h:GetFlags(const.gofPermanent), h:GetFlags(const.gofOnGround)"),
            "20|4|0");
  // Both setters touch just the bits they are given, which is why gofPermanent survives.
  EXPECT_EQ(Results("h:SetFlags(const.gofHighlighted) h:ClearFlags(const.gofOccludes) return h:GetFlags()"),
            std::to_string(Pelgin::gofPermanent | Pelgin::gofHighlighted));
  EXPECT_EQ(Results("h:SetEnumFlags(const.efUnit) return h:GetEnumFlags(const.efUnit + const.efBuilding)"),
            std::to_string(Pelgin::efUnit | Pelgin::efBuilding));
  Console();
  // A surplus argument gives 0 and a console message instead of a Lua error, so the script goes
  // on.
  EXPECT_EQ(Results("return h:GetFlags(4, 5)"), "0");
  EXPECT_NE(ConsoleText().find("Pelgin::l_GetFlags: Invalid number of arguments"), std::string::npos);
  // select('#') counts 0 values, so SetFlags returns nothing at all, not even nil. The cookie
  // reads -1 when none was set.
  EXPECT_EQ(Results("return select('#', h:SetFlags(0)), h:GetCookie(), CObject.GetBornTime(false)"), "0|-1|0");
}

TEST_F(ObjectFlagsTest, OverridePersistentFlagsTogglesAgainstTheFlagsBeforeTheCall)
{
  // Nothing has been placed yet, so this call must have no effect on the Rock that follows.
  Run("OverridePersistentFlags(1, 0)");
  Run("PlaceAndInit3('Rock', 1200, 1300)");
  GameObject* p = Pelgin::GetLastPlacedObject();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->m_gameFlags & Pelgin::gofOccludes);
  // A set bit in the first argument flips a game flag: the first call clears the gofOccludes that
  // came from the class, the next one sets it again.
  Run("OverridePersistentFlags(1, 0)");
  EXPECT_FALSE(p->m_gameFlags & Pelgin::gofOccludes);
  Run("OverridePersistentFlags('1', 0)");
  EXPECT_TRUE(p->m_gameFlags & Pelgin::gofOccludes) << "a numeric string counts";

  // Enumeration bits tell the realm of the surfaces, with the block-pass kind for bits 0 and 2.
  Pelgin::GetRealmLinks().pfnObjectSurfacesBox = [](GameObject* pObject, Corvel::Box& box) {
    box = Corvel::Box(pObject->m_pos, pObject->m_pos + Point(10, 10, 10));
    return true;
  };
  const struct
  {
    const char* pCall;
    uint32_t uFlag, uMask;
  } cases[] = {{"OverridePersistentFlags(0, 1)", Pelgin::efWalkable, 9},
               {"OverridePersistentFlags(0, 2)", Pelgin::efBlockPass, 2},
               {"OverridePersistentFlags(16, 0)", 0, 0}};
  for (const auto& c : cases) {
    // Each case opens and closes its own batch, so the pending mask shows that case's change
    // alone. The last case changes no enumeration flag and must leave the mask at 0.
    bool bWasOpen = m_pRealm->OpenBatch();
    uint32_t uBefore = p->m_enumFlags;
    Run(c.pCall);
    // The exclusive or shows the bits that changed in either direction, so the check does not
    // depend on the flag's value before the call.
    EXPECT_EQ(p->m_enumFlags ^ uBefore, c.uFlag) << c.pCall;
    EXPECT_EQ(m_pRealm->GetPendingMask(), c.uMask) << c.pCall;
    m_pRealm->CloseBatch(bWasOpen);
  }
}

TEST_F(ObjectFlagsTest, CollectionIndexSharesTheWordWithUserData)
{
  GameObject* p = House("h", 1000, 1000);
  // The cases run in order on one object. The index is the low 16 bits, but membership follows the
  // whole argument: 65537 gives index 1, and 65536 gives index 0 yet still sets efInCollection.
  // While the object is in a collection, SetUserData leaves the low half alone, so 5 does not
  // replace index 3.
  const struct
  {
    const char* pSet;
    const char* pExpected; // index, in collection
  } cases[] = {{"h:_SetCollectionIndex(65537)", "1|true"},
               {"h:_SetCollectionIndex(65536)", "0|true"},
               {"h:_SetCollectionIndex(3)", "3|true"},
               {"h:SetUserData(5)", "3|true"},
               {"h:SetUserData16Hi(7)", "3|true"},
               {"h:_SetCollectionIndex(0)", "0|false"}};
  for (const auto& c : cases) {
    Run(c.pSet);
    EXPECT_EQ(Results("return h:GetCollectionIndex(), h:GetEnumFlags(const.efInCollection) ~= 0"), c.pExpected)
        << c.pSet;
  }
  // 458755 is 7 * 65536 + 3. The low half still reads 3 as user data although the index reads 0,
  // so the index is only reported while efInCollection is set.
  EXPECT_EQ(Results("return h:GetUserData()"), "458755") << "the high half stays when leaving the collection";
  // The high half comes first, and each value is cut to 16 bits: -1 becomes 65535 and 65537
  // becomes 1.
  Run("h:SetUserData16(-1, 65537)");
  EXPECT_EQ(Results("return h:GetUserData16()"), "65535|1");
  EXPECT_EQ(p->m_collectionIdx, 0xffff0001u);
  Run("h:SetUserData16Lo(9) h:SetUserDataEx(4, -65535)");
  EXPECT_EQ(Results("return h:GetUserData16()"), "65535|9");
  // -65535 is 0xffff0001, whose halves read as signed numbers are -1 and 1, unlike the unsigned
  // halves of GetUserData16. Lua keeps one value of a call in the middle of a list, so the second
  // half only shows in the next check.
  EXPECT_EQ(Results("return h:GetUserDataEx16(4), h:GetUserDataEx(4), h:GetUserDataEx(9), h:GetUserDataEx(-1)"),
            "-1|-65535|0|0");
  EXPECT_EQ(Results("return h:GetUserDataEx16(4)"), "-1|1");
  Run("h:SetUserDataEx(9, 1) h:SetUserDataEx16(7, 3, -2)");
  EXPECT_EQ(Results("return h:GetUserDataEx16(7)"), "3|-2");
}

TEST_F(ObjectFlagsTest, DefaultValuesGiveNoExtensionRecord)
{
  GameObject* p = House("h", 1000, 1000);
  ASSERT_FALSE(p->OwnsEx());
  // 0 and the empty string are what an object without a record reads as, so storing them needs no
  // record; the first other value creates one.
  Run("h:SetUserDataEx(0, 0) h:SetUserStringEx('')");
  EXPECT_FALSE(p->OwnsEx());
  EXPECT_EQ(Results("return h:GetUserDataEx(0), '[' .. h:GetUserStringEx() .. ']'"), "0|[]");
  Run("h:SetUserStringEx('note')");
  EXPECT_TRUE(p->OwnsEx());
  EXPECT_EQ(Results("return h:GetUserStringEx()"), "note");
}

TEST_F(ObjectFlagsTest, CollectionsFindTheirMembersAndKeepOneLock)
{
  House("a", 1000, 1000);
  House("b", 9000, 9000);
  House("c", 2000, 1000);
  // A collection object finds its members by comparing its _Index with their stored index, so
  // none, which has no _Index, counts 0. a and b stand far apart to show that distance plays no
  // part.
  Run("a:_SetCollectionIndex(3) b:_SetCollectionIndex(3) c:_SetCollectionIndex(4)"
      "col3 = House:new() col3._Index = 3 col4 = House:new() col4._Index = 4 none = House:new()");
  EXPECT_EQ(Results("return g_CollectionFuncs.CountObjects(col3), g_CollectionFuncs.CountObjects(none)"), "2|0");
  // The order of the members is not promised, so both orders are accepted.
  EXPECT_EQ(Results("local l = g_CollectionFuncs.GetObjects(col3) "
                    "return #l, (l[1] == a or l[1] == b) and (l[2] == a or l[2] == b) and l[1] ~= l[2]"),
            "2|true");
  // The steps build on each other. Locking another collection replaces the lock, so 3 gives way to
  // 4; locking the same one again releases it and returns 0. With no lock the index reads nil.
  const struct
  {
    const char* pCall;
    const char* pExpected;
  } steps[] = {{"return g_CollectionFuncs.GetLockedCollectionIndex()", "nil"},
               {"return g_CollectionFuncs._LockInternal(col3)", "3"},
               {"return g_CollectionFuncs._LockInternal(col4)", "4"},
               {"return g_CollectionFuncs._LockInternal(col4)", "0"},
               {"g_CollectionFuncs._LockInternal(col3) return g_CollectionFuncs.GetLockedCollectionIndex()", "3"},
               {"g_CollectionFuncs.UnlockAllCollections() return g_CollectionFuncs.GetLockedCollectionIndex()",
                "nil"}};
  for (const auto& s : steps)
    EXPECT_EQ(Results(s.pCall), s.pExpected) << s.pCall;
  Console();
  EXPECT_EQ(Results("return g_CollectionFuncs.CountObjects(5)"), "nil");
  EXPECT_NE(ConsoleText().find("Pelgin::l_CountCollectionObjects"), std::string::npos);
}

TEST_F(ObjectFlagsTest, PlacementTimeSettersActOnTheLastPlacedObject)
{
  Run("SetSavedCollection(5) SetObjectOpacity(3) OnLoadSetCustomFadeGroup(2)"); // nothing placed: nothing
  // The string '7' counts as a number. Opacity 300 leaves 44, which is 0x2c, in the top byte of
  // the colour word.
  Run("PlaceAndInit3('Rock', 500, 600) SetSavedCollection('7') SetObjectOpacity(300) OnLoadSetCustomFadeGroup(2)");
  GameObject* p = Pelgin::GetLastPlacedObject();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetCollectionIndex(), 7);
  EXPECT_EQ(p->m_colorModifier, 0x2c646464u) << "opacity 300 modulo 256, colour kept";
  EXPECT_TRUE(p->m_gameFlags & Pelgin::gofDirtyVisuals);
  EXPECT_EQ(p->m_customFadeGroup, 2);
  // The failed placement clears the last placed object, so the 9 finds no target instead of
  // landing on the earlier Rock.
  Run("PlaceAndInit3('NoSuchClass', 1, 2) SetSavedCollection(9)");
  EXPECT_EQ(p->GetCollectionIndex(), 7) << "an unknown class leaves no last placed object";
}

TEST_F(ObjectFlagsTest, FadeGroupTableIsBoundedToElevenGroups)
{
  // The table starts zeroed; only groups outside it read as neutral.
  EXPECT_EQ(Results("return GetFadeGroupModifier(3), GetFadeGroupModifier(0), GetFadeGroupRanges(3)"), "0|0|0|0|0");
  // Valid groups run from 0 to 10, so the writes to 11 and -1 are dropped, as is the one for an
  // unknown class.
  Run("SetFadeGroupRanges(4, 100, 200, 300) SetFadeGroupRanges(11, 1, 2, 3) SetFadeGroupModifier(4, 80)"
      "SetFadeGroupModifier(-1, 5) SetClassFadeGroup('Rock', 3) SetClassFadeGroup('Nothing', 3)");
  EXPECT_EQ(Results("return GetFadeGroupRanges(4)"), "100|200|300");
  EXPECT_EQ(Results("return GetFadeGroupRanges(11)"), "0|0|0");
  // Outside the table the modifier reads as a neutral 100, while the ranges read as zeros.
  EXPECT_EQ(Results("return GetFadeGroupModifier(4), GetFadeGroupModifier(11), GetFadeGroupModifier(-1)"),
            "80|100|100");
  EXPECT_EQ(Pelgin::GetClassByName(Corvel::StrID("Rock"))->m_nFadeGroup, 3);
  Console();
  // An argument that is no number gives 0 and a message, not the neutral 100 of a group out of
  // range.
  EXPECT_EQ(Results("return GetFadeGroupModifier('x')"), "0");
  EXPECT_NE(ConsoleText().find("Pelgin::l_GetFadeGroupModifier"), std::string::npos);
  // The table is the process's: leave it as found.
  Run("SetFadeGroupRanges(4, 0, 0, 0) SetFadeGroupModifier(4, 0)");
}

} // namespace
