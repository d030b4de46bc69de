// Shared by the device tests: a null device of a given size and budget, and
// reading one texel back through a system-memory copy.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/device/vdDirect3D.h"
#include "Vistra/device/vdTracingDevice.h"

namespace Vistra::vd3d::Test {

inline D3DPRESENT_PARAMETERS TestParams(UINT uWidth = 64, UINT uHeight = 64, bool bDepth = false)
{
  D3DPRESENT_PARAMETERS p;
  p.BackBufferWidth = uWidth;
  p.BackBufferHeight = uHeight;
  p.BackBufferFormat = D3DFMT_A8R8G8B8;
  p.EnableAutoDepthStencil = bDepth;
  p.AutoDepthStencilFormat = D3DFMT_D24S8;
  return p;
}

inline DeviceConfig TestConfig(uint32_t vramMB = 64)
{
  DeviceConfig config;
  config.name = "test";
  config.vramMB = vramMB;
  return config;
}

// Owns a device and releases it at the end of the test.
struct DevicePtr
{
  explicit DevicePtr(CoreDevice* p) : pDevice(p) {}
  ~DevicePtr()
  {
    if (pDevice)
      pDevice->Release();
  }
  CoreDevice* operator->() const { return pDevice; }
  CoreDevice* pDevice;
};

inline DevicePtr MakeNull(const DeviceConfig& config = TestConfig(), const D3DPRESENT_PARAMETERS& params = TestParams())
{
  return DevicePtr(new NullDevice(config, params));
}

// Every 32-bit texel of an A8R8G8B8 or X8R8G8B8 target, rows top first.
inline std::vector<uint32_t> ReadTexels(IDirect3DDevice9& device, IDirect3DSurface9* pTarget)
{
  D3DSURFACE_DESC desc;
  pTarget->GetDesc(&desc);
  std::vector<uint32_t> texels(size_t(desc.Width) * desc.Height);
  IDirect3DSurface9* pCopy = nullptr;
  EXPECT_EQ(device.CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &pCopy,
                                                nullptr),
            S_OK);
  EXPECT_EQ(device.GetRenderTargetData(pTarget, pCopy), S_OK);
  D3DLOCKED_RECT locked;
  if (pCopy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == S_OK) {
    for (UINT y = 0; y < desc.Height; ++y)
      std::memcpy(&texels[size_t(y) * desc.Width], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch,
                  size_t(desc.Width) * 4);
    pCopy->UnlockRect();
  }
  pCopy->Release();
  return texels;
}

// The 32-bit texel at (x, y) of an A8R8G8B8 or X8R8G8B8 target, read back
// through GetRenderTargetData.
inline uint32_t ReadTexel(IDirect3DDevice9& device, IDirect3DSurface9* pTarget, int x, int y)
{
  D3DSURFACE_DESC desc;
  pTarget->GetDesc(&desc);
  return ReadTexels(device, pTarget)[size_t(y) * desc.Width + x];
}

// A managed A8R8G8B8 texture of uSide x uSide texels, texel (x, y) being
// texel(x, y); null, with the test failed, where the device refuses it.
template <typename F>
IDirect3DTexture9* FilledTexture(IDirect3DDevice9& device, UINT uSide, F texel)
{
  IDirect3DTexture9* pTexture = nullptr;
  EXPECT_EQ(device.CreateTexture(uSide, uSide, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pTexture, nullptr), S_OK);
  D3DLOCKED_RECT locked;
  if (!pTexture || pTexture->LockRect(0, &locked, nullptr, 0) != S_OK) {
    ADD_FAILURE() << "no texture to fill";
    return pTexture;
  }
  for (UINT y = 0; y < uSide; ++y) {
    for (UINT x = 0; x < uSide; ++x) {
      D3DCOLOR c = texel(x, y);
      std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, &c, 4);
    }
  }
  pTexture->UnlockRect(0);
  return pTexture;
}

// A pre-transformed, textured vertex (XYZRHW | TEX1).
struct QuadVertex
{
  float x, y, z, rhw, u, v;
};

// One scenario for every back end, traced: fills a 64x64 target (clear, three
// quads, a create past the budget), copies it to the back buffer, reads both
// back and presents. Takes the device's reference; returns the trace.
inline std::string RunQuadScenario(CoreDevice* pInner)
{
  auto* pTracer = new TracingDevice(pInner, pInner->Config().name);
  pInner->Release(); // the tracer holds the only reference now
  IDirect3DDevice9& d = *pTracer;
  IDirect3DTexture9* pTarget = nullptr;
  d.CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &pTarget, nullptr);
  IDirect3DSurface9* pSurface = nullptr;
  pTarget->GetSurfaceLevel(0, &pSurface);
  IDirect3DSurface9* pBack = nullptr;
  d.GetRenderTarget(0, &pBack);
  d.SetRenderTarget(0, pSurface);
  d.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0);
  d.SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d.SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  const QuadVertex quad[4] = {{0, 0, 0, 1, 0, 0}, {64, 0, 0, 1, 1, 0}, {0, 64, 0, 1, 0, 1}, {64, 64, 0, 1, 1, 1}};
  d.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
  d.SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
  d.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
  d.SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  d.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(QuadVertex));
  IDirect3DTexture9* pHuge = nullptr;
  d.CreateTexture(4096, 4096, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &pHuge, nullptr);
  d.SetRenderTarget(0, pBack);
  d.StretchRect(pSurface, nullptr, pBack, nullptr, D3DTEXF_POINT);
  IDirect3DSurface9* pCopy = nullptr;
  d.CreateOffscreenPlainSurface(64, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &pCopy, nullptr);
  d.GetRenderTargetData(pSurface, pCopy);
  d.Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
  d.GetRenderTargetData(pBack, pCopy);
  d.Present(nullptr, nullptr, nullptr, nullptr);
  for (IUnknown* p : std::initializer_list<IUnknown*>{pCopy, pBack, pSurface, pTarget})
    p->Release();
  std::string text = pTracer->Text();
  pTracer->Release();
  return text;
}

// A full-screen quad in clip space with D3D9's half-pixel figures for a
// square target of uSide: position (x, y, z) and texture coordinates.
inline void DrawClipQuad(IDirect3DDevice9& device, UINT uSide)
{
  struct Vertex
  {
    float x, y, z, u, v;
  };
  float h = 1.0f / float(uSide);
  const Vertex quad[4] = {{-1 - h, 1 + h, 0, 0, 0}, {1 - h, 1 + h, 0, 1, 0}, {-1 - h, -1 + h, 0, 0, 1},
                          {1 - h, -1 + h, 0, 1, 1}};
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0}, D3DDECL_END()};
  IDirect3DVertexDeclaration9* pDecl = nullptr;
  ASSERT_EQ(device.CreateVertexDeclaration(elements, &pDecl), S_OK);
  device.SetVertexDeclaration(pDecl);
  EXPECT_EQ(device.DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), S_OK);
  device.SetVertexDeclaration(nullptr);
  pDecl->Release();
}

} // namespace Vistra::vd3d::Test
