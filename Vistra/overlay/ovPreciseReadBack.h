// The device side of precise selection: the stencil bits under one pixel
// turned into that pixel's alpha by seven point draws, then the pixel
// copied down to the processor. Render thread only.
#pragma once

#include <cstdint>

#include "Vistra/device/vdDevice.h"
#include "Vistra/device/vdEffect.h"

namespace Vistra {

class PreciseReadBack
{
public:
  ~PreciseReadBack() { Release(); }
  // The 1x1 selection target (DEFAULT pool), its system-memory copy and the
  // point's vertex declaration; false when any can't be made.
  bool Create(vd3d::IDirect3DDevice9* pDevice);
  void Release();
  // Around a device reset: only the selection target is in the DEFAULT pool.
  void OnDeviceLost();
  bool OnDeviceReset(vd3d::IDirect3DDevice9* pDevice);
  // Draws over pixel (px, py) of the bound colour target of W x H with its
  // depth-stencil, then reads that pixel back; false (nothing drawn) for a
  // pixel on the last row or column or outside.
  bool Read(vd3d::IDirect3DDevice9* pDevice, vd3d::ID3DXEffect* pEffect, int32_t px, int32_t py, int32_t nWidth,
            int32_t nHeight, uint32_t& uPixel);

private:
  void DrawPoint(vd3d::IDirect3DDevice9* pDevice, float x, float y, float fValue);
  vd3d::IDirect3DSurface9* m_pSelection = nullptr;
  vd3d::IDirect3DSurface9* m_pRead = nullptr;
  vd3d::IDirect3DVertexDeclaration9* m_pDecl = nullptr;
};

} // namespace Vistra
