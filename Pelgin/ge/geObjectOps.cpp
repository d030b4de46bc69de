// Small pure operations of the object code.
#include "Pelgin/ge/geObjectOps.h"

#include <algorithm>
#include <cmath>

namespace Pelgin {

// Turns a scene's integer parameters into packed colours and range-limited reverb values, and
// clips one corner of a triangle at a time against a height band. The functions share no changing
// state: each reads its arguments and constant tables and hands its result back as a return value
// or through the caller's array or vector. The reverb code works by position, so entry i of the
// names, the scales and the values must describe the same parameter.
const Corvel::Point g_DefaultPoint(0, 0, Corvel::InvalidZ);

const char* const g_ReverbParamNames[kReverbParams] = {
    "ReverbDryLevel",     "ReverbRoom",         "ReverbRoomHF",           "ReverbRoomRolloffFactor",
    "ReverbDecayTime",    "ReverbDecayHFRatio", "ReverbReflectionsLevel", "ReverbReflectionsDelay",
    "ReverbReverbLevel",  "ReverbReverbDelay",  "ReverbDiffusion",        "ReverbDensity",
    "ReverbHFReference",  "ReverbRoomLF",       "ReverbLFReference"};

namespace {

struct ReverbScale
{
  float fScale, fMin, fMax;
};

// Rows follow the order of g_ReverbParamNames. In row 4, ReverbDecayTime, a value of 1490 gives
// 1.49, and 50 gives 0.05, which is raised to 0.1.
const ReverbScale s_ReverbScales[kReverbParams] = {
    {1, -10000, 0},     {1, -10000, 0},       {1, -10000, 0},    {0.001f, 0, 10}, {0.001f, 0.1f, 20},
    {0.01f, 0.1f, 2},   {1, -10000, 1000},    {0.001f, 0, 0.3f}, {1, -10000, 2000}, {0.001f, 0, 0.1f},
    {1, 0, 100},        {1, 0, 100},          {1, 20, 20000},    {1, -10000, 0},  {1, 20, 20000}};

Corvel::Vec3F Truncated(float x, float y, float z)
{
  return Corvel::Vec3F{std::trunc(x), std::trunc(y), std::trunc(z)};
}

// The point of the edge V -> N at which the height has moved by fRise of its fSpan.
Corvel::Vec3F AlongEdge(const Corvel::Vec3F& v, const Corvel::Vec3F& n, float fRise, float fSpan, float fZ)
{
  // Both callers pass a rise above zero and a neighbour beyond the limit, so the span is not zero
  // and f stays within 0 to 1.
  float f = fRise / fSpan;
  return Truncated(v.x + (n.x - v.x) * f, v.y + (n.y - v.y) * f, fZ);
}

} // namespace

uint32_t SceneColorParam::GetValue(int32_t t) const
{
  uint32_t uChannels[4];
  for (int i = 0; i < 4; ++i) {
    const int32_t* r = ramps[i];
    int64_t nValue = r[0];
    if (r[2] != r[3]) {
      // The bounds are sorted because a ramp may run backwards in time. From 0 to 255 over
      // 100..200, t = 150 gives 255 * 50 / 100 = 127; over 200..100 both differences are negative
      // and the result is again 127.
      int64_t nAt = std::clamp<int64_t>(t, std::min(r[2], r[3]), std::max(r[2], r[3]));
      nValue = r[0] + (int64_t(r[1]) - r[0]) * (nAt - r[2]) / (int64_t(r[3]) - r[2]);
    }
    // The mask wraps and does not saturate: 256 becomes 0 and -1 becomes 255.
    uChannels[i] = uint32_t(nValue) & 0xff;
  }
  return uChannels[3] << 24 | uChannels[0] << 16 | uChannels[1] << 8 | uChannels[2];
}

void GetReverbFromSceneParams(const int32_t values[kReverbParams], float out[kReverbParams])
{
  for (int i = 0; i < kReverbParams; ++i) {
    const ReverbScale& s = s_ReverbScales[i];
    out[i] = std::clamp(float(values[i]) * s.fScale, s.fMin, s.fMax);
  }
}

void ClipVertexToHeightBand(const Corvel::Vec3F& v, float hV, const Corvel::Vec3F& n1, float h1,
                            const Corvel::Vec3F& n2, float h2, float lo, float hi, std::vector<Corvel::Vec3F>& out)
{
  // A neighbour exactly on the limit adds no crossing here, since it lies in the band and is
  // emitted itself when passed as v. With hV = 0, lo = 4 and h1 = 10 the crossing lies 0.4 of the
  // way to n1.
  if (hV < lo) {
    if (h1 > lo)
      out.push_back(AlongEdge(v, n1, lo - hV, h1 - hV, v.z + (lo - hV)));
    if (h2 > lo)
      out.push_back(AlongEdge(v, n2, lo - hV, h2 - hV, v.z + (lo - hV)));
  } else if (hV <= hi) {
    out.push_back(v);
  } else {
    if (h1 < hi)
      out.push_back(AlongEdge(v, n1, hV - hi, hV - h1, v.z + (hV - hi)));
    if (h2 < hi)
      out.push_back(AlongEdge(v, n2, hV - hi, hV - h2, v.z + (hV - hi)));
  }
}

} // namespace Pelgin
