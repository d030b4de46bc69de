// Movie-frame items of the UI draw pass: the movie object makes its textures,
// closes when asked, decodes what is due and binds its planes; the UI effect's
// movie passes turn them into colour.
#include "Vistra/ui/uiBinkDraw.h"

#include "Vistra/device/vdDevice.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/ui/uiBinkWrapper.h"
#include "Vistra/ui/uiLayerData.h"

namespace Vistra::UIL {

using namespace vd3d;

namespace {

// The item's texture coordinates over the Y plane, clipped with the quad;
// false when nothing is left.
bool MovieCorners(const DrawItem& item, BinkWrapper& movie, const SecondTexture* pSecond, int32_t nW, int32_t nH,
                  Vertex strip[4])
{
  // An empty source box, or a texture size that is not positive, leaves the whole plane, 0 to 1.
  // Otherwise the box is divided by the texture size: source x from 320 to 960 on a texture 1280
  // wide gives u from 0.25 to 0.75.
  Corvel::Point size = movie.GetTextureSize();
  float u1 = 0, v1 = 0, u2 = 1, v2 = 1;
  if (!item.src.IsEmpty() && size.x > 0 && size.y > 0) {
    u1 = float(item.src.min.x) / float(size.x), u2 = float(item.src.max.x) / float(size.x);
    v1 = float(item.src.min.y) / float(size.y), v2 = float(item.src.max.y) / float(size.y);
  }
  float uv2[4], fRot = 0, fAspect = 1;
  GetMaskCoords(pSecond, uv2, fRot, fAspect);
  int32_t x1 = item.dest.min.x, x2 = item.dest.max.x, y1 = item.dest.min.y, y2 = item.dest.max.y;
  // Each axis is clipped together with its movie and mask coordinates, so the picture is cut at
  // the clip edge instead of being squeezed into the smaller quad.
  if (!ClipSpan(x1, x2, u1, u2, uv2[0], uv2[2], item.clip.min.x, item.clip.max.x) ||
      !ClipSpan(y1, y2, v1, v2, uv2[1], uv2[3], item.clip.min.y, item.clip.max.y))
    return false;
  float fDesat = float(item.nDesat) / 255.0f;
  // Strip order is top left, top right, bottom left, bottom right; the two triangles share the
  // middle pair.
  strip[0] = Vertex{ToClip(float(x1), nW), ToClip(float(y1), nH), u1, v1, uv2[0], uv2[1], fDesat, fRot, fAspect, item.uColor};
  strip[1] = Vertex{ToClip(float(x2), nW), ToClip(float(y1), nH), u2, v1, uv2[2], uv2[1], fDesat, fRot, fAspect, item.uColor};
  strip[2] = Vertex{ToClip(float(x1), nW), ToClip(float(y2), nH), u1, v2, uv2[0], uv2[3], fDesat, fRot, fAspect, item.uColor};
  strip[3] = Vertex{ToClip(float(x2), nW), ToClip(float(y2), nH), u2, v2, uv2[2], uv2[3], fDesat, fRot, fAspect, item.uColor};
  return true;
}

} // namespace

void DrawMovieItem(LayerData& d, const DrawItem& item, int32_t nW, int32_t nH)
{
  auto* pMovie = static_cast<BinkWrapper*>(item.pObject);
  if (!pMovie || !d.pEffect || !d.pDecl)
    return;
  const Command* pCmd = item.pCommand;
  // An index outside the layer's list counts as no second texture, so a command cannot make this
  // read past the end of d.seconds.
  const SecondTexture* pSecond = pCmd && pCmd->m_nSecondTex >= 0 && size_t(pCmd->m_nSecondTex) < d.seconds.size()
                                     ? &d.seconds[size_t(pCmd->m_nSecondTex)]
                                     : nullptr;
  Vertex strip[4];
  bool bVisible = MovieCorners(item, *pMovie, pSecond, nW, nH, strip);
  // This and the close check run even for an item clipped away entirely. Returning early on
  // bVisible would leave a close request unanswered for as long as the movie is off screen.
  pMovie->EnsureTextures();
  if (pMovie->CloseIfRequested() || !bVisible)
    return;
  d.pDevice->SetVertexDeclaration(d.pDecl);
  UINT uPasses = 0;
  d.pEffect->Begin(&uPasses, 0);
  // Begin has already run, so this exit must call End as well.
  if (!pMovie->Bind(d.pEffect, d.params)) {
    d.pEffect->End();
    return;
  }
  // Without a second texture of its own the item gets the atlas, so the sampler does not keep
  // whatever an earlier draw left there.
  d.pEffect->SetTexture(d.params.hTex2Clamp, item.pSecond ? item.pSecond : d.pAtlas);
  // Items that carry a command use pass 3, those without one use pass 2.
  bool bPass = d.pEffect->BeginPass(pCmd ? 3 : 2) == S_OK;
  d.pEffect->CommitChanges();
  d.pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(Vertex));
  if (bPass)
    d.pEffect->EndPass();
  d.pEffect->End();
}

} // namespace Vistra::UIL
