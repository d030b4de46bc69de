// The minimap's refresh box, marker collection, texel rectangles, item
// placement and the camera's marker, over a small fake world.
#include "Vistra/landscape/trMinimap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "common/testMinimapWorld.h"

namespace Vistra::Minimap {
namespace {

using Corvel::Box;
using Corvel::Point;

using TestMinimap::FakeWorld;
using TestMinimap::Object;

// Drives the minimap's object layer over a fake world and checks its free geometry functions on
// plain numbers. The layer works in two halves: GetRefreshBox turns the world's noted changes into
// a box to redraw, while UpdateObjects takes a changed box, adds it to a stale area that lasts
// until ClearRefresh, and collects the sorted markers around it. UpdateRect, PlaceItem and
// CameraMarkerCorners hold no state, so their tests need no world.
TEST(MinimapLayer, TheFirstQueryAndTheFirstAfterAResetAnswerTheWholeMap)
{
  FakeWorld world;
  ObjectLayer layer;
  Box box;
  world.changes = {Box({5, 5}, {6, 6}), Box({7, 7}, {8, 8})};
  ASSERT_TRUE(layer.GetRefreshBox(world, true, 0, box));
  EXPECT_EQ(box, world.GetMapBox());
  EXPECT_TRUE(world.changes.empty()) << "what the map noted is dropped";
  EXPECT_FALSE(layer.GetRefreshBox(world, true, 0, box));
  world.changes = {Box({1, 2}, {3, 4})};
  ASSERT_TRUE(layer.GetRefreshBox(world, true, 0, box));
  EXPECT_EQ(box, Box({1, 2}, {3, 4}));
  // The same change is noted again, but the reset count passed next goes from 0 to 1, so the whole
  // map wins over the small box.
  world.changes = {Box({1, 2}, {3, 4})};
  ASSERT_TRUE(layer.GetRefreshBox(world, true, 1, box)) << "a device reset";
  EXPECT_EQ(box, world.GetMapBox());
  EXPECT_TRUE(world.changes.empty());
  EXPECT_FALSE(layer.GetRefreshBox(world, false, 2, box)) << "no device";
  // A refused query still writes the box: its maximum lies below its minimum, which makes it
  // empty.
  EXPECT_EQ(box, Box(Point(0, 0, Corvel::InvalidZ), Point(-1, -1, Corvel::InvalidZ)));
}

TEST(MinimapLayer, AChangeAtTheBorderGrowsWithinTheMapAndCollectsAround)
{
  FakeWorld world;
  ObjectLayer layer;
  world.objects = {Object(3500, 100, 1), Object(3700, 100, 9), Object(100, 3599, 5, 0xFFFF0000u)};
  layer.UpdateObjects(world, Box());
  EXPECT_TRUE(layer.GetRefresh().IsEmpty()) << "an empty change does nothing";
  layer.UpdateObjects(world, Box({0, 0}, {100, 100}));
  // The change grows by 2000 on each side and is cut at the map's edge, so 100 becomes 2100 and
  // the lower side stays at 0.
  EXPECT_EQ(layer.GetRefresh(), Box({0, 0}, {2100, 2100}));
  // Objects are asked for 1500 beyond the refresh box, 2100 + 1500 = 3600, which takes in the ones
  // at 3500 and 3599.
  EXPECT_EQ(world.lastQuery, Box({0, 0}, {3600, 3600}));
  const auto& markers = layer.Markers();
  ASSERT_EQ(markers.size(), 2u) << "the object at 3700 lies beyond the 1500 margin";
  EXPECT_EQ(markers[0].priority, 5) << "highest priority first";
  EXPECT_EQ(markers[0].color, 0xFFFF0000u) << "the object's own colour";
  EXPECT_EQ(markers[1].color, 0xFF00FF00u) << "a colour of 0 takes the class colour";
  EXPECT_EQ(markers[1].halfSize, 150);
  // A second change before the redraw keeps growing the stale area.
  layer.UpdateObjects(world, Box({9900, 7900}, {10000, 8000}));
  // The second change grows to (7900, 5900) and is cut at (10000, 8000); joined with the first
  // area it spans the map.
  EXPECT_EQ(layer.GetRefresh(), Box({0, 0}, {10000, 8000}));
  layer.ClearRefresh();
  EXPECT_TRUE(layer.GetRefresh().IsEmpty());
}

TEST(MinimapLayer, TheMarkerListGrowsPastItsReserve)
{
  FakeWorld world;
  ObjectLayer layer;
  EXPECT_GE(layer.Markers().capacity(), ObjectLayer::kReserved);
  for (int32_t i = 0; i < 2000; ++i)
    world.objects.push_back(Object(i * 4, 10, i % 7));
  layer.UpdateObjects(world, Box({0, 0}, {10000, 8000}));
  EXPECT_EQ(layer.Markers().size(), 2000u);
  // Priorities repeat every seven objects, so the strict comparison leaves the order among equals
  // open.
  EXPECT_TRUE(std::is_sorted(layer.Markers().begin(), layer.Markers().end(),
                             [](const Marker& a, const Marker& b) { return a.priority > b.priority; }));
}

TEST(MinimapLayer, UpdateRectangles)
{
  struct Case
  {
    Box box;
    int32_t s, w, h;
    // Edges round outward to whole texels: 100 * 256 / 10000 = 2.56 gives 2 and 199 * 256 / 10000
    // = 5.09 gives 6. A map with no width or height gives a zero rectangle.
    Rect expected;
  } cases[] = {
      {Box({0, 0}, {1, 1}), 1, 4, 4, {0, 0, 1, 1}},
      {Box({0, 0}, {10000, 8000}), 256, 10000, 8000, {0, 0, 256, 256}},
      {Box({100, 100}, {199, 201}), 256, 10000, 8000, {2, 3, 6, 7}},
      {Box({0, 0}, {1, 1}), 1, 0, 4, {}},
      {Box({0, 0}, {1, 1}), 1, 4, 0, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UpdateRect(c.box, c.s, c.w, c.h), c.expected) << c.box.max.x << " " << c.w << " " << c.h;
}

TEST(MinimapItem, ScaleAndRotation)
{
  const Box screen({100, 50}, {164, 114});
  Placement p = PlaceItem(screen, 0.0f, 640, 480);
  // Pixels become clip space, two units across the screen: 64 of 640 pixels scale to 0.2, and y is
  // negative because screen rows run downward.
  EXPECT_FLOAT_EQ(p.scaleRot.x, 2.0f * 64 / 640);
  EXPECT_FLOAT_EQ(p.scaleRot.y, -2.0f * 64 / 480);
  EXPECT_FLOAT_EQ(p.scaleRot.z, 1.0f);
  EXPECT_FLOAT_EQ(p.scaleRot.w, 0.0f);
  EXPECT_FLOAT_EQ(p.trans.z, 2.0f * 100 / 640 - 1.0f) << "tx is 0";
  EXPECT_FLOAT_EQ(p.trans.w, 1.0f - 2.0f * 50 / 480) << "ty is 0";
  p = PlaceItem(screen, 90.0f, 640, 480);
  EXPECT_NEAR(p.scaleRot.z, 0.0f, 1e-7f);
  EXPECT_FLOAT_EQ(p.scaleRot.w, 1.0f);
  EXPECT_NEAR(p.trans.z, 2.0f * 100 / 640 - 1.0f, 1e-6f) << "tx stays 0";
  // A quarter turn about the middle of a unit quad needs a shift of one full scaled height to keep
  // it on the same screen area.
  EXPECT_NEAR(p.trans.w, 1.0f - 2.0f * 50 / 480 + p.scaleRot.y, 1e-6f) << "ty is sy";
  EXPECT_EQ(PlaceItem(Box({100, 50}, {90, 114}), 0.0f, 640, 480).scaleRot.x, 0.0f) << "width clamped at 0";
}

TEST(MinimapItem, CameraMarkerFarSide)
{
  // Vertical planes in metres on a 100 m map: x = 10 and x = 20, then the
  // far and near lines of y.
  auto corners = [](float fFarY, float out[4][2]) {
    const Corvel::PlaneF planes[4] = {{1, 0, 0, -10}, {1, 0, 0, -20}, {0, 1, 0, -fFarY}, {0, 1, 0, -30}};
    return CameraMarkerCorners(planes, 0.0f, 10000, out);
  };
  float P[4][2];
  ASSERT_TRUE(corners(40.0f, P)) << "a top-down camera";
  // Both axes are mirrored: x = 10 m of 100 m gives 1 - 0.1 = 0.9, and the near line y = 30 gives
  // 0.7.
  EXPECT_NEAR(P[0][0], 0.9f, 1e-6f);
  EXPECT_NEAR(P[0][1], 0.7f, 1e-6f);
  EXPECT_NEAR(P[2][1], 0.6f, 1e-6f) << "short side edges stay as they are";
  ASSERT_TRUE(corners(90.0f, P)) << "a camera looking at the horizon";
  // The side edges would be (90 - 30) / 100 = 0.6 long; the far corners are pulled in until 0.4 is
  // left.
  EXPECT_NEAR(std::hypot(P[1][0] - P[2][0], P[1][1] - P[2][1]), 0.4f, 1e-5f);
  EXPECT_NEAR(std::hypot(P[0][0] - P[3][0], P[0][1] - P[3][1]), 0.4f, 1e-5f);
  // Parallel planes never meet, so there are no corners to compute and the call reports failure.
  const Corvel::PlaneF parallel[4] = {{1, 0, 0, -10}, {1, 0, 0, -20}, {1, 0, 0, -30}, {1, 0, 0, -40}};
  EXPECT_FALSE(CameraMarkerCorners(parallel, 0.0f, 10000, P));
}

} // namespace
} // namespace Vistra::Minimap
