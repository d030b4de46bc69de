// The third-person camera: timed values, distance at a pitch and the group
// scale of two objects, following, pitch easing, destroyed objects and
// the collision step, older saves.
#include <gtest/gtest.h>

#include "common/testBlocks.h"
#include "common/testCameraWorld.h"
#include "common/testObjectPools.h"
#include "Pelgin/ge/geObjectRef.h"
#include "Vistra/frame/frViewsLayout.h"

namespace Vistra {
namespace {

// Covers how the third-person camera blends values over time, follows a group of objects and
// survives loading. Objects are known by handle: the camera looks up their state in the fake
// world, so a test can move or erase one after attaching it. Positions are integers in hundredths
// of a metre and angles are in arc-minutes, while the view's transform is in metres. The save
// tests write a camera to memory, build an older layout from those bytes, and load it with a
// global hook reporting the older version; the hook must be put back afterwards.
TEST(ThirdPersonTimedValues, BlendLinearlyOverTheirTime)
{
  TimedInt value;
  value.Set(100, 0, 0);
  EXPECT_EQ(value.At(0), 100) << "time 0 takes effect at once";
  // The arguments are target, duration and start time. From 100 to 300 over 1000 starting at 2000,
  // time 2500 gives 100 + 200 × 500 / 1000 = 200.
  value.Set(300, 1000, 2000);
  EXPECT_EQ(value.At(2000), 100);
  EXPECT_EQ(value.At(2500), 200) << "halfway after half the time";
  EXPECT_EQ(value.At(3000), 300);
  EXPECT_EQ(value.At(1000), 100) << "before its start it holds the old value";
  TimedPoint point;
  point.Set({0, 0, 0}, 0, 0);
  point.Set({1000, -1000, Corvel::InvalidZ}, 1000, 0);
  EXPECT_EQ(point.At(500).x, 500);
  EXPECT_EQ(point.At(500).y, -500);
}

class ThirdPersonTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    layout.SetViewCount(1);
    layout.SetControllerByKind(0, kThirdPersonCamKind);
  }
  // Time 0 makes both points take effect at once, so no blend from an earlier position is left
  // running.
  void Place(const Corvel::Point& eye, const Corvel::Point& look)
  {
    cam.SetEye(eye, 0);
    cam.SetLookAt(look, 0);
  }
  // The state goes into the world before the handle is attached, so the camera can find it from
  // the start.
  void AddObject(uint32_t uHandle, const Corvel::Point& pos, uint32_t uFlags = 0)
  {
    world.objects[uHandle] = CameraObjectState{pos, 0, uFlags};
    cam.AttachObject(uHandle);
  }

  CamTest::FakeCameraWorld world;
  Pelgin::ViewsLayout layout;
  ThirdPersonCam& cam = layout.GetView(0).thirdPersonCam;
};

TEST_F(ThirdPersonTest, DistanceAtPitch)
{
  // From -900 to 720 the distance grows linearly from 1400 to 3500: -90 is the middle and gives
  // 2450. From 720 upwards it stays at 3500.
  const std::pair<int32_t, int32_t> cases[] = {
    {720, 3500}, {-900, 1400}, {-90, 2450}, {1800, 3500}, {3600, 3500},
  };
  for (auto [nPitch, nDistance] : cases)
    EXPECT_EQ(cam.DistanceAtPitch(nPitch), nDistance) << nPitch;
}

TEST_F(ThirdPersonTest, TwoObjectsSpreadAlongTheViewDoubleTheDistance)
{
  Place({-5000, 0, 0}, {0, 0, 0});
  AddObject(1, {0, 0, 0});
  EXPECT_EQ(cam.DistanceAtPitch(720), 3500) << "one object: scale 1";
  AddObject(2, {600, 0, 0});
  EXPECT_EQ(cam.DistanceAtPitch(720), 7000) << "600 units along the view: scale 2";
  // Moving the object without attaching it again is enough, as its position is looked up anew. A
  // spread across the view needs less room to reach the same scale: 400 against 600.
  world.objects[2].pos = {0, 400, 0};
  EXPECT_EQ(cam.DistanceAtPitch(720), 7000) << "400 units across the view: scale 2 too";
}

TEST_F(ThirdPersonTest, FollowingPlacesTheEyeBehindAndAboveAtThePitch)
{
  Place({-5000, 0, 1000}, {0, 0, 0});
  AddObject(1, {1000, 0, 0});
  cam.Update(0.02f);
  Corvel::Point look = cam.GetLookAt();
  EXPECT_EQ(look.x, 1000);
  EXPECT_EQ(look.z, 1800) << "raised by the vertical offset";
  // A few arc-minutes are allowed, because the pitch is read back from an eye and look-at rounded
  // to whole units.
  EXPECT_NEAR(cam.GetPitch(), 720, 5) << "the eye sits above the look-at at the pitch";
  EXPECT_LT(cam.GetEye().x, look.x) << "behind, on the side it came from";
}

TEST_F(ThirdPersonTest, ADestroyedOrFreedObjectLeavesTheList)
{
  Place({-5000, 0, 1000}, {0, 0, 0});
  AddObject(1, {0, 0, 0}, 0x2000);
  AddObject(2, {0, 0, 0});
  AddObject(3, {0, 0, 0});
  world.objects.erase(3);  // its record was freed; the handle is stale
  // Removing 1 puts the last handle, 3, into its slot, and the pass goes on with the next slot. So
  // 3, although stale, is not looked at until the second frame, which leaves 2 alone.
  cam.Update(0.02f);
  EXPECT_EQ(cam.GetObjects(), (std::vector<uint32_t>{3, 2})) << "the last one moved into the gap waits a frame";
  cam.Update(0.02f);
  EXPECT_EQ(cam.GetObjects(), std::vector<uint32_t>{2});
}

TEST_F(ThirdPersonTest, PitchEasesAtLeastTenArcMinutesPerFrame)
{
  Place({-5000, 0, 1000}, {0, 0, 0});
  AddObject(1, {0, 0, 0});
  cam.OverrideDefaultPitch(900, false);
  EXPECT_TRUE(cam.m_bPitchRestorePending);
  int32_t nPitch = cam.m_nPitch;
  // A frame this short would give a time-based step below 10 arc-minutes, so the minimum decides.
  cam.Update(0.001f);
  EXPECT_EQ(cam.m_nPitch, nPitch + 10);
  // The count bounds the loop, so easing that never ended would fail the checks below instead of
  // hanging the test.
  for (int i = 0; i < 40 && cam.m_bPitchRestorePending; ++i)
    cam.Update(0.001f);
  EXPECT_EQ(cam.m_nPitch, 900) << "the last step takes the rest";
  EXPECT_FALSE(cam.m_bPitchRestorePending);
  // The first call takes the default back from 900; the second finds nothing to change and must
  // leave no easing pending.
  cam.OverrideDefaultPitch(ThirdPersonCam::kNoPitchOverride, false);
  cam.OverrideDefaultPitch(ThirdPersonCam::kNoPitchOverride, false);
  EXPECT_FALSE(cam.m_bPitchRestorePending) << "no easing when the default did not change";
}

TEST_F(ThirdPersonTest, CollisionKeepsTheEyeAboveTheGround)
{
  world.bTerrain = true;
  world.nGround = 0;
  // The eye starts 5 units above the ground, under the minimum of 30, and is raised to 30, which
  // is 0.30 m in the transform.
  Place({-3000, 0, 5}, {0, 0, 0});
  cam.Update(0.02f);
  EXPECT_GT(world.nCollideCalls, 0);
  EXPECT_NEAR(layout.GetView(0).transform.position.z, 0.30f, 1e-4f) << "lifted to the minimum terrain distance";
}

TEST(CameraWorld, WithoutATerrainTheCollisionLeavesTheEye)
{
  // With no world set, GetCameraWorld still returns one that can be called, and its Collide
  // reports no contact.
  SetCameraWorld(nullptr);
  Corvel::Point eye(0, 0, -100);
  EXPECT_FALSE(GetCameraWorld().Collide(eye, {1000, 0, 0}, 10, 0, 30));
  EXPECT_EQ(eye.z, -100);
}

} // namespace
} // namespace Vistra

namespace Vistra {
namespace {

// Persist returns null on success. The stream is released before the bytes are taken from the
// block.
std::vector<uint8_t> SaveCam(ThirdPersonCam& cam)
{
  Corvel::RCPtr<Corvel::IBlock> block = Corvel::Test::NewMem();
  Corvel::RCPtr<Corvel::IPersistStream> stream;
  Corvel::CreatePersistWriter(stream, block);
  EXPECT_EQ(cam.Persist(stream), nullptr);
  stream.Reset();
  return Corvel::Test::Bytes(block);
}

// An older save: the locked flag, an object list, then today's fields.
std::vector<uint8_t> OldSave(const std::vector<uint8_t>& current, uint32_t uCount, uint32_t uRefs,
                             const std::vector<Pelgin::GameObject*>& records = {})
{
  // A lone flag is written first to learn how many bytes it takes, since that many have to be cut
  // from the front of the current save.
  Corvel::RCPtr<Corvel::IBlock> block = Corvel::Test::NewMem();
  Corvel::RCPtr<Corvel::IPersistStream> stream;
  Corvel::CreatePersistWriter(stream, block);
  bool bLocked = false;
  stream->PersistBool(bLocked);
  stream.Reset();
  size_t nBoolSize = Corvel::Test::Bytes(block).size();

  block = Corvel::Test::NewMem();
  Corvel::CreatePersistWriter(stream, block);
  stream->PersistBool(bLocked);
  // The count is written independently of the references that follow, which lets a caller claim
  // more entries than there are.
  stream->PersistUInt(uCount);
  for (uint32_t u = 0; u < uRefs; ++u) {
    uint32_t uTag = Pelgin::kObjectRefNone;
    stream->PersistUInt(uTag);
  }
  for (Pelgin::GameObject* pRecord : records)
    EXPECT_EQ(Pelgin::ReadObjectRef(stream, pRecord), nullptr);
  stream.Reset();
  std::vector<uint8_t> bytes = Corvel::Test::Bytes(block);
  // The flag is already at the front of the older layout, so the current bytes are joined on after
  // theirs.
  bytes.insert(bytes.end(), current.begin() + std::ptrdiff_t(nBoolSize), current.end());
  return bytes;
}

TEST(ThirdPersonSaves, OlderVersionsCarryAnObjectListThatIsSkippedSafely)
{
  CamTest::FakeCameraWorld world;
  ThirdPersonCam saved;
  // Distinct values, so that a load that got out of step after the list would show when saved
  // again.
  saved.m_nPitch = 1234;
  saved.m_uControllerMask = 5;
  saved.SetZoom(7000, 0);
  std::vector<uint8_t> current = SaveCam(saved);

  CameraWorldHooks hooks;
  // Set after the current bytes are made. It affects loading: saving under it still writes the
  // current layout, as the comparison with them below needs.
  hooks.pSaveVersion = [] { return 6u; };
  SetCameraWorldHooks(hooks);
  auto load = [](ThirdPersonCam& cam, const std::vector<uint8_t>& bytes) {
    Corvel::RCPtr<Corvel::IPersistStream> stream;
    Corvel::CreatePersistReader(stream, Corvel::Test::MemOf(bytes));
    return cam.Persist(stream);
  };
  ThirdPersonCam loaded;
  EXPECT_EQ(load(loaded, OldSave(current, 2, 2)), nullptr);
  EXPECT_TRUE(loaded.GetObjects().empty()) << "references to no object are dropped";
  EXPECT_EQ(SaveCam(loaded), current) << "the fields after the list are read in step";

  ThirdPersonCam damaged;
  EXPECT_NE(load(damaged, OldSave(current, 0x7fffffff, 0)), nullptr) << "a huge count fails cleanly";
  EXPECT_NE(load(damaged, current), nullptr) << "a version 7 save read as older runs short or fails";
  SetCameraWorldHooks(CameraWorldHooks());

  ThirdPersonCam again;
  EXPECT_EQ(load(again, current), nullptr);
  EXPECT_EQ(SaveCam(again), current);
}

// The old list was written in the camera's own stream, so it carries whole
// object records; they are copies that nothing keeps, and a load must hand
// their pool blocks back.
TEST(ThirdPersonSaves, RecordsInAnOlderObjectListGoBackToThePool)
{
  CamTest::FakeCameraWorld world;
  Pelgin::Test::ObjectPools pools;
  pools.Create();
  Pelgin::GameObject* pObject = Pelgin::Test::ObjectPools::Make(Pelgin::Test::ObjectPools::Class("Object"));
  ThirdPersonCam saved;
  std::vector<uint8_t> current = SaveCam(saved);
  // Two full records of the same object, with no empty references before them.
  std::vector<uint8_t> old = OldSave(current, 2, 0, {pObject, pObject});

  CameraWorldHooks hooks;
  hooks.pSaveVersion = [] { return 6u; };
  SetCameraWorldHooks(hooks);
  // Counted once the source object exists, so its own block does not enter the comparison.
  const uint32_t uFree = pools.m_pObjects->GetFreeCount();
  // Repeated, so that a block lost per load would add up.
  for (int i = 0; i < 3; ++i) {
    ThirdPersonCam loaded;
    Corvel::RCPtr<Corvel::IPersistStream> stream;
    Corvel::CreatePersistReader(stream, Corvel::Test::MemOf(old));
    EXPECT_EQ(loaded.Persist(stream), nullptr);
    EXPECT_EQ(SaveCam(loaded), current) << "the fields after the list are read in step";
  }
  EXPECT_EQ(pools.m_pObjects->GetFreeCount(), uFree) << "no record is left behind";
  {
    // Cutting the last 4 bytes leaves the list whole, so its records have been read by the time
    // the load fails.
    std::vector<uint8_t> cut(old.begin(), old.end() - 4);
    ThirdPersonCam loaded;
    Corvel::RCPtr<Corvel::IPersistStream> stream;
    Corvel::CreatePersistReader(stream, Corvel::Test::MemOf(cut));
    EXPECT_NE(loaded.Persist(stream), nullptr);
  }
  EXPECT_EQ(pools.m_pObjects->GetFreeCount(), uFree) << "nor by a read that fails after the list";
  SetCameraWorldHooks(CameraWorldHooks());

  // The source object goes back while its pool still exists.
  Pelgin::DestroyObjectRecord(pObject);
  pools.Destroy();
}

} // namespace
} // namespace Vistra
