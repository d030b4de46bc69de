// A frame's visible lights: taking, fading, ordering and the shadow-view budget.
#include "Vistra/scene/scLightGather.h"

#include <algorithm>
#include <cmath>

#include "Pelgin/luaVars/luaVarsVistra.h"

namespace Vistra::Lights {

namespace {

namespace Var = Pelgin::Var::vistra;

// Turns the registry's active lights into the frame's ranked list and gives the shadow casters
// their views. Lights are first copied into a holding list, where distance fades may strip their
// specular or shadow flags; ranking comes after, so a light that lost its shadows no longer takes
// a caster's place. Views are handed out last, in ranked order, until the budget is spent. The
// flag changes touch the copies, not the registry's records.
constexpr uint32_t kShadowFlags = elfCastShadow | elfCastShadowImportant;

LightCounters g_Counters;

// The lights taken from the active set, in slot order, before they are placed by rank.
struct Taking
{
  std::vector<VisibleLight> taken;
  int32_t nTaken = 0, nCookie = 0;
  // Points at the caller's eye, so it is good only during the gathering that set it.
  const LightEye* pEye = nullptr;
};

bool GivesLight(const LightRecord& r)
{
  return (r.m_flags & elfSeen) && !(r.m_flags & elfOff) && r.m_color[0] + r.m_color[1] + r.m_color[2] >= 0.0001f;
}

// Specular fades out between the two distances beyond the light's reach.
void FadeSpecular(VisibleLight& e, float fDistance)
{
  LightRecord& r = e.light;
  if (!(r.m_flags & elfHasSpecular)) {
    e.m_specular = 0.0f;
    return;
  }
  // Measured from the edge of the light's reach, so an eye inside it gets a negative x and full
  // specular. With limits 10 and 20, radius 5 and distance 20, x is 15 and s is 0.5.
  float x = fDistance - r.m_radius;
  float n = std::trunc(x);
  float fMin = float(int32_t(Var::LightSpecularDistanceMin)), fMax = float(int32_t(Var::LightSpecularDistanceMax));
  float s = 1.0f;
  if (n >= fMax) {
    r.m_flags &= ~elfHasSpecular;
    s = 0.0f;
  } else if (n > fMin && fMin != fMax) {
    s = (fMax - x) / (fMax - fMin);
  }
  e.m_specular = s * std::max({r.m_color[0], r.m_color[1], r.m_color[2]});
}

// Shadows fade in as the eye closes in; beyond the range the light casts none.
void FadeShadow(VisibleLight& e, float fDistance)
{
  LightRecord& r = e.light;
  e.m_shadowFade = 1.0f;
  // Lights outside the variable's mask keep their flags and a fade of 1; AssignShadowViews uses
  // the same mask and gives them no views.
  if (!(r.m_flags & uint32_t(int32_t(Var::LightCastShadow))))
    return;
  float fRange = r.m_shadowRange * r.m_shadowRange;
  float q = fRange > 0.0f ? fDistance / fRange : 1.0f;
  if (q < 1.0f) {
    float q2 = q * q, q4 = q2 * q2;
    // The eighth power stays near 0 for most of the range and climbs late: q 0.5 gives 0.004, q
    // 0.9 gives 0.43.
    e.m_shadowFade = q4 * q4;
  } else {
    r.m_flags &= ~kShadowFlags;
  }
}

void TakeLight(VisibleLight& e, const LightRecord& r, int32_t nCookie, const LightEye& eye)
{
  // The copy must come first, as both fades read and change e.light.
  e.light = r;
  e.m_firstShadowView = -1;
  e.m_shadowViewCount = 0;
  e.m_cookie = nCookie;
  Corvel::Vec3F d = Corvel::Vec3Sub(r.m_pos, eye.eye);
  float fSq = Corvel::Vec3Dot(d, d);
  float fDistance = fSq == 0.0f ? 0.0f : std::sqrt(fSq);
  FadeSpecular(e, fDistance);
  FadeShadow(e, fDistance);
}

// Under the registry lock: every active light counts for the cookie; those
// that give light are taken while there is room.
void VisitForTaking(const LightRecord& r, void* pUser)
{
  Taking& t = *static_cast<Taking*>(pUser);
  // Counted before the filter, so dark or surplus lights also use up a number and the cookie still
  // matches the active slot order.
  int32_t nCookie = t.nCookie++;
  if (t.nTaken < LightFrame::kMaxEntries && GivesLight(r))
    TakeLight(t.taken[size_t(t.nTaken++)], r, nCookie, *t.pEye);
}

int32_t Rank(const VisibleLight& e)
{
  return (e.light.m_flags & elfCastShadowImportant ? 2 : 0) + (e.light.m_flags & elfCastShadow ? 1 : 0);
}

// Gives the entry its views while the budget lasts; answers the next free view.
int32_t HandOutViews(LightFrame& frame, const LightEye& eye, VisibleLight& e, int32_t nView)
{
  uint32_t uType = e.light.m_flags & kTypeMask;
  int32_t nNeeded = uType == eLightTypePoint ? 6 : 1;
  // A light gets all its views or none. At view 92 of 96 a point light is refused, yet nView is
  // unchanged, so a later spot light can still take view 92.
  if (nView + nNeeded > LightFrame::kShadowViews) {
    e.light.m_flags &= ~kShadowFlags;
    return nView;
  }
  g_Counters.nShadowLights.fetch_add(1, std::memory_order_relaxed);
  e.m_firstShadowView = nView;
  if (uType > eLightTypeBox)
    return nView;
  e.m_shadowViewCount = nNeeded;
  for (int32_t f = 0; f < nNeeded; ++f) {
    LightShadowView& v = frame.views[size_t(nView + f)];
    if (uType == eLightTypeBox)
      SetupBoxShadowView(v, e);
    else
      SetupPerspectiveShadowView(eye, v, e, f);
  }
  g_Counters.nShadowPasses.fetch_add(nNeeded, std::memory_order_relaxed);
  return nView + nNeeded;
}

void AssignShadowViews(LightFrame& frame, const LightEye& eye)
{
  uint32_t uCasters = uint32_t(int32_t(Var::LightCastShadow));
  int32_t nMaxShadowed = Var::MaxLightsWithShadow;
  int32_t s = std::max(frame.nFirstFreeView, 0);
  for (int32_t i = 0; i < frame.nCount; ++i) {
    VisibleLight& e = frame.entries[size_t(i)];
    if ((e.light.m_flags & uCasters) && s < LightFrame::kShadowViews) {
      // The limit is compared with the position in the list, which works because PlaceByRank has
      // put the casters in front.
      if (i < nMaxShadowed)
        s = HandOutViews(frame, eye, e, s);
      else
        e.light.m_flags &= ~kShadowFlags;
    }
    uint32_t uType = e.light.m_flags & kTypeMask;
    if ((uType == eLightTypeSpot || uType == eLightTypeBox) && (e.light.m_flags & (elfMaskTexture | elfVolumeLight)))
      e.m_maskMatrix = ComputeMaskMatrix(e.light);
  }
}

// Important casters, then the other casters, then the rest, each group in
// slot order (a stable order), cut to the limit.
void PlaceByRank(LightFrame& frame, const std::vector<VisibleLight>& taken, int32_t nTaken, int32_t nLimit)
{
  // A counting sort: each rank starts where the higher ranks end. With 3, 1, 2 and 5 lights of
  // ranks 3, 2, 1 and 0, the starts are 0, 3, 4 and 6.
  int32_t counts[4] = {};
  for (int32_t i = 0; i < nTaken; ++i)
    ++counts[Rank(taken[size_t(i)])];
  int32_t next[4];
  next[3] = 0;
  for (int32_t k = 2; k >= 0; --k)
    next[k] = next[k + 1] + counts[k + 1];
  for (int32_t i = 0; i < nTaken; ++i) {
    int32_t nAt = next[Rank(taken[size_t(i)])]++;
    if (nAt < nLimit)
      frame.entries[size_t(nAt)] = taken[size_t(i)];
  }
  frame.nCount = std::min(nTaken, nLimit);
}

} // namespace

LightCounters& GetLightCounters() { return g_Counters; }

void GatherVisibleLights(LightFrame& frame, const LightEye& eye)
{
  // Static to keep its memory between frames, so two gatherings must not run at once.
  static Taking t;
  t.taken.resize(LightFrame::kMaxEntries);
  t.nTaken = t.nCookie = 0;
  t.pEye = &eye;
  VisitActiveLights(&VisitForTaking, &t);
  frame.entries.resize(LightFrame::kMaxEntries);
  frame.views.resize(LightFrame::kShadowViews);
  for (LightShadowView& v : frame.views)
    v.bUsed = false;
  // A negative limit becomes 0. One above kMaxEntries does no harm, since no more than kMaxEntries
  // lights were taken.
  PlaceByRank(frame, t.taken, t.nTaken, std::max(int32_t(Var::MaxLights), 0));
  // The shadow counters must be zeroed before AssignShadowViews, which adds to them.
  g_Counters.nShadowLights.store(0, std::memory_order_relaxed);
  g_Counters.nTotal.store(frame.nCount, std::memory_order_relaxed);
  g_Counters.nShadowPasses.store(0, std::memory_order_relaxed);
  AssignShadowViews(frame, eye);
}

Corvel::Mat4F ComputeMaskMatrix(const LightRecord& r)
{
  Corvel::Mat4F t = Corvel::Mat4Translation(-r.m_pos.x, -r.m_pos.y, -r.m_pos.z);
  Corvel::Mat4F rot = Corvel::Mat4RotationAxis(r.m_dir, -r.m_dirW);
  Corvel::Mat4F p;
  if ((r.m_flags & kTypeMask) == eLightTypeSpot) {
    // The lower bound on the far plane keeps it beyond the near plane at 0.01 even for a light of
    // zero radius.
    p = Corvel::Mat4PerspectiveFovLH(r.m_coneAngle, 1.0f, 0.01f, std::max(r.m_radius, 0.02f));
  } else {
    bool bStretch = r.m_flags & elfScaleMask;
    // Stretched, the mask spans the box: at width 4, x 2 becomes -1 here and 1 after the last
    // matrix, while x -2 ends at 0. Unstretched, it spans 2 units whatever the box size.
    float sx = bStretch && r.m_boxSize.x > 0.0f ? -2.0f / r.m_boxSize.x : -1.0f;
    float sy = bStretch && r.m_boxSize.y > 0.0f ? -2.0f / r.m_boxSize.y : -1.0f;
    p = Corvel::Mat4Scaling(sx, sy, r.m_boxSize.z > 0.0f ? 1.0f / r.m_boxSize.z : 1.0f);
  }
  Corvel::Mat4F b = Corvel::Mat4Identity();
  // Maps -1..1 to 1..0 on both axes, turning projected positions into texture coordinates.
  b.m[0][0] = b.m[1][1] = -0.5f;
  b.m[3][0] = b.m[3][1] = 0.5f;
  return Corvel::Mat4Multiply(Corvel::Mat4Multiply(Corvel::Mat4Multiply(t, rot), p), b);
}

uint32_t PrintLightStats(bool bForce, char* pBuffer, uint32_t uSize)
{
  // Returns without touching pBuffer, so a caller must check for 0 before reading it.
  if (!bForce && int32_t(Var::StatsLights) == 0)
    return 0;
  int32_t nShadow = g_Counters.nShadowLights.load(std::memory_order_relaxed);
  int n = std::snprintf(pBuffer, uSize, "Lights: %d shadow, %d non-shadow, %d shadow passes, %d reserved\n", nShadow,
                        g_Counters.nTotal.load(std::memory_order_relaxed) - nShadow,
                        g_Counters.nShadowPasses.load(std::memory_order_relaxed), GetTableSize());
  // A failed format also answers uSize, so a result below uSize means the whole line is there.
  return n < 0 || uint32_t(n) >= uSize ? uSize : uint32_t(n);
}

} // namespace Vistra::Lights
