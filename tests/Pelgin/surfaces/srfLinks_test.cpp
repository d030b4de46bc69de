// The surfaces wired into a realm: placing and moving an object with a walk
// deck goes through the box change to the walkable tiles, and a world that
// replaces another keeps its own tiles when the old one is destroyed.
#include <array>
#include <memory>

#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geScriptEnums.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Pelgin/surfaces/srfObjectSurfaces.h"
#include "Pelgin/surfaces/srfWalkable.h"
#include "common/testGameWorld.h"

using namespace Pelgin;
using Corvel::Point;

namespace {

// The fixture owns the entity and the realm, and the class borrows the entity. The tests reach the
// tiles only through the installed links, by moving objects and then asking for heights.
class SurfaceLinks : public GameWorldTest
{
protected:
  void SetUp() override
  {
    GameWorldTest::SetUp();
    InstallSurfaceLinks();
    SurfacesCache::Reset();
    // The cache stores nothing until its first trim, so one is needed for these tests to run with
    // caching on.
    SurfacesCache::Trim();
    SetGameSession(new GameSession());
    WriteMap("maps/Small", 33, 33);
    // A deck 600 above the object, 800 x 400 around it.
    m_Entity.m_States.emplace_back();
    auto pSurfaces = std::make_unique<Entity::State::Surfaces>();
    // Both triangles share the diagonal from (-400, -200) to (400, 200), so the deck has no gap
    // between them.
    for (const auto& corners : {std::array<Point, 3>{Point(-400, -200, 600), Point(-400, 200, 600), Point(400, 200, 600)},
                                std::array<Point, 3>{Point(-400, -200, 600), Point(400, 200, 600), Point(400, -200, 600)}}) {
      Entity::Surface s;
      std::copy(corners.begin(), corners.end(), s.m_Corners);
      pSurfaces->m_Lists[stWalk].push_back(s);
    }
    // The deck is flat, and the top of 601 keeps its box from having no height.
    pSurfaces->m_Box = Corvel::Box(Point(-400, -200, 600), Point(400, 200, 601));
    pSurfaces->m_uTypeMask = esWalk;
    // The distance to the farthest corner, the root of 400² + 200², is about 447.2 and is rounded
    // up.
    pSurfaces->m_nExtent = 448;
    m_Entity.m_States[0].m_pSurfaces = std::move(pSurfaces);
    m_pClass = Pelgin::Test::ObjectPools::Class("Bridge", 1 | efSurfaces | efVisible | efWalkable);
    m_pClass->m_pEntity = &m_Entity;
  }
  void TearDown() override
  {
    // The realm stops being current before it is destroyed, and it is destroyed while the links
    // are still installed. Only then are the links and the height hooks put back to their
    // defaults.
    SetCurrentRealm(nullptr);
    m_pRealm.reset();
    SurfacesCache::Reset();
    GetWorldLinks() = WorldLinks();
    SetObjectSurfaceSource(nullptr);
    GetLuaPointHeights() = LuaPointHeights();
    GameWorldTest::TearDown();
  }

  Realm& NewRealm()
  {
    // Create runs before reset destroys a realm already held, so two worlds would exist for a
    // moment.
    m_pRealm.reset(Realm::Create("t/maps/Small", nullptr));
    EXPECT_NE(m_pRealm, nullptr);
    m_pRealm->CloseBatch(false);
    SetCurrentRealm(m_pRealm.get());
    return *m_pRealm;
  }

  Entity m_Entity;
  ClassRecord* m_pClass = nullptr;
  std::unique_ptr<Realm> m_pRealm;
};

} // namespace

TEST_F(SurfaceLinks, PlacingAndMovingADeckRebuildsTheWalkableTiles)
{
  NewRealm();
  GameObject* pDeck = Pelgin::Test::ObjectPools::Make(m_pClass, 1 | efSurfaces | efVisible | efWalkable);
  pDeck->SetPosNow(Point(3000, 3000, 2100));
  GameObject* pOn = nullptr;
  // The deck's height is 2100 + 600 = 2700, and the point lies inside its area of x 2600 to 3400
  // and y 2800 to 3200.
  EXPECT_EQ(WalkableSurfaces::GetWalkableZ(Point(3100, 3050), &pOn), 2700);
  EXPECT_EQ(pOn, pDeck);
  EXPECT_EQ(WalkableSurfaces::GetWalkableZ(Point(3100, 3050)), 2700) << "a flat cell";
  // pOn still holds the deck from the first request, so the null checked next shows that a ground
  // answer clears the owner.
  EXPECT_EQ(WalkableSurfaces::GetWalkableZ(Point(5000, 3050), &pOn), 2000) << "the map's ground";
  EXPECT_EQ(pOn, nullptr);
  // Moved: the next request takes the new place, old tiles wait for the tick.
  pDeck->SetPosNow(Point(6000, 6000, 2100));
  EXPECT_EQ(WalkableSurfaces::GetWalkableZ(Point(3100, 3050)), 2000);
  EXPECT_EQ(WalkableSurfaces::GetWalkableZ(Point(6100, 6050), &pOn), 2700);
  EXPECT_EQ(pOn, pDeck);
  // The move has replaced tiles, but they stay counted as retired until the updates below let them
  // go.
  EXPECT_GT(WalkableSurfaces::GetRetiredCount(), 0u);
  WalkableSurfaces::Update();
  WalkableSurfaces::Update();
  EXPECT_EQ(WalkableSurfaces::GetRetiredCount(), 0u);
  EXPECT_EQ(pDeck->CalcGroundZ(Point(6100, 6050)), 2700) << "objects stand on the deck";
  Point onDeck(6100, 6050);
  EXPECT_EQ(GetLuaPointHeights().pfnWalkableZ(onDeck), 2700);
}

TEST_F(SurfaceLinks, AWorldReplacingAnotherKeepsItsTiles)
{
  NewRealm();
  // Moving the pointer out keeps the first world alive while the second is created, so their
  // lifetimes overlap.
  std::unique_ptr<Realm> pOld = std::move(m_pRealm);
  Realm& next = NewRealm();
  GameObject* pDeck = Pelgin::Test::ObjectPools::Make(m_pClass, 1 | efSurfaces | efVisible | efWalkable);
  // The older world goes last. Tiles shared without regard to their owner would be torn down here,
  // under the world now current.
  pOld.reset();
  ASSERT_TRUE(WalkableSurfaces::IsInitialised());
  pDeck->SetPosNow(Point(3000, 3000, 2100));
  EXPECT_EQ(WalkableSurfaces::GetWalkableZ(Point(3000, 3000)), 2700);
  // This world does own the tiles, so its end must shut them down.
  m_pRealm.reset();
  EXPECT_FALSE(WalkableSurfaces::IsInitialised());
  (void)next;
}
