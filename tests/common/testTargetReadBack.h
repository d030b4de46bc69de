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

// A pixel of a read-back image as the device's colour (0xAARRGGBB), so that
// a test reads its target back once and looks at pixels without a copy per
// pixel. A place outside the image answers 0, which no opaque colour is.
inline uint32_t ImageColour(const Vistra::vd3d::ImageRGBA& image, int32_t x, int32_t y)
{
  if (x < 0 || y < 0 || uint32_t(x) >= image.uWidth || uint32_t(y) >= image.uHeight ||
      image.pixels.size() < size_t(image.uWidth) * image.uHeight * 4)
    return 0;
  const uint8_t* p = &image.pixels[(size_t(y) * image.uWidth + x) * 4];
  return uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}

} // namespace Verdano::Test
