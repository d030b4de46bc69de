// Game object records: the shared default record, flags and their lists,
// ground height, size, extension records and release, and the clock their
// times come from.
#include "Pelgin/ge/geTestWorld.h"

#include "Pelgin/entity/entEntity.h"
#include "Pelgin/game/gameClock.h"
#include "Pelgin/luaBase/luaLinks.h"
#include "common/testLogCapture.h"

using namespace Pelgin;
using Corvel::InvalidZ;
using Corvel::Point;

namespace {

// Exercises single game objects through their public calls: flags, ground height, size, movement
// and the extension record that holds the rarer fields. An object reads a shared default record
// until GetEx gives it one from a pool of limited size, so many tests call GetEx before they write
// through m_pEx. Ground heights come from service functions installed in the world links; here
// they return static numbers that a test sets first. Time reads 0 until a FakeClock is installed.
class GameObjectTest : public GeTest
{
protected:
  // A child attached to a parent the way the attachment code links them.
  void Attach(GameObject* pParent, GameObject* pChild)
  {
    // The record must exist before m_pEx is written. Both directions of the link are needed: the
    // parent's list to reach down the tree, the child's m_pParent to reach up.
    ASSERT_TRUE(pParent->GetEx());
    ASSERT_TRUE(pChild->GetEx());
    pParent->m_pEx->m_attaches.push_back(pChild);
    pChild->m_pEx->m_pParent = pParent;
  }

  // The links are given plain functions without any context, so the heights have to be static.
  // They keep their values from test to test; set the ones a test depends on.
  static int32_t s_nTerrain, s_nWater, s_nWalk;
  static int32_t Terrain(const Point&) { return s_nTerrain; }
  static int32_t Water(const Point&) { return s_nWater; }
  static int32_t Walk(const Point&) { return s_nWalk; }
};

int32_t GameObjectTest::s_nTerrain, GameObjectTest::s_nWater, GameObjectTest::s_nWalk;

// The world's clock as a test sets it, installed for the fixture's life.
class FakeClock : public IGameClock
{
public:
  // The exchange installs this clock and remembers the former one in a single step, and the
  // destructor puts that one back. Clocks that overlap must therefore be destroyed in reverse
  // order.
  FakeClock() : m_pOld(g_pGameClock.exchange(this)) {}
  ~FakeClock() override { g_pGameClock = m_pOld; }
  int32_t GetGameTime() const override { return m_nGame; }
  int32_t GetRealTime() const override { return m_nReal; }
  int32_t GetTimeFactor() const override { return 1000; }
  // There is no generator, so this clock suits only code that draws no random numbers.
  Corvel::IRandomGenerator* GetRandom() const override { return nullptr; }

  int32_t m_nGame = 0;
  int32_t m_nReal = 0;

private:
  IGameClock* m_pOld;
};

} // namespace

TEST_F(GameObjectTest, TimesComeFromTheGameClock)
{
  GameObject* pObject = Make();
  ASSERT_EQ(g_pGameClock.load(), nullptr);
  EXPECT_EQ(pObject->GetTime(), 0) << "no clock reads as time 0";
  FakeClock clock;
  clock.m_nGame = 700, clock.m_nReal = 1900;
  EXPECT_EQ(pObject->GetTime(), 700);
  // The object was made while time read 0, so birth times of 700 and 1900 show that they are taken
  // when the record is created. One is in game time, the other in real time.
  ASSERT_TRUE(pObject->GetEx());
  EXPECT_EQ(pObject->Ex().m_tBorn, 700);
  EXPECT_EQ(pObject->Ex().m_tBornAnim, 1900);
  // The flag switches the object's own clock from game time to real time.
  pObject->SetFlags(gofRealTimeAnim);
  EXPECT_EQ(pObject->GetTime(), 1900);
}

TEST_F(GameObjectTest, NewObjectsReadTheSharedDefaultRecord)
{
  GameObject* pObject = Make();
  EXPECT_FALSE(pObject->OwnsEx());
  EXPECT_EQ(pObject->Ex().m_animSpeedModifier, 100);
  EXPECT_EQ(pObject->Ex().m_idxAttachSpot, -1);
  EXPECT_EQ(pObject->Ex().m_pChannels, nullptr);
  EXPECT_EQ(pObject->Ex().m_ptPrevPos, InvalidPos);
  pObject->m_angle = 1234;
  // Without a period or a previous position the angle is simply m_angle, however far the asked
  // time lies from now.
  EXPECT_EQ(pObject->GetAngleAtTime(-50000), 1234);
  EXPECT_EQ(pObject->GetAngleAtTime(50000), 1234);
  // Writing a value that the default record already holds must not use up a pool record.
  pObject->SetAlphaRef(0, 0);
  pObject->SetPackedWord(3, 0);
  EXPECT_FALSE(pObject->OwnsEx()) << "default values need no record of their own";
  pObject->ReleaseRecord();
  // CompareExWithDefault returns true when the records differ, so false means that the shared
  // record came through the test unchanged.
  EXPECT_FALSE(CompareExWithDefault(*GetDefaultEx()));
}

TEST_F(GameObjectTest, AlwaysRenderableListHoldsEachObjectOnce)
{
  GameObject* pObject = Make();
  GameObject* pOther = Make();
  ObjectList& list = GetAlwaysRenderableList();
  pObject->SetFlags(gofAlwaysRenderable);
  pObject->SetFlags(gofAlwaysRenderable);
  // Clearing a flag that was not set must leave the list as it is.
  pOther->ClearFlags(gofAlwaysRenderable);
  EXPECT_EQ(list.Snapshot(), std::vector<GameObject*>{pObject});
  pObject->ClearFlags(gofAlwaysRenderable);
  EXPECT_TRUE(list.Snapshot().empty());
  // Release has to take the object off both lists, or they would keep a pointer to a released
  // record.
  pObject->SetFlags(gofAttachedToCamera | gofAlwaysRenderable);
  pObject->ReleaseRecord();
  EXPECT_FALSE(GetCameraAttachedList().Contains(pObject));
  EXPECT_FALSE(list.Contains(pObject));
}

TEST_F(GameObjectTest, GroundBitsMarkTheCachedHeightStaleButOnly0x40DropsIt)
{
  CMap& map = NewMap(4800, 4800);
  GetWorldLinks().pMap = &map;
  GetWorldLinks().pfnTerrainHeight = &Terrain;
  s_nTerrain = 500;
  GameObject* pObject = Make();
  pObject->m_pos = Point(10, 10, InvalidZ);
  // The first question works the height out and caches it; the checks below can tell the cached
  // 500 from the new terrain height of 700.
  EXPECT_EQ(pObject->GetPosZ(), 500);
  s_nTerrain = 700;
  // A change of a ground flag sets the stale bit by itself, but that alone does not make GetPosZ
  // ask the terrain again.
  pObject->SetFlags(gofOnWater);
  EXPECT_TRUE(pObject->m_gameFlags & gofGroundStale);
  EXPECT_EQ(pObject->GetPosZ(), 500) << "the cached height stays";
  pObject->ClearFlags(gofOnWater);
  EXPECT_EQ(pObject->GetPosZ(), 500);
  // Passing the stale bit to SetFlags is what drops the cached height.
  pObject->SetFlags(gofGroundStale);
  EXPECT_EQ(pObject->GetPosZ(), 700);
  // A valid z of the object's own wins over the ground height.
  pObject->m_pos.z = 42;
  EXPECT_EQ(pObject->GetPosZ(), 42);
}

TEST_F(GameObjectTest, GroundHeightTakesTheHighestOfTerrainWaterAndWalkableSurfaces)
{
  GameObject* pObject = Make();
  Point p(100, 100, InvalidZ);
  EXPECT_EQ(pObject->CalcGroundZ(p), InvalidZ) << "no realm";
  CMap& map = NewMap(4800, 4800);
  WorldLinks& links = GetWorldLinks();
  links.pMap = &map;
  EXPECT_EQ(pObject->CalcGroundZ(p), InvalidZ) << "no terrain service";
  links.pfnTerrainHeight = &Terrain;
  links.pfnWaterHeight = &Water;
  links.pfnWalkableHeight = &Walk;
  // InvalidZ from the walkable service means that there is no such surface here. Water at 300 does
  // not count until the object has gofOnWater.
  s_nTerrain = 100, s_nWater = 300, s_nWalk = InvalidZ;
  EXPECT_EQ(pObject->CalcGroundZ(p), 100);
  pObject->SetFlags(gofOnWater);
  EXPECT_EQ(pObject->CalcGroundZ(p), 300);
  s_nWalk = 400;
  EXPECT_EQ(pObject->CalcGroundZ(p), 400);
  pObject->m_pClass = Class("Grass");
  // With this class flag the terrain's 100 is used alone, although the object is on water and the
  // walkable surface lies at 400.
  pObject->m_pClass->m_uClassFlags = cfBakeInGrass;
  EXPECT_EQ(pObject->CalcGroundZ(p), 100);
}

TEST_F(GameObjectTest, RealTimeAnimReachesTheWholeTreeAndGroundFlagsOnlyTheObject)
{
  GameObject* pParent = Make();
  GameObject* pChild = Make();
  GameObject* pSecond = Make();
  GameObject* pGrandChild = Make();
  Attach(pParent, pChild);
  Attach(pParent, pSecond);
  Attach(pChild, pGrandChild);
  // One call carries two kinds of flag: the real-time bit has to go down to the grandchild, the
  // ground bit has to stay on the parent.
  pParent->SetFlags(gofRealTimeAnim | gofOnGround);
  for (GameObject* p : {pParent, pChild, pSecond, pGrandChild})
    EXPECT_TRUE(p->m_gameFlags & gofRealTimeAnim);
  EXPECT_TRUE(pParent->m_gameFlags & gofOnGround);
  for (GameObject* p : {pChild, pSecond, pGrandChild})
    EXPECT_FALSE(p->m_gameFlags & gofOnGround);
  // SetHierarchyFlags takes the highlight down the tree as well.
  pParent->SetHierarchyFlags(gofHighlighted);
  EXPECT_TRUE(pGrandChild->m_gameFlags & gofHighlighted);
  pParent->ClearFlags(gofRealTimeAnim);
  EXPECT_FALSE(pGrandChild->m_gameFlags & gofRealTimeAnim);
}

TEST_F(GameObjectTest, RadiusAndHeightComeFromTheClassOrTheEntityState)
{
  Entity entity;
  entity.m_States.emplace_back();
  entity.m_States[0].m_nBSphereRadius = 250;
  entity.m_States[0].m_BSphereCentre = Point(0, 0, 100);
  ClassRecord* pClass = Class("Barrel");
  pClass->m_pEntity = &entity;
  GameObject* pObject = Make(pClass);
  pObject->m_state = 0;
  // Scale is in percent. The radius is 250 * 1.5 = 375; the height adds the sphere centre's z
  // first: (100 + 250) * 1.5 = 525.
  pObject->m_scale = 150;
  EXPECT_EQ(pObject->GetRadius(), 375);
  EXPECT_EQ(pObject->GetHeight(), 525);
  // The script links are shared by the whole program, so they are saved and put back. The check
  // between is an EXPECT, which does not leave the test before the links are restored.
  Pelgin::LuaLinks saved = GetLuaLinks();
  InstallObjectLinks();
  EXPECT_EQ(GetLuaLinks().pfnGetObjectEntity(pObject), &entity) << "the script host's entity of an object";
  GetLuaLinks() = saved;
  // A radius set on the class goes before the entity's sphere and is scaled too: 40 * 1.5 = 60.
  pClass->m_nRadius = 40;
  EXPECT_EQ(pObject->GetRadius(), 60);
  ClassRecord* pBare = Class("Bare");
  // A negative class radius counts as 0.
  pBare->m_nRadius = -5;
  GameObject* pBareObject = Make(pBare);
  EXPECT_EQ(pBareObject->GetRadius(), 0);
  EXPECT_EQ(pBareObject->GetHeight(), 0);
}

TEST_F(GameObjectTest, ExtensionRecordsComeFromTheirPoolAndGoBackOnRelease)
{
  uint32_t uFree = m_pObjectsEx->GetFreeCount();
  GameObject* pObject = Make();
  // The state has to be set before GetEx, because the new record copies it into its base channel.
  pObject->m_state = 5;
  ASSERT_TRUE(pObject->GetEx());
  EXPECT_EQ(pObject->Ex().m_BaseChannel.state, 5);
  pObject->SetTweakVisualParam(3, 77);
  pObject->SetTweakVisualParam(12, 1) /* outside the twelve words: refused */;
  // Parameters that were not set read 1000.
  EXPECT_EQ(pObject->GetTweakVisualParam(2), 1000);
  EXPECT_EQ(pObject->GetTweakVisualParam(3), 77);
  EXPECT_FALSE(CompareExWithDefault(GameObjectEx())) << "a fresh record equals the default";
  EXPECT_TRUE(CompareExWithDefault(pObject->Ex()));
  EXPECT_EQ(m_pObjectsEx->GetFreeCount(), uFree - 1);
  // Release sets m_handle to 0, so a copy is kept to show that the old handle no longer resolves.
  Handle h = pObject->m_handle;
  pObject->ReleaseRecord();
  EXPECT_EQ(m_pObjectsEx->GetFreeCount(), uFree);
  EXPECT_EQ(pObject->m_handle, 0u);
  EXPECT_EQ(HandleManager::Get()->Resolve(h), nullptr);
}

TEST_F(GameObjectTest, AFullExtensionPoolRefusesTheWrite)
{
  Corvel::Test::ScopedLogCapture log;
  std::vector<GameObject*> objects;
  // Uses up the whole pool, so the next object has to manage without a record.
  for (uint32_t i = 0; i < kObjectsEx; ++i) {
    objects.push_back(Make());
    ASSERT_TRUE(objects.back()->GetEx());
  }
  GameObject* pLate = Make();
  EXPECT_FALSE(pLate->GetEx());
  // With no record to be had, the setters must not write to the shared default, or the value would
  // appear on every object without a record of its own.
  pLate->SetGravity(9);
  pLate->SetOpacity(40, 0, 500);
  EXPECT_FALSE(pLate->OwnsEx());
  EXPECT_EQ(GetDefaultEx()->m_gravity, 0);
  EXPECT_EQ(GetDefaultEx()->m_timeOpacityDelta, 0);
  EXPECT_EQ(pLate->GetOpacityAt(0), 40) << "the opacity jumps when no fade can be kept";
  // Each time the pool runs out is reported once, however many ask after.
  for (int i = 0; i < 20; ++i)
    EXPECT_FALSE(Make()->GetEx());
  const std::string kFull = "Too many GameObjectEx objects created!";
  EXPECT_EQ(log.Count(kFull), 1u);
  objects.back()->ReleaseRecord();
  // Success arms the report again: the next two refusals add one message, which makes two.
  ASSERT_TRUE(Make()->GetEx()) << "the released record is handed out again";
  EXPECT_FALSE(Make()->GetEx());
  EXPECT_FALSE(Make()->GetEx());
  EXPECT_EQ(log.Count(kFull), 2u) << "running out again is reported again";
}

TEST_F(GameObjectTest, DetachFromMapTakesChildrenAlongAndResetPlacementKeepsThemKnown)
{
  CMap& map = NewMap(9600, 9600);
  GetWorldLinks().pMap = &map;
  GameObject* pParent = Make();
  GameObject* pChild = Make();
  Attach(pParent, pChild);
  Place(map, pParent, Point(100, 100, 0));
  Place(map, pChild, Point(5000, 100, 0));
  // A previous position and the interpolating flag stand for a movement under way, which leaving
  // the map has to end.
  pParent->m_pEx->m_ptPrevPos = Point(1, 1, 1);
  pParent->m_gameFlags |= gofInterpolating;
  pParent->DetachFromMap();
  EXPECT_EQ(pParent->m_pos, InvalidPos);
  EXPECT_EQ(pChild->m_pos, InvalidPos);
  EXPECT_FALSE(pParent->HasPrevPos());
  EXPECT_FALSE(pParent->m_gameFlags & gofInterpolating);
  // Both objects remain known to the map as unplaced, though a search no longer finds them.
  EXPECT_EQ(map.GetUnplacedCount(), 2u);
  ObjectVector found;
  map.GetObjects(found, 0, 0);
  EXPECT_TRUE(found.empty());
  Place(map, pParent, Point(200, 200, 0));
  pParent->ResetPlacement();
  EXPECT_EQ(pParent->m_pos, InvalidPos);
  EXPECT_EQ(map.GetUnplacedMask(pParent), 1);
}

TEST_F(GameObjectTest, MovementSettersKeepStepLengthSpeedAndAnimationSpeedInStep)
{
  Entity entity;
  entity.m_States.resize(2);
  // With this table animation 1 uses m_States[1], and 7 lies outside it.
  entity.m_StateTable = {1, 2};
  entity.m_States[1].m_nDuration = 1000;
  entity.m_States[1].m_nRate = 50;                        // 2000 ms at speed 100
  entity.m_States[1].m_StepVector = Point(300, 400, InvalidZ); // 500 long
  ClassRecord* pClass = Class("Walker");
  pClass->m_pEntity = &entity;
  GameObject* pObject = Make(pClass);
  pObject->SetMoveSpeed(0);
  EXPECT_FALSE(pObject->OwnsEx()) << "an unchanged speed keeps the shared record";
  // Reads through Ex() at each call, since the object moves from the shared record to its own
  // during the test.
  auto Words = [&] {
    const int32_t* p = pObject->Ex().m_movement;
    return std::vector<int32_t>{p[mvWalkAnim], p[mvStepLength], p[mvSpeed], p[mvAnimSpeed]};
  };
  EXPECT_EQ(pObject->SetWalkAnim(1), 500);
  EXPECT_EQ(Words(), (std::vector<int32_t>{1, 500, 250, 1000})) << "500 per 2000 ms at 1000 promille";
  EXPECT_EQ(pObject->Ex().m_movement[mvFlags], kMovementChanged);
  // Speed drives the animation: 500 is twice the 250 reached at 1000 promille, so the animation
  // speed becomes 2000.
  pObject->SetMoveSpeed(500);
  EXPECT_EQ(Words(), (std::vector<int32_t>{1, 500, 500, 2000}));
  // The step drives the speed: 1000 per 2000 ms is 500, doubled by the animation speed of 2000.
  pObject->SetStepLength(1000);
  EXPECT_EQ(Words(), (std::vector<int32_t>{1, 1000, 1000, 2000})) << "the animation speed stays";
  pObject->SetStepAnimSpeed(-5);
  EXPECT_EQ(Words(), (std::vector<int32_t>{1, 1000, 0, 0}));
  pObject->SetMoveSpeed(-7);
  EXPECT_EQ(Words(), (std::vector<int32_t>{1, 1000, 0, 0})) << "negative speeds other than -1 are 0";
  // The negative length is stored as given, but the speed worked out from it is 0.
  pObject->SetStepLength(-40);
  pObject->SetStepAnimSpeed(3000);
  EXPECT_EQ(Words(), (std::vector<int32_t>{1, -40, 0, 3000})) << "a negative step moves nowhere";
  // An unknown state is still stored as the walk animation; the old step length stays.
  EXPECT_EQ(pObject->SetWalkAnim(7), 0) << "no such state";
  EXPECT_EQ(Words(), (std::vector<int32_t>{7, -40, 0, 3000}));
  pObject->m_scale = 150;
  EXPECT_EQ(pObject->SetWalkAnim(1), 750);
  // 500 * 1.5 = 750 per 2000 ms is 375, times 3 for an animation speed of 3000 gives 1125.
  EXPECT_EQ(Words(), (std::vector<int32_t>{1, 750, 1125, 3000}));

  int32_t& nFlags = pObject->m_pEx->m_movement[mvFlags];
  // A foreign bit that both setters have to leave alone. Mode 7 ends up as 3 in the lowest bits,
  // and 13 as 5 (13 & 7) from bit 6 upwards.
  nFlags = 0x10;
  pObject->SetDestlockMode(7);
  pObject->SetCollisionAvoidance(13);
  EXPECT_EQ(nFlags, 0x10 | 0x3 | 5 << 6) << "each mode in its own bits";
  pObject->SetDestlockMode(0);
  EXPECT_EQ(nFlags, 0x10 | 5 << 6);

  // Without a sound state the sound getters answer -1, and they do so again after its release.
  EXPECT_EQ(pObject->GetSoundChannel(), -1);
  EXPECT_EQ(pObject->GetSoundLoopStart(), -1);
  pObject->m_pEx->m_pSoundState = new ObjectSoundState();
  pObject->m_pEx->m_pSoundState->nChannel = 4;
  pObject->m_pEx->m_pSoundState->nLoopEnd = 900;
  EXPECT_EQ(pObject->GetSoundChannel(), 4);
  EXPECT_EQ(pObject->GetSoundLoopEnd(), 900);
  pObject->ReleaseSoundState();
  EXPECT_EQ(pObject->GetSoundLoopEnd(), -1);
}
