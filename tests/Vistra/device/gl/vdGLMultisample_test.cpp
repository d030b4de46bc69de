// Anti-aliased targets on Mesa's llvmpipe: a multisampled colour target with a
// multisampled depth surface draws (its framebuffer is complete), and its
// resolve keeps the colour encoding, so flat areas come out exactly as the
// same picture drawn without samples and only the edge pixels are blended.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/testGolden.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/vdImage.h"
#include "../vdTestDevice.h"

using namespace Vistra::vd3d;
using namespace Vistra::vd3d::Test;

namespace {

constexpr UINT kEdgeSide = 32;
constexpr D3DCOLOR kSky = 0xFF637788u;    // (99, 119, 136): the demo's clear colour
constexpr D3DCOLOR kGround = 0xFF838367u; // (131, 131, 103)

struct EdgePicture
{
  std::vector<uint32_t> texels;
  bool bDrawn = false;
};

// The sky, then a depth-tested ground triangle with one slanted edge, drawn
// into a colour and depth pair of the given sample count, resolved (when
// multisampled) into a plain target and read back.
EdgePicture DrawEdge(GLDevice& device, D3DMULTISAMPLE_TYPE ms)
{
  EdgePicture picture;
  IDirect3DSurface9 *pColour = nullptr, *pDepth = nullptr, *pPlain = nullptr;
  IDirect3DTexture9* pGround = FilledTexture(device, 4, [](UINT, UINT) { return kGround; });
  bool bMade = device.CreateRenderTarget(kEdgeSide, kEdgeSide, D3DFMT_A8R8G8B8, ms, 0, 0, &pColour, nullptr) == S_OK &&
               device.CreateDepthStencilSurface(kEdgeSide, kEdgeSide, D3DFMT_D24S8, ms, 0, 1, &pDepth, nullptr) == S_OK &&
               device.CreateRenderTarget(kEdgeSide, kEdgeSide, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pPlain,
                                         nullptr) == S_OK;
  if (bMade && pGround) {
    device.SetRenderTarget(0, pColour);
    device.SetDepthStencilSurface(pDepth);
    device.Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, kSky, 1.0f, 0);
    device.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device.SetRenderState(D3DRS_ZENABLE, 1);
    device.SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device.SetTexture(0, pGround);
    device.SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    const QuadVertex triangle[3] = {{0, 6, 0.5f, 1, 0, 0}, {32, 20, 0.5f, 1, 1, 0}, {0, 32, 0.5f, 1, 0, 1}};
    picture.bDrawn = device.DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(QuadVertex)) == S_OK;
    if (ms != D3DMULTISAMPLE_NONE)
      picture.bDrawn &= device.StretchRect(pColour, nullptr, pPlain, nullptr, D3DTEXF_NONE) == S_OK;
    picture.texels = ReadTexels(device, ms != D3DMULTISAMPLE_NONE ? pPlain : pColour);
  }
  for (IUnknown* p : {static_cast<IUnknown*>(pColour), static_cast<IUnknown*>(pDepth),
                      static_cast<IUnknown*>(pPlain), static_cast<IUnknown*>(pGround)}) {
    if (p)
      p->Release();
  }
  return picture;
}

ImageRGBA EdgeImageOf(const std::vector<uint32_t>& texels)
{
  ImageRGBA image;
  image.uWidth = kEdgeSide;
  image.uHeight = kEdgeSide;
  for (uint32_t t : texels)
    image.pixels.insert(image.pixels.end(), {uint8_t(t >> 16), uint8_t(t >> 8), uint8_t(t), uint8_t(t >> 24)});
  return image;
}

} // namespace

TEST(GLMultisample, ResolvedEdgeKeepsTheFlatColoursAndBlendsOnlyTheEdge)
{
  std::string why;
  GLDevice* pDevice = GLDevice::Create(TestConfig(), TestParams(kEdgeSide, kEdgeSide), &why);
  if (!pDevice)
    VERDANO_SKIP_WITHOUT_GL(why);
  EdgePicture plain = DrawEdge(*pDevice, D3DMULTISAMPLE_NONE);
  ASSERT_TRUE(plain.bDrawn);
  for (D3DMULTISAMPLE_TYPE ms : {D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_4_SAMPLES}) {
    SCOPED_TRACE(int(ms));
    EdgePicture smooth = DrawEdge(*pDevice, ms);
    ASSERT_TRUE(smooth.bDrawn);
    int nSame = 0, nBlended = 0;
    for (size_t i = 0; i < plain.texels.size(); ++i) {
      uint32_t a = plain.texels[i], b = smooth.texels[i];
      if (a == b) {
        ++nSame;
        continue;
      }
      // An edge pixel lies between the two flat colours in every channel.
      for (int nShift : {0, 8, 16}) {
        int lo = std::min(int(kSky >> nShift & 0xFF), int(kGround >> nShift & 0xFF));
        int hi = std::max(int(kSky >> nShift & 0xFF), int(kGround >> nShift & 0xFF));
        int v = int(b >> nShift & 0xFF);
        EXPECT_TRUE(v >= lo && v <= hi) << std::hex << b << " at " << std::dec << i;
      }
      ++nBlended;
    }
    EXPECT_GT(nBlended, 8) << "the slanted edges are smoothed";
    EXPECT_GT(nSame, int(kEdgeSide * kEdgeSide) - 3 * int(kEdgeSide)) << "flat areas keep their colour exactly";
    EXPECT_EQ(smooth.texels[0], kSky);
    EXPECT_EQ(smooth.texels[size_t(kEdgeSide) * 20 + 2], kGround);
    if (ms == D3DMULTISAMPLE_4_SAMPLES) {
      EXPECT_TRUE(Verdano::Test::MatchesGolden("device", "multisample-edge", EdgeImageOf(smooth.texels), "llvmpipe"));
    }
  }
  pDevice->Release();
}

// A deferred frame's hand-over: a plain colour and depth pair copied into a
// multisampled pair, every sample taking its pixel's value. A quad behind
// the copied depth of the left half stays hidden there; the right half
// (depth 1) shows it, and the left keeps the copied colour after the resolve.
TEST(GLMultisample, PlainColourAndDepthGoIntoEverySample)
{
  std::string why;
  GLDevice* pDevice = GLDevice::Create(TestConfig(), TestParams(kEdgeSide, kEdgeSide), &why);
  if (!pDevice)
    VERDANO_SKIP_WITHOUT_GL(why);
  IDirect3DSurface9 *pColour = nullptr, *pDepth = nullptr, *pMsColour = nullptr, *pMsDepth = nullptr;
  IDirect3DSurface9* pResolved = nullptr;
  IDirect3DTexture9* pSky = FilledTexture(*pDevice, 4, [](UINT, UINT) { return kSky; });
  const D3DMULTISAMPLE_TYPE ms = D3DMULTISAMPLE_4_SAMPLES;
  ASSERT_EQ(pDevice->CreateRenderTarget(kEdgeSide, kEdgeSide, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pColour,
                                        nullptr), S_OK);
  ASSERT_EQ(pDevice->CreateDepthStencilSurface(kEdgeSide, kEdgeSide, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 1, &pDepth,
                                               nullptr), S_OK);
  ASSERT_EQ(pDevice->CreateRenderTarget(kEdgeSide, kEdgeSide, D3DFMT_A8R8G8B8, ms, 0, 0, &pMsColour, nullptr), S_OK);
  ASSERT_EQ(pDevice->CreateDepthStencilSurface(kEdgeSide, kEdgeSide, D3DFMT_D24S8, ms, 0, 1, &pMsDepth, nullptr), S_OK);
  ASSERT_EQ(pDevice->CreateRenderTarget(kEdgeSide, kEdgeSide, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &pResolved,
                                        nullptr), S_OK);
  pDevice->SetRenderTarget(0, pColour);
  pDevice->SetDepthStencilSurface(pDepth);
  pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kGround, 1.0f, 0);
  const D3DRECT left{0, 0, int32_t(kEdgeSide / 2), int32_t(kEdgeSide)};
  pDevice->Clear(1, &left, D3DCLEAR_ZBUFFER, 0, 0.25f, 0);
  const RECT whole{0, 0, int32_t(kEdgeSide), int32_t(kEdgeSide)};
  EXPECT_EQ(pDevice->StretchRect(pColour, &whole, pMsColour, &whole, D3DTEXF_NONE), S_OK);
  EXPECT_EQ(pDevice->StretchRect(pDepth, nullptr, pMsDepth, nullptr, D3DTEXF_NONE), S_OK);
  pDevice->SetRenderTarget(0, pMsColour);
  pDevice->SetDepthStencilSurface(pMsDepth);
  pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  pDevice->SetRenderState(D3DRS_ZENABLE, 1);
  pDevice->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  pDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  pDevice->SetTexture(0, pSky);
  pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  // Past every edge: pixel centres lie on whole coordinates, so a quad from 0
  // would cover only some samples of the first row.
  const float a = -1.0f, b = float(kEdgeSide) + 1.0f;
  const QuadVertex quad[4] = {{a, a, 0.5f, 1, 0, 0}, {b, a, 0.5f, 1, 1, 0}, {a, b, 0.5f, 1, 0, 1}, {b, b, 0.5f, 1, 1, 1}};
  EXPECT_EQ(pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex)), S_OK);
  pDevice->SetTexture(0, nullptr);
  EXPECT_EQ(pDevice->StretchRect(pMsColour, nullptr, pResolved, nullptr, D3DTEXF_NONE), S_OK);
  const std::vector<uint32_t> texels = ReadTexels(*pDevice, pResolved);
  for (UINT y : {0u, kEdgeSide / 2, kEdgeSide - 1}) {
    EXPECT_EQ(texels[size_t(y) * kEdgeSide + 1], kGround) << "hidden behind the copied depth, row " << y;
    EXPECT_EQ(texels[size_t(y) * kEdgeSide + kEdgeSide - 2], kSky) << "drawn over the far half, row " << y;
  }
  for (IUnknown* p : {static_cast<IUnknown*>(pColour), static_cast<IUnknown*>(pDepth),
                      static_cast<IUnknown*>(pMsColour), static_cast<IUnknown*>(pMsDepth),
                      static_cast<IUnknown*>(pResolved), static_cast<IUnknown*>(pSky)})
    if (p)
      p->Release();
  pDevice->Release();
}
