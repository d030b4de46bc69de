// Culling and queueing of game objects, and the making of their render
// objects: a counting render object stands in for the real ones.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <vector>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/landscape/trTerrainQuadtree.h"
#include "Vistra/overlay/ovPreciseSelection.h"
#include "Vistra/scene/scCuller.h"
#include "Vistra/scene/scLightGather.h"
#include "Vistra/scene/scSceneFrame.h"
#include "common/testPickWorld.h"
#include "common/testTerrainGrid.h"

namespace {

using namespace Vistra;

struct CountingObj final : SceneRenderObj
{
  explicit CountingObj(int* pReleased = nullptr) : m_pReleased(pReleased) {}
  bool QueueOps(SceneView&, uint32_t uOpFlags, float fOpacity, int32_t) override
  {
    ++nQueued;
    fLastOpacity = fOpacity;
    uLastFlags = uOpFlags;
    return true;
  }
  void PrepareFrame(const Corvel::Vec3F&) override
  {
    if (pOwner)
      centre = SceneObjectCentre(*pOwner);
    fRadius = 1.0f;
  }
  void Release() override
  {
    if (m_pReleased)
      ++*m_pReleased;
    delete this;
  }
  int nQueued = 0;
  float fLastOpacity = -1.0f;
  uint32_t uLastFlags = 0;
  int* m_pReleased;
};

// A view looking along +y from the origin, the camera placed and presented once.
struct CullFixture : ::testing::Test
{
  void SetUp() override
  {
    camera.Init();
    camera.m_Transform.LookAt({0.0f, 10.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    camera.m_fFarZ = 1000.0f;
    camera.UpdateMatrices();
    view.cullVolume.BuildFrustum(camera);
    view.uFrameNumber = 5;
    culler.maker.uPresentCount = 1;
    culler.maker.pActiveCamera = &camera;
    culler.maker.pMainVolume = &view.cullVolume;
    culler.maker.make = [this](SceneObject&) { return new CountingObj(&nReleased); };
    culler.pUpdates = &updates;
    culler.BeginView(view, 0, 2);
  }
  // An object 20 m in front of the camera.
  void Place(SceneObject& o, float fY = 20.0f)
  {
    o.pos = {0, int32_t(fY * 100.0f), 0};
    o.nGroundZ = 0;
  }
  CountingObj* Obj(SceneObject& o) { return static_cast<CountingObj*>(o.pRenderObj.load()); }

  Camera camera;
  SceneView view;
  SceneCuller culler;
  RenderObjectUpdates updates;
  int nReleased = 0;
};

TEST_F(CullFixture, ObjectReachedTwicePerViewFillIsQueuedOnce)
{
  SceneObject o;
  Place(o);
  EXPECT_TRUE(culler.CullAndQueue(o, 0, -1, -1, 0, 0));
  EXPECT_FALSE(culler.CullAndQueue(o, 0, -1, -1, 0, 0));
  ASSERT_NE(Obj(o), nullptr);
  EXPECT_EQ(Obj(o)->nQueued, 1);
  EXPECT_EQ(view.queued.size(), 1u);
  EXPECT_EQ(Obj(o)->uLastFrame, 5u);
  // The next view fill (a new mark) queues it again.
  culler.BeginView(view, 0, 3);
  EXPECT_TRUE(culler.CullAndQueue(o, 0, -1, -1, 0, 0));
  EXPECT_EQ(Obj(o)->nQueued, 2);
}

TEST_F(CullFixture, ObjectBehindTheCameraIsNeitherMadeNorQueued)
{
  SceneObject o;
  Place(o, -50.0f);
  EXPECT_FALSE(culler.CullAndQueue(o, 0, -1, -1, 0, 0));
  EXPECT_EQ(o.pRenderObj.load(), nullptr);
}

TEST_F(CullFixture, HiddenAncestorHidesTheChild)
{
  SceneObject grandparent, parent, child;
  for (SceneObject* p : {&grandparent, &parent, &child})
    Place(*p);
  parent.pParent = &grandparent;
  child.pParent = &parent;
  grandparent.uEnumFlags = 0; // not visible
  EXPECT_FALSE(culler.CullAndQueue(child, 0, -1, -1, 0, 0));
  EXPECT_TRUE(view.queued.empty());
  // Visible again: the parents are visited first, then the child.
  grandparent.uEnumFlags = 0x8;
  culler.BeginView(view, 0, 3);
  EXPECT_TRUE(culler.CullAndQueue(child, 0, -1, -1, 0, 0));
  ASSERT_EQ(view.queued.size(), 3u);
  EXPECT_EQ(view.queued[0]->pOwner, &grandparent);
  EXPECT_EQ(view.queued[2]->pOwner, &child);
}

TEST(ScOpacity, FadeDistances)
{
  struct Case
  {
    const char* pWhat;
    bool bDefaultEx;
    int32_t nAnimated, nStart, nEnd;
    float fDistance, fExpected;
  };
  const Case cases[] = {
      {"no fade data: animated opacity only", false, 40, -1, -1, 500.0f, 0.4f},
      {"default record halfway", true, 100, 100, 300, 200.0f, 0.5f},
      {"default record, start = end, before it", true, 100, 300, 300, 299.5f, 0.5f},
      {"default record beyond the end", true, 100, 100, 300, 400.0f, 0.0f},
      {"own record halfway", false, 80, 100, 300, 200.0f, 0.4f},
      {"own record at the end", false, 80, 100, 300, 300.0f, 0.0f},
      {"own record before the start", false, 80, 100, 300, 50.0f, 0.8f},
  };
  for (const Case& c : cases) {
    SceneObject o;
    o.bDefaultEx = c.bDefaultEx;
    o.nAnimatedOpacity = c.nAnimated;
    CountingObj r;
    r.fDistance = c.fDistance;
    EXPECT_NEAR(ComputeObjectOpacity(o, r, c.nStart, c.nEnd, 0), c.fExpected, 1e-5f) << c.pWhat;
  }
  int32_t nStart = 0, nEnd = 0;
  SceneObject::UnpackFade(0, nStart, nEnd);
  EXPECT_EQ(nStart, -1);
  EXPECT_EQ(nEnd, -1);
  SceneObject::UnpackFade(uint16_t((300 << 5) | 10), nStart, nEnd);
  EXPECT_EQ(nEnd, 300);
  EXPECT_EQ(nStart, 280);
}

TEST_F(CullFixture, NearerLevelSettingObjectReplacesTheWaterLevel)
{
  SceneObject far, near, farther;
  struct Pick
  {
    SceneObject* p;
    float fDistance;
    int32_t z;
  };
  for (Pick k : {Pick{&far, 30.0f, 500}, Pick{&near, 10.0f, 250}, Pick{&farther, 50.0f, 900}}) {
    auto* r = new CountingObj;
    r->pOwner = k.p;
    r->fDistance = k.fDistance;
    r->uRenderFlags = 0x20;
    k.p->pos = {0, 0, k.z};
    k.p->pRenderObj.store(r);
    EXPECT_TRUE(culler.QueueRenderObject(*r, SceneCuller::kVisible, 0, 1.0f, 0));
  }
  EXPECT_FLOAT_EQ(culler.water.fLevel, 2.5f);
  EXPECT_FLOAT_EQ(culler.water.fNearestSq, 100.0f);
}

TEST_F(CullFixture, ZeroLodModifierDoesNotDivideByZero)
{
  int32_t nOld = Pelgin::Var::vistra::LODDistanceModifier;
  Pelgin::Var::vistra::LODDistanceModifier.Set(0);
  SceneObject o;
  Place(o);
  auto* r = new CountingObj;
  r->fDistance = 20.0f;
  r->centre = {0.0f, 20.0f, 0.0f};
  r->fRadius = 1.0f;
  r->nLodHigh = 0; // any key above 0 switches
  o.pRenderObj.store(r);
  EXPECT_TRUE(culler.CullAndQueue(o, 0, -1, -1, 0, 0));
  EXPECT_EQ(r->nLodLow, 2000); // 20 x 10000 / (100 x 1)
  Pelgin::Var::vistra::LODDistanceModifier.Set(nOld);
}

TEST_F(CullFixture, RenderObjectsAreMadeOnlyWhenTheRulesAllow)
{
  struct Case
  {
    const char* pWhat;
    uint8_t uKind;
    bool bHasState;
    float fBehind; // metres behind the camera's near plane side (negative y)
    uint32_t uGameFlags;
    uint32_t uPresents;
    bool bMade;
  };
  const Case cases[] = {
      {"before the first present", 1, true, 0.0f, 0, 0, false},
      {"kind 1 without a state", 1, false, 0.0f, 0, 1, false},
      {"kind 1 in view", 1, true, 0.0f, 0, 1, true},
      {"kind 3, 31 m behind a plane", 3, true, 31.0f, 0, 1, false},
      {"kind 3, 31 m behind, flag 0x8", 3, true, 31.0f, 0x8, 1, true},
      {"kind 5 is never tested", 5, true, 500.0f, 0, 1, true},
      {"kind 7 is not drawn", 7, true, 0.0f, 0, 1, false},
  };
  for (const Case& c : cases) {
    SceneObject o;
    o.uKind = c.uKind;
    o.bHasState = c.bHasState;
    o.uGameFlags = c.uGameFlags;
    // The camera sits at y 0 looking along +y: its near plane is at y 1.
    o.pos = {0, c.fBehind > 0.0f ? int32_t((1.0f - c.fBehind) * 100.0f) : 2000, 0};
    culler.maker.uPresentCount = c.uPresents;
    SceneRenderObj* p = culler.maker.Create(o);
    EXPECT_EQ(p != nullptr, c.bMade) << c.pWhat;
    if (p)
      p->Release();
  }
}

TEST_F(CullFixture, LosingCompareExchangeReleasesItsRenderObject)
{
  SceneObject o;
  Place(o);
  auto* pWinner = new CountingObj(&nReleased);
  // Another thread stores its render object while this one is being made.
  culler.maker.make = [&](SceneObject& target) {
    target.pRenderObj.store(pWinner);
    return new CountingObj(&nReleased);
  };
  culler.EnsureRenderObject(o);
  EXPECT_EQ(o.pRenderObj.load(), pWinner);
  EXPECT_EQ(nReleased, 1);
}

TEST_F(CullFixture, ObjectsWithoutRenderDataWaitOnTheUpdateList)
{
  SceneObject o, particles;
  Place(o);
  o.bHasRenderData = false;
  EXPECT_FALSE(culler.CullAndQueue(o, 0, -1, -1, 0, 0));
  Place(particles);
  particles.uKind = 2; // made on the render thread only
  EXPECT_FALSE(culler.CullAndQueue(particles, 0, -1, -1, 0, 0));
  EXPECT_EQ(particles.pRenderObj.load(), nullptr);
  std::vector<SceneObject*> waiting;
  updates.Flip([&](SceneObject& w) { waiting.push_back(&w); });
  EXPECT_EQ(waiting, (std::vector<SceneObject*>{&o, &particles}));
  EXPECT_EQ(updates.Pending(), 0u);
  // One the builder is about to free waits no longer.
  culler.CullAndQueue(particles, 0, -1, -1, 0, 0);
  updates.Remove(&particles);
  waiting.clear();
  updates.Flip([&](SceneObject& w) { waiting.push_back(&w); });
  updates.Flip([&](SceneObject& w) { waiting.push_back(&w); });
  EXPECT_TRUE(waiting.empty());
}

} // namespace

namespace {

// A render object offering a precise-selection byte, as the box stand-in does.
struct SelectableObj final : SceneRenderObj
{
  bool QueueOps(SceneView&, uint32_t, float, int32_t) override { return true; }
  uint8_t* GetSelectionSlot() override { return &uId; }
  uint8_t uId = PreciseSelection::kNotUnderRay;
};

} // namespace

// Only the main view's mode (0 with the selection bit) enters objects into
// the selection table; the ray decides who gets an id, and the build's swap
// makes the filled table the one the read-back consults.
TEST_F(CullFixture, SelectionCandidatesAreRegisteredInTheMainViewOnly)
{
  TestPick::World world;
  world.Add();
  world.Add();
  Pelgin::Var::vistra::EnablePreciseSelection.Set(1);
  PreciseSelection& ps = PreciseSelection::Instance();
  ps.Reset();
  ps.SetRaySource([](Corvel::Vec3F& o, Corvel::Vec3F& d) {
    o = {0, 10, 0};
    d = {0, -1, 0};
    return true;
  });
  const struct
  {
    uint32_t uFlags;
    float fX; // the sphere's side offset from the ray
    uint8_t uExpected;
  } kCases[] = {
      {SceneCuller::kSelection, 0.0f, 2},                           // under the ray: first entry
      {SceneCuller::kSelection, 5.0f, PreciseSelection::kNotUnderRay}, // beside it
      {0, 0.0f, PreciseSelection::kNotUnderRay},                      // no selection bit
      {SceneCuller::kSelection | 1, 0.0f, PreciseSelection::kNotUnderRay}, // reflection mode
  };
  for (const auto& k : kCases) {
    SceneObject o;
    o.pSource = TestPick::AsGO(&world.objects[0]);
    SelectableObj r;
    r.pOwner = &o;
    r.centre = {k.fX, 0, 0};
    r.fRadius = 1.0f;
    EXPECT_TRUE(culler.QueueRenderObject(r, SceneCuller::kVisible, 0, 1.0f, k.uFlags));
    EXPECT_EQ(r.uId, k.uExpected) << "flags " << k.uFlags << " x " << k.fX;
  }
  ps.SwapTables();
  EXPECT_EQ(ps.GetCount(ps.GetCurrent()), 1u);
  ps.StoreReadBack(uint32_t(2) << 26); // the code of the first entry
  EXPECT_EQ(ps.GetCursorObject(), TestPick::AsGO(&world.objects[0]));
  Pelgin::Var::vistra::EnablePreciseSelection.Set(0);
  ps.Reset();
  ps.SetRaySource(nullptr);
}

// The culler's box test (centre and half axes) gives the clip volume's own
// answer for the same box placed by a matrix, over random boxes in and
// around the fixture's frustum, turned and stretched.
TEST_F(CullFixture, BoxTestAgreesWithTheClipVolumesTransformedBox)
{
  std::mt19937 random(71);
  std::uniform_real_distribution<float> place(-40.0f, 60.0f), size(0.05f, 8.0f), angle(-3.2f, 3.2f);
  int nOutside = 0;
  for (int i = 0; i < 2000; ++i) {
    Corvel::Vec3F c{place(random), place(random), place(random) * 0.5f};
    Corvel::Mat4F turn = Corvel::Mat4Multiply(Corvel::Mat4RotationZ(angle(random)), Corvel::Mat4RotationX(angle(random)));
    Corvel::Vec3F h[3] = {Corvel::Vec3TransformNormal({size(random), 0.0f, 0.0f}, turn),
                          Corvel::Vec3TransformNormal({0.0f, size(random), 0.0f}, turn),
                          Corvel::Vec3TransformNormal({0.0f, 0.0f, size(random)}, turn)};
    Corvel::Mat4F m = Corvel::Mat4Identity();
    for (int r = 0; r < 3; ++r) {
      m.m[r][0] = h[r].x;
      m.m[r][1] = h[r].y;
      m.m[r][2] = h[r].z;
    }
    m.m[3][0] = c.x;
    m.m[3][1] = c.y;
    m.m[3][2] = c.z;
    bool bExpected = view.cullVolume.TestTransformedBox(m, {-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}) ==
                     ClipVolume::Outside;
    ASSERT_EQ(IsBoxOutside(view.cullVolume, c, h), bExpected) << "box " << i;
    nOutside += bExpected ? 1 : 0;
  }
  EXPECT_GT(nOutside, 200);
  EXPECT_LT(nOutside, 1800);
}

namespace {

// A reflection view keeps only objects whose 96 m block of the terrain holds
// water; other views, and every view with "vistra.CullReflection" 0, keep all.
TEST_F(CullFixture, ReflectionViewsLeaveOutObjectsFarFromWater)
{
  ::Vistra::Test::VarGuard vars;
  auto pTerrain = ::Vistra::Test::MakeTerrain(129, 129, 1000);
  ::Vistra::Test::SetHeights(*pTerrain, 0, 0, 17, 17, 100);
  ::Vistra::Test::SetWater(*pTerrain, 0, 0, 8, 8, 500);
  TerrainQuadtree tiles;
  tiles.Init(*pTerrain);
  culler.pWaterTiles = &tiles;
  SceneObject nearWater, farFromWater, inMainView;
  Place(nearWater, 20.0f);
  Place(farFromWater, 200.0f);
  Place(inMainView, 200.0f);
  EXPECT_TRUE(culler.CullAndQueue(nearWater, 0, -1, -1, 1, 0));
  EXPECT_FALSE(culler.CullAndQueue(farFromWater, 0, -1, -1, 1, 0));
  EXPECT_EQ(farFromWater.pRenderObj.load(), nullptr);
  EXPECT_TRUE(culler.CullAndQueue(inMainView, 0, -1, -1, 0, 0));
  vars.Set(Pelgin::Var::vistra::CullReflection, 0);
  culler.BeginView(view, 0, 3);
  EXPECT_TRUE(culler.CullAndQueue(farFromWater, 0, -1, -1, 1, 0));
  culler.pWaterTiles = nullptr;
}

// In one frame the main view, the sun's cascades, the reflection and every
// light shadow view each queue an object the views before them met: a view
// whose mark matched an earlier one in the 16 bits an object keeps would
// find it already visited and draw no shadow of it.
TEST_F(CullFixture, EveryLightShadowViewQueuesWhatTheOtherViewsMet)
{
  SceneObject o;
  Place(o);
  const uint32_t uFrame = 0x12345u;
  std::vector<uint32_t> marks = {0u, 0x4000u, 0x4100u, 0x4200u, 0x4300u, 0x8000u};
  for (int32_t nView = 0; nView < Lights::LightFrame::kShadowViews; ++nView)
    marks.push_back(SceneCuller::LightViewMark(nView));
  int nExpected = 0;
  for (uint32_t uMark : marks) {
    culler.BeginView(view, 0, uFrame ^ uMark);
    EXPECT_TRUE(culler.CullAndQueue(o, 0, -1, -1, 2, 0)) << std::hex << uMark;
    ASSERT_NE(Obj(o), nullptr);
    EXPECT_EQ(Obj(o)->nQueued, ++nExpected) << std::hex << uMark;
  }
  // A light view's stamp left from the last frame is stale for another
  // light view in this one, whatever the two frame marks differ by.
  culler.BeginView(view, 0, uFrame ^ SceneCuller::LightViewMark(3));
  EXPECT_TRUE(culler.CullAndQueue(o, 0, -1, -1, 2, 0));
  culler.BeginView(view, 0, (uFrame + 1) ^ SceneCuller::LightViewMark(0));
  EXPECT_TRUE(culler.CullAndQueue(o, 0, -1, -1, 2, 0));
}

} // namespace
