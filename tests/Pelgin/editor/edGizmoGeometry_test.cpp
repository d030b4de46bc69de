// The gizmos' ray geometry and handle meshes without a world: the ray
// against a sphere, the sizes of the mesh builders, the enlarged second
// picking pass, the pyramid's corners.
#include <gtest/gtest.h>

#include <cmath>

#include "Pelgin/editor/edGizmoGeometry.h"

using Corvel::Vec3F;

namespace {

// ClassifyRaySphere answers 1 for an origin inside or on the sphere, 0 for a crossing ahead, 2 for
// a tangent and -1 for no contact ahead. The origin outranks the direction: from (1, 0, 0) the ray
// leaves the sphere and still gets 1.
TEST(GizmoGeometry, RayAgainstSphereHasFourAnswers)
{
  // The slanted directions are not unit length, so the answer may not rely on a normalised v.
  struct Case
  {
    const char* pName;
    Vec3F o, v;
    int nExpected;
  } const kCases[] = {
      {"inside", {0.5f, 0, 0}, {1, 0, 0}, 1},
      {"on the surface counts as inside", {1, 0, 0}, {1, 0, 0}, 1},
      {"ahead", {-5, 0, 0}, {1, 0, 0}, 0},
      {"ahead, slanted", {-5, -1, 0}, {1, 0.1f, 0}, 0},
      {"touching", {-5, 1, 0}, {1, 0, 0}, 2},
      {"miss", {-5, 2, 0}, {1, 0, 0}, -1},
      {"behind", {5, 0, 0}, {1, 0, 0}, -1},
      {"behind, moving away slanted", {5, 0.5f, 0}, {1, 0.1f, 0}, -1},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(EDIT::ClassifyRaySphere(c.o, c.v, {0, 0, 0}, 1.0f), c.nExpected) << c.pName;
}

TEST(GizmoGeometry, MeshBuildersGiveClosedStripsAndFans)
{
  // The stray point proves that a builder replaces the list's contents; appending would break the
  // size checks, also on later rounds.
  EDIT::PointList list{{9, 9, 9}};
  for (int n : {4, 10, 30}) {
    EDIT::BuildTruncatedCone({0, 0, 0}, {0, 0, 4}, 1.0f, 0.5f, n, list);
    // n pairs of rim points plus the first pair again: n = 4 gives 10. Even indices lie on the
    // end's rim, odd ones on the base's.
    ASSERT_EQ(list.size(), size_t(2 * n + 2)) << n;
    EXPECT_FLOAT_EQ(list[list.size() - 2].x, list[0].x) << "closed: the first two points again";
    EXPECT_FLOAT_EQ(list.back().z, list[1].z);
    EXPECT_NEAR(std::hypot(list[0].x, list[0].y), 0.5f, 1e-5f) << "the end's rim first";
    EXPECT_NEAR(std::hypot(list[1].x, list[1].y), 1.0f, 1e-5f);
    EDIT::BuildCone({0, 0, 0}, {0, 0, 1}, 1.0f, n, list);
    // The tip, then n + 1 rim points.
    ASSERT_EQ(list.size(), size_t(n + 2)) << n;
    EXPECT_FLOAT_EQ(list[0].z, 1.0f) << "the tip first";
  }
  EDIT::StripList strips;
  EDIT::BuildTorus({0, 0, 0}, {0, 0, 1}, 5.0f, 0.3f, 10, 12, strips);
  // The torus makes a strip per step of its last count, the sphere below per step of its first.
  ASSERT_EQ(strips.size(), 12u);
  for (const EDIT::PointList& s : strips)
    for (const Vec3F& p : s) {
      // Distance from the ring's centre circle in the plane; with z it gives the distance from the
      // tube's core, so (5.3, 0, 0) yields 0.3.
      float fRing = std::hypot(p.x, p.y) - 5.0f;
      ASSERT_NEAR(std::hypot(fRing, p.z), 0.3f, 1e-4f) << "every point on the tube";
    }
  EDIT::BuildSphereBands({1, 2, 3}, 2.0f, 30, 20, strips);
  ASSERT_EQ(strips.size(), 30u);
  for (const Vec3F& p : strips[15])
    ASSERT_NEAR(std::hypot(p.x - 1, p.y - 2, p.z - 3), 2.0f, 1e-3f) << "a middle band on the sphere";
}

TEST(GizmoGeometry, ARayJustPastTheRimMissesExactlyAndHitsTheEnlargedPass)
{
  EDIT::PointList head;
  EDIT::BuildCone({0, 0, 0}, {0, 0, 1}, 1.0f, 10, head);
  const Vec3F centre{10, 20, 30};
  struct Case
  {
    float x;
    bool bExact, bEnlarged;
  } const kCases[] = {{0.5f, true, true}, {1.02f, false, true}, {1.5f, false, false}};
  for (const Case& c : kCases) {
    // The fan is built about the origin and shifted by centre, so the eye is offset from centre
    // too.
    Vec3F eye{centre.x + c.x, centre.y + 0.05f, centre.z - 5.0f};
    EXPECT_EQ(EDIT::RayHitsFan(eye, {0, 0, 1}, centre, head, false), c.bExact) << c.x;
    EXPECT_EQ(EDIT::RayHitsFan(eye, {0, 0, 1}, centre, head, true), c.bEnlarged) << c.x;
  }
  EDIT::PointList strip{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  Vec3F hit;
  // 0.55 + 0.55 = 1.1 lies about 0.07 beyond the edge x + y = 1.
  EXPECT_FALSE(EDIT::RayHitsStrip({0.55f, 0.55f, 5}, {0, 0, -1}, {}, strip, false));
  EXPECT_TRUE(EDIT::RayHitsStrip({0.55f, 0.55f, 5}, {0, 0, -1}, {}, strip, true, &hit));
  EXPECT_NEAR(hit.z, 0.0f, 1e-5f);
  EXPECT_FALSE(EDIT::RayHitsFan({0.2f, 0.2f, 5}, {0, 0, -1}, {}, EDIT::PointList{{0, 0, 0}}, true))
      << "a fan of one point never hits";
}

TEST(GizmoGeometry, PyramidCornersAndWorldUnits)
{
  Vec3F p[4];
  EDIT::BuildPyramid(2.0f, p);
  const float r3 = std::sqrt(3.0f);
  // In x and y the first three corners form an equilateral triangle of side 6, which is 3 times
  // the size.
  EXPECT_NEAR(p[0].y, r3 * 2, 1e-5f);
  EXPECT_NEAR(p[1].x, -3.0f, 1e-5f);
  EXPECT_NEAR(p[1].y, -r3, 1e-5f);
  EXPECT_NEAR(p[2].x, 3.0f, 1e-5f);
  EXPECT_NEAR(p[3].z, r3 * 2 + (3 - std::sqrt(2.0f)) * 2 / r3, 1e-5f);
  // Truncation goes towards zero, so -100 + 0.1 = -99.9 becomes -99.
  EXPECT_EQ(EDIT::ToWorldUnits({0, -1, 0.5f}), Corvel::Point(0, -99, 50)) << "trunc(v x 100 + 0.1)";
  // Must be set beforehand, as it is read here: (7, 7, 7) - (1, 2, 3) = (6, 5, 4), of length
  // sqrt(77).
  Vec3F out{7, 7, 7};
  EDIT::MakePerpendicular({1, 2, 3}, {0, 0, 0}, out);
  // No normal: the output's own value stands for the point found.
  EXPECT_NEAR(out.x, 6.0f / std::sqrt(77.0f), 1e-6f);
  EXPECT_NEAR(out.z, 4.0f / std::sqrt(77.0f), 1e-6f);
}

} // namespace
