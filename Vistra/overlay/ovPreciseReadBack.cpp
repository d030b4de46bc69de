// The stencil-to-alpha pass of precise selection and its one-pixel copy.
#include "Vistra/overlay/ovPreciseReadBack.h"

#include <cstring>

namespace Vistra {

namespace {

// Reads the stencil value under one pixel, which Direct3D 9 gives no direct way to fetch from a
// render pass, by drawing it into the target's alpha and copying that pixel to system memory.
// Create builds the three resources Read needs, and Read refuses to run while one is missing. Only
// the 1x1 render target is tied to device resets: OnDeviceLost drops it and OnDeviceReset makes it
// again.
vd3d::DWORD FloatBits(float f)
{
  vd3d::DWORD u = 0;
  std::memcpy(&u, &f, 4);
  return u;
}

template <typename T>
void ReleaseAndNull(T*& p)
{
  if (p)
    p->Release();
  p = nullptr;
}

} // namespace

bool PreciseReadBack::Create(vd3d::IDirect3DDevice9* pDevice)
{
  using namespace vd3d;
  // Frees what an earlier call made, so Create can be repeated. If a step below fails, the ones
  // already made stay until Release.
  Release();
  static const D3DVERTEXELEMENT9 kDecl[] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0},
                                            {0, 8, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                            D3DDECL_END()};
  return pDevice && OnDeviceReset(pDevice) &&
         pDevice->CreateOffscreenPlainSurface(1, 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &m_pRead, nullptr) == S_OK &&
         pDevice->CreateVertexDeclaration(kDecl, &m_pDecl) == S_OK;
}

void PreciseReadBack::Release()
{
  using namespace vd3d;
  ReleaseAndNull(m_pSelection);
  ReleaseAndNull(m_pRead);
  ReleaseAndNull(m_pDecl);
}

void PreciseReadBack::OnDeviceLost()
{
  using namespace vd3d;
  // A render target lives in the default pool and must be gone before the device can reset. The
  // system-memory surface and the vertex declaration survive.
  ReleaseAndNull(m_pSelection);
}

bool PreciseReadBack::OnDeviceReset(vd3d::IDirect3DDevice9* pDevice)
{
  using namespace vd3d;
  ReleaseAndNull(m_pSelection);
  return pDevice->CreateRenderTarget(1, 1, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &m_pSelection, nullptr) ==
         S_OK;
}

void PreciseReadBack::DrawPoint(vd3d::IDirect3DDevice9* pDevice, float x, float y, float fValue)
{
  using namespace vd3d;
  // Matches the declaration in Create: two floats of position, then two of texture coordinate at
  // byte 8, 16 bytes in all. The value travels in the first coordinate.
  const float v[4] = {x, y, fValue, 0.0f};
  pDevice->DrawPrimitiveUP(D3DPT_POINTLIST, 1, v, 16);
}

bool PreciseReadBack::Read(vd3d::IDirect3DDevice9* pDevice, vd3d::ID3DXEffect* pEffect, int32_t px, int32_t py, int32_t nWidth,
                           int32_t nHeight, uint32_t& uPixel)
{
  using namespace vd3d;
  // The last column and row are refused as well: a width of 1280 accepts px from 0 to 1278.
  if (!m_pRead || !m_pSelection || !m_pDecl || !pEffect || px < 0 || py < 0 || px + 1 >= nWidth || py + 1 >= nHeight)
    return false;
  const RECT pixel{px, py, px + 1, py + 1};
  pDevice->SetScissorRect(&pixel);
  pDevice->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 0);
  pDevice->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
  pDevice->SetRenderState(D3DRS_POINTSCALEENABLE, 0);
  pDevice->SetRenderState(D3DRS_POINTSPRITEENABLE, 0);
  // Render states take a DWORD, so the float's bits are passed unchanged. The point is wider than
  // a pixel, and the scissor rectangle trims it to the one wanted.
  pDevice->SetRenderState(D3DRS_POINTSIZE, FloatBits(3.0f));
  pDevice->SetVertexDeclaration(m_pDecl);
  UINT uPasses = 0;
  pEffect->Begin(&uPasses, 0);
  if (uPasses)
    pEffect->BeginPass(0);
  // Pixel to clip space, with y flipped: on 1280 x 720, pixel (320, 180) becomes (-0.5, 0.5).
  const float x = 2.0f * float(px) / float(nWidth) - 1.0f, y = 1.0f - 2.0f * float(py) / float(nHeight);
  pDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  // Writes 0 without blending and whatever the stencil holds, so that the sum below starts from
  // nothing.
  DrawPoint(pDevice, x, y, 0.0f);
  // Each stencil bit that is set adds its own weight to the alpha.
  pDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
  // With all reference bits set and a mask of one bit, the test passes exactly where that stencil
  // bit is set.
  pDevice->SetRenderState(D3DRS_STENCILREF, 255);
  pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  // Bits 1 and 2 are left out. Each weight is the bit over 255, so a stencil of 13 (8 + 4 + 1)
  // adds up to 12/255 and reads back as 12 in an 8-bit alpha.
  for (DWORD uBit = 4; uBit <= 128; uBit <<= 1) {
    pDevice->SetRenderState(D3DRS_STENCILMASK, uBit);
    DrawPoint(pDevice, x, y, 0.003921568859368563f * float(uBit));
  }
  if (uPasses)
    pEffect->EndPass();
  pEffect->End();
  // Without this, later draws would stay clipped to the single pixel.
  pDevice->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
  pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  IDirect3DSurface9* pTarget = nullptr;
  if (pDevice->GetRenderTarget(0, &pTarget) != S_OK || !pTarget)
    return false;
  // GetRenderTargetData needs surfaces of equal size and format and no multisampling, so the pixel
  // first goes through the 1x1 target.
  const HRESULT hr = pDevice->StretchRect(pTarget, &pixel, m_pSelection, nullptr, D3DTEXF_NONE);
  // GetRenderTarget added a reference; it is given back before any of the failure returns below.
  pTarget->Release();
  D3DLOCKED_RECT locked;
  if (hr != S_OK || pDevice->GetRenderTargetData(m_pSelection, m_pRead) != S_OK ||
      m_pRead->LockRect(&locked, nullptr, D3DLOCK_READONLY) != S_OK)
    return false;
  std::memcpy(&uPixel, locked.pBits, 4);
  m_pRead->UnlockRect();
  return true;
}

} // namespace Vistra
