// World-space surfaces of objects and their cache: transforms, winding,
// the frame-0 and age rules of the cache, and invalidation.
#include "../ge/geTestWorld.h"

#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/surfaces/srfObjectSurfaces.h"

using namespace Pelgin;
using Corvel::Point;

namespace {

// The tests write m_pos, m_angle and m_scale directly when they want the cache left alone, and
// call the setters when they want it told. Reset in SetUp returns the cache to frame 0, where
// nothing is stored.
class ObjectSurfaces : public GeTest
{
protected:
  void SetUp() override
  {
    GeTest::SetUp();
    SurfacesCache::Reset();
    m_Entity.m_States.emplace_back();
    auto pSurfaces = std::make_unique<Entity::State::Surfaces>();
    Entity::Surface walk;
    walk.m_uKind = 7;
    // Counter-clockwise from above, with sides of different length so that a swapped axis or
    // corner shows up in the results.
    walk.m_Corners[0] = Point(0, 0, 10), walk.m_Corners[1] = Point(100, 0, 10), walk.m_Corners[2] = Point(0, 200, 10);
    pSurfaces->m_Lists[stWalk].push_back(walk);
    pSurfaces->m_Box = Corvel::Box(Point(0, 0, 10), Point(100, 200, 11));
    pSurfaces->m_uTypeMask = 1u << stWalk;
    m_Entity.m_States[0].m_pSurfaces = std::move(pSurfaces);
    m_pClass = Class("Deck", 1 | efSurfaces);
    m_pClass->m_pEntity = &m_Entity;
  }
  void TearDown() override
  {
    SurfacesCache::Reset();
    GeTest::TearDown();
  }

  // Writes the position without SetPos, so no cached list is dropped.
  GameObject* Deck(const Point& p)
  {
    GameObject* pObject = Make(m_pClass, 1 | efSurfaces);
    pObject->m_pos = p;
    return pObject;
  }

  // n decks, their surfaces cached in frame 1 from the first to the end-th.
  std::vector<GameObject*> Decks(int n)
  {
    std::vector<GameObject*> objects;
    for (int i = 0; i < n; ++i)
      objects.push_back(Deck(Point(i, 0, 0)));
    SurfacesCache::Trim();
    return objects;
  }
  // Caches the objects from nFirst up to but not including nEnd, all in the current frame, then
  // ages them by one frame per trim.
  void Ask(const std::vector<GameObject*>& objects, int nFirst, int nEnd, int nTrimsAfter)
  {
    for (int i = nFirst; i < nEnd; ++i)
      Walk(objects[size_t(i)]);
    for (int i = 0; i < nTrimsAfter; ++i)
      SurfacesCache::Trim();
  }

  // Goes through the cache, so after the first trim it may return a list built earlier.
  // BuildObjectSurfaces is the way around it.
  SurfaceList Walk(GameObject* pObject)
  {
    SurfaceList list;
    GetObjectSurfaces(pObject, stWalk, list);
    return list;
  }

  // Signed doubled area seen from above: negative for clockwise.
  static int64_t Winding(const Entity::Surface& s)
  {
    const Point* p = s.m_Corners;
    // Widened before multiplying, since products of world coordinates could overflow 32 bits.
    return (int64_t(p[1].x) - p[0].x) * (int64_t(p[2].y) - p[0].y) -
           (int64_t(p[1].y) - p[0].y) * (int64_t(p[2].x) - p[0].x);
  }

  Entity m_Entity;
  ClassRecord* m_pClass = nullptr;
};

} // namespace

TEST_F(ObjectSurfaces, FramesScaleMirrorTurnAndMove)
{
  GameObject* pObject = Deck(Point(1000, 2000, 300));
  struct
  {
    // Angles are in minutes of arc: 5400 is a quarter turn, which takes (100, 0) to (0, 100) and
    // (0, 200) to (-200, 0).
    int32_t nAngle;
    // A percentage that applies to height as well: at 50 the corner's 10 becomes 5, hence 305.
    uint16_t uScale;
    bool bMirrored;
    Point corners[3];
  } cases[] = {
      {0, 100, false, {Point(1000, 2000, 310), Point(1100, 2000, 310), Point(1000, 2200, 310)}},
      {0, 50, false, {Point(1000, 2000, 305), Point(1050, 2000, 305), Point(1000, 2100, 305)}},
      {5400, 100, false, {Point(1000, 2000, 310), Point(1000, 2100, 310), Point(800, 2000, 310)}},
      {0, 0, false, {Point(1000, 2000, 300), Point(1000, 2000, 300), Point(1000, 2000, 300)}},
      // Mirrored: y negated and the last two corners swapped, so the winding stays.
      {0, 100, true, {Point(1000, 2000, 310), Point(1000, 1800, 310), Point(1100, 2000, 310)}},
  };
  SurfaceList local;
  // Taken before any change, as the reference for the winding. No trim has run in this test, so
  // each later request is rebuilt from the fields just written.
  GetObjectSurfaces(pObject, stWalk, local);
  for (const auto& c : cases) {
    pObject->m_angle = int16_t(c.nAngle);
    pObject->m_scale = c.uScale;
    pObject->m_gameFlags = c.bMirrored ? gofMirrored : 0;
    SurfaceList list = Walk(pObject);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].m_uKind, 7);
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(list[0].m_Corners[k], c.corners[k]) << c.nAngle << " " << c.uScale << " " << c.bMirrored << " " << k;
    // At scale 0 the three corners coincide, and a triangle without area has no winding to
    // compare.
    if (c.uScale) {
      EXPECT_EQ(Winding(list[0]) > 0, Winding(local[0]) > 0);
    }
  }
  SurfaceList none;
  GetObjectSurfaces(pObject, 16, none);
  GetObjectSurfaces(pObject, stCollision, none);
  EXPECT_TRUE(none.empty());
}

TEST_F(ObjectSurfaces, NothingIsCachedBeforeTheFirstTrim)
{
  GameObject* pObject = Deck(Point(1000, 2000, 300));
  Walk(pObject);
  EXPECT_EQ(SurfacesCache::GetEntryCount(), 0u);
  SurfacesCache::Trim();
  Walk(pObject);
  EXPECT_EQ(SurfacesCache::GetEntryCount(), 1u);
  // A cached list outlives a move until the object's entry is dropped.
  pObject->m_pos = Point(5000, 2000, 300);
  // The old place is still reported, because writing m_pos told the cache nothing. Code that moves
  // an object this way has to invalidate it itself, as the next line does.
  EXPECT_EQ(Walk(pObject)[0].m_Corners[0].x, 1000);
  InvalidateObjectSurfaces(pObject, nullptr, esAll);
  EXPECT_EQ(Walk(pObject)[0].m_Corners[0].x, 5000);
}

TEST_F(ObjectSurfaces, TrimsClearAThousandEntriesOfOneFrameButNeverNineHundredNinetyNine)
{
  std::vector<GameObject*> objects = Decks(1000);
  // All 1000 decks exist, but only those asked for have an entry. At 999 the trims leave even the
  // oldest alone.
  Ask(objects, 0, 999, 5);
  EXPECT_EQ(SurfacesCache::GetEntryCount(), 999u);
  // The thousandth entry makes the next trim act, and then the whole cache goes, including the
  // entry just made.
  Ask(objects, 999, 1000, 1);
  EXPECT_EQ(SurfacesCache::GetEntryCount(), 0u) << "young entries of several frames, none younger than the bucket";
}

TEST_F(ObjectSurfaces, TrimsKeepTheYoungest)
{
  std::vector<GameObject*> objects = Decks(1200);
  // 400 entries 100 frames old, 800 made in the last frame.
  Ask(objects, 0, 400, 100);
  // Together that is 1200 entries, enough for the trim to act. It drops the 400 old ones and stops
  // there, although 800 remain.
  Ask(objects, 400, 1200, 1);
  EXPECT_EQ(SurfacesCache::GetEntryCount(), 800u);
  SurfaceList list;
  EXPECT_FALSE(SurfacesCache::Lookup(objects[0], stWalk, list));
  EXPECT_TRUE(SurfacesCache::Lookup(objects[1199], stWalk, list));
}

TEST_F(ObjectSurfaces, BoxesCoverTheSurfacesInTheWorld)
{
  GameObject* pObject = Deck(Point(1000, 2000, 300));
  // Half a turn takes x from 0..100 to -100..0 and y from 0..200 to -200..0, so the box must be
  // rebuilt from turned corners with its minimum and maximum in order.
  pObject->m_angle = 10800;
  Corvel::Box box;
  ASSERT_TRUE(GetObjectWorldSurfacesBox(pObject, box));
  EXPECT_EQ(box.min, Point(900, 1800, 310));
  EXPECT_EQ(box.max, Point(1000, 2000, 311));
  // Without a valid position there is no box in the world, and the call fails even though the
  // entity has surfaces.
  pObject->m_pos = InvalidPos;
  EXPECT_FALSE(GetObjectWorldSurfacesBox(pObject, box));
  GameObject* pBare = Make(Class("Bare", 1 | efSurfaces), 1 | efSurfaces);
  pBare->m_pos = Point(0, 0, 0);
  EXPECT_FALSE(GetObjectWorldSurfacesBox(pBare, box));
}

TEST_F(ObjectSurfaces, AListBuiltWhileAnEntryWentIsNotKept)
{
  GameObject* pObject = Deck(Point(1000, 2000, 300));
  SurfacesCache::Trim();
  // The removal count is read before building. A list is stored only if the count is still the
  // same afterwards, otherwise it may describe the old placement.
  uint64_t uRemovals = SurfacesCache::GetRemovals();
  SurfaceList list;
  BuildObjectSurfaces(pObject, stWalk, list);
  InvalidateObjectSurfaces(pObject, nullptr, esAll); // the script thread moved it meanwhile
  SurfacesCache::StoreUnlessRemoved(pObject, stWalk, list, uRemovals);
  EXPECT_EQ(SurfacesCache::GetEntryCount(), 0u);
  // With a current count the same list is accepted, so the refusal above came from the count and
  // not from the list.
  SurfacesCache::StoreUnlessRemoved(pObject, stWalk, list, SurfacesCache::GetRemovals());
  EXPECT_EQ(SurfacesCache::GetEntryCount(), 1u);
}

// Each placement setter forgets the object's cached surfaces once, after its
// change: a list asked for while the change is under way (here from the
// culler's hook in the middle of a move) never outlives the setter.
TEST_F(ObjectSurfaces, PlacementSettersForgetTheSurfacesOnceAfterTheChange)
{
  // Static because the hook is a plain function pointer, and a lambda converts to one only if it
  // captures nothing.
  static GameObject* s_pMoving;
  static int s_nHooks;
  GameObject* pObject = s_pMoving = Deck(Point(1000, 2000, 300));
  pObject->m_gameFlags |= gofPermanent;
  GetWorldLinks().pfnMarkCullerCell = [](GameObject* p) {
    // Only the first call for each setter refills the cache. The counter is set back to 0 before
    // every setter.
    if (p == s_pMoving && s_nHooks++ == 0) {
      SurfaceList list;
      GetObjectSurfaces(p, stWalk, list);
    }
  };
  SurfacesCache::Trim();
  struct
  {
    const char* pName;
    void (*pfnSet)(GameObject*);
  } setters[] = {
      {"SetPos", [](GameObject* p) { p->SetPos(Point(5000, 2000, 300), p->GetTime(), 0); }},
      {"SetPos over time", [](GameObject* p) { p->SetPos(Point(7000, 2000, 300), p->GetTime(), 500); }},
      {"SetAngle", [](GameObject* p) { p->SetAngle(5400, p->GetTime(), 0); }},
      {"SetAxis", [](GameObject* p) { p->SetAxis(Point(4096, 0, 0), p->GetTime(), 0); }},
      {"SetScale", [](GameObject* p) { p->SetScale(150); }},
  };
  // The setters run one after another on the same object, so each starts from the placement the
  // previous ones left.
  for (const auto& s : setters) {
    SurfaceList list = Walk(pObject);
    // An entry must exist beforehand, or the lookup after the setter would miss for the wrong
    // reason.
    ASSERT_EQ(SurfacesCache::GetEntryCount(), 1u) << s.pName;
    s_nHooks = 0;
    const uint64_t uBefore = SurfacesCache::GetRemovals();
    s.pfnSet(pObject);
    // Exactly one removal: none would leave a stale list, and a second would mean the setter also
    // forgets before its change is complete.
    EXPECT_EQ(SurfacesCache::GetRemovals() - uBefore, 1u) << s.pName;
    EXPECT_FALSE(SurfacesCache::Lookup(pObject, stWalk, list)) << s.pName;
    SurfaceList fresh;
    // Built past the cache from the object's present state, so a list kept from the middle of the
    // change would differ from it.
    BuildObjectSurfaces(pObject, stWalk, fresh);
    list = Walk(pObject);
    ASSERT_EQ(list.size(), 1u) << s.pName;
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(list[0].m_Corners[k], fresh[0].m_Corners[k]) << s.pName;
  }
  // The move over 500 already has its destination in m_pos, and the angle, axis and scale setters
  // after it left that alone.
  EXPECT_EQ(pObject->m_pos.x, 7000);
}
