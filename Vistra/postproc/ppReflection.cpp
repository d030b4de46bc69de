// Reflection and refraction targets, the mirrored camera and the skip rule.
#include "Vistra/postproc/ppReflection.h"

#include <algorithm>
#include <cmath>

namespace Vistra {

using namespace vd3d;

// Sizes and maintains the water targets, and supplies the mirrored camera maths. The Ensure
// methods compare the existing targets with sizes computed from the main target and settings,
// delete what no longer fits and make it again; an index of -1 means no target. ReflectionSkip
// keeps its own state between frames, and the mirror functions are pure. With W 1366 and 30
// percent, the width is 409, rounded up to 412, and the small copy is 103 wide.
ReflectionSizes ComputeReflectionSizes(int32_t W, int32_t H, int32_t p, int32_t q)
{
  ReflectionSizes s;
  s.nWidth = (W * p / 100 + 3) & ~3;
  s.nHeight = (H * p / 100 + 3) & ~3;
  s.nSmallWidth = s.nWidth / 4;
  s.nSmallHeight = s.nHeight / 4;
  s.nRefrWidth = W * q / 100;
  s.nRefrHeight = H * q / 100;
  return s;
}

int32_t ReflectionTargets::Make(int32_t w, int32_t h, D3DFORMAT format, uint32_t uDepthKind, int32_t nLinked,
                                const char* pName)
{
  RenderTargetDesc d;
  // A small percentage of a tiny main target can come to 0, so at least one texel is asked for.
  d.uWidth = uint32_t(std::max(w, 1));
  d.uHeight = uint32_t(std::max(h, 1));
  d.uColorKind = 1;
  d.uDepthKind = uDepthKind;
  d.colorFormat = d.secondFormat = format;
  d.depthFormat = D3DFMT_D24X8;
  d.nIndex = nLinked;
  d.name = pName;
  int32_t n = m_Targets.Create(d);
  if (n >= 0)
    m_Targets.Rename(n, pName);
  return n;
}

void ReflectionTargets::DeleteReflection()
{
  for (int32_t* p : {&m_nReflection, &m_nSmall, &m_nTemp}) {
    if (*p >= 0)
      m_Targets.Delete(*p);
    *p = -1;
  }
}

bool ReflectionTargets::EnsureReflection(const ReflectionSettings& s)
{
  if (!s.bReflection) {
    DeleteReflection();
    return false;
  }
  int32_t nMain = m_Targets.MainTarget(), W = 0, H = 0;
  m_Targets.Size(nMain, W, H);
  ReflectionSizes want = ComputeReflectionSizes(W, H, s.nReflectionPercent, s.nRefractionPercent);
  if (m_nReflection >= 0) {
    int32_t w = 0, h = 0;
    m_Targets.Size(m_nReflection, w, h);
    // The depth kind cannot be read from the size, so the deferred setting used at creation is
    // compared as well.
    if (w != want.nWidth || h != want.nHeight || m_bDeferredMade != s.bDeferred)
      DeleteReflection();
  }
  if (m_nReflection >= 0)
    return false;
  m_bDeferredMade = s.bDeferred;
  m_nReflection = Make(want.nWidth, want.nHeight, D3DFMT_X8R8G8B8, s.bDeferred ? 0 : 2, nMain, "reflection");
  // Each target is linked to the one made before it, so the order of these three calls matters.
  m_nSmall = Make(want.nSmallWidth, want.nSmallHeight, D3DFMT_X8R8G8B8, 0, m_nReflection, "reflection_small");
  m_nTemp = Make(want.nSmallWidth, want.nSmallHeight, D3DFMT_X8R8G8B8, 0, m_nSmall, "reflection_small (temp)");
  return true;
}

bool ReflectionTargets::EnsureRefraction(const ReflectionSettings& s)
{
  int32_t W = 0, H = 0;
  m_Targets.Size(m_Targets.MainTarget(), W, H);
  ReflectionSizes want = ComputeReflectionSizes(W, H, s.nReflectionPercent, s.nRefractionPercent);
  if (m_nRefraction >= 0) {
    int32_t w = 0, h = 0;
    m_Targets.Size(m_nRefraction, w, h);
    if (!s.bRefraction || w != want.nRefrWidth || h != want.nRefrHeight) {
      m_Targets.Delete(m_nRefraction);
      m_nRefraction = -1;
    }
  }
  // A refraction that still fits is kept; one deleted just above, or whose creation failed, is
  // made now.
  if (!s.bRefraction || m_nRefraction >= 0)
    return false;
  m_nRefraction = Make(want.nRefrWidth, want.nRefrHeight, D3DFMT_R5G6B5, 0, -1, "refraction");
  return true;
}

void ReflectionTargets::DeleteAll()
{
  DeleteReflection();
  if (m_nRefraction >= 0)
    m_Targets.Delete(m_nRefraction);
  m_nRefraction = -1;
}

bool ReflectionSkip::ShouldDraw(const Corvel::Vec3F& position, const Corvel::Vec3F& forward, uint32_t uNowMs,
                                int32_t nSkipFrames, int32_t nSkipDist)
{
  // Subtracting as unsigned keeps the difference right when the millisecond counter wraps.
  float dt = float(uNowMs - m_uLastMs);
  m_uLastMs = uNowMs;
  Corvel::Vec3F p = Corvel::Vec3Add(position, Corvel::Vec3Scale(forward, 1000.0f * dt));
  // The zero test must come first, as it guards the modulo. With nSkipFrames 3, a draw leaves the
  // counter at 1, the calls at 1 and 2 may be skipped, and the call at 3 draws.
  bool bDraw = nSkipFrames == 0 || m_nFramesSince % nSkipFrames == 0 ||
               Corvel::Vec3Length(Corvel::Vec3Sub(p, m_LastPos)) > float(nSkipDist);
  if (bDraw) {
    // Stored only on drawn frames, so small moves over several skipped frames add up against
    // nSkipDist.
    m_LastPos = p;
    m_nFramesSince = 0;
  }
  ++m_nFramesSince;
  return bDraw;
}

Corvel::Vec3F MirrorPosition(const Corvel::Vec3F& position, float h)
{
  // For level 10 the mirror lies at 10.5: a camera at z 15 goes to 6, each 4.5 away.
  return {position.x, position.y, 2.0f * h + 1.0f - position.z};
}

Corvel::Mat4F MirrorOrientation(const Corvel::Mat4F& orientation)
{
  Corvel::Mat4F m = orientation;
  for (int r = 0; r < 3; ++r)
    m.m[r][2] = -m.m[r][2];
  return m;
}

Corvel::PlaneF ReflectionClipPlane(float h, float fOffset, const Corvel::Mat4F& viewProjection)
{
  // With h 10 and fOffset 0.25 the last term is -10.25, which keeps points from z 10.25 upwards.
  Corvel::PlaneF world{0, 0, 1, -(h + 0.5f) + fOffset};
  Corvel::Mat4F inverse;
  if (!Corvel::Mat4Inverse(viewProjection, inverse))
    return world;
  // Planes transform by the inverse transpose of the point matrix; without an inverse the
  // world-space plane is returned.
  return Corvel::PlaneTransform(world, Corvel::Mat4Transpose(inverse));
}

} // namespace Vistra
