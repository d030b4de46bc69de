// A light record from its owner's words, its animated colour and its matrices.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/scene/scLights.h"

namespace Vistra::Lights {

namespace {

// Turns a light owner's words into a usable record in two passes: UpdateRecord takes over
// placement, shape and end colours, then EvaluateColor works out the colour for a moment in time.
// The second pass reads the mode, clock choice and period that the first left in the record, so it
// has to run after it. The flicker tables are shared state filled by Init; until then they are
// zero and mode 2 shows the first colour unchanged. The matrix functions read nothing but the
// record.
constexpr int kFlickerSize = 128;
constexpr float kArcMinutes = 0.0002908882f;

float g_Flicker[kFlickerSize] = {};
// Holds the rise from each flicker entry to the next, so a sample between two entries needs one
// multiply and no second look-up.
float g_FlickerStep[kFlickerSize] = {};

float Overbright() { return float(int32_t(Pelgin::Var::vistra::LightOverbright)) / 100.0f; }

float Luminance(const Corvel::Vec3F& c) { return 0.299f * c.x + 0.587f * c.y + 0.114f * c.z; }

// Where the light points and, for a point light, its clip plane; the
// radius is still the last frame's.
void UpdateDirection(LightRecord& r, const LightOwner& o, uint32_t uType)
{
  // m_dirW has two meanings: here it is the angle about m_dir in radians (5400 arc-minutes give
  // about 1.5708), while for a point light it is the clip plane's distance along m_dir.
  if (uType != eLightTypePoint) {
    r.m_dir = o.axis;
    r.m_dirW = float(o.nAngle) * kArcMinutes;
    return;
  }
  // Subtracting m_pos leaves the object's own x axis in world space, which is why UpdateRecord
  // must set m_pos first.
  Corvel::Vec3F tip = Corvel::Vec3TransformCoord({10.0f, 0.0f, 0.0f}, o.world);
  r.m_dir = Corvel::Vec3Normalize(Corvel::Vec3Sub(tip, r.m_pos));
  uint32_t uClip = (o.words[2] >> 16) & 0xff;
  if (uClip >= 200) {
    r.m_dirW = 0.0f;
    return;
  }
  // Byte 100 puts the plane through the light's centre. Byte 150 gives k = 0.5, so with radius 8
  // the plane lies 4 metres behind the centre, against m_dir.
  float k = std::clamp((float(uClip) - 100.0f) / 100.0f, -1.0f, 1.0f);
  r.m_dirW = Corvel::Vec3Dot(r.m_dir, r.m_pos) - r.m_radius * k;
}

void UpdateShape(LightRecord& r, const LightOwner& o, uint32_t uType)
{
  if (uType == eLightTypePoint || uType == eLightTypeSpot) {
    r.m_innerRadius = float(o.words[3]) / 100.0f;
    r.m_radius = float(o.words[4]) / 100.0f;
  } else if (uType == eLightTypeBox) {
    r.m_boxSize = {float(o.words[3]) / 100.0f, float(o.words[4]) / 100.0f, float(o.words[8]) / 100.0f};
  }
  if (uType == eLightTypeSpot)
    r.m_coneAngle = float(o.words[8]) * 3.14159265f / 180.0f;
  r.m_gameClock = o.bRealTime ? 0u : 1u;
  r.m_shadowRange = float(o.words[7]) / 100.0f;
  if (!o.maskTexture.empty()) {
    r.m_maskTexture = LookUpMaskTexture(o.maskTexture);
    r.m_flags |= elfMaskTexture;
  }
  // Linear falloff: radii 5 and 10 give m_attenInv 0.2, m_attenScale 2 and m_color[3] -0.2, so
  // m_attenScale + m_color[3] * d is 1 at distance 5 and 0 at 10. A span of 0.01 or less takes the
  // fixed slope and avoids a division by zero.
  float fSpan = r.m_radius - r.m_innerRadius;
  r.m_attenInv = fSpan > 0.01f ? 1.0f / fSpan : 100.0f;
  r.m_attenScale = r.m_attenInv * r.m_radius;
  r.m_color[3] = -r.m_attenInv;
}

void UpdateColors(LightRecord& r, const LightOwner& o)
{
  r.m_colorA = UnpackColor(o.words[0]);
  r.m_colorB = UnpackColor(o.words[1]);
  // Must come before the subtraction below, while m_colorB is still a colour and not a difference.
  r.m_brightness = r.m_brightnessCopy = std::max(std::fabs(Luminance(r.m_colorA)), std::fabs(Luminance(r.m_colorB)));
  r.m_t0 = int32_t(o.words[5]);
  r.m_t1 = int32_t(o.words[6]);
  // A period that ends before it starts counts as none.
  if (r.m_t0 != -1 && r.m_t1 != -1 && r.m_t1 > r.m_t0) {
    r.m_invPeriod = 1.0f / float(r.m_t1 - r.m_t0);
    // From here m_colorB is the step from A to B, so factor 0 gives A and factor 1 gives B.
    r.m_colorB = Corvel::Vec3Sub(r.m_colorB, r.m_colorA);
  } else {
    r.m_invPeriod = 0.0f;
  }
}

// Has to stay the same test as in UpdateColors, since it tells whether m_colorB holds a
// difference.
bool HasPeriod(const LightRecord& r) { return r.m_t0 != -1 && r.m_t1 != -1 && r.m_t1 > r.m_t0; }

float PeriodFactor(const LightRecord& r, int32_t nTime)
{
  // A one-way fade that holds its end value: from 1000 to 3000, time 2000 gives 0.5 and any time
  // past 3000 gives 1.
  if (r.m_animMode == 1)
    return nTime < r.m_t0 ? 0.0f : float(std::min(nTime, r.m_t1) - r.m_t0) * r.m_invPeriod;
  if (r.m_animMode != 2)
    return 0.0f;
  // The flicker repeats every period; 64-bit arithmetic keeps the differences from overflowing.
  // With a period from 1000 to 2000, time 2250 gives k = 250 and x = 32, which is table entry 32.
  int64_t k = std::llabs((int64_t(nTime) - r.m_t0) % (int64_t(r.m_t1) - r.m_t0));
  float x = 128.0f * r.m_invPeriod * float(k);
  int i = std::clamp(int(std::floor(x)), 0, kFlickerSize - 1);
  return g_Flicker[i] + (x - float(i)) * g_FlickerStep[i];
}

void SetSceneColor(LightRecord& r, const float* pEnv, bool bPresent)
{
  if (!bPresent) {
    r.m_flags |= elfOff;
    return;
  }
  r.m_color[0] = r.m_colorA.x * pEnv[0];
  r.m_color[1] = r.m_colorA.y * pEnv[0];
  r.m_color[2] = r.m_colorA.z * pEnv[0];
  r.m_flags &= ~elfOff;
}

} // namespace

void Init()
{
  // A fixed seed: the flicker looks the same on every run.
  std::minstd_rand rng(0x4C49u);
  for (int i = 0; i < kFlickerSize; ++i)
    g_Flicker[i] = float(rng() % 1024u) / 1024.0f;
  // Needs the whole table filled first; the last entry steps back to entry 0, so the cycle closes
  // without a jump.
  for (int i = 0; i < kFlickerSize; ++i)
    g_FlickerStep[i] = g_Flicker[(i + 1) % kFlickerSize] - g_Flicker[i];
  Done();
}

Corvel::Vec3F UnpackColor(uint32_t uPacked)
{
  // 25500 is 255 times 100 percent, so a full channel at intensity 100 is 1 before the overbright
  // scale, and channel 128 comes to about 0.22.
  float fIntensity = float(uPacked >> 24);
  float fScale = Overbright();
  auto channel = [&](uint32_t c) { return std::pow(float(c & 0xff) * fIntensity / 25500.0f, 2.2f) * fScale; };
  return {channel(uPacked >> 16), channel(uPacked >> 8), channel(uPacked)};
}

void UpdateRecord(LightRecord& r, int32_t /*nFrame*/)
{
  const LightOwner* o = r.m_pOwner;
  if (r.m_frameReleased != kNever || !o)
    return;
  // A hidden owner ends the update here, so position, shape and end colours keep their last
  // values.
  if (!o->bVisible) {
    r.m_radius = 0.0001f;
    r.m_brightness = 0.0f;
    r.m_flags |= elfOff;
    return;
  }
  r.m_flags &= ~elfOff;
  r.m_moved = o->pos != r.m_ptLastPos ? 1u : 0u;
  if (r.m_moved)
    r.m_ptLastPos = o->pos;
  r.m_pos = {o->world.m[3][0], o->world.m[3][1], o->world.m[3][2]};
  r.m_animMode = o->words[2] & 0xff;
  uint32_t uType = r.m_flags & kTypeMask;
  UpdateDirection(r, *o, uType);
  UpdateShape(r, *o, uType);
  UpdateColors(r, *o);
}

void EvaluateColor(LightRecord& r, int32_t nGameTime, int32_t nRealTime, const SceneColors& colors)
{
  int32_t nTime = r.m_gameClock ? nGameTime : nRealTime;
  if (r.m_animMode == 3 || r.m_animMode == 4) {
    bool bFirst = r.m_animMode == 3;
    SetSceneColor(r, bFirst ? colors.env1 : colors.env2, bFirst ? colors.bEnv1 : colors.bEnv2);
    return;
  }
  float f = HasPeriod(r) ? PeriodFactor(r, nTime) : 0.0f;
  Corvel::Vec3F c = HasPeriod(r) ? Corvel::Vec3Add(r.m_colorA, Corvel::Vec3Scale(r.m_colorB, f)) : r.m_colorA;
  // Each weight pulls its channel towards the luminance: 0 keeps the colour, 1 makes it grey.
  // Modes 3 and 4 have returned before this step.
  float fL = Luminance(c);
  r.m_color[0] = c.x + (fL - c.x) * colors.desat[0];
  r.m_color[1] = c.y + (fL - c.y) * colors.desat[1];
  r.m_color[2] = c.z + (fL - c.z) * colors.desat[2];
}

Corvel::Mat4F GetScaleMatrix(const LightRecord& r)
{
  if ((r.m_flags & kTypeMask) == eLightTypeBox)
    return Corvel::Mat4Scaling(r.m_boxSize.x * 0.5f, r.m_boxSize.y * 0.5f, r.m_boxSize.z);
  return Corvel::Mat4Scaling(r.m_radius, r.m_radius, r.m_radius);
}

Corvel::Mat4F GetRotationMatrix(const LightRecord& r)
{
  if ((r.m_flags & kTypeMask) == eLightTypePoint)
    return Corvel::Mat4Identity();
  // Flipping both y and z is a half turn about x, so handedness is kept.
  return Corvel::Mat4Multiply(Corvel::Mat4Scaling(1.0f, -1.0f, -1.0f), Corvel::Mat4RotationAxis(r.m_dir, r.m_dirW));
}

// Directional lights have no volume: their matrix is the translation alone.
Corvel::Mat4F ComputeWorldMatrix(const LightRecord& r)
{
  Corvel::Mat4F t = Corvel::Mat4Translation(r.m_pos.x, r.m_pos.y, r.m_pos.z);
  if ((r.m_flags & kTypeMask) > eLightTypeBox)
    return t;
  // Vectors are rows, so the leftmost matrix acts first: scale, rotate, then move.
  return Corvel::Mat4Multiply(Corvel::Mat4Multiply(GetScaleMatrix(r), GetRotationMatrix(r)), t);
}

} // namespace Vistra::Lights
