// Shared by the device tests: a null device of a given size and budget, and
// reading one texel back through a system-memory copy.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/device/vdDirect3D.h"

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

// The 32-bit texel at (x, y) of an A8R8G8B8 or X8R8G8B8 target, read back
// through GetRenderTargetData.
inline uint32_t ReadTexel(IDirect3DDevice9& device, IDirect3DSurface9* pTarget, int x, int y)
{
  D3DSURFACE_DESC desc;
  pTarget->GetDesc(&desc);
  IDirect3DSurface9* pCopy = nullptr;
  EXPECT_EQ(device.CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &pCopy,
                                                nullptr),
            S_OK);
  EXPECT_EQ(device.GetRenderTargetData(pTarget, pCopy), S_OK);
  D3DLOCKED_RECT locked;
  uint32_t uTexel = 0;
  if (pCopy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == S_OK) {
    std::memcpy(&uTexel, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
    pCopy->UnlockRect();
  }
  pCopy->Release();
  return uTexel;
}

} // namespace Vistra::vd3d::Test
