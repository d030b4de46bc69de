// What the occlusion cullers read of the scene's objects: the top points of
// an entity's occluder triangles and the shape an object is tested with.
#include <gtest/gtest.h>

#include <vector>

#include "Vistra/scene/scGatherWorld.h"

namespace {

using Corvel::Point;
using Corvel::Vec3F;
using namespace Vistra;

TEST(OccluderTopPoints, HigherEndOfEachTrianglesShortestFlatEdge)
{
  const Point tris[][3] = {
      // shortest flat edge 2-0 (1 m); corner 2 is the higher end
      {{0, 0, 0}, {1000, 0, 500}, {0, 100, 800}},
      // a wall's half: the vertical edge 0-1 has no flat length; its top is corner 1
      {{0, 0, 0}, {0, 0, 1000}, {2000, 0, 1000}},
      // an odd last triangle pairs with nothing and is dropped
      {{5, 5, 5}, {6, 6, 6}, {7, 7, 7}},
  };
  std::vector<Point> out{{9, 9, 9}};
  OccluderTopPoints(tris, 3, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], Point(0, 100, 800));
  EXPECT_EQ(out[1], Point(0, 0, 1000));
  OccluderTopPoints(tris, 1, out);
  EXPECT_TRUE(out.empty()) << "one triangle makes no wall";
}

struct Sphere final : SceneRenderObj
{
  bool QueueOps(SceneView&, uint32_t, float, int32_t) override { return false; }
};

// An upright house 8 x 6 x 5 m at (100, 50, 2) metres, scaled 200 %.
void MakeHouse(SceneObject& o)
{
  o.uKind = 1;
  o.nScale = 200;
  o.boxMin = {-4.0f, -2.0f, 0.0f};
  o.boxMax = {4.0f, 4.0f, 5.0f};
  o.visualPos = {10000, 5000, 200};
  o.nVisualAngle = 90 * 60;
}

TEST(DescribeOccludee, UprightObjectsFarEnoughAreTestedByTheirBox)
{
  SceneObject o;
  MakeHouse(o);
  OccludeeShape s;
  DescribeOccludee(o, Vec3F{100.0f, 0.0f, 2.0f}, s);
  ASSERT_EQ(s.kind, OccludeeShape::kBox);
  EXPECT_EQ(s.nAngle, 90 * 60);
  EXPECT_FLOAT_EQ(s.pos.x, 100.0f);
  EXPECT_FLOAT_EQ(s.pos.z, 2.0f);
  EXPECT_FLOAT_EQ(s.localMin.y, -4.0f);
  EXPECT_FLOAT_EQ(s.localMax.z, 10.0f);
  // Without a render object the depth sphere is the footprint's reach.
  EXPECT_NEAR(s.fRadius, 11.3137f, 1.0e-3f); // the farthest x and y: 8 m each
}

TEST(DescribeOccludee, MirroredNearTiltedAndOtherObjects)
{
  SceneObject mirrored;
  MakeHouse(mirrored);
  mirrored.uGameFlags = 0x800000 | 0x10;
  OccludeeShape s;
  DescribeOccludee(mirrored, Vec3F{100.0f, 0.0f, 2.0f}, s);
  EXPECT_EQ(s.kind, OccludeeShape::kBox);
  EXPECT_FLOAT_EQ(s.localMin.y, -8.0f);
  EXPECT_FLOAT_EQ(s.localMax.y, 4.0f);
  EXPECT_EQ(s.uGameFlags, 0x800010u) << "the occluder flag travels with the shape";

  // An eye within twice the footprint's reach sees it whatever stands between.
  SceneObject near;
  MakeHouse(near);
  DescribeOccludee(near, Vec3F{100.0f, 40.0f, 2.0f}, s);
  EXPECT_EQ(s.kind, OccludeeShape::kVisible);

  // Tilted: its render object's sphere, or always visible without one.
  SceneObject tilted;
  MakeHouse(tilted);
  tilted.axis = {0.6f, 0.0f, 0.8f};
  DescribeOccludee(tilted, Vec3F{100.0f, 0.0f, 2.0f}, s);
  EXPECT_EQ(s.kind, OccludeeShape::kVisible);
  auto* r = new Sphere;
  r->centre = {100.0f, 50.0f, 5.0f};
  r->fRadius = 7.0f;
  tilted.pRenderObj = r;
  DescribeOccludee(tilted, Vec3F{100.0f, 0.0f, 2.0f}, s);
  EXPECT_EQ(s.kind, OccludeeShape::kSphere);
  EXPECT_FLOAT_EQ(s.fRadius, 7.0f);
  EXPECT_FLOAT_EQ(s.centre.z, 5.0f);

  // A light or a particle carrier is never hidden.
  SceneObject light;
  light.uKind = 5;
  DescribeOccludee(light, Vec3F{}, s);
  EXPECT_EQ(s.kind, OccludeeShape::kVisible);
}

} // namespace
