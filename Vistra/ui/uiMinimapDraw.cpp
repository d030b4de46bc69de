// Minimap items of the interface, drawn where the draw pass meets them so
// that what the script drew before and after stays in order.
#include "Vistra/ui/uiMinimapDraw.h"

#include <mutex>

#include "Vistra/device/vdDevice.h"
#include "Vistra/landscape/trMinimapState.h"
#include "Vistra/texture/txTextureManager.h"
#include "Vistra/ui/uiLayerData.h"

namespace Vistra::UIL {

namespace {

vd3d::IDirect3DBaseTexture9* MaskTextureOf(LayerData& d, int32_t nHandle)
{
  if (nHandle < 0 || !d.pTextures)
    return nullptr;
  std::lock_guard<std::recursive_mutex> textures(d.pTextures->Lock());
  return d.pTextures->GetDeviceTexture(nHandle);
}

} // namespace

void DrawMinimapItem(LayerData& d, const DrawItem& item)
{
  if (!d.pDevice || item.dest.IsEmpty())
    return;
  vd3d::IDirect3DBaseTexture9* pMask = MaskTextureOf(d, item.nMinimapMask);
  Minimap::DrawItem(item.dest, item.clip, item.fAngle, pMask);
  // The minimap's passes leave their own blending and declaration behind.
  d.pDevice->SetRenderState(vd3d::D3DRS_ALPHABLENDENABLE, 1);
  d.pDevice->SetRenderState(vd3d::D3DRS_SRCBLEND, vd3d::D3DBLEND_SRCALPHA);
  d.pDevice->SetRenderState(vd3d::D3DRS_DESTBLEND, vd3d::D3DBLEND_INVSRCALPHA);
  d.pDevice->SetRenderState(vd3d::D3DRS_SCISSORTESTENABLE, 0);
  if (d.pDecl)
    d.pDevice->SetVertexDeclaration(d.pDecl);
}

} // namespace Vistra::UIL
