// Developer views of the deferred lights: each light's volume as plain
// geometry instead of its light ("vistra.DebugLights"), a label over each
// light with shadow views ("vistra.ShowLightStats") and outline helpers
// ("vistra.ShowAdditionalLightHelpers").
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Corvel/core/crText.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/overlay/ovDebugShapes.h"
#include "Vistra/overlay/ovTextLabels.h"
#include "Vistra/render/reLightVolumes.h"
#include "Vistra/scene/scDeferred.h"
#include "Vistra/shader/reGr.h"

namespace Vistra::Deferred {

namespace {
namespace Var = Pelgin::Var::vistra;
} // namespace

// Draws developer views of the frame's lights: a volume as geometry, text labels and coloured
// outlines. AddLightOverlays walks the lights, matches each to its shadow statistics by index,
// gets a label from LightLabelText and two colours from LightHelperColours, then draws the outline
// for the light's type. DrawDebugLight works apart from these and keeps its mesh in a static, so
// calls to it must not overlap.
void DrawDebugLight(const Lights::VisibleLight& e)
{
  // One face of the cube-face volume, made again when its subdivision changes.
  static LightMesh s_Mesh;
  // Lies outside the clamped range 1 to 64, so the first call builds the mesh.
  static int32_t s_nSubdiv = -1;
  const int32_t nSubdiv = std::clamp(int32_t(Var::TestSubdiv), 1, 64);
  if (nSubdiv != s_nSubdiv) {
    BuildLightVolumeMesh(s_Mesh, nSubdiv);
    s_nSubdiv = nSubdiv;
  }
  const Lights::LightRecord& r = e.light;
  // Scaling comes first, so the radius stretches the mesh about its own origin and leaves the
  // light's position unscaled.
  const Corvel::Mat4F world = Corvel::Mat4Multiply(Corvel::Mat4Scaling(r.m_radius, r.m_radius, r.m_radius),
                                                   Corvel::Mat4Translation(r.m_pos.x, r.m_pos.y, r.m_pos.z));
  GrReset();
  GrSetMatrix(&world.m[0][0]);
  GrSetCullMode(vd3d::D3DCULL_CW);
  GrBegin(3, 0, 0);
  for (uint16_t i : s_Mesh.indices) {
    const Corvel::Vec3F& v = s_Mesh.vertices[i];
    GrVertex(v.x, v.y, v.z);
  }
  GrFlush();
  GrResetTransforms();
}

bool LightLabelText(const Lights::VisibleLight& e, const Corvel::Mat4F& viewProj, const LightShadowStats& stats,
                    std::string& text)
{
  text.clear();
  if (!Var::ShowLightStats || e.m_shadowViewCount <= 0)
    return false;
  const Corvel::Vec3F& p = e.light.m_pos;
  const Corvel::Vec4F h = Corvel::Vec4Transform({p.x, p.y, p.z, 1.0f}, viewProj);
  if (h.w == 0.0f)
    return false;
  // On screen, x and y run from -1 to 1. The wider limit of 1.5 keeps the label of a light just
  // past the edge: x 12 with w 10 gives 1.2 and passes. The negated test also turns away NaN.
  const float x = h.x / h.w, y = h.y / h.w, z = h.z / h.w;
  // Behind the camera or well off the screen: no label.
  if (!(std::fabs(x) < 1.5f && std::fabs(y) < 1.5f && z > 0.0f && z < 1.0f))
    return false;
  char buffer[160];
  std::snprintf(buffer, sizeof(buffer), "%d %s verts, %d %s tris, %d dips, cookie: %d",
                int32_t(Corvel::ByteSizeValue(stats.uVertices)), Corvel::ByteSizeUnit(stats.uVertices),
                int32_t(Corvel::ByteSizeValue(stats.uTriangles)), Corvel::ByteSizeUnit(stats.uTriangles),
                int32_t(stats.uDrawCalls), e.m_cookie);
  text = buffer;
  return true;
}

void LightHelperColours(const Lights::VisibleLight& e, uint32_t& uFirst, uint32_t& uSecond)
{
  if (e.m_shadowViewCount > 0) {
    uFirst = 0xffff0000u;
    uSecond = 0xff00ffffu;
    return;
  }
  // The colour comes from the fraction of x + y, so a light that stays put keeps its colour from
  // frame to frame. A sum of 10.25 gives 0.25 and k = 4145343; floor keeps the fraction positive
  // for negative sums too.
  const float f = e.light.m_pos.x + e.light.m_pos.y;
  const uint32_t k = uint32_t(int64_t((f - std::floor(f)) * 16581375.0f));
  uSecond = 0xff000000u | ((k * 0xd0000u + 0x5f0000u) & 0xff0000u) | ((k * 0x3500u + 0x100u) & 0xff00u) |
            ((k * 0x6du + 0x39u) & 0xffu);
  // Each channel is a third of the other colour's, so 0x90 becomes 0x30, while alpha stays full.
  uFirst = 0xff000000u | (((uSecond >> 16) & 0xff) / 3) << 16 | (((uSecond >> 8) & 0xff) / 3) << 8 |
           ((uSecond & 0xff) / 3);
}

void AddLightOverlays(const Lights::LightFrame& frame, const Corvel::Mat4F& viewProj)
{
  const int32_t nHelpers = Var::ShowAdditionalLightHelpers;
  if (!Var::ShowLightStats && nHelpers == 0)
    return;
  std::string text;
  const LightShadowStats none;
  const std::vector<LightShadowStats>& stats = GetLightShadowStats();
  for (int32_t i = 0; i < frame.nCount && i < int32_t(frame.entries.size()); ++i) {
    const Lights::VisibleLight& e = frame.entries[size_t(i)];
    const Lights::LightRecord& r = e.light;
    // The statistics come from the last light buffer pass and may be shorter than this list; a
    // light past their end shows zeros.
    if (LightLabelText(e, viewProj, size_t(i) < stats.size() ? stats[size_t(i)] : none, text)) {
      const float at[3] = {r.m_pos.x, r.m_pos.y, r.m_pos.z};
      AddTextBillboard(at, text.c_str(), 0xffffffffu, 0.0f);
    }
    // With 2 every light gets an outline, with another nonzero value only those with shadow views.
    if (nHelpers == 0 || (nHelpers != 2 && e.m_shadowViewCount <= 0))
      continue;
    uint32_t uColours[2];
    LightHelperColours(e, uColours[0], uColours[1]);
    // Rotation before translation turns the shape about the light's own position.
    const Corvel::Mat4F w =
        Corvel::Mat4Multiply(Lights::GetRotationMatrix(r), Corvel::Mat4Translation(r.m_pos.x, r.m_pos.y, r.m_pos.z));
    for (int32_t k = 0; k < 2; ++k) {
      switch (r.m_flags & Lights::kTypeMask) {
      case Lights::eLightTypePoint: {
        const float c[3] = {r.m_pos.x, r.m_pos.y, r.m_pos.z};
        DebugDrawSphere(c, r.m_radius, uColours[k], k);
        break;
      }
      case Lights::eLightTypeSpot:
        DebugDrawSpotCone(r.m_radius, r.m_coneAngle, &w.m[0][0], uColours[k], k);
        break;
      case Lights::eLightTypeBox: {
        // The local origin is the centre of the box's base: a size of 4, 6, 10 spans -2 to 2, -3
        // to 3 and 0 to 10 before the matrix places it.
        const float a[3] = {-r.m_boxSize.x * 0.5f, -r.m_boxSize.y * 0.5f, 0.0f};
        const float b[3] = {r.m_boxSize.x * 0.5f, r.m_boxSize.y * 0.5f, r.m_boxSize.z};
        DebugDrawOrientedBox(a, b, &w.m[0][0], uColours[k], k);
        break;
      }
      default:
        break;
      }
    }
  }
}

} // namespace Vistra::Deferred
