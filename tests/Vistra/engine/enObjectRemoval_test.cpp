// An object leaving the world while an engine runs: its movement trail's
// record is free at once and the object reaches the dirty list.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Pelgin/ge/geGameObject.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/engine/enFrameWork.h"
#include "Vistra/engine/enUnitLog.h"
#include "common/testObjectPools.h"
#include "common/testObjectWorld.h"

namespace Vistra {
namespace {

// Checks what remains of an object once Done() takes it out of the world. Made-up addresses fill
// the unit log until one record is free and the object takes it, so another unit fits later only
// if Done() gave that record back. The fixture does not own the log, so it lists the addresses it
// logged and releases them in TearDown.
class ObjectRemovalTest : public ObjectWorldTest<GameWorldTest>
{
protected:
  void SetUp() override
  {
    ObjectWorldTest<GameWorldTest>::SetUp();
    OpenWorld();
    Pelgin::Test::ObjectPools::Class("Crate");
    RegisterObjectScripts("class('Crate', {'CObject'}, {}) FinishObjectClasses()");
  }
  void TearDown() override
  {
    for (const void* p : fillers)
      GetUnitLog().Release(p);
    CloseWorld();
    ObjectWorldTest<GameWorldTest>::TearDown();
  }
  // Takes every record of the log but one with stand-in addresses.
  void FillLogBut(int32_t nFree)
  {
    // The addresses serve as keys and point at nothing. Steps of 16 from 0x1000 keep them
    // distinct, so each one takes a record of its own.
    for (int32_t i = 0; i < UnitLog::kRecords - nFree; ++i) {
      fillers.push_back(reinterpret_cast<const void*>(uintptr_t(0x1000 + 16 * i)));
      ASSERT_TRUE(GetUnitLog().Log(fillers.back(), Corvel::Point(0, 0, 0), 0, 0));
    }
  }
  std::vector<const void*> fillers;
};

TEST_F(ObjectRemovalTest, LeavingTheWorldFreesTheTrailAndFillsTheDirtyList)
{
  Engine engine{nullptr, false};
  Run("c = Crate:new() c:SetPos(point(1000, 1000))");
  Pelgin::GameObject* pObject = Obj("c");
  ASSERT_NE(pObject, nullptr);
  FillLogBut(1);
  ASSERT_TRUE(GetUnitLog().Log(pObject, Corvel::Point(1000, 1000, 0), 0xFFFFFFFF, 0));
  // No record is free by now, so this second sample has to join the object's existing one.
  ASSERT_TRUE(GetUnitLog().Log(pObject, Corvel::Point(5000, 1000, 0), 0xFFFFFFFF, 6000));
  // The loop stops below index kRecords, so this address is not among the fillers.
  const void* pNext = reinterpret_cast<const void*>(uintptr_t(0x1000 + 16 * UnitLog::kRecords));
  EXPECT_FALSE(GetUnitLog().Log(pNext, Corvel::Point(0, 0, 0), 0, 0)) << "every record in use";
  // Emptied here so that the HasFrameWork() check at the end can only be met by Done().
  ClearFrameWork(true);
  ASSERT_FALSE(HasFrameWork());

  pObject->Done(false, L);
  EXPECT_EQ(GetUnitLog().SampleCount(pObject), 0) << "a new object at this address starts without the trail";
  EXPECT_TRUE(GetUnitLog().Log(pNext, Corvel::Point(0, 0, 0), 0, 0)) << "the freed record takes a new unit";
  fillers.push_back(pNext);
  EXPECT_TRUE(HasFrameWork()) << "the object waits in the dirty list";
  ClearFrameWork(true);
}

} // namespace
} // namespace Vistra
