// Shadow-map helpers: format probe, scissor rectangle, texture binding and
// release of the shadow targets.
#include "Vistra/render/reShadowSupport.h"

#include <cmath>

#include "Corvel/core/crVector.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdDirect3D.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reStandardParams.h"

namespace Vistra {

int32_t& ShadowWhiteBufferIndex()
{
  static int32_t s_nIndex = -1;
  return s_nIndex;
}

bool IsTextureFormatSupported(vd3d::D3DFORMAT format, vd3d::DWORD uUsage)
{
  vd3d::IDirect3D9* pD3D = RenderDevice::GetD3D();
  return pD3D && pD3D->CheckDeviceFormat(vd3d::D3DADAPTER_DEFAULT, vd3d::D3DDEVTYPE_HAL, vd3d::D3DFMT_X8R8G8B8, uUsage,
                                         vd3d::D3DRTYPE_TEXTURE, format) == vd3d::S_OK;
}

namespace {

// The light-texture-space extent (min x, min y, max x, max y) of the box's
// eight corners; the running bounds start at 1000 and -1000.
void ShadowExtent(const float box[6], const Corvel::Mat4F& m, float extent[4])
{
  extent[0] = extent[1] = 1000.0f;
  extent[2] = extent[3] = -1000.0f;
  for (int i = 0; i < 8; ++i) {
    Corvel::Vec3F corner{box[(i & 1) ? 3 : 0], box[(i & 2) ? 4 : 1], box[(i & 4) ? 5 : 2]};
    Corvel::Vec3F p = Corvel::Vec3TransformCoord(corner, m);
    if (p.x < extent[0])
      extent[0] = p.x;
    if (p.y < extent[1])
      extent[1] = p.y;
    if (p.x > extent[2])
      extent[2] = p.x;
    if (p.y > extent[3])
      extent[3] = p.y;
  }
}

// trunc(size * f) + margin as an integer, clamped to 0..size on the side given.
int32_t ScaledEdge(int32_t nSize, float f, int32_t nMargin)
{
  double d = std::trunc(double(nSize) * double(f));
  d = d < -1e9 ? -1e9 : d > 1e9 ? 1e9 : d; // far-off corners stay integers
  return int32_t(d) + nMargin;
}

} // namespace

void ComputeShadowScissorRect(const float box[6], StandardParams& params, int32_t rect[4])
{
  const int32_t S = Pelgin::Var::vistra::ShadowmapSize;
  Corvel::Mat4F inverse;
  if (!Corvel::Mat4Inverse(params.GetMatrix(kMatViewProjection), inverse)) {
    // A view that cannot be inverted gives no bounds: the whole map is drawn.
    rect[0] = rect[1] = 0;
    rect[2] = rect[3] = S > 0 ? S : 0;
    return;
  }
  Corvel::Mat4F m = Corvel::Mat4Multiply(inverse, params.GetMatrix(kMatLightViewProjectionPersp));
  float extent[4];
  ShadowExtent(box, m, extent);
  rect[0] = ScaledEdge(S, extent[0], -3);
  rect[1] = ScaledEdge(S, extent[1], -3);
  rect[2] = ScaledEdge(S, extent[2], 3);
  rect[3] = ScaledEdge(S, extent[3], 3);
  for (int i = 0; i < 2; ++i)
    if (rect[i] <= 0)
      rect[i] = 0;
  for (int i = 2; i < 4; ++i)
    if (rect[i] >= S)
      rect[i] = S;
}

void BindShadowMapTexture(const ShadowMapTargets& shadows, int nEntry, StandardParams& params, RenderDevice& device)
{
  const ShadowMapEntry& e = shadows.entries[nEntry & 1];
  RenderTarget* pTarget = e.nTarget >= 0 ? device.GetRenderTarget(e.nTarget) : nullptr;
  vd3d::IDirect3DTexture9* pTexture = nullptr;
  if (shadows.nMode == 1 || Pelgin::Var::vistra::Esm != 0)
    pTexture = pTarget && pTarget->Desc().uColorKind == 1 ? pTarget->m_pColorTexture : nullptr;
  else
    pTexture = pTarget && pTarget->Desc().uDepthKind == 1 ? pTarget->m_pDepthTexture : nullptr;
  params.SetShadowMap(pTexture, e.desc.uWidth);
}

void ReleaseShadowTargets(ShadowMapTargets& shadows, RenderDevice& device)
{
  int32_t& nWhite = ShadowWhiteBufferIndex();
  if (nWhite > 0)
    device.DeleteRenderTarget(nWhite);
  nWhite = -1;
  for (ShadowMapEntry& e : shadows.entries) {
    if (e.nTarget > 0)
      device.DeleteRenderTarget(e.nTarget);
    e.nTarget = -1;
    e.nTarget2 = -1;
  }
}

} // namespace Vistra
