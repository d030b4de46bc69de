// The views layout: the nearest view's distance that positional sounds
// are measured with.
#include "Vistra/frame/frViewsLayout.h"

#include <gtest/gtest.h>

namespace {

// Checks the nearest-view distance, measured in centimetres from eyes placed in metres, as cameras
// are placed one by one and then dropped by lowering the view count.
void PlaceEye(Vistra::Camera& camera, float fX, float fY, float fZ)
{
  camera.m_Transform.LookAt({fX, fY + 1.0f, 0.0f}, {fX, fY, fZ}, {0.0f, 0.0f, 1.0f});
  camera.UpdateMatrices();
}

TEST(ViewsLayout, FindNearestViewMeasuresHorizontallyToPlacedEyes)
{
  Pelgin::ViewsLayout views;
  views.SetViewCount(2);
  EXPECT_EQ(views.FindNearestView({0, 0, 0}), -1) << "no camera is placed yet";

  PlaceEye(views.GetCamera(0), 0.0f, -100.0f, 100.0f);
  EXPECT_EQ(views.FindNearestView({0, 0, 0}), 10000) << "the eye's height does not count";
  // The point is (30, -60) m and the eye (0, -100) m: offsets of 30 and 40 give 50 m.
  EXPECT_EQ(views.FindNearestView({3000, -6000, 0}), 5000);

  PlaceEye(views.GetCamera(1), 50.0f, 0.0f, 10.0f);
  // Offsets of 10 and 20 m from the second eye give 22.36 m, against 100 m from the first.
  EXPECT_EQ(views.FindNearestView({6000, -2000, 0}), 2236) << "the nearer of two views";
  EXPECT_EQ(views.FindNearestView({INT32_MIN, INT32_MIN, 0}), INT32_MAX) << "no wrap far away";

  views.SetViewCount(1);
  EXPECT_EQ(views.FindNearestView({6000, -2000, 0}), 10000) << "views beyond the count are ignored";
}

} // namespace
