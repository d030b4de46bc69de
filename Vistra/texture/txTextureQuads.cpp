// Textured quads of the texture manager's handles.
#include "Vistra/texture/txTextureQuads.h"

#include "Vistra/texture/txTextureManager.h"

namespace Vistra {

using namespace vd3d;

namespace {

struct QuadVertex
{
  float x, y, z, rhw, u, v;
};

} // namespace

void DrawTextureQuads(TextureManager& manager, IDirect3DDevice9* pDevice, const std::vector<int32_t>& handles,
                      int32_t nX, int32_t nY, int32_t nSize, int32_t nGap)
{
  if (!pDevice)
    return;
  pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  pDevice->SetRenderState(D3DRS_ZENABLE, 0);
  pDevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  pDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  pDevice->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
  pDevice->SetVertexShader(nullptr);
  pDevice->SetPixelShader(nullptr);
  pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  float x = float(nX) - 0.5f, y = float(nY) - 0.5f, s = float(nSize);
  for (int32_t h : handles) {
    IDirect3DBaseTexture9* pTexture = manager.GetDeviceTexture(h);
    const float* r = manager.GetTexCoordRect(h);
    const QuadVertex quad[4] = {{x, y, 0, 1, r[0], r[1]},
                                {x + s, y, 0, 1, r[2], r[1]},
                                {x, y + s, 0, 1, r[0], r[3]},
                                {x + s, y + s, 0, 1, r[2], r[3]}};
    pDevice->SetTexture(0, pTexture);
    pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
    x += s + float(nGap);
  }
  pDevice->SetTexture(0, nullptr);
  pDevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  pDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  pDevice->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
}

} // namespace Vistra
