// Flight times of ballistic arcs: how long an object takes to fall, or to be
// thrown over an apex or at an elevation, between two world points (units,
// 100 per metre) under a gravity in units per second squared. Pure
// functions; a gravity of 0 stands for the standard gravity.
#pragma once

#include <cstdint>

#include "Corvel/core/crPoint.h"

namespace Corvel {

constexpr int32_t kStandardGravity = 9807; // units per second squared

// Rise from the start to the absolute height h, then fall to the target (ms);
// with h below either end, the plain fall or rise between the two heights.
float GetHeightFallTime(int32_t h, const Point& start, const Point& target, int32_t g);
// Fall over the height difference h (ms); 0 for no drop.
float GetFallTime(int32_t h, int32_t g);
// A throw from start at the elevation angle (arc-minutes) passing through
// target (ms); 0 when no such throw comes down there.
float GetAngleFallTime(int32_t nAngle, const Point& start, const Point& target, int32_t g);

} // namespace Corvel
