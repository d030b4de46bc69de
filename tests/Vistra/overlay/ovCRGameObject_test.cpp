// The code renderables' adapter over a real game object: it reads the live
// object, and once the object is destroyed (its record possibly reused by a
// new object) it reads as gone instead of reading whatever sits there now.
#include <gtest/gtest.h>

#include "Pelgin/ge/geObjectFlags.h"
#include "Vistra/overlay/ovCodeRenderables.h"
#include "common/testObjectPools.h"

using namespace Pelgin;

namespace {

class CRGameObject : public ::testing::Test
{
protected:
  void SetUp() override { m_Pools.Create(); }
  void TearDown() override { m_Pools.Destroy(); }
  GameObject* Make() { return Pelgin::Test::ObjectPools::Make(Pelgin::Test::ObjectPools::Class("Object"), efVisible | 1); }
  static void Destroy(GameObject* p)
  {
    p->ReleaseRecord();
    DestroyObjectRecord(p);
  }
  Pelgin::Test::ObjectPools m_Pools;
};

} // namespace

TEST_F(CRGameObject, ReadsTheLiveObjectAndNothingAfterItIsDestroyed)
{
  GameObject* pFirst = Make();
  pFirst->m_pos = Corvel::Point(1200, 3400, 0);
  auto pAdapter = Vistra::MakeGameObjectCR(pFirst);
  EXPECT_FALSE(pAdapter->IsWaitingGC());
  EXPECT_TRUE(pAdapter->IsVisible());
  EXPECT_TRUE(pAdapter->IsKindOf("Object"));
  EXPECT_EQ(pAdapter->GetPos().x, 1200);

  Destroy(pFirst);
  // The pool hands the freed record (and slot) to the next object.
  GameObject* pSecond = Make();
  pSecond->m_pos = Corvel::Point(9900, 9900, 0);
  EXPECT_TRUE(pAdapter->IsWaitingGC());
  EXPECT_FALSE(pAdapter->IsVisible());
  EXPECT_FALSE(pAdapter->IsKindOf("Object"));
  EXPECT_FALSE(pAdapter->HasParent());
  EXPECT_EQ(pAdapter->GetPos().x, 0) << "the new object must not be read through the old adapter";
  EXPECT_EQ(pAdapter->GetInt("radius"), 0);

  auto pSecondAdapter = Vistra::MakeGameObjectCR(pSecond);
  EXPECT_FALSE(pSecondAdapter->IsWaitingGC());
  EXPECT_EQ(pSecondAdapter->GetPos().x, 9900);
  Destroy(pSecond);
}
