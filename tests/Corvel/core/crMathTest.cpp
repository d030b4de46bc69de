// Table trigonometry, integer roots and rotations.
#include <gtest/gtest.h>

#include <cmath>

#include "Corvel/core/crMath.h"

using namespace Corvel;

// Pins down the integer roots, the table trigonometry and the rotations built on fixed-point
// vectors. Angles are in sixtieths of a degree, so 5400 is a quarter turn, and 4096 stands for 1
// in sines and unit axes. Exact checks fix rounding and edge cases; tolerances mark results that
// are approximations.
TEST(ISqrt, ExactBelowEveryPerfectSquare)
{
  // 65535 is the last k whose square fits in 32 bits.
  for (uint32_t k = 1; k <= 65535; ++k) {
    ASSERT_EQ(ISqrt(k * k - 1), k - 1) << k;
    ASSERT_EQ(ISqrt(k * k), k) << k;
  }
  EXPECT_EQ(ISqrt(0), 0u);
  EXPECT_EQ(ISqrt(0xFFFE0000u), 65534u);
  EXPECT_EQ(ISqrt(0xFFFE0001u), 65535u);
  EXPECT_EQ(ISqrt(0xFFFFFFFFu), 65535u);
}

TEST(ISqrt, SixtyFourBitShortensByPairsOfBits)
{
  // The value is shortened by four bits and its root shifted back by two: 36635 * 4 = 146540,
  // while the true root is 146542.
  EXPECT_EQ(ISqrt64(5ull << 32), uint64_t(ISqrt(5u << 28)) << 2);
  EXPECT_LT(ISqrt64(5ull << 32), uint64_t(std::sqrt(double(5ull << 32))));
  EXPECT_EQ(ISqrt64(1000000), 1000u);
}

TEST(Trig, TableValues)
{
  EXPECT_EQ(Sin(5400), 4096);
  // Angles are cut to whole degrees toward zero, so -59 counts as 0.
  EXPECT_EQ(Sin(-59), 0);
  EXPECT_EQ(Sin(-60), -71);
  int32_t s0, c0;
  EXPECT_EQ(Sin(60 * 87), 4090);
  SinCos(60 * 87, s0, c0);
  // This matches a cosine taken from the rounded sine: the root of 4096² - 4090² = 49116 is 221,
  // where Cos gives 214.
  EXPECT_EQ(c0, 221);
  EXPECT_EQ(Cos(60 * 87), 214);  // the sine of 177 degrees
  // Cos adds the quarter turn before cutting: 5370 becomes 89 degrees. SinCos cuts -30 to 0 first
  // and gets 4096.
  EXPECT_EQ(Cos(-30), 4095);
  int32_t s, c;
  SinCos(-30, s, c);
  EXPECT_EQ(c, 4096);
  SinCos(10800, s, c);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(c, -4096);
  SinCos(60 * 135, s, c);
  EXPECT_EQ(s, Sin(60 * 45));
  EXPECT_EQ(c, -Sin(60 * 45));
  SinCos(60 * 225, s, c);
  EXPECT_LT(s, 0);
  EXPECT_LT(c, 0);
  EXPECT_FLOAT_EQ(SinF(60), 0.017452f);
  float fs, fc;
  SinCosF(60 * 63, fs, fc);
  EXPECT_FLOAT_EQ(fc, 0.453991f);
  EXPECT_FLOAT_EQ(CosF(60 * 63), SinF(60 * 153));
  SinCosF(-5400.7f, fs, fc);
  EXPECT_FLOAT_EQ(fs, -1.0f);
}

TEST(Trig, ArcFunctions)
{
  // Two zeros give 0, and INT32_MIN is included because its magnitude does not fit an int32_t.
  struct { int32_t y, x, a; } cases[] = {
      {0, 0, 0}, {1, 1, 2700}, {0, -5, 10800}, {-1, 0, -5400}, {0, 7, 0}, {1, -1, 8100}, {-1, -1, -8100},
      {INT32_MIN, 0, -5400},
  };
  for (auto& c : cases)
    EXPECT_EQ(ATan2(c.y, c.x), c.a) << c.y << "," << c.x;
  EXPECT_NEAR(ATan2(1000, 577), 3600, 2);
  EXPECT_EQ(ATan(4096), 2700);
  EXPECT_EQ(ATan(-4096), -2700);
  EXPECT_NEAR(ATan(4096 * 57), 5340, 2);
  EXPECT_EQ(ASin(4096), 5400);
  EXPECT_EQ(ASin(-4096), -5400);
  // Input beyond 4096 is clamped.
  EXPECT_EQ(ASin(5000), 5400);
  EXPECT_EQ(ASin(71), 60);
  EXPECT_EQ(ASin(107), 120);  // 36 above sin 1 and 36 below sin 2: a tie takes the higher degree
  EXPECT_EQ(ASin(106), 60);
  EXPECT_EQ(ASin(108), 120);
  EXPECT_EQ(ACos(0), 5400);
}

TEST(Angles, NormalizeAndDifferences)
{
  // The range is open at -10800 and closed at 10800, so a half turn has one form.
  EXPECT_EQ(NormalizeAngle180(-10800), 10800);
  EXPECT_EQ(NormalizeAngle180(32400), 10800);
  EXPECT_EQ(NormalizeAngle180(10801), -10799);
  EXPECT_EQ(NormalizeAngle180(-21600 * 3 - 5), -5);
  // AngleDiff2D answers in whole degrees, unlike CalcAngleBetween, and is negative for clockwise
  // turns.
  EXPECT_EQ(AngleDiff2D(Point(1, 0), Point(-1, 0)), 180);
  EXPECT_EQ(AngleDiff2D(Point(-1, 0), Point(1, 0)), 180);
  EXPECT_EQ(AngleDiff2D(Point(1, 0), Point(0, -1)), -90);
  EXPECT_EQ(AngleDiff2D(Point(-1, 1), Point(-1, -1)), 90);
  EXPECT_EQ(CalcAngleBetween(false, Point(100, 0, 0), Point(0, 0, 100)), 5400);
  EXPECT_EQ(CalcAngleBetween(true, Point(100, 0, 0), Point(0, 100, 500)), 5400);
  EXPECT_EQ(CalcAngleBetween(false, Point(100, 0), Point(-100, 0)), 10800);
  // A zero vector has no direction; the angle is 0.
  EXPECT_EQ(CalcAngleBetween(false, Point(0, 0), Point(-100, 0)), 0);
}

TEST(Rotation, AboutAxes)
{
  Point out;
  RotateAxisAngle(Point(0, 0, 4096), 5400, Point(1000, 0, 7), out);
  EXPECT_EQ(out, Point(0, 1000, 7));
  RotateAxisAngle(Point(0, 0, -4096), 5400, Point(1000, 0, 7), out);
  EXPECT_EQ(out, Point(0, -1000, 7));
  // A quarter turn about x carries +y to +z, within the approximation.
  RotateAxisAngle(Point(4096, 0, 0), 5400, Point(0, 1000, 0), out);
  EXPECT_NEAR(out.x, 0, 1);
  EXPECT_NEAR(out.y, 0, 2);
  EXPECT_NEAR(out.z, 1000, 2);
}

TEST(Rotation, Compose)
{
  Point axis;
  int32_t a;
  ComposeRotations(Point(0, 0, 4096), 5400, Point(0, 0, 4096), 5400, axis, a);
  EXPECT_EQ(axis, Point(0, 0, 4096));
  EXPECT_EQ(a, 10800);
  ComposeRotations(Point(0, 0, 4096), 5400, Point(0, 0, -4096), 5400, axis, a);
  EXPECT_EQ(a, 0);
  ComposeRotations(Point(4096, 0, 0), 0, Point(0, 4096, 0), 300, axis, a);
  EXPECT_EQ(axis, Point(0, 4096, 0));
  EXPECT_EQ(a, 300);
  // Two quarter turns about x and y: a third of a turn about (1, 1, 1) or its reverse.
  ComposeRotations(Point(4096, 0, 0), 5400, Point(0, 4096, 0), 5400, axis, a);
  // The signs are dropped because reversing both axis and angle describes the same rotation. 7200
  // is 120 degrees, and 2365 is 4096 / sqrt(3).
  EXPECT_NEAR(std::abs(a), 7200, 3);
  EXPECT_NEAR(std::abs(axis.x), 2365, 8);
  EXPECT_NEAR(std::abs(axis.y), 2365, 8);
  EXPECT_NEAR(std::abs(axis.z), 2365, 8);
  Orientation inner{0, 0, 4096, 100}, outer{0, 0, 4096, 200}, o;
  ComposeOrientations(outer, inner, o);
  EXPECT_EQ(o.angle, 300);
}

TEST(Rotation, SlerpAndNormalize)
{
  Point a(4096, 0, 0), b(0, 4096, 0);
  // The weight is the share of the first vector out of 4096: 0 gives b, and 2048 gives the middle,
  // 4096 * cos 45° = 2896.
  EXPECT_EQ(SlerpVectors(a, b, 0), Point(0, 4096, 0));
  Point mid = SlerpVectors(a, b, 2048);
  EXPECT_NEAR(mid.x, 2896, 8);
  EXPECT_NEAR(mid.y, 2896, 8);
  EXPECT_EQ(SlerpVectors(a, Point(0, 0, 0), 100), Point(0, 0, 0));
  Point out;
  // An axis already about 4096 long comes back unchanged.
  NormalizeAxis(Point(0, 1, 4096), out);
  EXPECT_EQ(out, Point(0, 1, 4096));
  // Length 5 scales to 4096: 3/5 gives 2458 and 4/5 gives 3277.
  NormalizeAxis(Point(0, 3, 4), out);
  EXPECT_NEAR(out.y, 2458, 4);
  EXPECT_NEAR(out.z, 3277, 4);
  EXPECT_EQ(FastSqrt(0.0f), 0.0f);
  EXPECT_NEAR(FastSqrt(16.0f), 4.0f, 0.01f);
}
