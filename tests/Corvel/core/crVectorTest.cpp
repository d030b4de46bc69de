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
