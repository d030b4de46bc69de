// Pixel tests: what a render target holds, copied through a system-memory
// surface of its size.
#pragma once

#include <gtest/gtest.h>

#include "Vistra/device/vdDevice.h"
#include "Vistra/device/vdImage.h"

namespace Verdano::Test {

inline Vistra::vd3d::ImageRGBA ReadBackTarget(Vistra::vd3d::IDirect3DDevice9* pDevice,
                                              Vistra::vd3d::IDirect3DSurface9* pTarget, uint32_t uWidth,
                                              uint32_t uHeight)
{
  using namespace Vistra::vd3d;
  ImageRGBA image;
  IDirect3DSurface9* pCopy = nullptr;
  // The copy takes the target's own format (X8R8G8B8 targets too).
  D3DSURFACE_DESC desc{};
  D3DFORMAT format = pTarget && pTarget->GetDesc(&desc) == S_OK ? desc.Format : D3DFMT_A8R8G8B8;
  EXPECT_EQ(pDevice->CreateOffscreenPlainSurface(uWidth, uHeight, format, D3DPOOL_SYSTEMMEM, &pCopy, nullptr), S_OK);
  if (!pCopy)
    return image;
  EXPECT_EQ(pDevice->GetRenderTargetData(pTarget, pCopy), S_OK);
  EXPECT_TRUE(SurfaceToImage(pCopy, image));
  pCopy->Release();
  return image;
}

} // namespace Verdano::Test
