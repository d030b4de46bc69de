// The views with their controllers: the index rule, the lock passed from
// one controller to the next, re-selection, and the views record of saves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "common/testBlocks.h"
#include "common/testCameraWorld.h"
#include "Vistra/frame/frViewsLayout.h"

namespace Vistra {
namespace {

using Pelgin::ViewsLayout;

// Writes the layout through the same Persist that Load uses; the kind of stream decides the
// direction, so the fields are handled in one order both ways. A non-null result is an error and
// fails the calling test.
std::vector<uint8_t> Save(ViewsLayout& layout)
{
  Corvel::RCPtr<Corvel::IBlock> block = Corvel::Test::NewMem();
  Corvel::RCPtr<Corvel::IPersistStream> stream;
  Corvel::CreatePersistWriter(stream, block);
  EXPECT_EQ(layout.Persist(stream), nullptr);
  stream.Reset();  // the block takes its written size when the stream ends
  return Corvel::Test::Bytes(block);
}

// Leaves the error to the caller, since the damage test wants one: null means the record was read,
// anything else that it was refused.
Corvel::ErrorCategory Load(ViewsLayout& layout, const std::vector<uint8_t>& bytes)
{
  Corvel::RCPtr<Corvel::IPersistStream> stream;
  Corvel::CreatePersistReader(stream, Corvel::Test::MemOf(bytes));
  return layout.Persist(stream);
}

TEST(CameraLayout, ViewIndexRule)
{
  CamTest::FakeCameraWorld world;
  ViewsLayout layout;
  layout.SetViewCount(0);
  EXPECT_EQ(layout.GetViewCount(), 1);
  layout.SetViewCount(2);
  layout.SetCurrentView(1);
  EXPECT_EQ(&layout.GetView(-1), &layout.GetView(1)) << "-1 is the current view";
  EXPECT_EQ(&layout.GetView(2), &layout.GetView(0)) << "an index equal to the count reads view 0";

  Corvel::Box box({0, 0, 0}, {160, 90, 0});
  // Reading and writing treat index 2 of two views differently: GetView(2) falls back to view 0,
  // while SetViewport(2) must not, so view 0 is the one to check for an unwanted change.
  layout.SetViewport(2, box);
  EXPECT_EQ(layout.GetView(0).viewport.max.x, 0) << "SetViewport with an invalid index does nothing";
  layout.SetViewport(-1, box);
  EXPECT_EQ(layout.GetView(1).viewport.max.x, 160);
  EXPECT_NEAR(layout.GetCamera(1).m_fAspect, 16.0f / 9.0f, 1e-5f) << "the camera is fitted to the viewport";

  layout.SetControllerByKind(-1, kMaxCamKind);
  EXPECT_EQ(layout.GetControllerKind(1), kMaxCamKind);
  EXPECT_EQ(layout.GetControllerKind(0), kNoController);
  EXPECT_EQ(layout.GetControllerKind(2), kNoController) << "no fallback to view 0 for the kind";
  EXPECT_TRUE(layout.IsControllerKind(kMaxCamKind));
  layout.SetControllerByKind(0, 5);
  EXPECT_EQ(layout.GetControllerKind(0), kNoController) << "kinds above 4 select nothing";
}

TEST(CameraLayout, TheLockPassesToTheNextController)
{
  CamTest::FakeCameraWorld world;
  ViewsLayout layout;
  layout.SetViewCount(1);
  layout.SetControllerByKind(0, kRtsCamKind);
  layout.LockCamera();
  EXPECT_TRUE(layout.IsCameraLocked(0));
  layout.SetControllerByKind(0, kFlyingCamKind);
  EXPECT_TRUE(layout.GetView(0).flyingCam.IsLocked()) << "a locked controller's successor is locked";
  EXPECT_EQ(layout.GetView(0).rtsCam.GetView(), nullptr) << "the old one is deactivated";

  // The lock is released while the flying camera is active, so the switch back has no lock to pass
  // on.
  layout.UnlockCamera();
  RtsCam& rts = layout.GetView(0).rtsCam;
  // A marker value: only an Unlock during the switch sets it back to 0.
  rts.m_fHandOverTime = 2.0f;
  layout.SetControllerByKind(0, kRtsCamKind);
  EXPECT_FALSE(rts.IsLocked());
  EXPECT_EQ(rts.m_fHandOverTime, 0.0f) << "an unlocked switch runs the strategy camera's Unlock";
}

TEST(CameraLayout, SelectingTheCurrentControllerActivatesItAgain)
{
  CamTest::FakeCameraWorld world;
  ViewsLayout layout;
  layout.SetViewCount(1);
  layout.SetControllerByKind(0, kFlyingCamKind);
  // Moves the cursor off centre so that a second activation shows; if selecting the same kind were
  // skipped, 0.5 would remain.
  world.fMouseX = 0.5f;
  layout.SetControllerByKind(0, kFlyingCamKind);
  EXPECT_EQ(world.fMouseX, 0.0f) << "the flying camera re-centred the cursor";
  EXPECT_EQ(layout.GetView(0).flyingCam.GetView(), &layout.GetView(0));
}

TEST(CameraLayout, UpdateWithoutAViewChangesNothing)
{
  CamTest::FakeCameraWorld world;
  ViewsLayout layout;
  layout.SetViewCount(1);
  Pelgin::LayoutView& view = layout.GetView(0);
  // Called directly, not through the layout, since no controller has been selected and none has a
  // view yet. A new view's position is NaN, so a NaN afterwards shows that no Update wrote to it.
  FrameController* controllers[] = {&view.rtsCam, &view.maxCam, &view.thirdPersonCam, &view.flyingCam};
  for (FrameController* pController : controllers)
    pController->Update(0.1f);
  EXPECT_TRUE(std::isnan(view.transform.position.x));
}

TEST(CameraLayout, SavesRestoreTheActiveControllerAndRepeatByteForByte)
{
  CamTest::FakeCameraWorld world;
  ViewsLayout layout;
  layout.SetViewCount(2);
  layout.SetControllerByKind(0, kRtsCamKind);
  layout.SetControllerByKind(1, kThirdPersonCamKind);
  layout.GetView(0).rtsCam.SetTarget({10, 20, 30}, {10, 60, 0}, 0.0f);
  // Set after SetTarget and independent of it, so the record has to carry the view's own transform
  // and not one worked out from the controller.
  layout.GetView(0).transform.LookAt({1, 2, 0}, {1, 0, 5}, {0, 0, 1});
  layout.GetView(1).thirdPersonCam.SetZoom(12345, 0);
  std::vector<uint8_t> bytes = Save(layout);

  // Starts with another view count and another active kind than the saved layout, so the load has
  // to grow it from one view to two and deactivate maxCam, not merely fill in matching state.
  ViewsLayout loaded;
  loaded.SetViewCount(1);
  loaded.SetControllerByKind(0, kMaxCamKind);
  ASSERT_EQ(Load(loaded, bytes), nullptr);
  EXPECT_EQ(loaded.GetViewCount(), 2);
  EXPECT_EQ(loaded.GetControllerKind(0), kRtsCamKind) << "the saved kind comes back active";
  EXPECT_EQ(loaded.GetController(0), &loaded.GetView(0).rtsCam);
  EXPECT_EQ(loaded.GetControllerKind(1), kThirdPersonCamKind);
  EXPECT_EQ(loaded.GetView(0).maxCam.GetView(), nullptr) << "the other controllers stay inactive";
  EXPECT_EQ(loaded.GetView(0).flyingCam.GetView(), nullptr);
  EXPECT_EQ(loaded.GetView(1).thirdPersonCam.GetZoom(), 12345);
  // Comparing whole records also covers fields that the checks above don't read, such as the
  // transform of view 0.
  EXPECT_EQ(Save(loaded), bytes) << "save, load, save gives the same bytes";
}

TEST(CameraLayout, DamagedViewsRecordsFailWithoutCrashing)
{
  CamTest::FakeCameraWorld world;
  ViewsLayout layout;
  layout.SetViewCount(1);
  std::vector<uint8_t> bytes = Save(layout);
  // The record begins with the view count as four bytes, overwritten here. A layout holds one or
  // two views, so 0 and 3 lie just outside the range, and -1 and 1000000 far outside it; the count
  // must be refused before it is used.
  for (int32_t nCount : {0, 3, -1, 1000000}) {
    std::vector<uint8_t> bad = bytes;
    std::memcpy(bad.data(), &nCount, 4);
    ViewsLayout loaded;
    EXPECT_NE(Load(loaded, bad), nullptr) << nCount;
  }
  // Cuts the record right after the count, in the middle and one byte before the end, so a stream
  // that runs out is reported even when only the last byte is missing.
  for (size_t uSize : {size_t(4), bytes.size() / 2, bytes.size() - 1}) {
    ViewsLayout loaded;
    EXPECT_NE(Load(loaded, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(uSize))), nullptr)
      << uSize << " of " << bytes.size();
  }
}

} // namespace
} // namespace Vistra
