// Flight times of ballistic arcs, in double precision with exact roots; a
// drop that is not positive, or a gravity that would make the root
// imaginary, takes no time.
#include "Corvel/core/crBallistics.h"

#include <cmath>

#include "Corvel/core/crMath.h"

namespace Corvel {

namespace {

// Seconds to fall over the drop, 0 when there is nothing to fall.
double DropSeconds(double fDrop, int32_t g)
{
  double fGravity = g == 0 ? kStandardGravity : g;
  double fRatio = 2.0 * fDrop / fGravity;
  return fRatio > 0.0 ? std::sqrt(fRatio) : 0.0;
}

float Milliseconds(double fSeconds)
{
  return float(fSeconds * 1000.0);
}

} // namespace

float GetHeightFallTime(int32_t h, const Point& start, const Point& target, int32_t g)
{
  double a = double(h) - start.z, b = double(h) - target.z;
  if (a >= 0.0 && b >= 0.0)
    return Milliseconds(DropSeconds(a, g) + DropSeconds(b, g));
  return Milliseconds(DropSeconds(std::fabs(double(target.z) - start.z), g));
}

float GetFallTime(int32_t h, int32_t g)
{
  return Milliseconds(DropSeconds(h, g));
}

float GetAngleFallTime(int32_t nAngle, const Point& start, const Point& target, int32_t g)
{
  int32_t d = start.Dist2D(target);
  double fDrop = double(start.z) - target.z;
  if (d != 0) {
    nAngle = NormalizeAngle180(nAngle);
    if (nAngle == AngleRight || nAngle == -AngleRight)
      return 0.0f;
    fDrop += std::tan(double(nAngle) * M_PI / double(AngleHalfTurn)) * d;
  }
  return Milliseconds(DropSeconds(fDrop, g));
}

} // namespace Corvel
