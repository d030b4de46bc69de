// The GL back end on Mesa's llvmpipe: each of the layer's GL rules pinned by
// pixels read back from small targets, and the recorder's scenario giving
// the same trace on GL as on the null back end.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <thread>

#include "common/testGolden.h"
#include "common/testLogCapture.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/device/vdImage.h"
#include "Vistra/device/vdTrace.h"
#include "../vdFxShared.h"
#include "../vdTestDevice.h"

using namespace Vistra::vd3d;
using namespace Vistra::vd3d::Test;

namespace {

// Texel (x, y) of the test pattern: distinct in every texel, so a shift by
// one texel anywhere shows.
D3DCOLOR PatternTexel(int x, int y) { return 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 | ((x ^ y) & 1) * 0xFF; }

// Opens a device for each test and lets a test replace it through Open. The helpers that create
// objects hand their reference to the test, which has to release it; the fixture looks after the
// device alone.
class GLDeviceTest : public ::testing::Test
{
protected:
  // The result is ignored on purpose: with no device the pointer stays null and REQUIRE_DEVICE
  // skips the test with the stored reason.
  void SetUp() override { Open(TestConfig()); }
  void TearDown() override
  {
    if (m_pDevice)
      m_pDevice->Release();
  }

  // Replaces the device with one of another configuration or back buffer size. The old one is
  // released first, so textures and targets made on it must be let go before the call. On failure
  // m_pDevice is null and m_Why says why.
  bool Open(DeviceConfig config, UINT uSide = 64)
  {
    if (m_pDevice)
      m_pDevice->Release();
    std::string why;
    m_pDevice = GLDevice::Create(config, TestParams(uSide, uSide), &why);
    m_Why = why;
    return m_pDevice != nullptr;
  }

  // Sides up to 64 keep the pattern distinct: the last texel gives 63 * 4 = 252, which still fits
  // its colour byte. Texel (5, 6), for example, is 0xFF1418FF.
  IDirect3DTexture9* PatternTexture(UINT uSide)
  {
    return FilledTexture(*m_pDevice, uSide, [](UINT x, UINT y) { return PatternTexel(int(x), int(y)); });
  }

  // The surface is neither set on the device nor cleared; that is left to the caller.
  IDirect3DSurface9* Target(UINT uSide, D3DFORMAT format = D3DFMT_A8R8G8B8)
  {
    IDirect3DSurface9* p = nullptr;
    EXPECT_EQ(m_pDevice->CreateRenderTarget(uSide, uSide, format, D3DMULTISAMPLE_NONE, 0, 0, &p, nullptr), S_OK);
    return p;
  }

  // A 16x16 INTZ texture whose depth is cleared to 0.25 through its top level,
  // and a 16x16 target set on the device.
  void QuarterDepthTexture(IDirect3DTexture9*& pTexture, IDirect3DSurface9*& pLevel, IDirect3DSurface9*& pTarget)
  {
    // INTZ is a depth format that can also be sampled as a texture, so the same storage is cleared
    // through its level surface here and read through the texture later.
    ASSERT_EQ(m_pDevice->CreateTexture(16, 16, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_INTZ, D3DPOOL_DEFAULT, &pTexture,
                                       nullptr),
              S_OK);
    pTexture->GetSurfaceLevel(0, &pLevel);
    pTarget = Target(16);
    m_pDevice->SetRenderTarget(0, pTarget);
    m_pDevice->SetDepthStencilSurface(pLevel);
    ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.25f, 0), S_OK);
    // Unbound again so that a following draw can sample the texture without it being the depth
    // buffer of the same draw.
    m_pDevice->SetDepthStencilSurface(nullptr);
  }

  // A quad over [x0, x1) x [y0, y1) in D3D pixels, texture coordinates 0..1.
  void DrawQuad(float x0, float y0, float x1, float y1)
  {
    // The corners go top left, top right, bottom left, bottom right, as a strip wants. With D3D9
    // pixel centres on whole numbers, an edge at -0.5 takes in column 0 entirely, which is why
    // callers pass figures such as -0.5 to 15.5 for 16 columns.
    const QuadVertex quad[4] = {{x0, y0, 0, 1, 0, 0}, {x1, y0, 0, 1, 1, 0}, {x0, y1, 0, 1, 0, 1}, {x1, y1, 0, 1, 1, 1}};
    m_pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    ASSERT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex)), S_OK);
  }

  // Every texel of an A8R8G8B8 target.
  std::vector<uint32_t> ReadAll(IDirect3DSurface9* pTarget)
  {
    // GetRenderTargetData wants a destination of the same size and format, so both come from the
    // target's own description.
    D3DSURFACE_DESC desc;
    pTarget->GetDesc(&desc);
    IDirect3DSurface9* pCopy = nullptr;
    m_pDevice->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &pCopy, nullptr);
    EXPECT_EQ(m_pDevice->GetRenderTargetData(pTarget, pCopy), S_OK);
    std::vector<uint32_t> texels(size_t(desc.Width) * desc.Height);
    D3DLOCKED_RECT locked;
    pCopy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    // Rows are copied one at a time because the pitch of a locked surface may be larger than its
    // width in bytes.
    for (UINT y = 0; y < desc.Height; ++y)
      std::memcpy(&texels[y * desc.Width], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, desc.Width * 4);
    pCopy->UnlockRect();
    pCopy->Release();
    return texels;
  }

  // The demo's post-processing effect on this device.
  ID3DXEffect* PostProcEffect()
  {
    // A failed compile is recorded and answers null, so callers check the pointer before use. The
    // tests rely on its pass order: 0 copies a texture and 1 fills with a colour.
    std::string text = PostProcCommonText(), errors;
    ID3DXEffect* pEffect = nullptr;
    EXPECT_EQ(CreateEffectFromText(m_pDevice, text, &pEffect, &errors), S_OK) << errors;
    return pEffect;
  }

  // The full name is needed: inside the class a plain DrawClipQuad finds this member and not the
  // shared function.
  void DrawClipQuad(UINT uSide) { Vistra::vd3d::Test::DrawClipQuad(*m_pDevice, uSide); }

  // The back buffer, without a reference kept.
  IDirect3DSurface9* BackBufferOf()
  {
    // GetBackBuffer adds a reference, which is dropped straight away. The pointer is good only as
    // long as the device keeps its back buffer, so use it at once and don't hold it across a
    // Reset.
    IDirect3DSurface9* p = nullptr;
    m_pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &p);
    p->Release();
    return p;
  }

  GLDevice* m_pDevice = nullptr;
  std::string m_Why;
};

// The common effect's fill through a clip plane, then a Reset refused while
// the effect and a target live and granted once both let go: the same calls
// and answers on either back end.
std::string RunEffectScenario(CoreDevice* pInner)
{
  auto* pTracer = new TracingDevice(pInner, pInner->Config().name);
  pInner->Release(); // the tracer holds the only reference now
  IDirect3DDevice9& d = *pTracer;
  std::string text = PostProcCommonText(), errors;
  ID3DXEffect* fx = nullptr;
  EXPECT_EQ(CreateEffectFromText(&d, text, &fx, &errors), S_OK) << errors;
  IDirect3DSurface9* pTarget = nullptr;
  d.CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pTarget, nullptr);
  d.SetRenderTarget(0, pTarget);
  d.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  // Keeps points where x + 1/16 >= 0. It is here for the trace, where the test looks for the clip
  // state at the first draw.
  const float plane[4] = {1.0f, 0.0f, 0.0f, 1.0f / 16.0f};
  d.SetClipPlane(0, plane);
  d.SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 8, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                        D3DDECL_END()};
  IDirect3DVertexDeclaration9* pDecl = nullptr;
  d.CreateVertexDeclaration(elements, &pDecl);
  d.SetVertexDeclaration(pDecl);
  // Each row holds a clip-space position and its texture coordinate, 16 bytes in all, matching
  // offsets 0 and 8 of the declaration.
  const float quad[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};
  UINT uPasses = 0;
  fx->Begin(&uPasses, 0);
  const D3DXVECTOR4 colour{1, 1, 1, 1};
  fx->SetVector("params", &colour);
  fx->BeginPass(1);
  d.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
  fx->EndPass();
  fx->End();
  d.SetVertexDeclaration(nullptr);
  D3DPRESENT_PARAMETERS params = TestParams(16, 16);
  d.Reset(&params); // refused: the effect and the target live
  // The effect lets go of its device resources before the second Reset and takes them up again
  // after it. The declaration stays alive throughout and does not stop the Reset.
  fx->OnLostDevice();
  pTarget->Release();
  d.Reset(&params);
  fx->OnResetDevice();
  fx->Release();
  pDecl->Release();
  // Taken before the tracer goes, and after the releases so that they happen while tracing is
  // still on.
  std::string trace = pTracer->Text();
  pTracer->Release();
  return trace;
}

// Must come first in a test, since the helpers use m_pDevice without checking it.
#define REQUIRE_DEVICE()                                                                                    \
  if (!m_pDevice)                                                                                           \
  VERDANO_SKIP_WITHOUT_GL(m_Why)

} // namespace

// Draws a 64x64 pattern onto a target of the same size, once with the D3D9 centre shift and once
// without. Exact texels in the first run alone show that the shift does the work.
TEST_F(GLDeviceTest, FullScreenQuadCopiesTexelExactOnlyWithD3D9PixelCentres)
{
  REQUIRE_DEVICE();
  for (bool bCentres : {true, false}) {
    DeviceConfig config = TestConfig();
    config.d3d9PixelCenters = bCentres;
    // Frees the device of the previous round, which is why each round ends by releasing its
    // texture and target.
    ASSERT_TRUE(Open(config));
    IDirect3DTexture9* pTexture = PatternTexture(64);
    IDirect3DSurface9* pTarget = Target(64);
    m_pDevice->SetRenderTarget(0, pTarget);
    m_pDevice->SetTexture(0, pTexture);
    m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The half-pixel figures of a full-screen copy.
    DrawQuad(-0.5f, -0.5f, 63.5f, 63.5f);
    std::vector<uint32_t> texels = ReadAll(pTarget);
    size_t nWrong = 0;
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x)
        nWrong += texels[size_t(y) * 64 + x] != PatternTexel(x, y);
    }
    // The round without the shift is a control: if it were exact as well, this test could not tell
    // whether the setting has any effect.
    if (bCentres) {
      EXPECT_EQ(nWrong, 0u);
    } else {
      EXPECT_GT(nWrong, 0u) << "without the centre shift the copy must not be exact";
    }
    m_pDevice->SetTexture(0, nullptr);
    pTarget->Release();
    pTexture->Release();
  }
}

// GL counts rows from the bottom and D3D from the top, so a picture kept upside down would put the
// white band in the last rows.
TEST_F(GLDeviceTest, RowZeroIsTheTopRow)
{
  REQUIRE_DEVICE();
  IDirect3DSurface9* pTarget = Target(16);
  m_pDevice->SetRenderTarget(0, pTarget);
  ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), S_OK);
  m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  DrawQuad(-0.5f, -0.5f, 15.5f, 3.5f); // the top four rows, white
  std::vector<uint32_t> texels = ReadAll(pTarget);
  // Texels are indexed y * 16 + x: 63 is the last white one, at the end of row 3, and 64 is the
  // first black one below it.
  EXPECT_EQ(texels[0], 0xFFFFFFFFu);
  EXPECT_EQ(texels[3 * 16 + 15], 0xFFFFFFFFu);
  EXPECT_EQ(texels[4 * 16], 0xFF000000u);
  EXPECT_EQ(texels[15 * 16], 0xFF000000u);
  // A cleared texel reads back in D3D byte order; GetPixel-style reads agree.
  RECT corner{0, 12, 4, 16};
  m_pDevice->Clear(1, &corner, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0);
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 0, 15), 0xFF102030u);
  pTarget->Release();
}

// One Clear reaches both targets and the depth whole, each target with its
// own alpha (X8 stays opaque), whether the depth shares the targets' size
// or not, and a clear of a rectangle stays inside it on both targets. (A
// draw leaves the second target undefined: it is read before the draws.)
TEST_F(GLDeviceTest, AClearReachesEveryBoundSurface)
{
  REQUIRE_DEVICE();
  // 16 matches the targets, while 32 is larger than they are and must still be cleared and used by
  // the same calls.
  for (UINT uDepthSide : {16u, 32u}) {
    SCOPED_TRACE(uDepthSide);
    IDirect3DSurface9* pTarget = Target(16);
    IDirect3DSurface9* pOpaque = Target(16, D3DFMT_X8R8G8B8);
    IDirect3DSurface9* pDepth = nullptr;
    ASSERT_EQ(m_pDevice->CreateDepthStencilSurface(uDepthSide, uDepthSide, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0,
                                                   &pDepth, nullptr),
              S_OK);
    m_pDevice->SetRenderTarget(0, pTarget);
    m_pDevice->SetRenderTarget(1, pOpaque);
    m_pDevice->SetDepthStencilSurface(pDepth);
    // The first target keeps alpha 0x80. The X8 one has no alpha to store, so the same colour
    // reads back as 0xFF402010.
    ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0x80402010u, 0.25f, 3),
              S_OK);
    EXPECT_EQ(ReadAll(pTarget), std::vector<uint32_t>(256, 0x80402010u));
    EXPECT_EQ(ReadAll(pOpaque), std::vector<uint32_t>(256, 0xFF402010u));
    const D3DRECT rect{4, 4, 8, 8};
    // Only D3DCLEAR_TARGET is given, so depth 0.25 and stencil 3 survive for the draws below.
    m_pDevice->Clear(1, &rect, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
    const std::vector<uint32_t> first = ReadAll(pTarget), second = ReadAll(pOpaque);
    // Texels (4, 4) and (7, 7) are the first and last inside the rectangle, whose right and bottom
    // edges are exclusive; (4, 3) and (8, 8) lie just outside.
    for (size_t i : {size_t(4 * 16 + 4), size_t(7 * 16 + 7), size_t(3 * 16 + 4), size_t(8 * 16 + 8)}) {
      const bool bInside = i == 4 * 16 + 4 || i == 7 * 16 + 7;
      EXPECT_EQ(first[i], bInside ? 0xFF00FF00u : 0x80402010u) << i;
      EXPECT_EQ(second[i], bInside ? 0xFF00FF00u : 0xFF402010u) << i;
    }
    // Depth 0.25 and stencil 3 everywhere: a quad behind it is hidden, one in
    // front passes a stencil test for 3.
    m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_pDevice->SetRenderState(D3DRS_ZENABLE, 1);
    // With LESS, the quad at 0.5 fails against 0.25 and leaves the cleared colour, while the one
    // at 0.125 passes depth and then needs the stencil to equal 3 to come out white.
    m_pDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    m_pDevice->SetRenderState(D3DRS_STENCILENABLE, 1);
    m_pDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    m_pDevice->SetRenderState(D3DRS_STENCILREF, 3);
    m_pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    for (float fZ : {0.5f, 0.125f}) {
      const QuadVertex quad[4] = {{-0.5f, -0.5f, fZ, 1, 0, 0}, {15.5f, -0.5f, fZ, 1, 1, 0},
                                  {-0.5f, 15.5f, fZ, 1, 0, 1}, {15.5f, 15.5f, fZ, 1, 1, 1}};
      m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
      // The far corner is read because it lies outside the rectangle cleared above and would show
      // a clear that stopped short.
      EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 15, 15), fZ > 0.25f ? 0x80402010u : 0xFFFFFFFFu) << fZ;
    }
    // State lasts into the next round on the same device, so the stencil test is switched off and
    // the surfaces are unbound before release. Target 0 goes back to the back buffer, since D3D9
    // does not allow it to be empty.
    m_pDevice->SetRenderState(D3DRS_STENCILENABLE, 0);
    m_pDevice->SetRenderTarget(1, nullptr);
    m_pDevice->SetRenderTarget(0, BackBufferOf());
    m_pDevice->SetDepthStencilSurface(nullptr);
    for (IUnknown* p : std::initializer_list<IUnknown*>{pTarget, pOpaque, pDepth})
      p->Release();
  }
}

TEST_F(GLDeviceTest, CullModesDropTheirWinding)
{
  REQUIRE_DEVICE();
  IDirect3DSurface9* pTarget = Target(16);
  m_pDevice->SetRenderTarget(0, pTarget);
  m_pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  // On screen (y down): right, then down-left is clockwise.
  const QuadVertex cw[3] = {{0, 0, 0, 1, 0, 0}, {16, 0, 0, 1, 0, 0}, {0, 16, 0, 1, 0, 0}};
  // The same three corners with the last two swapped: the covered area is unchanged and only the
  // winding turns.
  const QuadVertex ccw[3] = {cw[0], cw[2], cw[1]};
  struct Case
  {
    const char* pName;
    const QuadVertex* pTriangle;
    DWORD uCull;
    bool bDrawn;
  };
  const Case cases[] = {{"CW under CULL_CCW", cw, D3DCULL_CCW, true},   {"CCW under CULL_CCW", ccw, D3DCULL_CCW, false},
                        {"CW under CULL_CW", cw, D3DCULL_CW, false},    {"CCW under CULL_CW", ccw, D3DCULL_CW, true},
                        {"CCW under CULL_NONE", ccw, D3DCULL_NONE, true}};
  // Each case starts from black, so a white texel (2, 2), inside the triangle for either winding,
  // means that this case's draw was kept.
  for (const Case& c : cases) {
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    m_pDevice->SetRenderState(D3DRS_CULLMODE, c.uCull);
    m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, c.pTriangle, sizeof(QuadVertex));
    EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 2, 2), c.bDrawn ? 0xFFFFFFFFu : 0xFF000000u) << c.pName;
  }
  pTarget->Release();
}

// Three draws in a row change the write mask, the texture and the viewport. A change that the
// state cache missed would leave a draw with its predecessor's settings.
TEST_F(GLDeviceTest, StateChangesBetweenDrawsReachGL)
{
  REQUIRE_DEVICE();
  // No clear between the draws: only the draw path's own state cache decides what GL sees.
  IDirect3DSurface9* pTarget = Target(16);
  IDirect3DTexture9* pTexture = PatternTexture(16);
  m_pDevice->SetRenderTarget(0, pTarget);
  m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // White through a red-only mask onto opaque black gives 0xFFFF0000: green and blue stay 0, and
  // alpha keeps the clear's 0xFF because it isn't written either.
  m_pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0x1); // red only
  DrawQuad(-0.5f, -0.5f, 7.5f, 15.5f);
  m_pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0x2); // green only
  DrawQuad(7.5f, -0.5f, 15.5f, 15.5f);
  m_pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  m_pDevice->SetTexture(0, pTexture);
  // Transformed vertices are given in target pixels, not relative to the viewport, so the quad
  // below starts at 11.5 to land in rows 12 to 15.
  D3DVIEWPORT9 bottom{0, 12, 16, 4, 0.0f, 1.0f};
  m_pDevice->SetViewport(&bottom);
  // Row 13 lies 1.5 rows into this quad of 4, so v is 0.375, and times 16 that is texel row 6.
  DrawQuad(-0.5f, 11.5f, 15.5f, 15.5f);
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 3, 3), 0xFFFF0000u);
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 12, 3), 0xFF00FF00u);
  // The bottom quad squeezes the pattern's 16 rows into 4: row 13 samples texel row 6.
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 5, 13), PatternTexel(5, 6));
  m_pDevice->SetTexture(0, nullptr);
  for (IUnknown* p : std::initializer_list<IUnknown*>{pTarget, pTexture})
    p->Release();
}

TEST_F(GLDeviceTest, DepthTexturesSampleTheirDepth)
{
  REQUIRE_DEVICE();
  // INTZ cleared to 0.25 reads 0.25 in every channel; so does a multisampled
  // D24S8 surface resolved into it by StretchRect.
  IDirect3DTexture9* pDepthTexture = nullptr;
  IDirect3DSurface9* pDepthLevel = nullptr;
  IDirect3DSurface9* pTarget = nullptr;
  ASSERT_NO_FATAL_FAILURE(QuarterDepthTexture(pDepthTexture, pDepthLevel, pTarget));
  m_pDevice->SetTexture(0, pDepthTexture);
  m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  DrawQuad(-0.5f, -0.5f, 15.5f, 15.5f);
  // 0.25 * 255 is 63.75, which rounds to 64, 0x40 in all four channels.
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 5, 5), 0x40404040u);

  IDirect3DSurface9* pMsDepth = nullptr;
  ASSERT_EQ(m_pDevice->CreateDepthStencilSurface(16, 16, D3DFMT_D24S8, D3DMULTISAMPLE_4_SAMPLES, 0, 0, &pMsDepth,
                                                 nullptr),
            S_OK);
  m_pDevice->SetDepthStencilSurface(pMsDepth);
  m_pDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0);
  m_pDevice->SetDepthStencilSurface(nullptr);
  // Neither the multisampled surface nor the texture it resolves into is bound while StretchRect
  // runs; the texture is set again only for the draw that reads it.
  m_pDevice->SetTexture(0, nullptr);
  ASSERT_EQ(m_pDevice->StretchRect(pMsDepth, nullptr, pDepthLevel, nullptr, D3DTEXF_NONE), S_OK);
  m_pDevice->SetTexture(0, pDepthTexture);
  DrawQuad(-0.5f, -0.5f, 15.5f, 15.5f);
  // The new depth, 0.5 * 255 = 127.5, reads as 0x80, so the value 0x40 from the first clear has
  // really been replaced.
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 5, 5), 0x80808080u);
  m_pDevice->SetTexture(0, nullptr);
  for (IUnknown* p : std::initializer_list<IUnknown*>{pMsDepth, pDepthLevel, pDepthTexture, pTarget})
    p->Release();
}

TEST_F(GLDeviceTest, DepthResolvesIntoAnotherDepthFormatByPosition)
{
  REQUIRE_DEVICE();
  // A multisampled D24S8 surface, left half 0.25 and right half 0.75, into a
  // D16 texture: formats differ, so a pass copies depth texel by texel.
  IDirect3DSurface9* pMsDepth = nullptr;
  ASSERT_EQ(m_pDevice->CreateDepthStencilSurface(16, 16, D3DFMT_D24S8, D3DMULTISAMPLE_4_SAMPLES, 0, 0, &pMsDepth,
                                                 nullptr),
            S_OK);
  IDirect3DTexture9* pD16 = nullptr;
  ASSERT_EQ(m_pDevice->CreateTexture(16, 16, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D16, D3DPOOL_DEFAULT, &pD16, nullptr),
            S_OK);
  IDirect3DSurface9* pD16Level = nullptr;
  pD16->GetSurfaceLevel(0, &pD16Level);
  IDirect3DSurface9* pTarget = Target(16);
  m_pDevice->SetRenderTarget(0, pTarget);
  m_pDevice->SetDepthStencilSurface(pMsDepth);
  // The halves meet between columns 7 and 8, and the checks read one texel on each side, so a copy
  // displaced by a single column would fail.
  const D3DRECT left{0, 0, 8, 16}, right{8, 0, 16, 16};
  m_pDevice->Clear(1, &left, D3DCLEAR_ZBUFFER, 0, 0.25f, 0);
  m_pDevice->Clear(1, &right, D3DCLEAR_ZBUFFER, 0, 0.75f, 0);
  m_pDevice->SetDepthStencilSurface(nullptr);
  ASSERT_EQ(m_pDevice->StretchRect(pMsDepth, nullptr, pD16Level, nullptr, D3DTEXF_NONE), S_OK);
  m_pDevice->SetTexture(0, pD16);
  m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  DrawQuad(-0.5f, -0.5f, 15.5f, 15.5f);
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 7, 3), 0x40404040u);
  // 0.75 * 255 is 191.25, which rounds to 191, or 0xBF.
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 8, 12), 0xBFBFBFBFu);
  m_pDevice->SetTexture(0, nullptr);
  for (IUnknown* p : std::initializer_list<IUnknown*>{pMsDepth, pD16Level, pD16, pTarget})
    p->Release();
}

TEST_F(GLDeviceTest, MultisampledColourResolvesAndX8KeepsItsAlpha)
{
  REQUIRE_DEVICE();
  IDirect3DSurface9* pMsaa = nullptr;
  ASSERT_EQ(m_pDevice->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_4_SAMPLES, 0, 0, &pMsaa, nullptr),
            S_OK);
  IDirect3DSurface9* pX8 = Target(16, D3DFMT_X8R8G8B8);
  m_pDevice->SetRenderTarget(0, pMsaa);
  // Every sample gets the same colour, so the resolve must leave C08040 as it is. Only alpha
  // changes: 0x20 goes into a format without alpha and reads back as 0xFF.
  m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x20C08040u, 1.0f, 0);
  ASSERT_EQ(m_pDevice->StretchRect(pMsaa, nullptr, pX8, nullptr, D3DTEXF_NONE), S_OK);
  EXPECT_EQ(ReadTexel(*m_pDevice, pX8, 9, 9), 0xFFC08040u);
  // A lockable target reads back through its own lock.
  IDirect3DSurface9* pLockable = nullptr;
  ASSERT_EQ(m_pDevice->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &pLockable, nullptr), S_OK);
  m_pDevice->SetRenderTarget(0, pLockable);
  m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80FF0000u, 1.0f, 0);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(pLockable->LockRect(&locked, nullptr, D3DLOCK_READONLY), S_OK);
  uint32_t uTexel = 0;
  // Addresses the last texel of the 8x8 surface: seven rows of pitch, then 7 texels of 4 bytes,
  // which is 28. The pitch is used because rows may be padded.
  std::memcpy(&uTexel, static_cast<uint8_t*>(locked.pBits) + 7 * locked.Pitch + 28, 4);
  pLockable->UnlockRect();
  EXPECT_EQ(uTexel, 0x80FF0000u);
  for (IDirect3DSurface9* p : {pMsaa, pX8, pLockable})
    p->Release();
}

TEST_F(GLDeviceTest, ResetRefusedWhileATargetLivesThenTargetsDrawAgain)
{
  REQUIRE_DEVICE();
  // Has to be in place before the refused Reset, because the check below counts the message that
  // call logs.
  Corvel::Test::ScopedLogCapture log;
  IDirect3DSurface9* pTarget = Target(64);
  m_pDevice->Loss().SimulateLoss(1);
  D3DPRESENT_PARAMETERS params = TestParams(32, 32);
  // A target from CreateRenderTarget is still held, so the Reset is refused and the log complains
  // once, about that one object. With the reference gone, the same call succeeds.
  EXPECT_EQ(m_pDevice->Reset(&params), D3DERR_INVALIDCALL);
  EXPECT_EQ(log.Count("is still alive"), 1u);
  pTarget->Release();
  ASSERT_EQ(m_pDevice->Reset(&params), S_OK);
  // The new back buffer starts poisoned; a target made after the reset draws as before.
  IDirect3DSurface9* pBack = nullptr;
  // Adds a reference to the new 32x32 back buffer, whose last texel is (31, 31). It has to be
  // released before the test ends.
  m_pDevice->GetRenderTarget(0, &pBack);
  EXPECT_EQ(ReadTexel(*m_pDevice, pBack, 31, 31), 0xFFFF00FFu);
  pTarget = Target(64);
  IDirect3DTexture9* pTexture = PatternTexture(64);
  m_pDevice->SetRenderTarget(0, pTarget);
  m_pDevice->SetTexture(0, pTexture);
  m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  DrawQuad(-0.5f, -0.5f, 63.5f, 63.5f);
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 63, 17), PatternTexel(63, 17));
  m_pDevice->SetTexture(0, nullptr);
  // Puts the back buffer in place of the test's target before both are released.
  m_pDevice->SetRenderTarget(0, pBack);
  for (IUnknown* p : std::initializer_list<IUnknown*>{pBack, pTarget, pTexture})
    p->Release();
}

TEST_F(GLDeviceTest, EventQueryCompletesOnceTheWorkIsDone)
{
  REQUIRE_DEVICE();
  IDirect3DQuery9* pQuery = nullptr;
  ASSERT_EQ(m_pDevice->CreateQuery(D3DQUERYTYPE_EVENT, &pQuery), S_OK);
  m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  // Ending an event query marks a point in the command stream; GetData then answers S_FALSE until
  // the work before that point is done.
  ASSERT_EQ(pQuery->Issue(D3DISSUE_END), S_OK);
  // Either answer is right here, as the GPU may or may not have finished; only an error code fails
  // the check.
  HRESULT hr = pQuery->GetData(nullptr, 0, D3DGETDATA_FLUSH);
  EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << DXGetErrorString(hr);
  // A read-back waits for everything before it, the fence included.
  IDirect3DSurface9* pBack = nullptr;
  m_pDevice->GetRenderTarget(0, &pBack);
  // The colour is of no interest: the call is made for its wait, which turns the next GetData into
  // a certain S_OK.
  ReadTexel(*m_pDevice, pBack, 0, 0);
  EXPECT_EQ(pQuery->GetData(nullptr, 0, D3DGETDATA_FLUSH), S_OK);
  // A lost device wins over a finished query, so code polling for completion learns of the loss.
  m_pDevice->Loss().SimulateLoss(1);
  EXPECT_EQ(pQuery->GetData(nullptr, 0, D3DGETDATA_FLUSH), D3DERR_DEVICELOST);
  pBack->Release();
  pQuery->Release();
}

// Compares a whole image with a stored picture, because linear filtering and blending together
// have no short list of exact texels to check. The picture is filed for llvmpipe, as another
// renderer may round differently.
TEST_F(GLDeviceTest, BlendedScaledPatternMatchesItsGolden)
{
  REQUIRE_DEVICE();
  IDirect3DTexture9* pTexture = PatternTexture(64);
  IDirect3DSurface9* pTarget = Target(48);
  m_pDevice->SetRenderTarget(0, pTarget);
  m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203060u, 1.0f, 0);
  m_pDevice->SetTexture(0, pTexture);
  m_pDevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  m_pDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  m_pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  m_pDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_BLENDFACTOR);
  m_pDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVBLENDFACTOR);
  // 0x80 is about 0.502, so pattern and background mix in nearly equal parts.
  m_pDevice->SetRenderState(D3DRS_BLENDFACTOR, 0xFF808080u);
  // Covers pixels 4 to 43: 64 texels squeezed into 40, with a border of the cleared background
  // left round them.
  DrawQuad(3.5f, 3.5f, 43.5f, 43.5f);
  IDirect3DSurface9* pCopy = nullptr;
  m_pDevice->CreateOffscreenPlainSurface(48, 48, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &pCopy, nullptr);
  ASSERT_EQ(m_pDevice->GetRenderTargetData(pTarget, pCopy), S_OK);
  ImageRGBA image;
  ASSERT_TRUE(SurfaceToImage(pCopy, image));
  EXPECT_TRUE(Verdano::Test::MatchesGolden("device", "blended-pattern", image, "llvmpipe"));
  m_pDevice->SetTexture(0, nullptr);
  for (IUnknown* p : std::initializer_list<IUnknown*>{pCopy, pTarget, pTexture})
    p->Release();
}

TEST_F(GLDeviceTest, AdapterNamesTheGLRendererAndMakesDevices)
{
  REQUIRE_DEVICE();
  // The probe runs once, on its own thread, whichever thread asks first.
  AdapterStrings fromThread;
  // The thread is joined before its result is read, so the two calls can't overlap and the strings
  // need no lock.
  std::thread([&] { fromThread = ProbeGLAdapter(); }).join();
  EXPECT_EQ(fromThread.renderer, ProbeGLAdapter().renderer);
  IDirect3D9* pD3D = Direct3DCreate9GL(TestConfig());
  D3DADAPTER_IDENTIFIER9 id;
  ASSERT_EQ(pD3D->GetAdapterIdentifier(0, 0, &id), S_OK);
  // Ties the test to Mesa's software renderer, whose name has to appear in the adapter's
  // description.
  EXPECT_NE(std::string(id.Description).find("llvmpipe"), std::string::npos) << id.Description;
  D3DPRESENT_PARAMETERS params = TestParams(32, 32);
  IDirect3DDevice9* pDevice = nullptr;
  ASSERT_EQ(pD3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &params, &pDevice), S_OK);
  // A clear and a read-back show that a device made through the D3D9 entry point really works,
  // beyond being created.
  EXPECT_EQ(pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0), S_OK);
  IDirect3DSurface9* pBack = nullptr;
  pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &pBack);
  EXPECT_EQ(ReadTexel(*pDevice, pBack, 1, 1), 0xFF102030u);
  pBack->Release();
  pDevice->Release();
  pD3D->Release();
}

// Two devices in one process, as two engines run one after the other: the
// first one's effect and then the device itself go while the second one's
// context is current. Its objects carry the same GL numbers as the second
// one's; the second must keep its own objects and its context.
TEST_F(GLDeviceTest, ADeviceReleasedWhileTheNextOneRunsLeavesItsObjectsAndContext)
{
  REQUIRE_DEVICE();
  ID3DXEffect* pFirstEffect = PostProcEffect();
  ASSERT_NE(pFirstEffect, nullptr);
  std::string why;
  GLDevice* pSecond = GLDevice::Create(TestConfig(), TestParams(64, 64), &why);
  ASSERT_NE(pSecond, nullptr) << why;
  // From here m_pDevice is the second device, so the fixture's helpers and TearDown act on it, and
  // pSecond names the first one.
  std::swap(m_pDevice, pSecond);
  ID3DXEffect* pEffect = PostProcEffect();
  ASSERT_NE(pEffect, nullptr);
  // The first device's shaders are deleted here while the second context is current. Deleting by
  // number in the wrong context would destroy the second effect, which the fill below then uses.
  pFirstEffect->Release();
  pSecond->Release(); // the first device

  IDirect3DSurface9* pTarget = Target(64);
  m_pDevice->SetRenderTarget(0, pTarget);
  m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  UINT uPasses = 0;
  pEffect->Begin(&uPasses, 0);
  // Sixteenths of a byte range chosen to land exactly: 16, 32 and 48 out of 255 are 0x10, 0x20 and
  // 0x30, hence 0xFF102030 in every texel.
  const D3DXVECTOR4 colour{16 / 255.0f, 32 / 255.0f, 48 / 255.0f, 1.0f};
  pEffect->SetVector("params", &colour);
  ASSERT_EQ(pEffect->BeginPass(1), S_OK); // fill_color
  DrawClipQuad(64);
  pEffect->EndPass();
  pEffect->End();
  std::vector<uint32_t> texels = ReadAll(pTarget);
  EXPECT_EQ(std::count(texels.begin(), texels.end(), 0xFF102030u), 64 * 64) << std::hex << texels[0];
  // Compiling once more shows that the second context still accepts new objects. The check does
  // not stop the test, so the loop below allows for null.
  ID3DXEffect* pLater = PostProcEffect();
  EXPECT_NE(pLater, nullptr) << "shaders made after the first device went still compile";
  for (IUnknown* p : std::initializer_list<IUnknown*>{pLater, pEffect, pTarget})
    if (p)
      p->Release();
}

TEST_F(GLDeviceTest, RecorderScenarioGivesTheSameTraceOnGL)
{
  REQUIRE_DEVICE();
  // Read-back bytes are the only difference allowed: the null device does not rasterise.
  auto normalise = [](const std::string& text) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
      // The header names the back end and would differ by design.
      if (line.rfind("vtrace ", 0) == 0)
        continue;
      size_t nData = line.find(" data=");
      // Cuts only the tail that holds the pixels; the call, its arguments and its result before "
      // data=" are still compared.
      if (line.find("GetRenderTargetData") != std::string::npos && nData != std::string::npos)
        line.erase(nData);
      out += line + "\n";
    }
    return out;
  };
  DeviceConfig config = TestConfig(16);
  config.name = "test64";
  std::string onNull = RunQuadScenario(new NullDevice(config, TestParams()));
  std::string why;
  GLDevice* pGL = GLDevice::Create(config, TestParams(), &why);
  ASSERT_NE(pGL, nullptr) << why;
  std::string onGL = RunQuadScenario(pGL);
  // The header is checked on the raw text, since normalise drops it.
  EXPECT_EQ(Trace::Parse(onGL).Header(), "vtrace 1 backend=gl config=test64");
  EXPECT_EQ(normalise(onGL), normalise(onNull));

  std::string effectOnNull = RunEffectScenario(new NullDevice(config, TestParams(16, 16)));
  pGL = GLDevice::Create(config, TestParams(16, 16), &why);
  ASSERT_NE(pGL, nullptr) << why;
  std::string effectOnGL = RunEffectScenario(pGL);
  EXPECT_EQ(normalise(effectOnGL), normalise(effectOnNull));
  // The two traces were just compared, so the null one stands for both: the first Reset is
  // refused, the second granted, and the first draw carries a clip plane.
  Trace effect = Trace::Parse(effectOnNull);
  ASSERT_EQ(effect.Calls("Reset").size(), 2u);
  EXPECT_EQ(effect.Calls("Reset")[0].result, "D3DERR_INVALIDCALL");
  EXPECT_EQ(effect.Calls("Reset")[1].result, "");
  EXPECT_NE(effect.StateAt(0).count("clip"), 0u);
}

// Runs both passes inside one Begin and End, with the parameters changed between them, so the
// second pass must pick up the texture set after the first.
TEST_F(GLDeviceTest, EffectFillsWithItsColourAndCopiesTexelExact)
{
  REQUIRE_DEVICE();
  ID3DXEffect* fx = PostProcEffect();
  ASSERT_NE(fx, nullptr);
  IDirect3DSurface9* pTarget = Target(64);
  m_pDevice->SetRenderTarget(0, pTarget);
  m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  UINT uPasses = 0;
  fx->Begin(&uPasses, 0);
  const D3DXVECTOR4 colour{16 / 255.0f, 32 / 255.0f, 48 / 255.0f, 1.0f};
  fx->SetVector("params", &colour);
  ASSERT_EQ(fx->BeginPass(1), S_OK); // fill_color
  DrawClipQuad(64);
  fx->EndPass();
  std::vector<uint32_t> texels = ReadAll(pTarget);
  EXPECT_EQ(std::count(texels.begin(), texels.end(), 0xFF102030u), 64 * 64) << std::hex << texels[0];

  IDirect3DTexture9* pTexture = PatternTexture(64);
  fx->SetTexture("tex0", pTexture);
  // The copy goes over the filled target without a clear. The fill's blue is 0x30 while the
  // pattern's is only 0 or 0xFF, so any texel the copy missed still counts as wrong.
  ASSERT_EQ(fx->BeginPass(0), S_OK); // copy
  DrawClipQuad(64);
  fx->EndPass();
  fx->End();
  texels = ReadAll(pTarget);
  size_t nWrong = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x)
      nWrong += texels[size_t(y) * 64 + x] != PatternTexel(x, y);
  }
  // Index 65 is 1 * 64 + 1, the texel at (1, 1).
  EXPECT_EQ(nWrong, 0u) << "the copy is texel-exact; (1,1) holds 0x" << std::hex << texels[65];
  fx->Release();
  pTexture->Release();
  pTarget->Release();
}

TEST_F(GLDeviceTest, ShaderCompileErrorsNameTheEffectLine)
{
  REQUIRE_DEVICE();
  const std::string text = "glsl vertex {\n void vs() { gl_Position = vec4(0.0); }\n}\n"
                           "glsl fragment {\n void ps() { fx_Color0 = undefinedThing; }\n}\n"
                           "technique T { pass P { VertexProgram = vertex(vs); PixelProgram = fragment(ps); } }\n";
  ID3DXEffect* pEffect = nullptr;
  std::string errors;
  EXPECT_EQ(CreateEffectFromText(m_pDevice, text, &pEffect, &errors), D3DERR_INVALIDCALL);
  EXPECT_EQ(pEffect, nullptr);
  EXPECT_NE(errors.find("memory(5,"), std::string::npos) << errors;
}

TEST_F(GLDeviceTest, GammaRampActsAtPresentOnTheTurnedOverImage)
{
  REQUIRE_DEVICE();
  // Replaces the 64x64 device, so that the presented image has 16 * 16 = 256 texels.
  ASSERT_TRUE(Open(TestConfig(), 16));
  m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0);
  // One row of another colour makes the turned-over order visible.
  const D3DRECT topRow{0, 0, 16, 1};
  m_pDevice->Clear(1, &topRow, D3DCLEAR_TARGET, 0xFF804020u, 1.0f, 0);
  // Red inverted, green as it is, blue halved.
  D3DGAMMARAMP ramp;
  // Ramp entries have 16 bits, and 257 stretches a byte over them exactly: 255 * 257 = 65535.
  for (int i = 0; i < 256; ++i) {
    ramp.red[i] = WORD(65535 - i * 257);
    ramp.green[i] = WORD(i * 257);
    ramp.blue[i] = WORD(i * 257 / 2);
  }
  // Taken before the ramp is set, as the reference for the order of rows and the plain colours.
  std::vector<uint32_t> plain = m_pDevice->ReadPresentedImage();
  m_pDevice->SetGammaRamp(0, 0, &ramp);
  std::vector<uint32_t> shown = m_pDevice->ReadPresentedImage();
  ASSERT_EQ(shown.size(), 256u);
  // A window keeps its rows bottom first: the back buffer's top row is last.
  EXPECT_EQ(plain[0], 0xFF102030u);
  EXPECT_EQ(plain[15 * 16], 0xFF804020u);
  // From 0xFF102030: red 255 - 16 = 239 is 0xEF, green stays 0x20, and blue 48 is halved to 24,
  // 0x18.
  EXPECT_EQ(shown[0], 0xFFEF2018u);
  // The top row's 0xFF804020 becomes 255 - 128 = 127, 0x7F, then 0x40 as it was, and 0x20 halved
  // to 0x10.
  EXPECT_EQ(shown[15 * 16 + 7], 0xFF7F4010u);
  // Fifteen of the sixteen rows have the common colour, so the ramp reached all of them and the
  // remaining row kept its place.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), 0xFFEF2018u), 15 * 16);
  EXPECT_EQ(ReadTexel(*m_pDevice, BackBufferOf(), 0, 0), 0xFF804020u) << "the back buffer keeps its bytes";
}

TEST_F(GLDeviceTest, StencilTestsBothFacesAndAlphaBlendsSeparately)
{
  REQUIRE_DEVICE();
  IDirect3DSurface9* pTarget = Target(16);
  IDirect3DSurface9* pDepth = nullptr;
  ASSERT_EQ(m_pDevice->CreateDepthStencilSurface(16, 16, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &pDepth, nullptr),
            S_OK);
  m_pDevice->SetRenderTarget(0, pTarget);
  m_pDevice->SetDepthStencilSurface(pDepth);
  m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
  m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // Mark the left half in the stencil without touching colour.
  m_pDevice->SetRenderState(D3DRS_STENCILENABLE, 1);
  m_pDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  // REPLACE writes the reference value 1 wherever the test passes, and ALWAYS passes everywhere,
  // so the quad's shape becomes the mark.
  m_pDevice->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
  m_pDevice->SetRenderState(D3DRS_STENCILREF, 1);
  m_pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  DrawQuad(-0.5f, -0.5f, 7.5f, 15.5f);
  // The whole target, wound the other way (a back face), where the mark is.
  m_pDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  // The reference is still 1 from above, so only marked texels pass. KEEP leaves the mark
  // unchanged while it is being used.
  m_pDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
  m_pDevice->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  // Left and right corners change places, which reverses the winding of the strip. If the stencil
  // state were set for front faces only, this quad would ignore the mark and fill both halves.
  const QuadVertex back[4] = {{15.5f, -0.5f, 0, 1, 1, 0}, {-0.5f, -0.5f, 0, 1, 0, 0}, {15.5f, 15.5f, 0, 1, 1, 1},
                              {-0.5f, 15.5f, 0, 1, 0, 1}};
  m_pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  ASSERT_EQ(m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, back, sizeof(QuadVertex)), S_OK);
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 7, 3), 0xFFFFFFFFu);
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 8, 12), 0xFF000000u);

  // Colour kept by its factors (ZERO, ONE); alpha replaced by its own (ONE, ZERO).
  m_pDevice->SetRenderState(D3DRS_STENCILENABLE, 0);
  // Alpha starts at 0x80, so a kept alpha and one replaced by the quad's 0xFF can be told apart.
  m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80402010u, 1.0f, 0);
  m_pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  m_pDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
  m_pDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  // The left half is drawn before separate alpha is on: ZERO and ONE then apply to alpha too, and
  // nothing changes.
  DrawQuad(-0.5f, -0.5f, 7.5f, 15.5f);
  m_pDevice->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 1);
  m_pDevice->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE);
  m_pDevice->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO);
  DrawQuad(7.5f, -0.5f, 15.5f, 15.5f);
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 3, 3), 0x80402010u) << "without separate alpha, alpha uses ZERO/ONE";
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 12, 3), 0xFF402010u);
  m_pDevice->SetDepthStencilSurface(nullptr);
  pDepth->Release();
  pTarget->Release();
}

TEST_F(GLDeviceTest, ClipPlaneZeroHalvesAQuad)
{
  REQUIRE_DEVICE();
  ID3DXEffect* fx = PostProcEffect();
  ASSERT_NE(fx, nullptr);
  IDirect3DSurface9* pTarget = Target(16);
  m_pDevice->SetRenderTarget(0, pTarget);
  const D3DXVECTOR4 colour{1.0f, 1.0f, 1.0f, 1.0f};
  // x >= -1/16 in clip space: the boundary lies between columns 7 and 8, half a pixel from either centre.
  const float plane[4] = {1.0f, 0.0f, 0.0f, 1.0f / 16.0f};
  // Plane 0 is accepted and plane 1 refused, so only the first bit of D3DRS_CLIPPLANEENABLE has a
  // plane behind it.
  ASSERT_EQ(m_pDevice->SetClipPlane(0, plane), S_OK);
  EXPECT_EQ(m_pDevice->SetClipPlane(1, plane), D3DERR_INVALIDCALL);
  // Clears, fills through the effect and reads everything back, so that the two calls differ only
  // in whether the plane is enabled.
  auto fill = [&](DWORD uEnable) {
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    m_pDevice->SetRenderState(D3DRS_CLIPPLANEENABLE, uEnable);
    UINT uPasses = 0;
    fx->Begin(&uPasses, 0);
    fx->SetVector("params", &colour);
    fx->BeginPass(1); // fill_color
    DrawClipQuad(16);
    fx->EndPass();
    fx->End();
    return ReadAll(pTarget);
  };
  std::vector<uint32_t> texels = fill(0);
  EXPECT_EQ(std::count(texels.begin(), texels.end(), 0xFFFFFFFFu), 16 * 16) << "off: the whole quad";
  texels = fill(1);
  // With D3D9 centres column 7 lies at 2 * 7 / 16 - 1 = -0.125, and adding 1/16 stays below zero,
  // so it is cut. Column 8 lies at 0 and is kept.
  size_t nWrong = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x)
      nWrong += texels[size_t(y) * 16 + x] != (x >= 8 ? 0xFFFFFFFFu : 0xFF000000u);
  }
  EXPECT_EQ(nWrong, 0u) << "row 0 reads " << std::hex << texels[6] << " " << texels[7] << " " << texels[8];
  // The plane reads back as it was set; 1/16 is exact in a float, so comparing for equality is
  // sound.
  float back[4] = {};
  m_pDevice->GetClipPlane(0, back);
  EXPECT_EQ(back[3], 1.0f / 16.0f);
  fx->Release();
  pTarget->Release();
}

TEST_F(GLDeviceTest, ShadowSamplersCompareLessOrEqual)
{
  REQUIRE_DEVICE();
  // The sampler is pinned to register s0, the same unit that SetTexture(0) uses after the loop.
  // The shader writes the comparison to all four channels, so a failed one gives 0 in alpha as
  // well.
  const std::string text = R"(
param texture2D depthTex;
param vec4 ref = vec4(0.5);
sampler2DShadow Shadow { Texture = depthTex; MinFilter = Point; MagFilter = Point; MipFilter = None;
                         AddressU = Clamp; AddressV = Clamp; } @register(s0);
glsl vertex {
  layout(location = SEM_POSITION0) in vec3 inPos;
  layout(location = SEM_TEXCOORD0) in vec2 inUV;
  out vec2 vUV;
  void vsQuad() { gl_Position = vec4(inPos, 1.0); vUV = inUV; }
}
glsl fragment {
  in vec2 vUV;
  void psCompare() { fx_Color0 = vec4(texture(Shadow, vec3(vUV, ref.x))); }
}
technique Main {
  pass compare { VertexProgram = vertex(vsQuad); PixelProgram = fragment(psCompare); CullMode = None; ZEnable = false; }
}
)";
  std::string errors;
  ID3DXEffect* fx = nullptr;
  ASSERT_EQ(CreateEffectFromText(m_pDevice, text, &fx, &errors), S_OK)
      << errors;
  IDirect3DTexture9* pDepthTexture = nullptr;
  IDirect3DSurface9* pDepthLevel = nullptr;
  IDirect3DSurface9* pTarget = nullptr;
  // ASSERT inside the helper leaves only the helper, so this wrapper is what stops the test when
  // the setup fails.
  ASSERT_NO_FATAL_FAILURE(QuarterDepthTexture(pDepthTexture, pDepthLevel, pTarget));
  fx->SetTexture("depthTex", pDepthTexture);
  // The stored depth is 0.25: a reference at or below it passes, one above fails.
  for (auto [fRef, uExpected] : {std::pair{0.25f, 0xFFFFFFFFu}, {0.2f, 0xFFFFFFFFu}, {0.3f, 0u}}) {
    // Only x is used by the shader. The reference 0.25 is the case of equality, which tells
    // less-or-equal from less; 0.2 passes either way and 0.3 fails.
    const D3DXVECTOR4 ref{fRef, 0, 0, 0};
    fx->SetVector("ref", &ref);
    UINT uPasses = 0;
    fx->Begin(&uPasses, 0);
    fx->BeginPass(0);
    DrawClipQuad(16);
    fx->EndPass();
    fx->End();
    // Nothing is cleared between references, as each draw overwrites the texel with its own
    // result.
    EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 5, 5), uExpected) << "reference " << fRef;
  }
  fx->Release();
  // The same unit read by a plain sampler afterwards gives the depth again, not a comparison.
  m_pDevice->SetTexture(0, pDepthTexture);
  // The comparison must not stick to the texture or the unit: read plainly, depth 0.25 is 0x40 in
  // every channel again.
  m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  DrawQuad(-0.5f, -0.5f, 15.5f, 15.5f);
  EXPECT_EQ(ReadTexel(*m_pDevice, pTarget, 5, 5), 0x40404040u);
  m_pDevice->SetTexture(0, nullptr);
  for (IUnknown* p : std::initializer_list<IUnknown*>{pDepthLevel, pDepthTexture, pTarget})
    p->Release();
}
