// Small pure operations that the object, collision and sound code call many
// times per frame: the colour of a scene colour parameter at a time, the
// sound library's reverb from scene parameters, and one vertex step of the
// collision code's triangle slicing between two heights.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crGeometry.h"
#include "Corvel/core/crPoint.h"

namespace Pelgin {

// The point (0, 0, InvalidZ) that operations hand out when they have none.
extern const Corvel::Point g_DefaultPoint;

// A colour scene parameter: a ramp per channel (red, green, blue, alpha),
// each (from, to, t0, t1).
struct SceneColorParam
{
  int32_t ramps[4][4] = {};

  // alpha << 24 | red << 16 | green << 8 | blue, each channel's low 8 bits of
  // from + (to - from) * (clamp(t, t0, t1) - t0) / (t1 - t0); from when t0 = t1.
  uint32_t GetValue(int32_t t) const;
};

constexpr int kReverbParams = 15;
// The scene parameter names "ReverbDryLevel" ... "ReverbLFReference" in order.
extern const char* const g_ReverbParamNames[kReverbParams];
// The fifteen reverb values from the scene parameters' integer values at a
// time: each scaled and held to its range.
void GetReverbFromSceneParams(const int32_t values[kReverbParams], float out[kReverbParams]);

// One vertex V (height hV) with its neighbours N1, N2 (heights h1, h2) clipped
// to the band [lo, hi]: V itself inside the band, else the points where its
// edges to the neighbours cross the band's near limit. Coordinates are
// truncated to whole units.
void ClipVertexToHeightBand(const Corvel::Vec3F& v, float hV, const Corvel::Vec3F& n1, float h1,
                            const Corvel::Vec3F& n2, float h2, float lo, float hi, std::vector<Corvel::Vec3F>& out);

} // namespace Pelgin
