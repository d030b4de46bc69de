// Object surfaces in the terrain grids: block-pass and collision surfaces
// closing land cells, height surfaces and the class that refuses them, the
// values attached objects add, and the realm's box change carrying a placed
// and a moved object into the pass layers, batched while edits are suspended.
#include "Pelgin/surfaces/srfSurfacesGrids.h"

#include <array>
#include <memory>
#include <vector>

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/ge/geScriptEnums.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/surfaces/srfObjectSurfaces.h"
#include "Pelgin/terrain/terLua.h"
#include "Pelgin/terrain/terPassability.h"
#include "Pelgin/terrain/terTerrain.h"
#include "common/testFlatWorld.h"

namespace {

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::Entity;
using Pelgin::GameObject;
using Pelgin::Realm;

// Triangles of a closed box, faces looking outward: (x0, y0, z0)-(x1, y1, z1).
std::vector<Entity::Surface> ClosedBox(int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1)
{
  const Point p[8] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                      {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
  const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  std::vector<Entity::Surface> out;
  for (const auto& q : quads)
    for (const auto& t : {std::array<int, 3>{q[0], q[1], q[2]}, std::array<int, 3>{q[0], q[2], q[3]}}) {
      Entity::Surface s;
      s.m_Corners[0] = p[t[0]], s.m_Corners[1] = p[t[1]], s.m_Corners[2] = p[t[2]];
      out.push_back(s);
    }
  return out;
}

Entity::Surface Flat(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t z, bool bSecondHalf)
{
  Entity::Surface s;
  s.m_Corners[0] = Point(x0, y0, z);
  s.m_Corners[1] = bSecondHalf ? Point(x1, y1, z) : Point(x1, y0, z);
  s.m_Corners[2] = bSecondHalf ? Point(x0, y1, z) : Point(x1, y1, z);
  return s;
}

// What the walkable surfaces answer: the object on top of its own square.
GameObject* s_pOnTop = nullptr;
Box s_Top;
int32_t WalkZ(const Point& p, GameObject** ppObject)
{
  bool bOn = s_pOnTop && p.x >= s_Top.min.x && p.x < s_Top.max.x && p.y >= s_Top.min.y && p.y < s_Top.max.y;
  *ppObject = bOn ? s_pOnTop : nullptr;
  return bOn ? s_Top.min.z : 1000;
}

// A 33-sample world (128 x 128 pass cells, 9600 units) flat at 1000 and dry,
// its pending whole-map change rebuilt, with the passability links of the
// game and an entity whose state carries the surfaces a test gives it.
class SurfacesGrids : public FlatWorldTest
{
protected:
  void SetUp() override
  {
    GameWorldTest::SetUp();
    Pelgin::ResetPassLimits();
    Pelgin::InstallSurfaceLinks();
    Pelgin::InstallPassabilityLinks();
    Pelgin::GetWalkableQueries() = {[](const Box&) { return s_pOnTop != nullptr; }, &WalkZ};
    Pelgin::Test::ObjectPools::Class("Object");
    OpenFlatWorld();
  }
  void TearDown() override
  {
    s_pOnTop = nullptr;
    Pelgin::SurfacesCache::Reset();
    Pelgin::GetWalkableQueries() = Pelgin::WalkableQueries();
    Pelgin::GetTerrainTableServices().pfnBoxChanged = nullptr;
    Pelgin::SetObjectSurfaceSource(nullptr);
    Pelgin::SetCurrentRealm(nullptr);
    Pelgin::GetWorldLinks().pfnWalkableHeight = nullptr;
    Pelgin::GetWorldLinks().pfnForgetSurfaces = nullptr;
    m_pRealm.reset();
    Pelgin::ResetPassLimits();
    GameWorldTest::TearDown();
  }
  // The state's surfaces of one kind (the box and kinds follow).
  void Surfaces(int32_t nKind, const std::vector<Entity::Surface>& list)
  {
    SetSurfaces(nKind, list, Box(Point(-2000, -2000, 0), Point(2000, 2000, 2000)));
  }
  GameObject* Place(const Point& p, uint32_t uEnumFlags)
  {
    GameObject* pObject = Pelgin::Test::ObjectPools::Make(m_pClass, uEnumFlags | Pelgin::efSurfaces | 1);
    m_pRealm->GetMap()->Move(pObject, p);
    pObject->m_pos = p;
    return pObject;
  }
  bool Land(int32_t x, int32_t y) const
  {
    return m_pRealm->GetTerrain()->IsPassable(Point(x, y), 1);
  }

};

TEST_F(SurfacesGrids, BlockPassSparesTheObjectsOwnWalkSurfaceCollisionDoesNot)
{
  // A floor of block-pass at the object's feet and a closed collision box
  // 600 high over -600..600; units walk on the object's top at 1000.
  Surfaces(Pelgin::stBlockPass, {Flat(-600, -600, 600, 600, 0, false), Flat(-600, -600, 600, 600, 0, true)});
  Surfaces(Pelgin::stCollision, ClosedBox(-600, -600, 0, 600, 600, 600));
  struct Case
  {
    bool bOnTop;
    uint32_t uKind;
    bool bCentreOpen;
  } cases[] = {{true, Pelgin::esBlockPass, true},
               {false, Pelgin::esBlockPass, false},
               {true, Pelgin::esCollision, false},
               {false, Pelgin::esCollision, false}};
  for (const Case& c : cases) {
    m_pRealm->GetTerrain()->UpdatePassability(m_pRealm->GetTerrain()->GetMapBox());
    GameObject* pObject = Place(Point(4800, 4800, 1000), Pelgin::efBlockPass);
    s_pOnTop = c.bOnTop ? pObject : nullptr;
    s_Top = Box(Point(4200, 4200, 1000), Point(5400, 5400, 1000));
    Pelgin::ApplyObjectSurfacesToPassability(pObject, c.uKind);
    EXPECT_EQ(c.bCentreOpen, Land(4800, 4800)) << c.bOnTop << " " << c.uKind;
    EXPECT_TRUE(Land(3900, 4800)) << "beyond the object";
    m_pRealm->GetMap()->Detach(pObject);
  }
}

TEST_F(SurfacesGrids, ClosedCollisionShapesBlockTheirInteriorOnlyWithMoreThanOneFace)
{
  // A box far wider and taller than the reach of its faces: its middle is
  // closed because it lies behind every face.
  Surfaces(Pelgin::stCollision, ClosedBox(-900, -900, 0, 900, 900, 1500));
  GameObject* pObject = Place(Point(4800, 4800, 1000), Pelgin::efCollision);
  Pelgin::ApplyObjectSurfacesToPassability(pObject, Pelgin::esCollision);
  EXPECT_FALSE(Land(4800, 4800));
  EXPECT_FALSE(Land(4200, 5300));
  EXPECT_TRUE(Land(3800, 4800));
  // One face alone has no inside.
  m_pRealm->GetTerrain()->UpdatePassability(m_pRealm->GetTerrain()->GetMapBox());
  Entity::Surface wall;
  wall.m_Corners[0] = Point(900, -900, 0), wall.m_Corners[1] = Point(900, 900, 0), wall.m_Corners[2] = Point(900, 900, 1500);
  Surfaces(Pelgin::stCollision, {wall});
  Pelgin::SurfacesCache::Reset();
  Pelgin::ApplyObjectSurfacesToPassability(pObject, Pelgin::esCollision);
  EXPECT_TRUE(Land(4800, 4800));
}

TEST_F(SurfacesGrids, HeightSurfacesSetHeightsUnlessTheClassRefusesThem)
{
  Surfaces(Pelgin::stHeight, {Flat(-900, -900, 900, 900, 500, false), Flat(-900, -900, 900, 900, 500, true)});
  Pelgin::Terrain& t = *m_pRealm->GetTerrain();
  GameObject* pObject = Place(Point(4800, 4800, 1000), 0);
  m_pClass->m_uClassFlags |= Pelgin::cfNoHeightSurfs;
  Pelgin::ApplyObjectSurfacesToPassability(pObject, Pelgin::esAll);
  EXPECT_EQ(1000, t.GetHeight(Point(4800, 4800)));
  m_pClass->m_uClassFlags &= ~Pelgin::cfNoHeightSurfs;
  Pelgin::ApplyObjectSurfacesToPassability(pObject, Pelgin::esAll);
  EXPECT_EQ(1500, t.GetHeight(Point(4800, 4800)));
}

TEST_F(SurfacesGrids, AttachedObjectsRaiseTheirValuesByVisitingOrder)
{
  Entity::Surface walk = Flat(-100, -100, 100, 100, 0, false);
  walk.m_uKind = 10;
  Surfaces(Pelgin::stWalk, {walk});
  Surfaces(Pelgin::stTerrain, {walk});
  GameObject* pParent = Place(Point(3000, 3000, 1000), 0);
  GameObject* pFirst = Place(Point(3300, 3000, 1000), 0);
  GameObject* pSecond = Place(Point(3600, 3000, 1000), 0);
  ASSERT_TRUE(pParent->GetEx() && pFirst->GetEx());
  pParent->m_pEx->m_attaches = {pFirst};
  pFirst->m_pEx->m_attaches = {pSecond};
  Pelgin::GatheredSurfaces g;
  Pelgin::GatherObjectSurfaces(pParent, g, Pelgin::esAll, true);
  EXPECT_EQ(std::vector<uint8_t>({10, 11, 12}), g.values[Pelgin::stWalk]);
  EXPECT_EQ(3, g.counts[Pelgin::stTerrain]);
  pParent->m_pEx->m_attaches.clear();
  pFirst->m_pEx->m_attaches.clear();
}

// Placing, moving and suspending through the realm's box change.
TEST_F(SurfacesGrids, TheRealmsBoxChangeClosesTheNewPlaceAndOpensTheOld)
{
  Surfaces(Pelgin::stBlockPass, {Flat(-300, -300, 300, 300, 0, false), Flat(-300, -300, 300, 300, 0, true)});
  GameObject* pObject = Place(Point(3000, 3000, 1000), Pelgin::efBlockPass);
  pObject->InvalidateSurfaces();
  EXPECT_FALSE(Land(3000, 3000));
  EXPECT_TRUE(Land(6000, 3000));
  auto move = [&](const Point& p) {
    Pelgin::RealmBatch batch;
    pObject->InvalidateSurfaces();
    m_pRealm->GetMap()->Move(pObject, p);
    pObject->m_pos = p;
    pObject->InvalidateSurfaces();
  };
  move(Point(6000, 3000, 1000));
  EXPECT_TRUE(Land(3000, 3000));
  EXPECT_FALSE(Land(6000, 3000));
  // Suspended edits join the batch; resuming rebuilds their union once.
  bool bWasOpen = m_pRealm->OpenBatch();
  move(Point(3000, 6000, 1000));
  EXPECT_TRUE(m_pRealm->IsBatchOpen());
  EXPECT_FALSE(Land(6000, 3000));
  EXPECT_TRUE(Land(3000, 6000));
  m_pRealm->CloseBatch(bWasOpen);
  EXPECT_TRUE(Land(6000, 3000));
  EXPECT_FALSE(Land(3000, 6000));
}

} // namespace
