// Helpers of the geometry operations that callers outside the grid code use.
#pragma once

#include <cstdint>

namespace Pelgin {

// Cosine and sine for CXMGrid::Rotate of an angle in arc-minutes: the angle
// is turned into radians in single precision, the functions taken in long
// double and rounded to float.
void GridRotationSinCos(int32_t nArcMinutes, float& fCos, float& fSin);

} // namespace Pelgin
