// Look-at records: limits given in degrees, records dropped when the object
// they look at leaves the world, and damaged saved counts.
#include "Pelgin/ge/geLookat.h"

#include <gtest/gtest.h>

#include "Corvel/core/crPersist.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "common/testObjectWorld.h"

namespace {

using Pelgin::LookatData;
using Pelgin::LookatTarget;

class LookatTest : public ObjectWorldTest<GameAppTest>
{
protected:
  void SetUp() override
  {
    GameAppTest::SetUp();
    OpenWorld();
    Pelgin::RegisterDefaultStates();
    for (const char* pName : {"CObject", "Tree"})
      Pelgin::Test::ObjectPools::Class(pName, Pelgin::efVisible)->m_uClassFlags = Pelgin::cfLuaObject;
    RegisterObjectScripts("class('Tree', {'CObject'}, {}) FinishObjectClasses()");
    Run("t = Tree:new() t:SetPos(point(1000, 1000)) u = Tree:new() u:SetPos(point(2000, 1000)) "
        "v = Tree:new() v:SetPos(point(3000, 1000))");
  }

  void TearDown() override
  {
    CloseWorld();
    GameAppTest::TearDown();
  }

  LookatData* Data(const char* pObject)
  {
    return dynamic_cast<LookatData*>(Obj(pObject)->Ex().m_pLookatData);
  }

  // The names of the object's records in their order.
  std::string Names(const char* pObject)
  {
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
  std::lock_guard<std::recursive_mutex> lock(Pelgin::g_LookatLock);
  const LookatTarget* pHead = Pelgin::FindLookat(Obj("t"), Corvel::StrID("Head"));
  ASSERT_NE(pHead, nullptr);
  const float kPi = LookatTarget::kPi;
  EXPECT_FLOAT_EQ(pHead->m_limits[0], -kPi / 2);
  EXPECT_FLOAT_EQ(pHead->m_limits[1], kPi / 2);
  EXPECT_FLOAT_EQ(pHead->m_limits[2], -kPi / 6);
  EXPECT_FLOAT_EQ(pHead->m_limits[3], kPi / 6);
  EXPECT_EQ(pHead->m_changed, 1);
}

TEST_F(LookatTest, AnObjectLeavingTheWorldTakesTheRecordsAimedAtIt)
{
  Run("t:SetLookatTarget('Head', u, -1, 0) t:SetLookatTarget('Arm', point(0, 0), 0) "
      "t:SetLookatTarget('Gun', u, -1, 0) t:SetLookatTarget('Tail', v, -1, 0) v:SetLookatTarget('Eye', u, -1, 0)");
  ASSERT_EQ(Names("t"), "Head Arm Gun Tail");
  Obj("u")->Done(false, L);
  // Head's place went to Tail, then Gun, now last, was dropped.
  EXPECT_EQ(Names("t"), "Tail Arm");
  EXPECT_EQ(Names("v"), "");
  EXPECT_FALSE(Obj("u")->GetGameFlags() & Pelgin::gofLookatTarget);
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
    Corvel::CreatePersistWriter(patch, block);
    ASSERT_EQ(patch->PersistInt(nCount), nullptr);
    Corvel::CreatePersistReader(reader, block);
    LookatData copy;
    EXPECT_NE(copy.Persist(reader.Get()), nullptr) << nCount;
    EXPECT_LE(copy.m_records.size(), 2u) << nCount;
  }
}

} // namespace
