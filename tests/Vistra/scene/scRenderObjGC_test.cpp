// The render-object collector: grace for detached objects, idle limits by
// fill, and objects their game object keeps however long they go undrawn.
#include "Vistra/scene/scRenderObjGC.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "Pelgin/ge/geGameObject.h"

namespace {

using Vistra::CollectedRenderObj;
using Vistra::RenderObjGC;

struct Tracked final : CollectedRenderObj
{
  explicit Tracked(std::set<const void*>& live) : m_live(live) { m_live.insert(this); }
  ~Tracked() override { m_live.erase(this); }
  std::set<const void*>& m_live;
};

// Holders listed here count as parents, children or always-drawn objects.
std::set<const Pelgin::GameObject*> g_Pinned;
bool PinnedForTest(const Pelgin::GameObject& o) { return g_Pinned.count(&o) != 0; }

class RenderObjGCTest : public ::testing::Test
{
protected:
  void SetUp() override { RenderObjGC::s_pfnHeldFast = &PinnedForTest; }
  void TearDown() override
  {
    gc.Flush();
    g_Pinned.clear();
    RenderObjGC::s_pfnHeldFast = &Vistra::IsHeldFast;
  }
  Tracked* Add(uint32_t uStamp, Pelgin::GameObject* pHolder)
  {
    auto* p = new Tracked(live);
    p->SetFrameStamp(uStamp);
    p->SetHolder(pHolder);
    gc.Register(p);
    return p;
  }

  std::set<const void*> live;
  RenderObjGC gc;
  RenderObjGC::Limits limits; // 40 idle, 20000 maximum, 60 grace
};

TEST_F(RenderObjGCTest, IdleLimitHalvesAsTheListFills)
{
  struct Case
  {
    uint32_t n, uLimit;
  } cases[] = {{0, 40}, {10000, 40}, {10001, 20}, {15000, 20}, {15001, 10}, {17500, 10}, {17501, 5}, {40000, 5}};
  for (const Case& c : cases)
    EXPECT_EQ(c.uLimit, RenderObjGC::IdleLimit(c.n, limits)) << c.n;
}

TEST_F(RenderObjGCTest, DetachedObjectsOutliveTheirStampByTheGrace)
{
  Tracked* p = Add(1000, nullptr);
  gc.Collect(1060, limits);
  EXPECT_TRUE(live.count(p));
  gc.Collect(1061, limits);
  EXPECT_FALSE(live.count(p));
  EXPECT_EQ(0u, gc.GetCount());
}

TEST_F(RenderObjGCTest, HeldObjectsGoWhenIdleUnlessPinned)
{
  Pelgin::GameObject free, pinned;
  g_Pinned.insert(&pinned);
  Tracked* pFree = Add(0, &free);
  Tracked* pPinned = Add(0, &pinned);
  Tracked* pFresh = Add(30, &free);
  gc.Collect(40, limits);
  EXPECT_TRUE(live.count(pFree));
  gc.Collect(41, limits);
  EXPECT_FALSE(live.count(pFree));
  gc.Collect(100000, limits);
  EXPECT_TRUE(live.count(pPinned));
  EXPECT_FALSE(live.count(pFresh));
  EXPECT_EQ(1u, gc.GetCount());
}

TEST_F(RenderObjGCTest, AQuarterOfTheListPerCallWithTheSwapIn)
{
  // 800 stale detached objects: 200 per call, the last object filling each hole.
  for (int i = 0; i < 800; ++i)
    Add(0, nullptr);
  gc.Collect(1000, limits);
  EXPECT_EQ(600u, gc.GetCount());
  gc.Collect(1000, limits);
  EXPECT_EQ(450u, gc.GetCount()); // budget from the count at the call
  gc.Flush();
  EXPECT_TRUE(live.empty());
}

TEST(RenderObjGCHeld, RealHoldersCheckTheirFlags)
{
  Pelgin::GameObject plain;
  EXPECT_FALSE(Vistra::IsHeldFast(plain));
}

} // namespace
