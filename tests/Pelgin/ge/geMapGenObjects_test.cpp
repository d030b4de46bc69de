// Map generation's objects on a real realm: prefab objects and cliffs become
// game objects of the current realm's map, turned, scaled and flagged as the
// placement asks, and cliff spots are read from the class's entity.
#include "Pelgin/ge/geMapGenObjects.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Corvel/core/crMath.h"
#include "Corvel/core/crRandom.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entTestFixture.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/luaGrid/luaGrid.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Pelgin/luaLib/luaUtil.h"
#include "Pelgin/terrain/terTerrain.h"
#include "common/testGameWorld.h"

namespace {

using Corvel::Point;
using Pelgin::GameObject;

constexpr uint16_t kGround = 1000;
constexpr Point kTop(0, -150, 600);

class MapGenObjectsTest : public GameWorldTest
{
protected:
  void SetUp() override
  {
    GameWorldTest::SetUp();
    ResetEntityTables();
    Pelgin::RegisterPointType(L);
    Pelgin::RegisterBoxType(L);
    Pelgin::RegisterGridLib(L);
    Pelgin::RegisterTerrainGenLib(L);
    // Script tables are counted by the classes' constructors.
    Run("made = {} g_Classes = {} function Counted(name) g_Classes[name] = {new = function() "
        "made[name] = (made[name] or 0) + 1 return {} end} end");
    WriteMap("maps/Gen", 65, 65);
    m_pRealm.reset(Pelgin::Realm::Create("t/maps/Gen", nullptr));
    ASSERT_NE(m_pRealm, nullptr);
    m_pRealm->CloseBatch(false);
    Pelgin::Terrain& t = *m_pRealm->GetTerrain();
    std::fill_n(t.m_pHeightMap, t.m_nHeightMapWidth * t.m_nHeightMapHeight, kGround);
    Pelgin::SetCurrentRealm(m_pRealm.get());
    WriteDisk("Entities/Cliff.ent.xml", R"(<entity path="Entities"><state id="idle">
      <attach name="Top" spot_pos="0,-150,600"/>
      <attach name="Outline" spot_pos="-350,100,0"/>
      <attach name="Outline" spot_pos="0,150,-40"/>
      <attach name="Outline" spot_pos="350,100,10"/>
    </state></entity>)");
    bool bFailed = false;
    Pelgin::Entity::LoadEntity(Corvel::StrID("Cliff"), "t/Entities/Cliff.ent.xml", &bFailed);
    Pelgin::Entity::ResolveAll();
    m_pCliff = Pelgin::Entity::Find(Corvel::StrID("Cliff"));
    ASSERT_NE(m_pCliff, nullptr);
  }

  void TearDown() override
  {
    m_pRealm.reset();
    GameWorldTest::TearDown();
    ResetEntityTables();
  }

  Pelgin::ClassRecord* Class(const char* pName, uint32_t uClassFlags, Pelgin::Entity* pEntity = nullptr)
  {
    Pelgin::ClassRecord* pClass = Pelgin::Test::ObjectPools::Class(pName);
    pClass->m_uClassFlags = uClassFlags;
    pClass->m_pEntity = pEntity;
    Run(("Counted('" + std::string(pName) + "')").c_str());
    return pClass;
  }

  // The objects on the realm's map, in no particular order.
  std::vector<GameObject*> MapObjects()
  {
    Pelgin::ObjectVector objects;
    m_pRealm->GetMap()->GetObjects(objects, 0, 0xffffffff);
    return objects;
  }

  // How many script tables the class's constructor made.
  int32_t Made(const char* pClass)
  {
    return std::stoi(Results((std::string("return made.") + pClass + " or 0").c_str()));
  }

  std::unique_ptr<Pelgin::Realm> m_pRealm;
  Pelgin::Entity* m_pCliff = nullptr;
  Pelgin::RealmMapGenObjects& m_Link = Pelgin::GetRealmMapGenObjects();
};

TEST_F(MapGenObjectsTest, TheCurrentRealmLendsMapGenerationItsObjects)
{
  EXPECT_EQ(Pelgin::GetMapGenLinks().pObjects, &m_Link);
  Pelgin::SetCurrentRealm(nullptr);
  EXPECT_EQ(Pelgin::GetMapGenLinks().pObjects, nullptr);
}

// Prefab objects are permanent, turned by their own rotation and the
// prefab's, scaled, and never get a script table; grass-baked classes and
// unknown ones are left out.
TEST_F(MapGenObjectsTest, PrefabApplyMakesGameObjectsOnTheRealmMap)
{
  Class("GroveTree", Pelgin::cfLuaObject);
  Class("Grass", Pelgin::cfBakeInGrass);
  Run("up = point(0, 0, 4096) "
      "PrefabApply({{point(300, 0), up, 600, 150, 'GroveTree'}, {point(100, 100), up, 0, 100, 'Grass'}, "
      "{point(0, 300), point(4096, 0, 0), 5400, 80, 'GroveTree'}, {point(200, 0), up, 0, 100, 'Nope'}}, "
      "box(0, 0, 1000, 1000), point(3000, 3000), 5400)");
  std::vector<GameObject*> objects = MapObjects();
  ASSERT_EQ(objects.size(), 2u);
  std::sort(objects.begin(), objects.end(), [](GameObject* a, GameObject* b) { return a->m_scale > b->m_scale; });
  GameObject& first = *objects[0];
  GameObject& second = *objects[1];
  EXPECT_EQ(first.m_pClass->m_Name, Corvel::StrID("GroveTree"));
  EXPECT_EQ(Point(first.m_pos.x, first.m_pos.y), Point(3000, 3300));
  EXPECT_EQ(first.GetAxis(), Point(0, 0, 4096));
  EXPECT_EQ(first.m_angle, 6000);
  EXPECT_EQ(first.m_scale, 150);
  EXPECT_EQ(Point(second.m_pos.x, second.m_pos.y), Point(2700, 3000));
  EXPECT_EQ(second.m_scale, 80);
  Point axis;
  int32_t nAngle = 0;
  Corvel::ComposeRotations(Point(4096, 0, 0), 5400, Point(0, 0, 4096), 5400, axis, nAngle);
  EXPECT_EQ(second.m_angle, nAngle);
  EXPECT_NE(second.GetAxis().x, 0) << "the tilt survives the prefab's turn";
  for (GameObject* pObject : objects) {
    EXPECT_TRUE(pObject->GetGameFlags() & Pelgin::gofPermanent);
    EXPECT_FALSE(pObject->HasPrevPos()) << "placed at once, not moving there";
  }
  EXPECT_EQ(Made("GroveTree"), 0);
  EXPECT_FALSE(m_pRealm->IsBatchOpen());
}

// Oriented objects get a script table when their class asks for one; spots
// follow the object's position, angle, scale and mirroring, in spot order.
TEST_F(MapGenObjectsTest, SpotsComeFromTheEntityStateInTheWorld)
{
  Pelgin::ClassRecord* pCliff = Class("Cliffs_01", Pelgin::cfLuaObject, m_pCliff);
  Pelgin::ClassRecord* pBare = Class("Bare", 0);
  GameObject* pObject = m_Link.PlaceOrientedObject(*pCliff, Point(6000, 6000, 900), Point(0, 0, 4096), 0);
  ASSERT_NE(pObject, nullptr);
  EXPECT_EQ(Made("Cliffs_01"), 1);
  EXPECT_EQ(MapObjects(), std::vector<GameObject*>{pObject});
  std::vector<Point> spots;
  m_Link.GetSpotPositions(pObject, "Top", spots);
  EXPECT_EQ(spots, std::vector<Point>{Point(6000, 5850, 1500)});
  m_Link.GetSpotPositions(pObject, "Outline", spots);
  EXPECT_EQ(spots, (std::vector<Point>{Point(5650, 6100, 900), Point(6000, 6150, 860), Point(6350, 6100, 910)}));

  // A quarter turn, double size, moved: the spot (0, -150, 600) lands at (300, 0, 1200) from the object.
  pObject->SetAngle(5400, pObject->GetTime(), 0);
  m_Link.SetScale(pObject, 200);
  m_Link.SetPos(pObject, Point(3000, 3000, 100));
  EXPECT_EQ(m_Link.GetVisualPos(pObject), Point(3000, 3000, 100));
  m_Link.GetSpotPositions(pObject, "Top", spots);
  EXPECT_EQ(spots, std::vector<Point>{Point(3300, 3000, 1300)});
  pObject->SetMirrored(true);
  m_Link.GetSpotPositions(pObject, "Top", spots);
  EXPECT_EQ(spots, std::vector<Point>{Point(2700, 3000, 1300)});

  m_Link.GetSpotPositions(pObject, "Nope", spots);
  EXPECT_TRUE(spots.empty());
  GameObject* pPlain = m_Link.PlaceOrientedObject(*pBare, Point(100, 100, 0), Point(0, 0, 4096), 0);
  ASSERT_NE(pPlain, nullptr);
  m_Link.GetSpotPositions(pPlain, "Top", spots);
  EXPECT_TRUE(spots.empty());
  EXPECT_EQ(Made("Bare"), 0);

  // Only records of the class map make objects.
  Pelgin::ClassRecord stray;
  stray.m_Name = Corvel::StrID("Cliffs_01");
  EXPECT_EQ(m_Link.PlaceOrientedObject(stray, Point(100, 100, 0), Point(0, 0, 4096), 0), nullptr);
  EXPECT_EQ(m_Link.PlacePrefabObject(stray, Point(0, 0, 4096), 0, 100, Point(100, 100, 0)), nullptr);
}

// PlaceCliffs on the realm: every anchored cell becomes a cliff object of
// one of the five classes, standing with its "Top" spot on the ground.
TEST_F(MapGenObjectsTest, PlaceCliffsStandsCliffsOnTheirTopSpot)
{
  const char* const names[] = {"Cliffs_01", "Cliffs_02", "Cliffs_03", "Cliffs_04", "Cliffs_05"};
  for (const char* pName : names)
    Class(pName, Pelgin::cfLuaObject, m_pCliff);
  Pelgin::GetAsyncRandom().Seed(77);
  Run("m = grid(16) for x = 1, 13 do m:set(x, 5, 2048) m:set(x, 6, 1024) m:set(x, 7, 1024) end "
      "d = grid(16) - 1024 for x = 2, 12 do d:set(x, 6, 0) end r = grid(16) PlaceCliffs(m, d, r)");
  std::vector<GameObject*> objects = MapObjects();
  int32_t nAnchored = std::stoi(Results("return r:sum() / 1024"));
  EXPECT_GT(nAnchored, 0);
  EXPECT_EQ(int32_t(objects.size()), nAnchored);
  int32_t nMade = 0;
  for (const char* pName : names)
    nMade += Made(pName);
  EXPECT_EQ(nMade, nAnchored);
  std::vector<Point> spots;
  for (GameObject* pObject : objects) {
    EXPECT_TRUE(std::any_of(std::begin(names), std::end(names),
                            [&](const char* pName) { return pObject->m_pClass->m_Name == Corvel::StrID(pName); }));
    m_Link.GetSpotPositions(pObject, "Top", spots);
    ASSERT_EQ(spots.size(), 1u);
    EXPECT_EQ(spots[0].z, kGround) << "the top spot rests on the ground";
    EXPECT_EQ(spots[0].y, 6 * Pelgin::Terrain::kHeightTile) << "between two cells of the traced row";
    EXPECT_EQ(pObject->m_pos.z, kGround - kTop.z);
    EXPECT_EQ(pObject->m_scale, 100) << "flat ground: the outline spans no height";
  }
}

} // namespace
