// Which volumes a frame's lights draw, with which variant, within the budget.
#include <algorithm>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/scene/scDeferred.h"
#include "Vistra/scene/scLightShaders.h"

namespace Vistra::Deferred {

namespace {

namespace Var = Pelgin::Var::vistra;

// PassFlags strips both bits; RenderPassShadow adds shadow bits back once a map exists.
constexpr uint32_t kShadowFlags = Lights::elfCastShadow | Lights::elfCastShadowImportant;

int32_t PassCount(const Lights::VisibleLight& e, int32_t& nMesh)
{
  switch (e.light.m_flags & Lights::kTypeMask) {
  case Lights::eLightTypePoint:
    // A point light with shadows is split into one cube face per shadow view; without them a
    // single sphere covers it.
    nMesh = e.m_shadowViewCount > 0 ? kCubeFace : kSphere;
    return e.m_shadowViewCount > 0 ? e.m_shadowViewCount : 1;
  case Lights::eLightTypeSpot:
    nMesh = kCone;
    return 1;
  case Lights::eLightTypeBox:
    nMesh = kBox;
    return 1;
  default:
    return 0; // the sun reaches the light buffer elsewhere
  }
}

// The rotation of a pass: the light's own, or the axes of the shadow view it took.
Corvel::Mat4F PassRotation(const Lights::LightFrame& frame, const Lights::VisibleLight& e, int32_t nView)
{
  if (nView < 0 || nView >= int32_t(frame.views.size()))
    return Lights::GetRotationMatrix(e.light);
  const Lights::LightShadowView& v = frame.views[size_t(nView)];
  Corvel::Mat4F r = Corvel::Mat4Identity();
  // The view's axes become the rows, so with row vectors local X turns into right, Y into up and Z
  // into forward.
  const Corvel::Vec3F* rows[3] = {&v.right, &v.up, &v.forward};
  for (int i = 0; i < 3; ++i) {
    r.m[i][0] = rows[i]->x;
    r.m[i][1] = rows[i]->y;
    r.m[i][2] = rows[i]->z;
  }
  return r;
}

uint32_t PassFlags(const Lights::VisibleLight& e, bool bMainView)
{
  uint32_t uFlags = e.light.m_flags & ~kShadowFlags;
  if (bMainView && Var::EnablePostprocess && Var::EnablePostProcSSAO)
    uFlags |= kLightSSAO;
  if (Var::VolumeLightShowGrid)
    uFlags |= kLightShowGrid;
  if (e.light.m_dirW != 0.0f)
    uFlags |= kLightClipPlane;
  return uFlags;
}

} // namespace

void PlanLightDraws(const Lights::LightFrame& frame, bool bMainView, std::vector<LightDraw>& out)
{
  out.clear();
  int32_t nLimit = Var::MaxLights;
  if (nLimit <= 0 || frame.nCount <= 0 || Var::DebugLights)
    return;
  int32_t nDrawn = 0;
  // The budget counts passes, not lights: with a limit of 8, two point lights of six views get 6
  // and 2 passes, and a third gets none.
  for (int32_t i = 0; i < frame.nCount && nDrawn < nLimit; ++i) {
    const Lights::VisibleLight& e = frame.entries[size_t(i)];
    int32_t nMesh = kSphere;
    int32_t nPasses = PassCount(e, nMesh);
    for (int32_t p = 0; p < nPasses && nDrawn < nLimit; ++p, ++nDrawn) {
      LightDraw d;
      d.nEntry = i;
      d.nPass = p;
      d.nMesh = nMesh;
      d.nShadowView = e.m_shadowViewCount > 0 ? e.m_firstShadowView + p : -1;
      d.uShaderFlags = PassFlags(e, bMainView);
      // With row vectors the order is scale, then rotation, then translation, so the mesh is sized
      // and turned about its own origin before it moves to the light.
      d.world = Corvel::Mat4Multiply(
        Corvel::Mat4Multiply(Lights::GetScaleMatrix(e.light), PassRotation(frame, e, d.nShadowView)),
        Corvel::Mat4Translation(e.light.m_pos.x, e.light.m_pos.y, e.light.m_pos.z));
      out.push_back(d);
    }
  }
}

Corvel::Vec4F GetDepthLinearization(float fNear, float fFar, float fShadowRange, const Corvel::Mat4F& proj)
{
  Corvel::Vec4F v;
  // For a depth d, x * d + y is the inverse view distance. With near 1 and far 100, x is -0.99 and
  // y is 1, so d = 0 gives distance 1 and d = 1 gives 1 / 0.01 = 100.
  v.x = -(fFar - fNear) / (fFar * fNear);
  v.y = 1.0f / fNear;
  v.z = fShadowRange > 0.0f ? 1.0f / fShadowRange : 0.0f;
  // The w component is the projected depth of a point at the shadow range.
  Corvel::Vec4F p = Corvel::Vec4Transform({0.0f, 0.0f, fShadowRange, 1.0f}, proj);
  v.w = p.w != 0.0f ? p.z / p.w : 0.0f;
  return v;
}

} // namespace Vistra::Deferred
