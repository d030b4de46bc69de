// Screen-to-world (terrain walk, map-border and map-box fallbacks), the
// object picker's choices and precise selection's tables and decoding,
// over a small fake world.
#include <gtest/gtest.h>

#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/frame/frViewsLayout.h"
#include "Vistra/overlay/ovPicking.h"
#include "Vistra/overlay/ovPreciseSelection.h"
#include "common/testPickWorld.h"

using namespace Vistra;
using TestPick::AsGO;

namespace {

Camera LookingAt(Corvel::Vec3F eye, Corvel::Vec3F target)
{
  Camera c;
  c.Init();
  c.m_Transform.position = eye;
  c.m_Transform.LookAt(target, eye, {0, 0, 1});
  c.m_fAspect = 800.0f / 600.0f;
  c.SetHorizontalFov(1.5707964f);
  c.UpdateMatrices();
  return c;
}

TEST(ScreenToWorld, UnitCoordinates)
{
  const struct
  {
    int32_t x, y;
    float sx, sy;
  } kCases[] = {{400, 300, 0, 0}, {0, 300, -1, 0}, {800, 0, 1, -1}, {600, 450, 0.5f, 0.5f}};
  for (const auto& k : kCases) {
    float sx = 9, sy = 9;
    ScreenToUnit(k.x, k.y, 800, 600, sx, sy);
    EXPECT_FLOAT_EQ(sx, k.sx) << k.x;
    EXPECT_FLOAT_EQ(sy, k.sy) << k.y;
  }
}

TEST(ScreenToWorld, CentreRayFollowsTheViewAndHitsTheGround)
{
  TestPick::World world;
  const Camera c = LookingAt({50, 40, 20}, {50, 60, 0});
  Corvel::Point rayFar;
  bool bOnGround = false;
  const Corvel::Point p = ScreenToWorld(c, 400, 300, 800, 600, &rayFar, &bOnGround);
  EXPECT_TRUE(bOnGround);
  EXPECT_EQ(p.z, 0);
  EXPECT_NEAR(p.x, 5000, 1);
  EXPECT_NEAR(p.y, 6000, 1);
  // The far vector is the near-plane offset along the view x 50000.
  const Corvel::Vec3F f = Corvel::Vec3Normalize(c.m_Transform.forward);
  EXPECT_NEAR(rayFar.y, int32_t(f.y * c.m_fNearZ * 50000), 1);
}

// A cursor above the horizon misses the ground: the answer is the map
// border the cursor points at, on its walkable height, not a point in the sky.
TEST(ScreenToWorld, SkyCursorFallsBackToTheMapBorder)
{
  TestPick::World world;
  world.nGround = 250;
  world.bWalkHits = false;
  const Camera c = LookingAt({50, 50, 10}, {50, 80, 10});
  bool bOnGround = true;
  const Corvel::Point p = ScreenToWorld(c, 400, 100, 800, 600, nullptr, &bOnGround);
  EXPECT_EQ(p, Corvel::Point(5000, 10000, 250));
  EXPECT_FALSE(bOnGround) << "the border point is no ground under the cursor";
}

TEST(ScreenToWorld, CameraLookingAwayGivesItsOwnEye)
{
  TestPick::World world;
  world.nGround = 70;
  world.bWalkHits = false;
  const Camera c = LookingAt({150, 50, 10}, {250, 50, 10});
  EXPECT_EQ(ScreenToWorld(c, 400, 300, 800, 600, nullptr), Corvel::Point(15000, 5000, 70));
}

TEST(ScreenToWorld, TerrainCursorFollowsTheWindowState)
{
  TestPick::World world;
  const Camera c = LookingAt({50, 40, 20}, {50, 60, 0});
  Pelgin::TerrainCursor record;
  UpdateTerrainCursor(record, c, true, 400, 300, 800, 600);
  EXPECT_EQ(record.eye, Corvel::Point(5000, 4000, 2000));
  EXPECT_EQ(record.cursor, record.centre); // the mouse at the centre
  EXPECT_EQ(record.cursor.z, 0);
  UpdateTerrainCursor(record, c, true, 400, 500, 800, 600);
  EXPECT_LT(record.cursor.y, record.centre.y); // lower on screen: nearer the camera
  UpdateTerrainCursor(record, c, false, 400, 300, 800, 600);
  EXPECT_EQ(record.cursor, Corvel::Point(Corvel::InvalidZ, Corvel::InvalidZ, Corvel::InvalidZ));
  EXPECT_EQ(record.eye, Corvel::Point(5000, 4000, 2000)); // the rest stays
}

class Picker : public ::testing::Test
{
protected:
  void TearDown() override
  {
    Pelgin::Var::vistra::EnablePreciseSelection.Set(0);
    PreciseSelection::Instance().Reset();
  }
  std::vector<Pelgin::GameObject*> All()
  {
    std::vector<Pelgin::GameObject*> out;
    for (TestPick::FakeObject& o : world.objects)
      out.push_back(AsGO(&o));
    return out;
  }
  TestPick::World world;
};

TEST_F(Picker, SelectableAncestorNeverALightFirstOfEqualDistances)
{
  TestPick::FakeObject& house = world.Add();
  house.uEnum = Pelgin::efSelectable;
  TestPick::FakeObject& door = world.Add(); // attached to the house, not selectable itself
  door.pParent = &house;
  door.bHit = true;
  door.hit = Corvel::Point(0, 0, 500);
  TestPick::FakeObject& lamp = world.Add();
  lamp.uEnum = Pelgin::efSelectable;
  lamp.uClass = Pelgin::cfLight;
  lamp.bHit = true;
  lamp.hit = Corvel::Point(0, 0, 100); // nearer, but a light
  TestPick::FakeObject& twin = world.Add();
  twin.uEnum = Pelgin::efSelectable;
  twin.bHit = true;
  twin.hit = Corvel::Point(0, 0, -500); // as far as the door

  PickResult r;
  r.rayStart = Corvel::Point(0, 0, 0);
  std::vector<Pelgin::GameObject*> hits;
  PickClosestObject(Corvel::Point(1, 2, 3), r, &hits, nullptr, true, 0, All());
  EXPECT_EQ(r.pNearest, AsGO(&house));
  EXPECT_EQ(r.hit, Corvel::Point(0, 0, 500));
  EXPECT_EQ(hits.size(), 2u);

  // Without selection the lamp is nearest; with none hit, P is the hit point.
  PickResult all;
  all.rayStart = Corvel::Point(0, 0, 0);
  PickClosestObject(Corvel::Point(1, 2, 3), all, nullptr, nullptr, false, 0, All());
  EXPECT_EQ(all.pNearest, AsGO(&lamp));
  for (TestPick::FakeObject& o : world.objects)
    o.bHit = false;
  PickResult none;
  none.rayStart = Corvel::Point(0, 0, 0);
  PickClosestObject(Corvel::Point(1, 2, 3), none, nullptr, nullptr, false, 0, All());
  EXPECT_EQ(none.pNearest, nullptr);
  EXPECT_EQ(none.hit, Corvel::Point(1, 2, 3));
}

TEST_F(Picker, EditorSelectionIsTrackedApart)
{
  TestPick::FakeObject& near = world.Add();
  near.bHit = true;
  near.hit = Corvel::Point(0, 0, 10);
  TestPick::FakeObject& marked = world.Add();
  marked.bHit = true;
  marked.uGame = Pelgin::gofEditorSelection;
  marked.hit = Corvel::Point(0, 0, 90);
  PickResult r;
  r.rayStart = Corvel::Point(0, 0, 0);
  PickClosestObject(Corvel::Point(0, 0, 0), r, nullptr, nullptr, false, 0, All());
  EXPECT_EQ(r.pNearest, AsGO(&near));
  EXPECT_EQ(r.pEditorSelected, AsGO(&marked));
}

// With precise selection on and no hit list asked for, the object under the
// cursor in the stencil pass wins over the ray test.
TEST_F(Picker, PreciseSelectionWinsWithoutAHitList)
{
  TestPick::FakeObject& front = world.Add();
  front.bHit = true;
  TestPick::FakeObject& tagged = world.Add();
  Pelgin::Var::vistra::EnablePreciseSelection.Set(1);
  PreciseSelection& ps = PreciseSelection::Instance();
  ps.SetRaySource([](Corvel::Vec3F& o, Corvel::Vec3F& d) {
    o = {0, 0, 0};
    d = {0, 0, 1};
    return true;
  });
  uint8_t uId = 255;
  ps.RegisterCandidate(AsGO(&tagged), uId, {0, 0, 5}, 1);
  ps.SwapTables();
  ps.StoreReadBack(uint32_t(uId) << 26); // the stencil's index lands in the code's bits 1..5
  PickResult r;
  PickClosestObject(Corvel::Point(0, 0, 0), r, nullptr, nullptr, false, 0, All());
  EXPECT_EQ(r.pNearest, AsGO(&tagged));
  std::vector<Pelgin::GameObject*> hits;
  PickResult listed;
  listed.rayStart = Corvel::Point(0, 0, 0);
  PickClosestObject(Corvel::Point(0, 0, 0), listed, &hits, nullptr, false, 0, All());
  EXPECT_EQ(listed.pNearest, AsGO(&front));
}

// The developer's label over the object under the cursor comes from the
// copy the frame builder registered with the candidate: nothing of the game
// object is read, so it holds even after the object is gone.
TEST_F(Picker, TheCursorLabelIsTheBuildersCopy)
{
  TestPick::FakeObject& tagged = world.Add();
  TestPick::FakeObject& bare = world.Add();
  Pelgin::Var::vistra::EnablePreciseSelection.Set(1);
  PreciseSelection& ps = PreciseSelection::Instance();
  ps.SetRaySource([](Corvel::Vec3F& o, Corvel::Vec3F& d) {
    o = {0, 0, 0};
    d = {0, 0, 1};
    return true;
  });
  PreciseSelection::Label label{{1.0f, 2.0f, 3.5f}, Corvel::StrID("Worker")};
  uint8_t uTagged = 255, uBare = 255;
  ps.RegisterCandidate(AsGO(&tagged), uTagged, {0, 0, 5}, 1, &label);
  ps.RegisterCandidate(AsGO(&bare), uBare, {0, 0, 6}, 1);
  ps.SwapTables();
  ps.StoreReadBack(uint32_t(uTagged) << 26);
  PreciseSelection::Label out;
  uint32_t uHandle = 0;
  ASSERT_TRUE(ps.GetCursorLabel(out, uHandle));
  EXPECT_EQ(out.className, Corvel::StrID("Worker"));
  EXPECT_FLOAT_EQ(out.top.z, 3.5f);
  EXPECT_EQ(uHandle, world.HandleOf(AsGO(&tagged)));
  ps.StoreReadBack(uint32_t(uBare) << 26);
  EXPECT_FALSE(ps.GetCursorLabel(out, uHandle)) << "a candidate without a copy has no label";
  ps.StoreReadBack(0);
  EXPECT_FALSE(ps.GetCursorLabel(out, uHandle));
}

TEST_F(Picker, PickBoxReachesFromTheCursorToTheEye)
{
  const Camera c = LookingAt({50, 40, 20}, {50, 60, 0});
  Corvel::Point eye(5000, 4000, 2000);
  TestPick::FakeObject& o = world.Add();
  o.bHit = true;
  o.hit = Corvel::Point(5000, 5000, 0);
  Corvel::Point hit;
  EXPECT_EQ(PickWithCamera(c, 400, 300, 800, 600, eye, nullptr, &hit, false, 0), AsGO(&o));
  EXPECT_EQ(hit, o.hit);
  EXPECT_EQ(world.lastBox.min.x, 5000 - 600);
  EXPECT_EQ(world.lastBox.min.y, 4000); // grown to the eye
  EXPECT_EQ(world.lastBox.max.y, 6000 + 601);
  Camera unplaced;
  unplaced.Init();
  EXPECT_EQ(PickWithCamera(unplaced, 400, 300, 800, 600, eye, nullptr, &hit, false, 0), nullptr);
}

class Precise : public Picker
{
protected:
  void SetUp() override
  {
    Pelgin::Var::vistra::EnablePreciseSelection.Set(1);
    PreciseSelection::Instance().Reset();
    PreciseSelection::Instance().SetRaySource([](Corvel::Vec3F& o, Corvel::Vec3F& d) {
      o = {0, 0, 0};
      d = {0, 0, 1};
      return true;
    });
  }
};

TEST_F(Precise, IdsCountUpUntilTheTableIsFull)
{
  PreciseSelection& ps = PreciseSelection::Instance();
  std::vector<uint8_t> ids;
  for (int i = 0; i < 128; ++i) {
    uint8_t uId = 255;
    ps.RegisterCandidate(AsGO(&world.Add()), uId, {0, 0, 10}, 1);
    ids.push_back(uId);
  }
  EXPECT_EQ(ids[0], 2);
  EXPECT_EQ(ids[1], 4);
  EXPECT_EQ(ids[126], 254);
  EXPECT_EQ(ids[127], 0);
  // The same object again keeps its one entry.
  uint8_t uAgain = ids[5];
  ps.RegisterCandidate(AsGO(&world.objects[5]), uAgain, {0, 0, 10}, 1);
  EXPECT_EQ(uAgain, ids[5]);
  EXPECT_EQ(ps.GetCount(ps.GetCurrent() ^ 1), 127u);
}

TEST_F(Precise, SphereTestAndDecoding)
{
  PreciseSelection& ps = PreciseSelection::Instance();
  const struct
  {
    Corvel::Vec3F centre;
    bool bHit;
  } kSpheres[] = {{{0, 0, -0.5f}, true},  // behind the origin by less than r
                  {{0, 0, -1.5f}, false}, // behind by more
                  {{0.9f, 0, 30}, true},
                  {{1.1f, 0, 30}, false}};
  for (const auto& k : kSpheres) {
    uint8_t uId = 255;
    ps.RegisterCandidate(AsGO(&world.Add()), uId, k.centre, 1);
    EXPECT_EQ(uId != 255, k.bHit) << k.centre.x << " " << k.centre.z;
  }
  ps.SwapTables();
  const struct
  {
    uint32_t uCode;
    int32_t nIndex; // -1: none
  } kCodes[] = {{4, 1}, {2, 0}, {0, -1}, {1, -1}, {6, -1}, {63, -1}};
  for (const auto& k : kCodes) {
    ps.StoreReadBack(k.uCode << 26);
    Pelgin::GameObject* pExpect = k.nIndex < 0 ? nullptr : AsGO(&world.objects[k.nIndex == 0 ? 0 : 2]);
    EXPECT_EQ(ps.GetCursorObject(), pExpect) << k.uCode;
  }
  world.objects[2].uGame = Pelgin::gofWaitingGC; // destroyed: never returned
  ps.StoreReadBack(4u << 26);
  EXPECT_EQ(ps.GetCursorObject(), nullptr);
  Pelgin::Var::vistra::EnablePreciseSelection.Set(0);
  ps.StoreReadBack(2u << 26);
  EXPECT_EQ(ps.GetCursorObject(), nullptr);
}

TEST(PreciseStencil, IndexInBitsThreeToSeven)
{
  const uint8_t kCases[][2] = {{2, 8}, {4, 16}, {62, 248}, {64, 0}, {254, 0}, {0, 0}, {255, 0}};
  for (const auto& k : kCases)
    EXPECT_EQ(StencilForCandidate(k[0]), k[1]) << int(k[0]);
  // What the read-back decodes from the stencil gives the entry back.
  for (uint8_t uId = 2; uId <= 62; uId += 2) {
    const uint32_t uAlpha = StencilForCandidate(uId) & 0xFCu;
    EXPECT_EQ(int32_t((uAlpha >> 2) >> 1) - 1, uId / 2 - 1);
  }
}

} // namespace
