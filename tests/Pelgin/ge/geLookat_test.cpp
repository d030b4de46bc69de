// Look-at records: limits given in degrees, records dropped when the object
// they look at leaves the world, and damaged saved counts.
#include "Pelgin/ge/geLookat.h"

#include <gtest/gtest.h>

#include "Corvel/core/crPersist.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "common/testObjectWorld.h"

namespace {

using Pelgin::LookatData;
using Pelgin::LookatTarget;

class LookatTest : public ObjectWorldTest<GameAppTest>
{
protected:
  // The base set-up comes first because the script calls here need its Lua state and open world.
  // Both class records receive cfLuaObject before RegisterObjectScripts defines the matching
  // script classes, and t, u and v can be made only after that.
  void SetUp() override
  {
    GameAppTest::SetUp();
    OpenWorld();
    Pelgin::RegisterDefaultStates();
    for (const char* pName : {"CObject", "Tree"})
      Pelgin::Test::ObjectPools::Class(pName, Pelgin::efVisible)->m_uClassFlags = Pelgin::cfLuaObject;
    RegisterObjectScripts("class('Tree', {'CObject'}, {}) FinishObjectClasses()");
    // The three trees stand 1000 units apart along x. They are Lua globals, so later chunks use
    // them directly and Obj() finds them by name.
    Run("t = Tree:new() t:SetPos(point(1000, 1000)) u = Tree:new() u:SetPos(point(2000, 1000)) "
        "v = Tree:new() v:SetPos(point(3000, 1000))");
  }

  void TearDown() override
  {
    CloseWorld();
    GameAppTest::TearDown();
  }

  // The cast gives null when the object holds no look-at data, and Names() does not test for that.
  // Call either one only after a script call has given the object a record, even if that record is
  // gone by now.
  LookatData* Data(const char* pObject)
  {
    return dynamic_cast<LookatData*>(Obj(pObject)->Ex().m_pLookatData);
  }

  // The names of the object's records in their order.
  std::string Names(const char* pObject)
  {
    // The mutex is recursive, so a test that already holds it may still call this. The names are
    // copied into a string, which stays valid after the lock is released.
    std::lock_guard<std::recursive_mutex> lock(Pelgin::g_LookatLock);
    std::string names;
    for (const LookatTarget& record : Data(pObject)->m_records)
      names += std::string(names.empty() ? "" : " ") + record.m_name.c_str();
    return names;
  }
};

TEST_F(LookatTest, ConstraintsInDegreesBecomeRadians)
{
  Run("t:SetLookatConstraints('Head', -90, 90, -30, 30)");
  // The script has returned before the lock is taken, and the lock then covers every read through
  // pHead.
  std::lock_guard<std::recursive_mutex> lock(Pelgin::g_LookatLock);
  const LookatTarget* pHead = Pelgin::FindLookat(Obj("t"), Corvel::StrID("Head"));
  ASSERT_NE(pHead, nullptr);
  const float kPi = LookatTarget::kPi;
  EXPECT_FLOAT_EQ(pHead->m_limits[0], -kPi / 2);
  EXPECT_FLOAT_EQ(pHead->m_limits[1], kPi / 2);
  EXPECT_FLOAT_EQ(pHead->m_limits[2], -kPi / 6);
  EXPECT_FLOAT_EQ(pHead->m_limits[3], kPi / 6);
  // Setting limits alone, with no target given, is enough to create the record and mark it as
  // changed.
  EXPECT_EQ(pHead->m_changed, 1);
}

TEST_F(LookatTest, NewRecordsTakeTheirAxesFromTheEntitysSpots)
{
  // A "Lookat" spot for "Head" turned a quarter about z, and a "Lookup"
  // spot whose bone carries the name (letter case aside), pointing along -x.
  Pelgin::Entity entity;
  // The entity lives on this function's stack while a class record points at it, which is why the
  // end of the test removes the object and clears that pointer.
  entity.m_States.emplace_back();
  const int32_t nLookat = Pelgin::RegisterSpotType(Corvel::StrID("Lookat"));
  const int32_t nLookup = Pelgin::RegisterSpotType(Corvel::StrID("Lookup"));
  entity.m_Spots.resize(2);
  entity.m_Spots[0].m_Name = Corvel::StrID("Lookat");
  entity.m_Spots[0].m_Note = Corvel::StrID("Head");
  // Spot angles count sixtieths of a degree: 5400 / 60 = 90 degrees here, and 10800 / 60 = 180
  // degrees for the second spot.
  entity.m_Spots[0].m_nAngle = 5400;
  entity.m_Spots[1].m_Name = Corvel::StrID("Lookup");
  entity.m_Spots[1].m_Bone = Corvel::StrID("head");
  entity.m_Spots[1].m_nAngle = 10800;
  auto& ranges = entity.m_States[0].m_SpotTypeRanges;
  // The table is indexed by spot type number, so it must reach the larger of the two. Types in
  // between keep a default range.
  ranges.assign(size_t(std::max(nLookat, nLookup) + 1), Pelgin::Entity::State::SpotRange());
  // Ranges are half open: {0, 1} covers spot 0 alone and {1, 2} covers spot 1 alone. The state's
  // end spot of 2 matches the two entries in m_Spots.
  ranges[size_t(nLookat)] = {0, 1};
  ranges[size_t(nLookup)] = {1, 2};
  entity.m_States[0].m_uEndSpot = 2;
  Pelgin::ClassRecord* pClass = Pelgin::Test::ObjectPools::Class("Statue", Pelgin::efVisible);
  pClass->m_uClassFlags = Pelgin::cfLuaObject;
  pClass->m_pEntity = &entity;
  Run("class('Statue', {'CObject'}, {}) FinishObjectClasses() s = Statue:new() s:SetPos(point(500, 500)) "
      "s:SetLookatTarget('Head', point(0, 0), 0) s:SetLookatTarget('Tail', point(0, 0), 0)");
  std::lock_guard<std::recursive_mutex> lock(Pelgin::g_LookatLock);
  const LookatTarget* pHead = Pelgin::FindLookat(Obj("s"), Corvel::StrID("Head"));
  const LookatTarget* pTail = Pelgin::FindLookat(Obj("s"), Corvel::StrID("Tail"));
  ASSERT_TRUE(pHead && pTail);
  // A quarter turn about z carries (1, 0, 0) to (0, 1, 0), and the half turn of the "Lookup" spot
  // carries it to (-1, 0, 0), which becomes the up axis. The tolerance allows for rounding in the
  // turns.
  EXPECT_NEAR(pHead->m_forward[0], 0.0f, 1e-3f);
  EXPECT_NEAR(pHead->m_forward[1], 1.0f, 1e-3f);
  EXPECT_NEAR(pHead->m_up[0], -1.0f, 1e-3f);
  EXPECT_NEAR(pHead->m_up[2], 0.0f, 1e-3f);
  // No spot carries the name: the constructor's axes stay.
  EXPECT_EQ(pTail->m_forward[0], 1.0f);
  EXPECT_EQ(pTail->m_up[2], 1.0f);
  // The object goes first, while its class still has the entity, and the class lets go of the
  // entity before it leaves scope.
  Obj("s")->Done(false, L);
  pClass->m_pEntity = nullptr;
}

TEST_F(LookatTest, AnObjectLeavingTheWorldTakesTheRecordsAimedAtIt)
{
  Run("t:SetLookatTarget('Head', u, -1, 0) t:SetLookatTarget('Arm', point(0, 0), 0) "
      "t:SetLookatTarget('Gun', u, -1, 0) t:SetLookatTarget('Tail', v, -1, 0) v:SetLookatTarget('Eye', u, -1, 0)");
  ASSERT_EQ(Names("t"), "Head Arm Gun Tail");
  Obj("u")->Done(false, L);
  // Head's place went to Tail, then Gun, now last, was dropped.
  EXPECT_EQ(Names("t"), "Tail Arm");
  // The data of v outlives its single record, so the list is empty rather than missing.
  EXPECT_EQ(Names("v"), "");
  EXPECT_FALSE(Obj("u")->GetGameFlags() & Pelgin::gofLookatTarget);
  // The record Tail of t still aims at v, so the flag has to stay even though v lost its own
  // record.
  EXPECT_TRUE(Obj("v")->GetGameFlags() & Pelgin::gofLookatTarget) << "others keep theirs";
  // An object nobody looks at leaves without touching the records.
  Run("w = Tree:new() w:SetPos(point(4000, 1000))");
  Obj("w")->Done(false, L);
  EXPECT_EQ(Names("t"), "Tail Arm");
}

TEST_F(LookatTest, ADamagedRecordCountFailsTheRead)
{
  Run("t:SetLookatTarget('Head', point(100, 0, 50), 0) t:SetLookatTarget('Arm', point(0, 0), 0)");
  Corvel::RCPtr<Corvel::IBlock> block;
  Corvel::CreateMemBlock(block, 256);
  Corvel::RCPtr<Corvel::IPersistStream> writer;
  Corvel::CreatePersistWriter(writer, block);
  ASSERT_EQ(Data("t")->Persist(writer.Get()), nullptr);
  // The count claims more records than the bytes hold, or is negative.
  for (int32_t nCount : {3, 1000000, -1, INT32_MAX}) {
    Corvel::RCPtr<Corvel::IPersistStream> patch, reader;
    // The second writer starts at the beginning of the same block, where the count is stored, so
    // it replaces the count and leaves the record bytes behind it as they were.
    Corvel::CreatePersistWriter(patch, block);
    ASSERT_EQ(patch->PersistInt(nCount), nullptr);
    Corvel::CreatePersistReader(reader, block);
    LookatData copy;
    EXPECT_NE(copy.Persist(reader.Get()), nullptr) << nCount;
    // Records read before the failure may remain, but never more than the two that were saved: the
    // claimed count must not size the list.
    EXPECT_LE(copy.m_records.size(), 2u) << nCount;
  }
}

} // namespace
