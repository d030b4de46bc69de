// Float vector and matrix helpers: normalisation, rotations about an axis,
// row-vector transforms and planes through three points.
#include <gtest/gtest.h>

#include <cmath>

#include "Corvel/core/crVector.h"

using namespace Corvel;

namespace {

void ExpectNear(const Vec3F& v, float x, float y, float z)
{
  EXPECT_NEAR(v.x, x, 1e-5f);
  EXPECT_NEAR(v.y, y, 1e-5f);
  EXPECT_NEAR(v.z, z, 1e-5f);
}

const float kHalfPi = 1.57079632679f;

} // namespace

TEST(Vector, NormaliseKeepsZeroAtZero)
{
  ExpectNear(Vec3Normalize({3.0f, 0.0f, 4.0f}), 0.6f, 0.0f, 0.8f);
  Vec3F zero = Vec3Normalize({});
  EXPECT_EQ(zero.x, 0.0f);
  EXPECT_EQ(zero.y, 0.0f);
  EXPECT_EQ(zero.z, 0.0f);
  Corvel::Vec2F flat = Corvel::Vec2Normalize({-6.0f, 8.0f});
  EXPECT_FLOAT_EQ(flat.x, -0.6f);
  EXPECT_FLOAT_EQ(flat.y, 0.8f);
  EXPECT_EQ(Corvel::Vec2Normalize({}).x, 0.0f);
}

TEST(Vector, RotationAboutAnAxisTurnsRowVectors)
{
  // A quarter turn about +z takes +x to +y and +y to -x.
  Mat4F m = Mat4RotationAxis({0.0f, 0.0f, 2.0f}, kHalfPi);
  ExpectNear(Vec3TransformCoord({1.0f, 0.0f, 0.0f}, m), 0.0f, 1.0f, 0.0f);
  ExpectNear(Vec3TransformCoord({0.0f, 1.0f, 0.0f}, m), -1.0f, 0.0f, 0.0f);
  // About +x: +y to +z; the axis itself stays put.
  Mat4F mx = Mat4RotationAxis({1.0f, 0.0f, 0.0f}, kHalfPi);
  ExpectNear(Vec3TransformCoord({0.0f, 1.0f, 0.0f}, mx), 0.0f, 0.0f, 1.0f);
  Mat4F diagonal = Mat4RotationAxis({1.0f, 1.0f, 1.0f}, 2.0944f);
  ExpectNear(Vec3TransformCoord({1.0f, 1.0f, 1.0f}, diagonal), 1.0f, 1.0f, 1.0f);
  EXPECT_EQ(m.m[3][3], 1.0f);
  EXPECT_EQ(m.m[0][3], 0.0f);
}

TEST(Vector, TransformCoordTranslatesAndDividesByW)
{
  Mat4F m = Mat4Identity();
  m.m[3][0] = 10.0f;
  m.m[3][2] = -5.0f;
  ExpectNear(Vec3TransformCoord({1.0f, 2.0f, 3.0f}, m), 11.0f, 2.0f, -2.0f);
  m.m[3][3] = 2.0f;
  ExpectNear(Vec3TransformCoord({1.0f, 2.0f, 3.0f}, m), 5.5f, 1.0f, -1.0f);
}

TEST(Vector, PlaneThroughThreePoints)
{
  PlaneF p = PlaneFromPoints({0.0f, 0.0f, 5.0f}, {1.0f, 0.0f, 5.0f}, {0.0f, 1.0f, 5.0f});
  EXPECT_NEAR(p.c, 1.0f, 1e-6f);
  EXPECT_NEAR(p.d, -5.0f, 1e-6f);
  PlaneF q = PlaneFromPoints({0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {2.0f, 0.0f, 0.0f});
  EXPECT_NEAR(q.c, -1.0f, 1e-6f);
  PlaneF line = PlaneFromPoints({0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {2.0f, 2.0f, 2.0f});
  EXPECT_EQ(line.a, 0.0f);
  EXPECT_EQ(line.d, 0.0f);
}

TEST(Vector, InverseUndoesTheMatrixAndRefusesSingularOnes)
{
  Mat4F m = Mat4Multiply(Mat4RotationAxis({1.0f, 2.0f, 3.0f}, 0.7f), Mat4Translation(4.0f, -5.0f, 6.0f));
  m.m[0][3] = 0.25f; // a projective column as well
  Mat4F inverse;
  ASSERT_TRUE(Mat4Inverse(m, inverse));
  Mat4F product = Mat4Multiply(m, inverse);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(product.m[r][c], r == c ? 1.0f : 0.0f, 1e-5f) << r << "," << c;
  }
  Mat4F singular = Mat4Identity();
  singular.m[2][2] = 0.0f;
  Mat4F untouched = Mat4Identity();
  EXPECT_FALSE(Mat4Inverse(singular, untouched));
  EXPECT_EQ(untouched.m[0][0], 1.0f);
}

TEST(Vector, LookAtAndPerspectiveAreLeftHanded)
{
  // Looking along +y with +z up in a left-handed frame: +x is to the left,
  // +z up, and depth grows along +y.
  Mat4F view = Mat4LookAtLH({0.0f, -10.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
  ExpectNear(Vec3TransformCoord({0.0f, 0.0f, 0.0f}, view), 0.0f, 0.0f, 10.0f);
  ExpectNear(Vec3TransformCoord({1.0f, 0.0f, 2.0f}, view), -1.0f, 2.0f, 10.0f);
  Mat4F projection = Mat4PerspectiveFovLH(kHalfPi, 2.0f, 1.0f, 101.0f);
  EXPECT_NEAR(projection.m[0][0], 0.5f, 1e-6f);
  EXPECT_NEAR(projection.m[1][1], 1.0f, 1e-6f);
  EXPECT_NEAR(projection.m[2][2], 1.01f, 1e-6f);
  EXPECT_EQ(projection.m[2][3], 1.0f);
  EXPECT_NEAR(projection.m[3][2], -1.01f, 1e-6f);
  // The near and far planes land on depth 0 and 1.
  EXPECT_NEAR(Vec3TransformCoord({0.0f, 0.0f, 1.0f}, projection).z, 0.0f, 1e-6f);
  EXPECT_NEAR(Vec3TransformCoord({0.0f, 0.0f, 101.0f}, projection).z, 1.0f, 1e-6f);
  Mat4F ortho = Mat4OrthoLH(4.0f, 2.0f, 1.0f, 3.0f);
  ExpectNear(Vec3TransformCoord({2.0f, 1.0f, 3.0f}, ortho), 1.0f, 1.0f, 1.0f);
}

TEST(Vector, ProjectAndUnprojectThroughAViewport)
{
  Mat4F view = Mat4LookAtLH({0.0f, -10.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
  Mat4F projection = Mat4PerspectiveFovLH(kHalfPi, 1.0f, 1.0f, 100.0f);
  ViewportF viewport{0.0f, 0.0f, 200.0f, 100.0f, 0.0f, 1.0f};
  Vec3F centre = Vec3Project({0.0f, 0.0f, 0.0f}, viewport, projection, view, Mat4Identity());
  EXPECT_NEAR(centre.x, 100.0f, 1e-4f);
  EXPECT_NEAR(centre.y, 50.0f, 1e-4f);
  // Up lands at a smaller y; +x lands on the left.
  Vec3F corner = Vec3Project({5.0f, 0.0f, 5.0f}, viewport, projection, view, Mat4Identity());
  EXPECT_NEAR(corner.x, 50.0f, 1e-3f);
  EXPECT_NEAR(corner.y, 25.0f, 1e-3f);
  Vec3F back = Vec3Unproject(corner, viewport, projection, view, Mat4Identity());
  EXPECT_NEAR(back.x, 5.0f, 1e-3f);
  EXPECT_NEAR(back.y, 0.0f, 1e-3f);
  EXPECT_NEAR(back.z, 5.0f, 1e-3f);
}

TEST(Vector, AxisRotationsAgreeWithTheGeneralRotation)
{
  // Rz = [c s; -s c] in the upper left, as the general rotation about +z.
  const float angles[] = {0.0f, 0.3f, -1.2f, kHalfPi, 3.0f, -6.0f};
  const Vec3F axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (float a : angles) {
    const Mat4F single[] = {Mat4RotationX(a), Mat4RotationY(a), Mat4RotationZ(a)};
    for (int i = 0; i < 3; ++i) {
      Mat4F general = Mat4RotationAxis(axes[i], a);
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
          EXPECT_NEAR(single[i].m[r][c], general.m[r][c], 1e-6f) << "axis " << i << " angle " << a;
      }
    }
  }
  EXPECT_EQ(Mat4RotationZ(kHalfPi).m[0][1], 1.0f);
  EXPECT_EQ(Mat4RotationZ(kHalfPi).m[1][0], -1.0f);
}

TEST(Vector, PlanesTransformAndMeetLines)
{
  PlaneF p = PlaneFromPoints({0, 0, 2}, {1, 0, 2}, {0, 1, 2});
  EXPECT_FLOAT_EQ(PlaneDotCoord(p, {5, 5, 3}), 1.0f);
  // Moving the plane up by 3: pass the inverse transpose of the move.
  Mat4F inv;
  ASSERT_TRUE(Mat4Inverse(Mat4Translation(0, 0, 3), inv));
  PlaneF moved = PlaneTransform(p, Mat4Transpose(inv));
  EXPECT_FLOAT_EQ(PlaneDotCoord(moved, {0, 0, 5}), 0.0f);
  Vec3F hit{7, 7, 7};
  ASSERT_TRUE(PlaneIntersectLine(p, {1, 1, 0}, {1, 1, 1}, hit));
  ExpectNear(hit, 1, 1, 2);
  hit = {7, 7, 7};
  EXPECT_FALSE(PlaneIntersectLine(p, {0, 0, 0}, {1, 1, 0}, hit));
  EXPECT_EQ(hit.x, 7.0f);
  PlaneF n = PlaneNormalize({0, 3, 4, 10});
  EXPECT_FLOAT_EQ(n.b, 0.6f);
  EXPECT_FLOAT_EQ(n.d, 2.0f);
  EXPECT_EQ(PlaneNormalize({0, 0, 0, 5}).d, 0.0f);
}

TEST(Vector, ProjectionsMatchTheirDefinitions)
{
  // Depth maps near to 0 and far to 1 in both projections, and Vec3Project
  // puts +y at the top of the viewport.
  Mat4F persp = Mat4PerspectiveFovLH(kHalfPi, 2.0f, 1.0f, 101.0f);
  EXPECT_FLOAT_EQ(persp.m[2][2], 101.0f / 100.0f);
  EXPECT_FLOAT_EQ(persp.m[3][2], -101.0f / 100.0f);
  EXPECT_NEAR(Vec3TransformCoord({0, 0, 1}, persp).z, 0.0f, 1e-6f);
  EXPECT_NEAR(Vec3TransformCoord({0, 0, 101}, persp).z, 1.0f, 1e-6f);
  Mat4F ortho = Mat4OrthoLH(20.0f, 10.0f, 2.0f, 6.0f);
  EXPECT_NEAR(Vec3TransformCoord({0, 0, 2}, ortho).z, 0.0f, 1e-6f);
  EXPECT_NEAR(Vec3TransformCoord({0, 0, 6}, ortho).z, 1.0f, 1e-6f);
  ViewportF vp{10, 20, 100, 50, 0, 1};
  Vec3F top = Vec3Project({0, 5, 4}, vp, ortho, Mat4Identity(), Mat4Identity());
  ExpectNear(top, 60, 20, 0.5f);
  Vec4F w = Vec4Transform({1, 2, 3, 1}, Mat4Translation(1, 1, 1));
  EXPECT_EQ(w.x, 2.0f);
  EXPECT_EQ(w.w, 1.0f);
  ExpectNear(Vec3TransformNormal({1, 2, 3}, Mat4Translation(9, 9, 9)), 1, 2, 3);
}
