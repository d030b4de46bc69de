// One render target: a colour part and a depth part, each a texture (to be
// sampled later) or a plain surface, re-created after a device reset. The
// render device keeps them in its table and hands them out by index.
#pragma once

#include <cstdint>
#include <string>

#include "Vistra/device/vdDevice.h"
#include "Vistra/render/reRestorer.h"

namespace Vistra {

struct RenderTargetDesc
{
  uint32_t uWidth = 0, uHeight = 0;
  uint32_t uColorKind = 1; // 0 none, 1 texture, 2 surface
  uint32_t uDepthKind = 0; // 0 none, 1 texture, 2 surface
  vd3d::D3DFORMAT secondFormat = vd3d::D3DFMT_UNKNOWN; // read by nothing
  vd3d::D3DFORMAT colorFormat = vd3d::D3DFMT_A8R8G8B8;
  vd3d::D3DFORMAT depthFormat = vd3d::D3DFMT_D16;
  uint32_t uMultisample = 0; // index into the anti-aliasing table
  bool bSeparateDepth = false;
  int32_t nIndex = -1; // kept as the caller set it
  std::string name;

  // Every field 0 (no colour, no depth), the index -1, the name empty; the separate-depth flag stays.
  void Clear();
};

// "A8R8G8B8" and the few other names allocation messages use; "unknown" otherwise.
const char* TargetFormatName(vd3d::D3DFORMAT format);

class RenderTarget final : public DeviceLostRestorer
{
public:
  // Copies the description and allocates; IsAllocated tells the outcome.
  explicit RenderTarget(const RenderTargetDesc& desc);
  // An empty target, filled by InitMainTarget.
  RenderTarget();
  ~RenderTarget() override;

  void OnDeviceLost() override { Release(); }
  bool OnDeviceRestore(uint32_t) override { return m_bAllocated = Allocate(); }

  // Creates the device objects; false (logged) on the first failure.
  bool Allocate();
  // Releases colour surface, colour texture, depth surface, depth texture.
  void Release();
  // Wraps the device's colour target 0 (the back buffer) as "main_rt".
  void InitMainTarget();
  // Flags 0x1 colour, 0x2 depth, 0x4 colour into target 1.
  void Bind(uint32_t uFlags);
  // The colour surface, else level 0 of the colour texture (no reference kept).
  vd3d::IDirect3DSurface9* GetColourSurface();
  void ResolveColour(const vd3d::RECT* pRect);
  void ResolveDepth(const vd3d::RECT* pRect);

  const RenderTargetDesc& Desc() const { return m_Desc; }
  RenderTargetDesc& Desc() { return m_Desc; }
  bool IsAllocated() const { return m_bAllocated; }

  vd3d::IDirect3DTexture9* m_pColorTexture = nullptr;
  vd3d::IDirect3DSurface9* m_pColorSurface = nullptr;
  vd3d::IDirect3DTexture9* m_pDepthTexture = nullptr;
  vd3d::IDirect3DSurface9* m_pDepthSurface = nullptr;
  bool m_bContentsValid = false;
  bool m_bExternalColor = false;
  bool m_bColorResolved = false;
  bool m_bDepthResolved = false;
  bool m_bUsed = false;
  // The colour is still what the owner's last clear left: nothing has drawn
  // into it since. Its owner keeps it; a new allocation (a device reset or
  // loss included) drops it.
  bool m_bStillCleared = false;

private:
  bool AllocateColour(vd3d::IDirect3DDevice9& device, vd3d::D3DMULTISAMPLE_TYPE ms, vd3d::DWORD uQuality);
  bool AllocateDepth(vd3d::IDirect3DDevice9& device, vd3d::D3DMULTISAMPLE_TYPE ms, vd3d::DWORD uQuality);
  void LogFailure(vd3d::HRESULT hr) const;

  RenderTargetDesc m_Desc;
  bool m_bAllocated = false;
};

// Releases a held interface and clears the pointer.
template <class T> void SafeRelease(T*& p)
{
  if (p)
    p->Release();
  p = nullptr;
}

} // namespace Vistra
