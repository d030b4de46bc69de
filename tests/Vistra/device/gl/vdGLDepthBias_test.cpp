// Depth bias on GL: a quad drawn again at the depth already stored fails a
// LESS test, and passes once a negative depth bias pulls it forward; the
// bias is a fraction of the depth range, as D3D's.
#include <gtest/gtest.h>

#include <cstring>

#include "common/testGolden.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "../vdTestDevice.h"

using namespace Vistra::vd3d;
using namespace Vistra::vd3d::Test;

namespace {

// D3DRS_DEPTHBIAS takes the float's bit pattern in a DWORD. An ordinary conversion would truncate
// -0.001 to 0 and lose the bias.
DWORD Bits(float f)
{
  DWORD u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Each case lays down depth 0.5 with colour writes off, then draws the same quad in white under
// LESS with the bias under test. The texel is white only if the second draw came out nearer.
TEST(GLDepthBias, NegativeBiasPullsAQuadInFrontOfItsOwnDepth)
{
  std::string why;
  IDirect3DDevice9* pDevice = GLDevice::Create(TestConfig(), TestParams(16, 16), &why);
  if (!pDevice)
    VERDANO_SKIP_WITHOUT_GL(why);
  IDirect3DSurface9* pTarget = nullptr;
  IDirect3DSurface9* pDepth = nullptr;
  ASSERT_EQ(pDevice->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pTarget, nullptr), S_OK);
  ASSERT_EQ(pDevice->CreateDepthStencilSurface(16, 16, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &pDepth, nullptr),
            S_OK);
  pDevice->SetRenderTarget(0, pTarget);
  pDevice->SetDepthStencilSurface(pDepth);
  pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  pDevice->SetRenderState(D3DRS_ZENABLE, 1);
  pDevice->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  const QuadVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0}, {15.5f, -0.5f, 0.5f, 1, 1, 0},
                              {-0.5f, 15.5f, 0.5f, 1, 0, 1}, {15.5f, 15.5f, 0.5f, 1, 1, 1}};
  struct Case
  {
    float fBias;
    uint32_t uExpected;
  };
  // Against a stored 0.5, no bias compares 0.5 < 0.5 and fails, -0.001 gives 0.499 and passes, and
  // 0.001 gives 0.501 and fails.
  for (const Case& c : {Case{0.0f, 0xFF000000u}, Case{-0.001f, 0xFFFFFFFFu}, Case{0.001f, 0xFF000000u}}) {
    pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    // Clears the previous case's bias, which would otherwise shift the depth this case stores as
    // its reference.
    pDevice->SetRenderState(D3DRS_DEPTHBIAS, Bits(0.0f));
    pDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    ASSERT_EQ(pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex)), S_OK);
    pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    pDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    pDevice->SetRenderState(D3DRS_DEPTHBIAS, Bits(c.fBias));
    ASSERT_EQ(pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex)), S_OK);
    EXPECT_EQ(ReadTexel(*pDevice, pTarget, 8, 8), c.uExpected) << "bias " << c.fBias;
  }
  // The depth surface is unbound before its reference is given up.
  pDevice->SetDepthStencilSurface(nullptr);
  pDepth->Release();
  pTarget->Release();
  pDevice->Release();
}

} // namespace
