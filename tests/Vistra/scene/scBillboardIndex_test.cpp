// The billboard index applied to class records: only marked classes with an
// entity take their key's value, a negative value stays "no billboard", a
// key without a class or a class without a key changes nothing, and two
// classes sharing an entity leave the last one's value.
#include "Vistra/scene/scBillboardIndex.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Vistra/scene/scBillboardAtlas.h"

namespace Vistra {
namespace {

struct BillboardIndexTest : ::testing::Test
{
  std::vector<std::unique_ptr<Pelgin::Entity>> entities;
  std::vector<Corvel::StrID> names;

  Pelgin::Entity* Add(const char* pName, uint32_t uClassFlags, Pelgin::Entity* pEntity = nullptr)
  {
    if (!pEntity) {
      entities.push_back(std::make_unique<Pelgin::Entity>());
      pEntity = entities.back().get();
    }
    auto p = std::make_unique<Pelgin::ClassRecord>();
    p->m_Name = Corvel::StrID(pName);
    p->m_uClassFlags = uClassFlags;
    p->m_pEntity = pEntity;
    names.push_back(p->m_Name);
    Pelgin::AddClassRecord(std::move(p));
    return pEntity;
  }
  void TearDown() override
  {
    for (Corvel::StrID name : names)
      Pelgin::g_ClassRecords.erase(name);
  }
};

TEST_F(BillboardIndexTest, MarkedClassesWithAnEntityTakeTheirKeys)
{
  Pelgin::Entity* pTree = Add("BbTree", Pelgin::cfHasBillboard);
  Pelgin::Entity* pRock = Add("BbRock", Pelgin::cfHasBillboard);
  Pelgin::Entity* pHouse = Add("BbHouse", 0); // listed, but not marked any more
  Pelgin::Entity* pBush = Add("BbBush", Pelgin::cfHasBillboard); // marked, not listed
  Pelgin::Entity* pShared = Add("BbPineA", Pelgin::cfHasBillboard);
  Add("BbPineB", Pelgin::cfHasBillboard, pShared);
  const std::string text = "[BillboardMap]\r\nBbTree=65541\r\nBbRock=-1\r\nBbHouse=3\r\nBbGone=7\r\n"
                           "BbPineA=1\r\nBbPineB=2\r\n\r\n";
  EXPECT_EQ(ApplyBillboardIndex(text, names), 4);
  int32_t nSlot = 0, nState = 0;
  ASSERT_TRUE(DecodeBillboardValue(pTree->m_nBillboardIndex, &nSlot, &nState));
  EXPECT_EQ(nSlot, 5);
  EXPECT_EQ(nState, 1);
  EXPECT_EQ(pRock->m_nBillboardIndex, -1) << "stays without a billboard";
  EXPECT_EQ(pHouse->m_nBillboardIndex, -1);
  EXPECT_EQ(pBush->m_nBillboardIndex, -1);
  EXPECT_EQ(pShared->m_nBillboardIndex, 2) << "the class visited last wins";
}

} // namespace
} // namespace Vistra
