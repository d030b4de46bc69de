// Paths in a loaded world: destination-lock paths and their markers, box
// changes through the realm, and walking units in save games.
#include <gtest/gtest.h>

#include <memory>

#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectGroups.h"
#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/pf/pfAStar.h"
#include "Pelgin/pf/pfDestlock.h"
#include "Pelgin/pf/pfStraightLine.h"
#include "Pelgin/terrain/terTerrain.h"
#include "common/testBlocks.h"
#include "common/testLuaRun.h"
#include "common/testObjectWorld.h"

namespace {

using Corvel::InvalidZ;
using Corvel::Point;
using Pelgin::GameObject;
using Pelgin::IPath;

Point P(int32_t x, int32_t y) { return Point(x, y, InvalidZ); }

const char kWorldPathfind[] = R"(pathfind = {
  basedefs = {hor = 10, diag = 14, pqInitSize = 4000},
  stat0 = {depth = 8000, road0 = 1, road1 = 1, terrain = 2, max_radius = 100},
  pfGeometric = {}})";

class PathWorldWalkTest : public ObjectWorldTest<GameWorldTest>
{
protected:
  void SetUp() override
  {
    ObjectWorldTest<GameWorldTest>::SetUp();
    Run(kWorldPathfind);
    OpenWorld();
    RegisterObjectScripts("FinishObjectClasses()");
    Pelgin::Test::ObjectPools::Class("Walker");
    Pelgin::Test::ObjectPools::Class("Destlock", Pelgin::efDestlock);
    Pelgin::Test::ObjectPools::Class("Rester");
    Pelgin::Terrain& t = *m_pRealm->GetTerrain();
    t.ResetPassGrids();
  }

  void TearDown() override
  {
    CloseWorld();
    ObjectWorldTest<GameWorldTest>::TearDown();
  }

  Pelgin::IPathfinder* Destlock() { return m_pRealm->GetPathfinder(Pelgin::Realm::kDestlockPF); }

  GameObject* Rest(const Point& p, int32_t nRadius)
  {
    GameObject* pObject = Pelgin::CreateObject(Corvel::StrID("Rester"), p);
    if (!pObject || !pObject->GetEx())
      return nullptr;
    pObject->SetMovementWord(Pelgin::mvDestlockRadius, nRadius);
    pObject->SetEnumFlags(Pelgin::efResting);
    return pObject;
  }

  GameObject* Walker(const Point& p)
  {
    GameObject* pObject = Pelgin::CreateObject(Corvel::StrID("Walker"), p);
    return pObject && pObject->GetEx() ? pObject : nullptr;
  }

  // Advances from the start until the walk ends; the last status.
  static int32_t WalkToTheEnd(IPath& path, Point position)
  {
    for (int i = 0; i < 100; ++i) {
      Point next;
      int32_t nStatus = path.Advance(position, next);
      if (nStatus != Pelgin::paWalk)
        return nStatus;
      position = next;
    }
    return -1;
  }

  std::vector<uint8_t> Save()
  {
    auto block = Corvel::Test::NewMem();
    Corvel::RCPtr<Corvel::IPersistStream> writer;
    Corvel::CreatePersistWriter(writer, block);
    EXPECT_EQ(Pelgin::HandleManager::Get()->Persist(writer), nullptr);
    Corvel::IPersistent* pRealm = m_pRealm.get();
    EXPECT_EQ(writer->PersistObject(pRealm), nullptr);
    return Corvel::Test::Bytes(block.Get());
  }

  void Load(const std::vector<uint8_t>& bytes)
  {
    Pelgin::SetCurrentRealm(nullptr);
    m_pRealm.reset();
    Pelgin::g_ObjectGroups.Clear();
    Pelgin::HandleManager::Get()->InitFreeLists();
    Corvel::RCPtr<Corvel::IPersistStream> reader;
    Corvel::CreatePersistReader(reader, Corvel::Test::MemOf(bytes), 1);
    ASSERT_EQ(Pelgin::HandleManager::Get()->Persist(reader), nullptr);
    Corvel::IPersistent* pRead = nullptr;
    ASSERT_EQ(reader->PersistObject(pRead), nullptr);
    m_pRealm.reset(dynamic_cast<Pelgin::Realm*>(pRead));
    ASSERT_NE(m_pRealm, nullptr);
    Pelgin::SetCurrentRealm(m_pRealm.get());
  }

  // The walkers' paths of the loaded world by their kind.
  template <class T>
  std::vector<T*> PathsOf()
  {
    Pelgin::ObjectVector objects;
    m_pRealm->GetMap()->GetObjects(objects, 0, 0xffffffff);
    std::vector<T*> paths;
    for (GameObject* pObject : objects)
      if (pObject->OwnsEx())
        if (auto* pPath = dynamic_cast<T*>(pObject->Ex().m_pPath))
          paths.push_back(pPath);
    return paths;
  }
};

// Free end: the route stays and the marker stands on its end. Taken end:
// the walk is cut back to the first free point (every 75 units) and the
// route becomes partial. Nothing free: the walk ends where the unit stands
// and reports 3.
TEST_F(PathWorldWalkTest, DestinationLockPathsLockTheirEndOrCutTheWalk)
{
  const Point from = P(400, 400), to = P(1600, 400);
  std::unique_ptr<IPath> path(Destlock()->FindPath(from, &to, &to + 1, 0, 0));
  auto* pLock = dynamic_cast<Pelgin::DestlockPath*>(path.get());
  ASSERT_NE(pLock, nullptr);
  GameObject* pMarker = pLock->GetDestlockObject();
  ASSERT_NE(pMarker, nullptr);
  EXPECT_EQ(pMarker->m_pos, Pelgin::InvalidPos);
  EXPECT_EQ(pLock->GetState(), Pelgin::pfNotStarted);
  EXPECT_EQ(WalkToTheEnd(*path, from), Pelgin::paArrived);
  EXPECT_TRUE(pMarker->m_pos.Equal2D(to));
  EXPECT_TRUE(pMarker->GetEnumFlags() & Pelgin::efDestlock);
  EXPECT_FALSE(pLock->IsPartial());

  ASSERT_NE(Rest(to, 0), nullptr);  // blocks 100 units around the end
  path.reset(Destlock()->FindPath(from, &to, &to + 1, 0, 0));
  pLock = dynamic_cast<Pelgin::DestlockPath*>(path.get());
  ASSERT_NE(pLock, nullptr);
  Point next;
  ASSERT_EQ(path->Advance(from, next), Pelgin::paWalk);
  EXPECT_FALSE(pLock->IsNotLockable());
  EXPECT_TRUE(path->IsPartial());
  EXPECT_EQ(path->GetPoint(path->GetPointCount() - 1), P(1450, 400));
  EXPECT_TRUE(pLock->GetDestlockObject()->m_pos.Equal2D(P(1450, 400)));
  EXPECT_EQ(path->GetEndPoint(), to);  // the planned end

  ASSERT_NE(Rest(P(1000, 400), 2000), nullptr);
  path.reset(Destlock()->FindPath(from, &to, &to + 1, 0, 0));
  pLock = dynamic_cast<Pelgin::DestlockPath*>(path.get());
  ASSERT_NE(pLock, nullptr);
  EXPECT_EQ(path->Advance(from, next), Pelgin::paArrivedNoLock);
  EXPECT_TRUE(pLock->IsNotLockable());
  EXPECT_EQ(path->GetPointCount(), 1);
  EXPECT_TRUE(pLock->GetDestlockObject()->m_pos.Equal2D(from));
}

TEST_F(PathWorldWalkTest, AnObjectsDestinationLockPathIsItsOwn)
{
  GameObject* pWalker = Walker(P(400, 400));
  ASSERT_NE(pWalker, nullptr);
  const Point to = P(1600, 900);
  IPath* pPath = Destlock()->FindPath(pWalker, P(400, 400), to, 0, 0);
  auto* pLock = dynamic_cast<Pelgin::DestlockPath*>(pPath);
  ASSERT_NE(pLock, nullptr);
  EXPECT_EQ(pLock->GetInner()->GetOwner(), pWalker);
  EXPECT_EQ(pLock->GetProfile(), Pelgin::GetPathProfile(*pWalker));
  pWalker->SetPath(pPath);
  EXPECT_EQ(pLock->GetOwner(), pWalker);
  GameObject* pMarker = pLock->GetDestlockObject();
  EXPECT_EQ(WalkToTheEnd(*pLock, P(400, 400)), Pelgin::paArrived);
  // The walker's own marker does not keep it from its end.
  EXPECT_TRUE(Pelgin::CheckDestlockForObject(pWalker, to));
  pWalker->SetPath(nullptr);
  EXPECT_TRUE(pMarker->IsDone());
}

// A box across one route marks it alone, also the routes of the
// destination-lock pathfinder's own search.
TEST_F(PathWorldWalkTest, BoxChangesReachTheRoutesTheyCross)
{
  const Point from = P(400, 400), to = P(2000, 400), far = P(2000, 2000);
  std::unique_ptr<IPath> crossed(Destlock()->FindPath(from, &to, &to + 1, 0, 0));
  std::unique_ptr<IPath> other(Destlock()->FindPath(P(400, 2000), &far, &far + 1, 0, 0));
  std::unique_ptr<IPath> plain(m_pRealm->GetAStarPathfinder()->FindPath(from, &to, &to + 1, 0, 0));
  ASSERT_TRUE(crossed && other && plain);
  m_pRealm->OnBoxChanged(Corvel::Box(P(1000, 300), P(1100, 500)), Pelgin::esWalk);
  EXPECT_TRUE(crossed->NeedsRepath());
  EXPECT_TRUE(plain->NeedsRepath());
  EXPECT_FALSE(other->NeedsRepath());
  // The re-plan takes the marker off the map and locks the new end.
  Point next;
  EXPECT_EQ(crossed->Advance(from, next), Pelgin::paWalk);
  EXPECT_FALSE(crossed->NeedsRepath());
  EXPECT_TRUE(crossed->GetDestlockObject()->m_pos.Equal2D(to));
}

// Units walking every kind of path come back from a save as they were, and
// saving them again gives the same bytes.
TEST_F(PathWorldWalkTest, WalkingUnitsSaveLoadSaveByteIdentical)
{
  const Point to = P(2000, 1500), to2 = P(1500, 2200);
  GameObject* pA = Walker(P(400, 400));
  GameObject* pB = Walker(P(600, 400));
  GameObject* pC = Walker(P(800, 400));
  GameObject* pD = Walker(P(400, 900));
  ASSERT_TRUE(pA && pB && pC && pD);
  Point next;
  // D's route is made first, so the A* pathfinder lists it before A's.
  pD->SetPath(m_pRealm->GetAStarPathfinder()->FindPath(pD, P(400, 900), &to2, &to2 + 1));
  pA->SetPath(m_pRealm->GetAStarPathfinder()->FindPath(pA, P(400, 400), &to, &to + 1));
  pB->SetPath(Destlock()->FindPath(pB, P(600, 400), to2, 0, 0));
  pC->SetPath(m_pRealm->GetPathfinder(Pelgin::Realm::kStraightLinePF)->FindPath(pC, P(800, 400), &to, &to + 1));
  for (GameObject* p : {pA, pB, pC})
    ASSERT_EQ(dynamic_cast<IPath*>(p->Ex().m_pPath)->Advance(p->m_pos, next), Pelgin::paWalk);
  m_pRealm->GetAStarPathfinder()->GetLiveList().First()->Invalidate();
  // A unit taken out of the world while walking is not saved with its path.
  GameObject* pGone = Walker(P(900, 900));
  ASSERT_NE(pGone, nullptr);
  pGone->SetPath(m_pRealm->GetAStarPathfinder()->FindPath(pGone, P(900, 900), &to, &to + 1));
  pGone->Done(false);
  ASSERT_EQ(m_pRealm->GetAStarPathfinder()->GetLivePaths().Count(), 3);

  const std::vector<uint8_t> first = Save();
  Load(first);
  EXPECT_EQ(Save(), first);

  std::vector<Pelgin::CPath*> paths = PathsOf<Pelgin::CPath>();
  ASSERT_EQ(paths.size(), 2u);
  Pelgin::AStarPathfinder* pAStar = m_pRealm->GetAStarPathfinder();
  EXPECT_EQ(pAStar->GetLivePaths().Count(), 2);
  for (Pelgin::CPath* pPath : paths) {
    EXPECT_EQ(pPath->GetPathfinder(), pAStar);
    EXPECT_EQ(pPath->GetMaxHeightDiff(), 50);
    EXPECT_NE(pPath->GetOwner(), nullptr);
    EXPECT_FALSE(pPath->IsAwaitingOwner());
  }
  std::vector<Pelgin::DestlockPath*> locks = PathsOf<Pelgin::DestlockPath>();
  ASSERT_EQ(locks.size(), 1u);
  auto* pDestlock = dynamic_cast<Pelgin::DestlockPF*>(Destlock());
  ASSERT_NE(pDestlock, nullptr);
  ASSERT_NE(locks[0]->GetInner(), nullptr);
  EXPECT_EQ(pDestlock->GetInner()->GetLivePaths().First(), locks[0]->GetInner());
  ASSERT_NE(locks[0]->GetDestlockObject(), nullptr);
  EXPECT_TRUE(locks[0]->GetDestlockObject()->m_pos.Equal2D(to2));
  // The inner search asks the lock tests again: a point on the marker of
  // another unit is refused (a request first sets the goal height).
  const Point free = P(2500, 400);
  std::unique_ptr<IPath> probe(pDestlock->GetInner()->FindPath(P(2300, 400), &free, &free + 1, 0, 0));
  EXPECT_TRUE(pDestlock->GetInner()->IsAcceptableDestination(free, nullptr, 0, 0));
  EXPECT_FALSE(pDestlock->GetInner()->IsAcceptableDestination(to2, nullptr, 0, 0));
  probe.reset();
  ASSERT_EQ(PathsOf<Pelgin::StraightLinePath>().size(), 1u);
  // The walks go on.
  for (Pelgin::CPath* pPath : paths)
    EXPECT_EQ(WalkToTheEnd(*pPath, pPath->GetPoint(0)), Pelgin::paArrived);
  EXPECT_EQ(WalkToTheEnd(*locks[0], locks[0]->GetPoint(0)), Pelgin::paArrived);
}

} // namespace
