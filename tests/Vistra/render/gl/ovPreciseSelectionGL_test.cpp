// Precise selection's read-back on GL (Mesa's llvmpipe): a stencil id
// written by a scissored Clear comes back as the table index under the
// cursor, nothing outside it; and a scissored colour Clear stays inside its
// rectangle.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/testGolden.h"
#include "tests/Vistra/device/vdTestDevice.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/overlay/ovPreciseReadBack.h"
#include "Vistra/overlay/ovPreciseSelection.h"

using namespace Vistra;

namespace {

std::string EffectText()
{
  // A file that cannot be opened gives an empty string here without an error.
  std::ifstream in(std::string(VERDANO_SOURCE_DIR) +
                   "/demo/packs/Packs/Boot/Base.qpk.d/shaders/vistra/preciseselection.fx");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Clear with no rectangles of its own covers the viewport cut down to the scissor rectangle, whose
// right and bottom edges are exclusive. The scissor test is switched off again so that later
// clears and draws reach the whole target.
void ScissoredClear(vd3d::IDirect3DDevice9* pDevice, vd3d::RECT r, vd3d::DWORD uFlags, vd3d::D3DCOLOR color,
                    vd3d::DWORD uStencil)
{
  using namespace vd3d;
  pDevice->SetScissorRect(&r);
  pDevice->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
  pDevice->Clear(0, nullptr, uFlags, color, 1.0f, uStencil);
  pDevice->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
}

TEST(PreciseSelectionGL, StencilTaggedCandidateReadBackUnderTheCursor)
{
  using namespace vd3d;
  std::string why;
  GLDevice* pDevice = GLDevice::Create(vd3d::Test::TestConfig(), vd3d::Test::TestParams(32, 32, true), &why);
  if (!pDevice)
    VERDANO_SKIP_WITHOUT_GL(why);
  const std::string text = EffectText();
  ID3DXEffect* pEffect = nullptr;
  ID3DXBuffer* pErrors = nullptr;
  ASSERT_EQ(D3DXCreateEffect(pDevice, text.data(), UINT(text.size()), nullptr, nullptr, 0, nullptr, &pEffect, &pErrors),
            S_OK);
  // Stencil 0 everywhere is what makes a pixel outside the tagged square decode to -1 below.
  pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
  // The third candidate covers (8, 8)-(16, 16).
  ScissoredClear(pDevice, {8, 8, 16, 16}, D3DCLEAR_STENCIL, 0, StencilForCandidate(6));
  PreciseReadBack readBack;
  ASSERT_TRUE(readBack.Create(pDevice));
  // (8, 8) and (15, 15) are the first and last pixels inside the square; (16, 16) lies just past
  // its exclusive corner.
  const struct
  {
    int32_t x, y, nIndex;
  } kCases[] = {{10, 10, 2}, {8, 8, 2}, {15, 15, 2}, {16, 16, -1}, {2, 20, -1}};
  for (const auto& k : kCases) {
    // A value Read must overwrite: left as it is, it would decode to 55 >> 1 = 27, less 1 = 26,
    // which no case expects.
    uint32_t uPixel = 0xDEADBEEF;
    ASSERT_TRUE(readBack.Read(pDevice, pEffect, k.x, k.y, 32, 32, uPixel)) << k.x;
    // The top six bits carry the stencil id; its lowest bit is dropped and 1 taken off, so 6 gives
    // 3 and then index 2. The cast to signed comes before the subtraction, so that 0 gives -1 and
    // does not wrap.
    EXPECT_EQ(int32_t(((uPixel >> 26) >> 1)) - 1, k.nIndex) << k.x << "," << k.y;
  }
  uint32_t uPixel = 0;
  EXPECT_FALSE(readBack.Read(pDevice, pEffect, 31, 3, 32, 32, uPixel)); // the last column is refused

  // A scissored colour Clear touches only its rectangle.
  ScissoredClear(pDevice, {20, 4, 24, 6}, D3DCLEAR_TARGET, 0xFFFF0000u, 0);
  IDirect3DSurface9 *pBack = nullptr, *pCopy = nullptr;
  ASSERT_EQ(pDevice->GetRenderTarget(0, &pBack), S_OK);
  // GetRenderTargetData needs a system-memory surface of the target's own size and format.
  ASSERT_EQ(pDevice->CreateOffscreenPlainSurface(32, 32, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &pCopy, nullptr), S_OK);
  ASSERT_EQ(pDevice->GetRenderTargetData(pBack, pCopy), S_OK);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(pCopy->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
  int32_t nRed = 0;
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      // Pitch counts bytes, so it is divided by 4 to step through 32-bit texels.
      const uint32_t p = static_cast<const uint32_t*>(locked.pBits)[y * locked.Pitch / 4 + x];
      const bool bInside = x >= 20 && x < 24 && y >= 4 && y < 6;
      nRed += bInside && (p & 0x00FFFFFFu) == 0x00FF0000u;
      // Black here also shows that the stencil read-backs above left no colour in the back buffer.
      if (!bInside) {
        EXPECT_EQ(p & 0x00FFFFFFu, 0u) << x << "," << y;
      }
    }
  // The rectangle is 4 pixels wide and 2 high.
  EXPECT_EQ(nRed, 8);
  pCopy->UnlockRect();
  pCopy->Release();
  pBack->Release();
  readBack.Release();
  pEffect->Release();
  pDevice->Release();
}

} // namespace
