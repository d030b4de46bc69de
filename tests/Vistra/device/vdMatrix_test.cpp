// The renderer's matrix and intersection routines against hand-worked cases
// and against the general routines they shortcut.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Vistra/device/vdMatrix.h"

using namespace Vistra;
using namespace Corvel;

namespace {

// Checks the box, inverse, direction, ray and tilt routines in two ways: against results worked
// out by hand, and against a general routine such as Mat4Inverse on random input from a fixed
// seed. Vectors are rows throughout, so in Mat4Multiply(a, b) a acts first and a translation sits
// in row 3; the expected values rely on both. Comparisons are exact where the arithmetic has no
// rounding, and take a small tolerance where angles or divisions come in.
const float kPi = 3.14159265358979323846f;

void ExpectMatNear(const Mat4F& a, const Mat4F& b, float fTol)
{
  // A tolerance of 0 turns this into an exact comparison, which some callers ask for.
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(a.m[r][c], b.m[r][c], fTol) << "element " << r << "," << c;
  }
}

// A rotation with a different scale on each axis and a translation: the
// kind of matrix InvertOrthogonalMatrix serves.
Mat4F RandomScaledRotation(std::mt19937& rng)
{
  std::uniform_real_distribution<float> angle(-kPi, kPi), scale(0.25f, 4.0f), move(-50.0f, 50.0f);
  // The scaling has to come before the rotation: each row of the product is then a rotation row
  // times its own scale, so the rows stay perpendicular. Unequal scales applied after the rotation
  // would skew them.
  Mat4F m = Mat4Multiply(Mat4Scaling(scale(rng), scale(rng), scale(rng)),
                         Mat4RotationAxis({angle(rng), angle(rng), angle(rng)}, angle(rng)));
  return Mat4Multiply(m, Mat4Translation(move(rng), move(rng), move(rng)));
}

} // namespace

TEST(DeviceMath, TransformBoxOfAQuarterTurn)
{
  BoxF box{{0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};
  // A quarter turn takes x to y and y to -x, so corner (1, 1) lands on (-1, 1) and the box spans
  // -1 to 0 in x. The limits must be sorted again after the turn.
  TransformBox(Mat4RotationZ(kPi / 2.0f), box);
  EXPECT_NEAR(box.min.x, -1.0f, 1e-5f);
  EXPECT_NEAR(box.min.y, 0.0f, 1e-5f);
  EXPECT_NEAR(box.min.z, 0.0f, 1e-5f);
  EXPECT_NEAR(box.max.x, 0.0f, 1e-5f);
  EXPECT_NEAR(box.max.y, 1.0f, 1e-5f);
  EXPECT_NEAR(box.max.z, 1.0f, 1e-5f);
  // The translation moves the whole box.
  BoxF moved{{0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}};
  TransformBox(Mat4Translation(10.0f, -1.0f, 0.5f), moved);
  EXPECT_EQ(moved.min.x, 10.0f);
  EXPECT_EQ(moved.max.y, 1.0f);
  EXPECT_EQ(moved.max.z, 3.5f);
}

TEST(DeviceMath, InvertOrthogonalMatrixMatchesTheGeneralInverse)
{
  Mat4F m = Mat4Multiply(Mat4Scaling(2.0f, 2.0f, 2.0f), Mat4Translation(4.0f, -6.0f, 8.0f));
  Mat4F inv;
  InvertOrthogonalMatrix(m, inv);
  // Undoing p * 2 + t gives p / 2 - t / 2, so the move (4, -6, 8) comes back as (-2, 3, -4).
  // Powers of two keep this exact.
  Mat4F want = Mat4Multiply(Mat4Scaling(0.5f, 0.5f, 0.5f), Mat4Translation(-2.0f, 3.0f, -4.0f));
  ExpectMatNear(inv, want, 0.0f);

  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    Mat4F r = RandomScaledRotation(rng), general, fast;
    ASSERT_TRUE(Mat4Inverse(r, general));
    InvertOrthogonalMatrix(r, fast);
    ExpectMatNear(fast, general, 1e-4f);
    // Translations reach 50: the round trip keeps about 1e-4 there.
    ExpectMatNear(Mat4Multiply(r, fast), Mat4Identity(), 1e-4f);
  }
}

TEST(DeviceMath, DirectionFromAnglesClampsItsAngles)
{
  struct Case
  {
    float fYaw, fPitch, fYawSeen, fPitchSeen;
  };
  // Yaw is held to 0..360 and pitch to 0..180. The 400 must give the same result as 360, not the
  // 40 that wrapping would give.
  const Case cases[] = {{0, 0, 0, 0},     {0, -30, 0, 0},   {0, 200, 0, 180},
                        {400, 0, 360, 0}, {-5, 45, 0, 45},  {90, 90, 90, 90}};
  for (const Case& c : cases) {
    Vec4F got, want;
    DirectionFromAngles(got, c.fYaw, c.fPitch);
    DirectionFromAngles(want, c.fYawSeen, c.fPitchSeen);
    EXPECT_EQ(got.x, want.x) << c.fYaw << "/" << c.fPitch;
    EXPECT_EQ(got.y, want.y) << c.fYaw << "/" << c.fPitch;
    EXPECT_EQ(got.z, want.z) << c.fYaw << "/" << c.fPitch;
  }
  Vec4F v;
  EXPECT_EQ(&DirectionFromAngles(v, 0.0f, 0.0f), &v);
  EXPECT_EQ(v.x, 1.0f);
  EXPECT_EQ(v.w, 1.0f);
  // Yaw turns x towards y; pitch 90 tips it onto -z (D3D's Ry takes x to -z).
  DirectionFromAngles(v, 90.0f, 0.0f);
  EXPECT_NEAR(v.y, 1.0f, 1e-6f);
  DirectionFromAngles(v, 0.0f, 90.0f);
  EXPECT_NEAR(v.z, -1.0f, 1e-6f);
  EXPECT_NEAR(v.x, 0.0f, 1e-6f);
}

TEST(DeviceMath, RayTriangleEdgesParallelsAndBehind)
{
  const Vec3F k0{0, 0, 0}, k1{1, 0, 0}, k2{0, 1, 0};
  struct Case
  {
    const char* pName;
    Vec3F o, dir;
    bool bHit;
  };
  // Edges count as hits: (0.5, 0.5) lies on u + v = 1, while (0.75, 0.75) sums to 1.5. Both faces
  // can be hit, and the direction's length sets no limit: the short one needs 200 steps of 0.5 to
  // cover 100.
  const Case cases[] = {
      {"inside", {0.25f, 0.25f, -1}, {0, 0, 1}, true},
      {"on the edge u = 0", {0, 0.5f, -1}, {0, 0, 1}, true},
      {"on the hypotenuse", {0.5f, 0.5f, 1}, {0, 0, -1}, true},
      {"outside", {0.75f, 0.75f, -1}, {0, 0, 1}, false},
      {"parallel to the plane", {0.25f, 0.25f, 0}, {1, 0, 0}, false},
      {"behind the origin", {0.25f, 0.25f, 1}, {0, 0, 1}, false},
      {"far beyond a short direction", {0.25f, 0.25f, -100}, {0, 0, 0.5f}, true},
      {"nearly parallel, det under 0.001", {0.25f, 0.25f, -1}, {1, 0, 0.0005f}, false},
  };
  for (const Case& c : cases) {
    // A miss must leave the output alone, which the -9 makes visible.
    Vec3F hit{-9, -9, -9};
    EXPECT_EQ(IntersectRayTriangle(c.o, c.dir, k0, k1, k2, &hit), c.bHit) << c.pName;
    if (c.bHit) {
      EXPECT_NEAR(hit.z, 0.0f, 1e-5f) << c.pName;
    } else {
      EXPECT_EQ(hit.x, -9.0f) << c.pName;
    }
  }
  // The hit point may be left out when only the answer matters.
  EXPECT_TRUE(IntersectRayTriangle({0.1f, 0.1f, 5}, {0, 0, -3}, k0, k1, k2));
}

TEST(DeviceMath, SmallConversions)
{
  Mat3x4F src;
  float f = 1.0f;
  for (auto& row : src.m) {
    for (float& v : row)
      v = f++;
  }
  Mat4F m;
  // The 3x4 source holds its vectors as columns, so the copy is a transpose with 0, 0, 0, 1 as the
  // last column: 12, the end of source row 2, arrives at m[3][2].
  ToMatrix4x4(src, m);
  EXPECT_EQ(m.m[0][1], 5.0f); // row 1's first value becomes column 1
  EXPECT_EQ(m.m[2][0], 3.0f);
  EXPECT_EQ(m.m[3][0], 4.0f);
  EXPECT_EQ(m.m[3][2], 12.0f);
  EXPECT_EQ(m.m[1][3], 0.0f);
  EXPECT_EQ(m.m[3][3], 1.0f);

  SetIdentity3x4(src);
  EXPECT_EQ(src.m[1][1], 1.0f);
  EXPECT_EQ(src.m[0][3], 0.0f);

  Vec3F eye{3.0f, -2.0f, 7.0f}, got;
  GetEyeFromView(Mat4LookAtLH(eye, {0, 0, 0}, {0, 0, 1}), got);
  EXPECT_NEAR(got.x, eye.x, 1e-5f);
  EXPECT_NEAR(got.y, eye.y, 1e-5f);
  EXPECT_NEAR(got.z, eye.z, 1e-5f);
}

TEST(DeviceMath, TiltMatricesLevelTheDirection)
{
  Mat4F m = Mat4RotationX(0.3f), t, u;
  Vec3F d{1.0f, 0.5f, 0.8f};
  ComputeTiltMatrices(d, m, t, u);
  Vec3F level = Vec3Normalize(Vec3TransformNormal(d, t));
  EXPECT_NEAR(level.z, 0.0f, 1e-5f);
  // The first matrix levels the unrotated d; the second takes that level vector to where m turns
  // d, so the two together match m for this direction.
  Vec3F back = Vec3TransformNormal(level, u);
  Vec3F w = Vec3Normalize(Vec3TransformNormal(d, m));
  EXPECT_NEAR(back.x, w.x, 1e-5f);
  EXPECT_NEAR(back.z, w.z, 1e-5f);
  // Straight up has no horizontal part: identities.
  ComputeTiltMatrices({0, 0, 1}, Mat4Identity(), t, u);
  ExpectMatNear(t, Mat4Identity(), 0.0f);
  ExpectMatNear(u, Mat4Identity(), 0.0f);
}
