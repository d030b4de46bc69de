// Cascade records of the sun's shadow: when to recompute them, the list
// parse, the base range search and the per-cascade boxes.
#include "Vistra/scene/scShadowCascades.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/frame/frShadowProjection.h"

namespace Vistra {

namespace Var = Pelgin::Var::vistra;

namespace {

int32_t CascadeClamp(int32_t n, int32_t lo, int32_t hi)
{
  return n < lo ? lo : n > hi ? hi : n;
}

// The integer leading the text, 0 when it does not start with one.
int32_t CascadeLeadingNumber(const char* p)
{
  // strtol yields 0 where no number starts and stops at the first other character, so "4x" gives
  // 4. The limits apply while the value is still a long, which may be wider than int32_t, so the
  // cast can't wrap.
  long n = std::strtol(p, nullptr, 10);
  return n > 1000000 ? 1000000 : n < -1000000 ? -1000000 : int32_t(n);
}

// Projected depth of the view-space point (0, 0, z).
float CascadeProjectedDepth(const Corvel::Mat4F& projection, float z)
{
  return Corvel::Vec3TransformCoord(Corvel::Vec3F{0.0f, 0.0f, z}, projection).z;
}

// Screen box of cascade i of a group of c: halves for 2, quadrants for 4.
void CascadeScreenBox(int32_t c, int32_t i, CascadeRecord& r)
{
  // Any count other than 2 or 4 keeps the full-screen box. In a group of 4, i / 2 picks the column
  // and i % 2 the row: i = 1 gives x -1..0 and y 0..1.
  float x0 = -1.0f, x1 = 1.0f, y0 = -1.0f, y1 = 1.0f;
  if (c == 2) {
    x0 = float(i - 1);
    x1 = float(i);
  } else if (c == 4) {
    x0 = float(i / 2 - 1);
    x1 = float(i / 2);
    y0 = float(i % 2 - 1);
    y1 = float(i % 2);
  }
  r.boxMin[0] = x0;
  r.boxMax[0] = x1;
  r.boxMin[1] = y0;
  r.boxMax[1] = y1;
}

void FillCascadeRecord(CascadeRecord& r, const Corvel::Mat4F& projection, float fNear, float fRange)
{
  // The x and y of the box must be set before this runs, because the sphere is computed from the
  // whole box. The depths are projected so that all three axes are in the projection's space.
  r.fNear = fNear;
  r.fFar = fNear + fRange;
  r.boxMin[2] = CascadeProjectedDepth(projection, r.fNear);
  r.boxMax[2] = CascadeProjectedDepth(projection, r.fFar);
  BoxF box{{r.boxMin[0], r.boxMin[1], r.boxMin[2]}, {r.boxMax[0], r.boxMax[1], r.boxMax[2]}};
  r.fRadius = ComputeCascadeSphere(projection, box, r.centre);
}

// Lays the records out group after group from the stored state.
void BuildCascadeRecords(CascadeSet& set, const Corvel::Mat4F& projection)
{
  CascadeState& s = set.state;
  const float f = float(CascadeClamp(Var::ShadowFadeOutRangePercent, 0, 100)) / 100.0f;
  const float o = float(s.nOverlap) / 100.0f, m = float(s.nMultiplier) / 100.0f;
  float n = s.fNear, L = float(s.nBase);
  int32_t nNext = 0;
  // With near 0, base 10, overlap 20 and multiplier 200, group 0 covers 0..10. The next starts at
  // 0 + 10 - 2 = 8 and is 20 long, ending at 28. A group with no cascades writes no record but
  // still moves the range on.
  for (int32_t g = 0; g < s.nGroups; ++g) {
    const int32_t c = s.counts[g];
    for (int32_t i = 0; i < c && nNext < kMaxCascades; ++i) {
      CascadeRecord& r = set.records[nNext];
      CascadeScreenBox(c, i, r);
      FillCascadeRecord(r, projection, n, L);
      // Inside the chain the fade band equals the overlap with the next group (2 in a 10 long
      // group at 20 percent). The last group has no successor, so its band comes from the fade-out
      // setting.
      r.fFade = g + 1 < s.nGroups ? L * o : L * f;
      r.nGroup = CascadeGroupValue(s, nNext);
      ++nNext;
    }
    n = n + L - L * o;
    L = L * m;
  }
}

} // namespace

int32_t ParseCascadeList(const char* pText, int32_t counts[kMaxCascades])
{
  int32_t nGroups = 0, nSum = 0;
  bool bCut = false;
  // Null text gives no groups, while empty text gives one group of 0. After the first pass p
  // stands on a comma and is stepped over, so "1,,2" parses as 1, 0, 2.
  for (const char* p = pText; p; p = std::strchr(p, ',')) {
    if (*p == ',')
      ++p;
    // Tested before the store, so a list of more than kMaxCascades numbers can't write past
    // counts.
    if (nGroups == kMaxCascades) {
      bCut = true;
      break;
    }
    int32_t c = CascadeLeadingNumber(p);
    // A group is trimmed to the room left: "20,20" becomes 20 and 12. Negative numbers are stored
    // as read but add nothing to the sum.
    if (c > kMaxCascades - nSum) {
      c = kMaxCascades - nSum;
      bCut = true;
    }
    counts[nGroups++] = c;
    nSum += c > 0 ? c : 0;
  }
  if (bCut)
    Corvel::Debug::Print(Corvel::g_chVistra, "Shadow cascade list \"%s\" cut to %d cascades\n", pText, kMaxCascades);
  return nGroups;
}

int32_t FindBaseRange(float fRange, int32_t nMultiplier, int32_t nGroups)
{
  const double o = double(Var::ShadowCSMRangeOverlap) / 100.0, m = double(nMultiplier) / 100.0;
  double fBest = 1000000.0;
  int32_t nBest = 1;
  for (int32_t b = 1; b <= 60; ++b) {
    double fGrowth = 0.0, fPower = 1.0;
    for (int32_t g = 1; g < nGroups; ++g) {
      fPower *= m;
      fGrowth += double(b) * fPower;
    }
    // With b = 10, multiplier 200, overlap 20 and three groups, the growth is 20 + 40 = 60 and the
    // compared length 10 + 0.8 * 60 = 58. The strict comparison below keeps the smaller base on a
    // tie, and 1 if no candidate comes within fBest's starting value.
    const double fDiff = std::fabs(double(b) + (1.0 - o) * fGrowth - double(fRange));
    if (fDiff < fBest) {
      fBest = fDiff;
      nBest = b;
    }
  }
  return nBest;
}

int32_t CascadeGroupValue(const CascadeState& state, int32_t i)
{
  // With counts 1, 2, 4 the cascades 0 to 6 get -1, 0, 1, 1, 2, 2, 2: cascade 3 needs the first
  // two groups to reach 3, hence 2 - 1.
  int32_t nSum = 0, k = 0;
  while (nSum < i && k < state.nGroups)
    nSum += state.counts[k++];
  return k - 1;
}

bool SetupCascades(CascadeSet& set, const CascadeCamera& camera, float fRange)
{
  // Each flag is exchanged in its own statement so both are cleared on every call. Joined with a
  // short-circuiting test, the second could stay set and force another rebuild later.
  const bool bList = Var::ShadowCSMCascades.changed.exchange(0) != 0;
  const bool bCentre = Var::ShadowCascadeCenterZ.changed.exchange(0) != 0;
  return SetupCascades(set, camera, fRange, bList, bCentre);
}

bool SetupCascades(CascadeSet& set, const CascadeCamera& camera, float fRange, bool bListChanged, bool bCentreChanged)
{
  CascadeState& s = set.state;
  const int32_t M = CascadeClamp(Var::ShadowCSMRangeMultiplier, 100, 1000);
  const int32_t O = CascadeClamp(Var::ShadowCSMRangeOverlap, 0, 80);
  const bool bSame = O == s.nOverlap && camera.fFovX == s.fFovX && camera.fFovY == s.fFovY &&
                     camera.fNear == s.fNear && fRange == s.fRange;
  if (bSame && !bListChanged && !bCentreChanged && M == s.nMultiplier)
    return false;
  // A zero total also covers a fresh set, whose list was never parsed. Otherwise the parsed counts
  // are reused when only the camera, range or percentages changed.
  if (bListChanged || s.nTotal == 0) {
    auto pText = Var::ShadowCSMCascades.Get();
    s.nGroups = ParseCascadeList(pText ? pText->c_str() : "", s.counts);
    s.nTotal = 0;
    for (int32_t g = 0; g < s.nGroups; ++g)
      s.nTotal += s.counts[g] > 0 ? s.counts[g] : 0;
  }
  // The state must be complete before BuildCascadeRecords, which takes near, base, overlap,
  // multiplier and counts from it. It is also what the next call compares against.
  s.nMultiplier = M;
  s.fRange = fRange;
  s.nOverlap = O;
  s.fFovX = camera.fFovX;
  s.fFovY = camera.fFovY;
  s.fNear = camera.fNear;
  s.nBase = FindBaseRange(fRange, M, s.nGroups);
  BuildCascadeRecords(set, camera.projection);
  return true;
}

void SetupSingleSunView(CascadeSet& set, const Corvel::Mat4F& projection, float fNear, float fRange)
{
  set = CascadeSet{};
  CascadeState& s = set.state;
  s.fNear = fNear;
  s.fRange = fRange;
  // 100 percent makes CascadeBiasScale return 1 for this set.
  s.nMultiplier = 100;
  s.nGroups = s.nTotal = s.counts[0] = 1;
  CascadeRecord& r = set.records[0];
  CascadeScreenBox(1, 0, r);
  // fRange is a distance from the eye here, while FillCascadeRecord wants a length, so near is
  // taken off. A range short of the near plane gives an empty depth span.
  FillCascadeRecord(r, projection, fNear, std::max(fRange - fNear, 0.0f));
  r.nGroup = 0;
}

float CascadeBiasScale(const CascadeSet& set, int32_t i)
{
  // At multiplier 200, group values -1, 0 and 1 scale by 0.5, 1 and 2. The mask wraps the index
  // into the array and relies on kMaxCascades being a power of two.
  return std::pow(float(set.state.nMultiplier) / 100.0f, float(set.records[i & (kMaxCascades - 1)].nGroup));
}

int32_t CountDrawnCascades(const CascadeSet& set, float fRange)
{
  int32_t n = 0;
  // Stopping at the first record beyond the range works because the groups are laid out with
  // rising near distances. A near equal to the range is still drawn.
  while (n < set.state.nTotal && n < kMaxCascades && !(set.records[n].fNear > fRange))
    ++n;
  return n;
}

Corvel::Vec3F SnapSunDirection(const Corvel::Vec3F& d, int32_t nSnap)
{
  // Only x and y are tested, so a direction along z in either sense passes through unsnapped.
  if (nSnap == 0 || std::sqrt(d.x * d.x + d.y * d.y) <= 0.0001f)
    return d;
  const float fStep = float(nSnap) * 0.001f;
  // floor rounds towards minus infinity: with nSnap 10 the step is 0.01, so 0.123 becomes 0.12 and
  // -0.123 becomes -0.13. The result is not brought back to unit length.
  return {std::floor(d.x / fStep) * fStep, std::floor(d.y / fStep) * fStep, std::floor(d.z / fStep) * fStep};
}

void CascadeViewport(const CascadeRecord& r, float out[4])
{
  const float w = (r.boxMax[0] - r.boxMin[0]) * 0.5f, h = (r.boxMax[1] - r.boxMin[1]) * 0.5f;
  out[0] = w;
  out[1] = h;
  out[2] = r.boxMin[0] + w;
  out[3] = r.boxMin[1] + h;
}

void CascadeFadeParams(const CascadeRecord& r, float out[4])
{
  const float fFade = r.fFade > 0.01f ? r.fFade : 0.01f;
  out[0] = 1.0f / fFade;
  // For a distance z, z * out[0] + out[1] rises from 0 at the start of the band to 1 at its end.
  // Far 28 and fade 4 give 0.25 and -6: 0 at 24, 1 at 28.
  out[1] = (fFade - r.fFar) / fFade;
  out[2] = out[3] = 0.0f;
}

void CascadeShadowParams(bool bNoiseMap, int32_t nMapWidth, float out[4])
{
  out[0] = out[1] = bNoiseMap ? 1.0f / 3.0f : 0.0f;
  out[2] = nMapWidth > 0 ? 1.0f / float(nMapWidth) : 0.0f;
  out[3] = nMapWidth > 0 ? 2.0f / float(nMapWidth) : 0.0f;
}

} // namespace Vistra
