// Helpers shared by the files of the geometry script functions.
#pragma once

#include <cstdint>

#include "Corvel/core/crPoint.h"

namespace Pelgin::GeometryLua {

__extension__ typedef __int128 Wide;

// The value clamped to the 32-bit script range.
int32_t Saturate(Wide v);

// True when the line through a and b passes strictly inside the circle; a
// line that only touches it, and a line of no length, do not.
bool LineCrossesCircle(const Corvel::Point& a, const Corvel::Point& b, const Corvel::Point& c, int32_t nRadius);
// The crossings of segment ab with the circle that lie within the
// segment's rectangle (bounds inclusive), along a to b: 0, 1 or 2.
int32_t SegmentCircleCrossings(const Corvel::Point& a, const Corvel::Point& b, const Corvel::Point& c,
                               int32_t nRadius, Corvel::Point out[2]);

} // namespace Pelgin::GeometryLua
