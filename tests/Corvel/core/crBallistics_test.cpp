// Flight times of drops and throws against the closed forms, within a
// millisecond.
#include "Corvel/core/crBallistics.h"

#include <gtest/gtest.h>

#include <cmath>

using Corvel::InvalidZ;
using Corvel::Point;

TEST(Ballistics, FallTimes)
{
  struct Case
  {
    int32_t h, g;
    float ms;
  } cases[] = {
      {490, 980, 1000.0f}, {4903, 0, 1000.0f}, {100, 0, 142.8f}, {0, 980, 0.0f}, {-50, 980, 0.0f}, {100, -980, 0.0f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(Corvel::GetFallTime(c.h, c.g), c.ms, 1.0f) << c.h << " at " << c.g;
}

TEST(Ballistics, ThrowOverAnApexRisesThenFalls)
{
  Point start(0, 0, 0), target(1000, 0, 0);
  // 490 up and 490 down at 980: a second each way.
  EXPECT_NEAR(Corvel::GetHeightFallTime(490, start, target, 980), 2000.0f, 1.0f);
  // The apex below the start: the plain fall between the two ends.
  EXPECT_NEAR(Corvel::GetHeightFallTime(100, Point(0, 0, 590), Point(0, 0, 100), 980), 1000.0f, 1.0f);
  EXPECT_NEAR(Corvel::GetHeightFallTime(100, Point(0, 0, 100), Point(0, 0, 590), 980), 1000.0f, 1.0f);
}

TEST(Ballistics, ThrowAtAnElevation)
{
  Point start(0, 0, 0);
  // 45 degrees over 490 units on level ground: the drop equals the distance.
  EXPECT_NEAR(Corvel::GetAngleFallTime(2700, start, Point(490, 0, 0), 980), 1000.0f, 1.0f);
  // Angles a whole turn apart throw alike.
  EXPECT_NEAR(Corvel::GetAngleFallTime(2700 + 21600, start, Point(490, 0, 0), 980), 1000.0f, 1.0f);
  // Straight up or down with a distance to cover never arrives.
  EXPECT_EQ(Corvel::GetAngleFallTime(5400, start, Point(490, 0, 0), 980), 0.0f);
  EXPECT_EQ(Corvel::GetAngleFallTime(-5400, start, Point(490, 0, 0), 980), 0.0f);
  // Straight below: the plain fall, whatever the angle.
  EXPECT_NEAR(Corvel::GetAngleFallTime(5400, Point(0, 0, 490), Point(0, 0, 0), 980), 1000.0f, 1.0f);
  // Thrown down steeper than the target lies: no arc ends there.
  EXPECT_EQ(Corvel::GetAngleFallTime(-2700, start, Point(490, 0, 0), 980), 0.0f);
}
