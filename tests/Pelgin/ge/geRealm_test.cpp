// The realm: a world loaded from its folder, box-change notifications and
// their batch, the surfaces re-applied over a change, and the saved form.
#include "Pelgin/ge/geRealm.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "Corvel/core/crPersist.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/game/gameErrorCodes.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectGroups.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/mapgen/mgWorld.h"
#include "Pelgin/terrain/terLua.h"
#include "Pelgin/terrain/terPassLine.h"
#include "Pelgin/terrain/terTerrain.h"
#include "common/testGameWorld.h"

namespace {

using Corvel::Box;
using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::GameObject;
using Pelgin::Realm;

constexpr int32_t kMaxRadius = 100; // what the links answer for the largest surfaces radius

// What the rebuilds asked of the services around the realm.
struct Rebuilds
{
  // One entry for each call, in call order, so a test can check both how often a rebuild ran and
  // over which box.
  std::vector<Box> walkable, recompute, blockPass, pathfinder;
  std::vector<std::pair<GameObject*, uint32_t>> applied;
};
// The links are plain function pointers, so their lambdas can capture nothing. They reach the
// running test's record through this pointer, which must be set before a realm calls them.
Rebuilds* s_pRebuilds = nullptr;

void InstallRecordingLinks()
{
  Pelgin::RealmLinks& links = Pelgin::GetRealmLinks();
  links.pfnMaxSurfacesRadius = [] { return kMaxRadius; };
  links.pfnMarkWalkableDirty = [](const Box& box) { s_pRebuilds->walkable.push_back(box); };
  links.pfnRecomputePassRect = [](Pelgin::Terrain&, const Box& box) { s_pRebuilds->recompute.push_back(box); };
  links.pfnRebuildBlockPass = [](Pelgin::Terrain&, const Box& box) { s_pRebuilds->blockPass.push_back(box); };
  links.pfnPassabilityChanged = [](Realm&, const Box& box) { s_pRebuilds->pathfinder.push_back(box); };
  // Surfaces 50 units around the object.
  links.pfnObjectSurfacesBox = [](GameObject* pObject, Box& out) {
    // The surfaces are a square of 100 x 100 units around the object: at (2000, 2000) they span
    // 1950 to 2050 each way.
    out = Box(pObject->m_pos - Point(50, 50, 0), pObject->m_pos + Point(50, 50, 0));
    return true;
  };
  links.pfnApplyObjectSurfaces = [](GameObject* pObject, uint32_t uMask) {
    s_pRebuilds->applied.emplace_back(pObject, uMask);
  };
}

Box Grown(Box box, int32_t n)
{
  box.Inflate(Point(n, n, 0));
  return box;
}

class RealmTest : public GameWorldTest
{
protected:
  void SetUp() override
  {
    GameWorldTest::SetUp();
    s_pRebuilds = &m_Rebuilds;
    InstallRecordingLinks();
    WriteMap("maps/Small", 33, 33);
  }
  void TearDown() override
  {
    // The realm goes while s_pRebuilds is still set, so a link called during its release has a
    // record to write to.
    m_pRealm.reset();
    // This variable is global and would carry its setting into the next test.
    Pelgin::Var::config::NoPassability.Set(0);
    s_pRebuilds = nullptr;
    GameWorldTest::TearDown();
  }

  // A realm of the small map whose whole-map change is already rebuilt.
  Realm& Settled()
  {
    m_pRealm.reset(Realm::Create("t/maps/Small", nullptr));
    EXPECT_NE(m_pRealm, nullptr);
    // Closing with false ends the batch Create leaves open and runs the rebuild of the whole map.
    // The dirty rectangle and the recorded calls that come from it are then dropped, so a test
    // sees just its own changes.
    m_pRealm->CloseBatch(false);
    Box dirty;
    m_pRealm->GetTerrain()->TakeDirtyPass(dirty);
    m_Rebuilds = Rebuilds();
    return *m_pRealm;
  }

  GameObject* Place(Pelgin::ClassRecord* pClass, const Point& p, uint32_t uEnumFlags = Pelgin::efSurfaces)
  {
    // The bit 1 is added whatever flags are asked for, so a caller that passes 1 gets an object
    // without surfaces.
    GameObject* pObject = Pelgin::Test::ObjectPools::Make(pClass, uEnumFlags | 1);
    m_pRealm->GetMap()->Move(pObject, p);
    pObject->m_pos = p;
    return pObject;
  }

  Rebuilds m_Rebuilds;
  std::unique_ptr<Realm> m_pRealm;
};

TEST_F(RealmTest, CreateLoadsTheFolderWithTheWholeMapPending)
{
  m_pRealm.reset(Realm::Create("t/maps/Small", nullptr));
  ASSERT_NE(m_pRealm, nullptr);
  // The path was given without its closing slash; the realm's name has it added, and the map name
  // is the last folder.
  EXPECT_EQ(m_pRealm->GetName(), "t/maps/Small/");
  EXPECT_EQ(m_pRealm->GetMapName(), "Small");
  EXPECT_EQ(m_pRealm->GetTerrain()->m_nHeightMapWidth, 33);
  // 33 height points span 32 steps of 300 units: 32 * 300 = 9600.
  EXPECT_EQ(m_pRealm->GetMap()->GetSize(), Point(9600, 9600, InvalidZ));
  EXPECT_TRUE(m_pRealm->IsBatchOpen());
  EXPECT_EQ(m_pRealm->GetPendingBox(), Box(Point(0, 0, InvalidZ), Point(9600, 9600, InvalidZ)));
  EXPECT_EQ(m_pRealm->GetPendingMask(), Pelgin::esAll);
  EXPECT_TRUE(m_Rebuilds.recompute.empty());

  WriteMap("maps/Huge", 2049, 2049);
  EXPECT_EQ(Realm::Create("t/maps/Huge", nullptr), nullptr);
}

TEST_F(RealmTest, TheBaseFolderGivesTheWater)
{
  Pelgin::Terrain base;
  ASSERT_TRUE(base.Init(33, 33));
  std::fill_n(base.m_pWaterMap, base.m_nWaterMapWidth * base.m_nWaterMapHeight, uint16_t(700));
  std::filesystem::create_directories(m_Dir / "maps/Base");
  ASSERT_EQ(base.SaveWaterGrid("t/maps/Base/water_height.grid", nullptr), nullptr);
  m_pRealm.reset(Realm::Create("t/maps/Small/", "t/maps/Base/"));
  ASSERT_NE(m_pRealm, nullptr);
  EXPECT_EQ(m_pRealm->GetTerrain()->GetWaterHeight(Point(4000, 4000)), 700);
}

TEST_F(RealmTest, ABatchUnitesItsNotificationsIntoOneRebuild)
{
  Realm& realm = Settled();
  Box a(Point(1000, 1000, 0), Point(1200, 1300, 0)), b(Point(3000, 500, 0), Point(3100, 600, 0));
  bool bWasOpen = realm.OpenBatch();
  realm.OnBoxChanged(a, Pelgin::esWalk);
  realm.OnBoxChanged(b, Pelgin::esBlockPass);
  // A box without area and a mask of 0 both have to be ignored. Were they counted, the united box
  // would begin at the map's corner instead of (1000, 500) and reach 9000.
  realm.OnBoxChanged(Box(Point(5, 5, 0), Point(5, 5, 0)), Pelgin::esAll);
  realm.OnBoxChanged(Box(Point(0, 0, 0), Point(9000, 9000, 0)), 0);
  EXPECT_TRUE(m_Rebuilds.walkable.empty() && m_Rebuilds.recompute.empty());
  // bWasOpen is false here, so this close is the outermost one and runs the rebuild.
  realm.CloseBatch(bWasOpen);

  // The union spans x 1000 to 3100 and y 500 to 1300, including the ground between the two boxes,
  // and is then grown by the margin on each side.
  Box both = a;
  both.Add(b);
  Box change = Grown(both, Realm::kChangeMargin);
  EXPECT_EQ(m_Rebuilds.walkable, std::vector<Box>{change});
  EXPECT_EQ(m_Rebuilds.recompute, std::vector<Box>{change});
  // This rebuild reaches further than the others, by the largest surfaces radius of 100 on each
  // side.
  EXPECT_EQ(m_Rebuilds.blockPass, std::vector<Box>{Grown(change, kMaxRadius)});
  EXPECT_EQ(m_Rebuilds.pathfinder, std::vector<Box>{change});
  Box dirty;
  realm.GetTerrain()->TakeDirtyPass(dirty);
  EXPECT_TRUE(dirty.Intersects(change) && dirty.Point2DInside(both.Center())) << "the pass rectangle is invalidated";
  EXPECT_FALSE(realm.IsBatchOpen());
  EXPECT_EQ(realm.GetPendingMask(), 0u);
}

TEST_F(RealmTest, EachSurfaceKindRebuildsWhatItTouches)
{
  // A collision or road change re-applies objects with esAllPass, not just with the kind that
  // changed. A terrain change re-applies esTerrain alone, and a walk change re-applies no object.
  const struct
  {
    uint32_t uMask;
    bool bWalkable, bPassability, bBlockPass;
    uint32_t uApplied; // 0: no object is re-applied
  } cases[] = {
      {Pelgin::esWalk, true, false, false, 0},
      {Pelgin::esTerrain, false, false, false, Pelgin::esTerrain},
      {Pelgin::esCollision, false, true, true, Pelgin::esAllPass},
      {Pelgin::esWalk | Pelgin::esRoad, true, true, true, Pelgin::esAllPass},
  };
  Realm& realm = Settled();
  Pelgin::Entity entity;
  Pelgin::ClassRecord* pClass = Pelgin::Test::ObjectPools::Class("Wall");
  pClass->m_pEntity = &entity;
  GameObject* pWall = Place(pClass, Point(2000, 2000, 0));
  for (const auto& c : cases) {
    m_Rebuilds = Rebuilds();
    // No batch is open, so the call rebuilds at once and the counts below belong to this case
    // alone.
    realm.OnBoxChanged(Box(Point(1900, 1900, 0), Point(2100, 2100, 0)), c.uMask);
    EXPECT_EQ(m_Rebuilds.walkable.size(), size_t(c.bWalkable)) << c.uMask;
    EXPECT_EQ(m_Rebuilds.recompute.size(), size_t(c.bPassability)) << c.uMask;
    EXPECT_EQ(m_Rebuilds.pathfinder.size(), size_t(c.bPassability)) << c.uMask;
    EXPECT_EQ(m_Rebuilds.blockPass.size(), size_t(c.bBlockPass)) << c.uMask;
    auto applied = c.uApplied ? std::vector<std::pair<GameObject*, uint32_t>>{{pWall, c.uApplied}}
                              : std::vector<std::pair<GameObject*, uint32_t>>{};
    EXPECT_EQ(m_Rebuilds.applied, applied) << c.uMask;
  }
}

TEST_F(RealmTest, NoPassabilityKeepsEveryChangePending)
{
  Pelgin::Var::config::NoPassability.Set(1);
  m_pRealm.reset(Realm::Create("t/maps/Small", nullptr));
  ASSERT_NE(m_pRealm, nullptr);
  // With the variable set this close neither rebuilds nor ends the batch, so OpenBatch below finds
  // it open and the esBlockPass change joins the whole-map one already pending.
  m_pRealm->CloseBatch(false);
  bool bWasOpen = m_pRealm->OpenBatch();
  m_pRealm->OnBoxChanged(Box(Point(10, 10, 0), Point(20, 20, 0)), Pelgin::esBlockPass);
  m_pRealm->CloseBatch(bWasOpen);
  EXPECT_TRUE(m_pRealm->IsBatchOpen());
  EXPECT_EQ(m_pRealm->GetPendingMask(), Pelgin::esAll);
  EXPECT_TRUE(m_Rebuilds.walkable.empty() && m_Rebuilds.recompute.empty() && m_Rebuilds.blockPass.empty());
}

// Objects are re-applied by their class's order, smaller first, and within
// one order as the map visits them; objects whose surfaces miss the change
// and objects without surfaces are left alone.
TEST_F(RealmTest, TheCurrentRealmLendsItsTerrainToScriptsAndMapGeneration)
{
  Realm& realm = Settled();
  // Held by reference, so the checks after the realm's release see the links as they are then.
  const Pelgin::MapGenLinks& gen = Pelgin::GetMapGenLinks();
  Pelgin::SetCurrentRealm(&realm);
  EXPECT_EQ(Pelgin::GetScriptTerrain(), realm.GetTerrain());
  EXPECT_TRUE(Pelgin::HasScriptRealm());
  EXPECT_EQ(Pelgin::GetMapGenTerrain(), realm.GetTerrain());
  for (int32_t nProfile = 0; nProfile < Pelgin::kPathfindProfileCount; ++nProfile) {
    uint8_t uMask = 0xff;
    EXPECT_TRUE(Pelgin::GetMapGenPassMask(nProfile, uMask));
    EXPECT_EQ(uMask, Pelgin::GetProfilePassMask(nProfile)) << nProfile;
  }
  uint8_t uMask = 0;
  EXPECT_FALSE(Pelgin::GetMapGenPassMask(Pelgin::kPathfindProfileCount, uMask));

  // Map generation's batch nests in the realm's and rebuilds once, when the outer one closes.
  Box a(Point(1000, 1000, 0), Point(1200, 1300, 0)), b(Point(3000, 500, 0), Point(3100, 600, 0));
  bool bOuter = gen.pfnOpenChangeBatch();
  bool bInner = gen.pfnOpenChangeBatch();
  // Opening returns whether a batch was already open, and the matching close takes that value
  // back: closing with true leaves the batch open, closing with false runs the rebuild.
  EXPECT_FALSE(bOuter);
  EXPECT_TRUE(bInner);
  realm.OnBoxChanged(a, Pelgin::esAllPass);
  gen.pfnCloseChangeBatch(bInner);
  EXPECT_TRUE(realm.IsBatchOpen());
  EXPECT_TRUE(m_Rebuilds.recompute.empty());
  realm.OnBoxChanged(b, Pelgin::esAllPass);
  gen.pfnCloseChangeBatch(bOuter);
  Box both = a;
  both.Add(b);
  EXPECT_EQ(m_Rebuilds.recompute, std::vector<Box>{Grown(both, Realm::kChangeMargin)});
  EXPECT_FALSE(realm.IsBatchOpen());
  EXPECT_EQ(realm.GetPendingMask(), 0u);

  // A terrain of the scripts' own outlives the realm; the realm's does not.
  Pelgin::Terrain own;
  // The scripts' terrain replaces the realm's here. Releasing the realm clears the links of map
  // generation but leaves a terrain that is not its own.
  Pelgin::SetScriptTerrain(&own);
  m_pRealm.reset();
  EXPECT_EQ(Pelgin::GetScriptTerrain(), &own);
  EXPECT_EQ(gen.pTerrain, nullptr);
  EXPECT_EQ(gen.pfnOpenChangeBatch, nullptr);
  Settled();
  // Becoming current puts the new realm's terrain in place of own, and its release then clears it,
  // so no script pointer to the local own remains when the test ends.
  Pelgin::SetCurrentRealm(m_pRealm.get());
  m_pRealm.reset();
  EXPECT_EQ(Pelgin::GetScriptTerrain(), nullptr);
  EXPECT_FALSE(Pelgin::HasScriptRealm());
}

// Records the order in which the map hands out objects with surfaces, since that order decides
// between objects of equal class order.
class VisitOrder : public Pelgin::IMapEnum
{
public:
  int32_t Visit(GameObject* pObject) override
  {
    objects.push_back(pObject);
    return kContinue;
  }
  uint32_t GetRequiredFlags() override { return Pelgin::efSurfaces; }
  std::vector<GameObject*> objects;
};

TEST_F(RealmTest, SurfacesAreReappliedBySmallerOrderFirst)
{
  Realm& realm = Settled();
  Pelgin::Entity entity;
  Pelgin::ClassRecord* pLate = Pelgin::Test::ObjectPools::Class("Late");
  Pelgin::ClassRecord* pEarly = Pelgin::Test::ObjectPools::Class("Early");
  pLate->m_pEntity = pEarly->m_pEntity = &entity;
  pLate->m_nSurfacesOrder = 5;
  pEarly->m_nSurfacesOrder = -3;
  GameObject* pLate1 = Place(pLate, Point(4000, 4000, 0));
  GameObject* pEarly1 = Place(pEarly, Point(4100, 4000, 0));
  GameObject* pEarly2 = Place(pEarly, Point(4000, 4100, 0));
  // The surfaces span y 4240 to 4340, while the box below ends at 4150 before its margin.
  Place(pEarly, Point(4000, 4290, 0));                 // its surfaces end before the change
  Place(pEarly, Point(4050, 4050, 0), 1);             // no surfaces
  Box box(Point(3950, 3950, 0), Point(4150, 4150, 0));
  VisitOrder visit;
  // The search area is wider than the change by the margin and the largest radius, since an
  // object's surfaces can reach in from outside.
  realm.GetMap()->EnumObjects(Grown(box, Realm::kChangeMargin + kMaxRadius), visit);
  std::vector<GameObject*> expected;
  // The early class, order -3, goes first and keeps the map's order; the late one, order 5,
  // follows although it was placed first.
  for (GameObject* p : visit.objects)
    if (p == pEarly1 || p == pEarly2)
      expected.push_back(p);
  expected.push_back(pLate1);

  realm.OnBoxChanged(box, Pelgin::esTerrain);
  std::vector<GameObject*> applied;
  for (const auto& [pObject, uMask] : m_Rebuilds.applied)
    applied.push_back(pObject);
  EXPECT_EQ(applied, expected);
}

// The saved form, written into memory and read back through the factory.
class RealmSaveTest : public RealmTest
{
protected:
  std::string Write(Realm& realm, int32_t nAfter)
  {
    Corvel::RCPtr<Corvel::IBlock> block;
    Corvel::CreateMemBlock(block, 256);
    Corvel::RCPtr<Corvel::IPersistStream> stream;
    Corvel::CreatePersistWriter(stream, block);
    // The handle table goes first, as in a save game.
    EXPECT_EQ(Pelgin::HandleManager::Get()->Persist(stream), nullptr);
    Corvel::IPersistent* pObject = &realm;
    EXPECT_EQ(stream->PersistObject(pObject), nullptr);
    // The number after the realm shows whether reading consumes exactly the bytes that were
    // written.
    EXPECT_EQ(stream->PersistInt(nAfter), nullptr);
    std::string bytes(block->GetSize(), '\0');
    block->Read(0, bytes.data(), uint32_t(bytes.size()));
    return bytes;
  }
  // The realm read back and the number written after it.
  Corvel::ErrorCategory Read(const std::string& bytes, uint8_t uFlag, std::unique_ptr<Realm>& out, int32_t& nAfter)
  {
    Corvel::RCPtr<Corvel::IBlock> block;
    Corvel::CreateMemBlock(block, 256);
    block->SetSize(uint32_t(bytes.size()));
    block->Write(0, bytes.data(), uint32_t(bytes.size()));
    Corvel::RCPtr<Corvel::IPersistStream> stream;
    Corvel::CreatePersistReader(stream, block, uFlag);
    if (Corvel::ErrorCategory err = Pelgin::HandleManager::Get()->Persist(stream))
      return err;
    Corvel::IPersistent* pObject = nullptr;
    Corvel::ErrorCategory err = stream->PersistObject(pObject);
    // out takes the object before err is looked at, so a realm left by a failed read is still
    // released.
    out.reset(dynamic_cast<Realm*>(pObject));
    return err ? err : stream->PersistInt(nAfter);
  }
};

TEST_F(RealmSaveTest, ARealmReadBackHoldsItsWorld)
{
  Realm& realm = Settled();
  // The batch is open while saving, so the realm read back must have it open too.
  realm.OpenBatch();
  GameObject* pHut = Place(Pelgin::Test::ObjectPools::Class("Object"), Point(700, 800, 0));
  Pelgin::SetGroupID(pHut, 7);
  std::string bytes = Write(realm, 4242);
  m_pRealm.reset();
  // The old realm is gone by now, so the handle lists can start afresh before the saved table is
  // read; the loop does the same after each round.
  Pelgin::HandleManager::Get()->InitFreeLists();

  // The same bytes are read twice; the reader's flag alone decides whether the groups come back.
  for (uint8_t uFlag : {1, 0}) {
    std::unique_ptr<Realm> pRead;
    int32_t nAfter = 0;
    ASSERT_EQ(Read(bytes, uFlag, pRead, nAfter), nullptr);
    EXPECT_EQ(nAfter, 4242) << "the stream stays in step";
    EXPECT_EQ(pRead->GetName(), "t/maps/Small/");
    EXPECT_TRUE(pRead->IsBatchOpen());
    EXPECT_EQ(pRead->GetTerrain()->m_nHeightMapWidth, 33);
    Pelgin::ObjectVector objects;
    pRead->GetMap()->GetObjects(objects, 0, 0xffffffff);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->m_pos, Point(700, 800, 0));
    // Only a save that records editor data brings its groups along.
    const Pelgin::ObjectGroups& groups = Pelgin::g_ObjectGroups;
    ASSERT_EQ(groups.ids.size(), uFlag ? 1u : 0u);
    if (uFlag) {
      EXPECT_EQ(Pelgin::GetGroupID(objects[0]), 7);
      EXPECT_EQ(groups.first.at(7), objects[0]->m_handle);
      EXPECT_EQ(Pelgin::GetObjectsInGroup(objects[0]), Pelgin::ObjectVector{objects[0]});
    }
    pRead.reset();
    EXPECT_TRUE(groups.ids.empty() && groups.next.empty() && groups.first.empty()) << "released objects leave";
    Pelgin::HandleManager::Get()->InitFreeLists();
  }
}

TEST_F(RealmSaveTest, ADamagedNameLengthIsACorruptFile)
{
  std::string bytes = Write(Settled(), 0);
  m_pRealm.reset();
  size_t uAt = bytes.find("t/maps/Small/");
  ASSERT_NE(uAt, std::string::npos);
  const int32_t nHuge = 0x7ffffff0;
  // The four bytes before the name hold its length. The new value stays positive, so a test for
  // negative lengths would not catch it, yet it is far beyond what the stream holds.
  std::memcpy(&bytes[uAt - 4], &nHuge, 4);
  std::unique_ptr<Realm> pRead;
  int32_t nAfter = 0;
  EXPECT_EQ(Read(bytes, 1, pRead, nAfter), Pelgin::Err::FileCorrupt);
}

} // namespace
