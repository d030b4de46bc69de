// The render-target table: creation by index, binds, clears, copies, the
// back buffer as target 0 and the scene target.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/render/reRenderDevice.h"

namespace Vistra {

using namespace vd3d;

// A deleted target leaves a null in its slot so that the other indices stay put, which is why the
// pointer is tested along with the range.
bool RenderDevice::IsValid(int32_t nIndex) const
{
  return nIndex >= 0 && size_t(nIndex) < m_Targets.size() && m_Targets[size_t(nIndex)];
}

// The table owns the target from here on. The first empty slot is used again: with slots 0 and 2
// taken the new index is 1. An index kept after its target was deleted may therefore come to name
// another one. A failed allocation gives -1 and raises the resource failure.
int32_t RenderDevice::CreateRenderTarget(const RenderTargetDesc& desc)
{
  auto* pTarget = new RenderTarget(desc);
  if (!pTarget->IsAllocated()) {
    delete pTarget;
    SetResourceFailure();
    return -1;
  }
  for (size_t i = 0; i < m_Targets.size(); ++i) {
    if (!m_Targets[i]) {
      m_Targets[i] = pTarget;
      return int32_t(i);
    }
  }
  m_Targets.push_back(pTarget);
  return int32_t(m_Targets.size() - 1);
}

// Index 0, the back buffer, is refused, and so are empty slots and -1, so callers need not test
// first.
void RenderDevice::DeleteRenderTarget(int32_t nIndex)
{
  if (nIndex == 0 || !IsValid(nIndex))
    return;
  // A bound target is replaced by the back buffer before it is deleted, so the device and the two
  // bound indices do not go on naming it. Colour and depth are checked apart because they may
  // belong to different targets. The 0x100 bit skips BindRenderTarget's test for what is already
  // bound.
  if (nIndex == m_nBoundColor) {
    BindRenderTarget(0, 0x101);
    m_nBoundColor = 0;
  }
  if (nIndex == m_nBoundDepth) {
    BindRenderTarget(0, 0x102);
    m_nBoundDepth = 0;
  }
  delete m_Targets[size_t(nIndex)]; // releases and leaves the restorer list
  m_Targets[size_t(nIndex)] = nullptr;
}

// Bit 0x1 binds colour and 0x2 depth. 0x100 forces the bind, and 0x4 implies it.
void RenderDevice::BindRenderTarget(int32_t nIndex, uint32_t uFlags)
{
  if (!IsValid(nIndex))
    return;
  if (uFlags & 0x4)
    uFlags |= 0x100;
  // Skips binds that would change nothing. With target 3 bound for both, flags 0x3 fail the colour
  // test and return at the depth test. With 3 bound for colour only, the same flags reach the last
  // branch and bind because of 0x2. Bits 0x8 and 0x10 count in this test but are masked off before
  // Bind.
  if (!(uFlags & 0x100)) {
    bool bBind = false;
    if (nIndex != m_nBoundColor && (uFlags & (0x1 | 0x8)))
      bBind = true;
    else if (nIndex == m_nBoundDepth)
      return;
    else
      bBind = (uFlags & (0x2 | 0x10)) != 0;
    if (!bBind)
      return;
  }
  m_Targets[size_t(nIndex)]->Bind(uFlags & 0x7);
  // With 0x4 the remembered colour index stays as it was, so StretchRect goes on reading from the
  // earlier target.
  if ((uFlags & 0x1) && !(uFlags & 0x4))
    m_nBoundColor = nIndex;
  if (uFlags & 0x2)
    m_nBoundDepth = nIndex;
}

void RenderDevice::Clear(uint32_t uFlags)
{
  IDirect3DDevice9* pDevice = GetDevice();
  if (!pDevice)
    return;
  DWORD uClear = 0;
  if (uFlags & 0x1)
    uClear |= D3DCLEAR_TARGET;
  if (uFlags & 0x2)
    uClear |= D3DCLEAR_ZBUFFER;
  // Direct3D 9 fails the whole Clear, colour and depth included, when stencil is asked of a
  // surface that has none. The format of the bound depth surface is therefore looked at first.
  if (uFlags & 0x4) {
    IDirect3DSurface9* pDepth = nullptr;
    bool bStencil = true; // passed on when no depth surface can be read
    if (pDevice->GetDepthStencilSurface(&pDepth) == S_OK && pDepth) {
      D3DSURFACE_DESC d;
      pDepth->GetDesc(&d);
      bStencil = d.Format == D3DFMT_D24S8 || d.Format == D3DFMT_INTZ || d.Format == D3DFMT_RAWZ;
      pDepth->Release();
    }
    if (bStencil)
      uClear |= D3DCLEAR_STENCIL;
  }
  // In this mode DrawIndexedPrimitive cuts draws to one triangle, which leaves most of the picture
  // untouched, so the colour is cleared even when the caller passed no flags.
  if (Pelgin::Var::vistra::RenderSingleTriangle != 0)
    uClear |= D3DCLEAR_TARGET;
  if (uClear)
    pDevice->Clear(0, nullptr, uClear, m_uClearColor, m_fClearDepth, m_uClearStencil);
}

// Copies from the bound colour target into target nIndex, scaling if the rectangles differ; a null
// rectangle means the whole surface. Copying a target onto itself is refused.
void RenderDevice::StretchRect(int32_t nIndex, const RECT* pSource, const RECT* pDest)
{
  IDirect3DDevice9* pDevice = GetDevice();
  if (!pDevice || nIndex == m_nBoundColor || !IsValid(nIndex) || !IsValid(m_nBoundColor))
    return;
  RenderTarget& dest = *m_Targets[size_t(nIndex)];
  IDirect3DSurface9* pFrom = m_Targets[size_t(m_nBoundColor)]->GetColourSurface();
  IDirect3DSurface9* pTo = dest.GetColourSurface();
  if (!pFrom || !pTo)
    return;
  pDevice->StretchRect(pFrom, pSource, pTo, pDest, D3DTEXF_LINEAR);
  dest.m_bContentsValid = true;
}

// nCopy is the caller's cached index and is both read and written: a fitting target is used again,
// otherwise a new one is made and its index stored. After a failed creation it is -1, so the next
// call tries again.
bool RenderDevice::CopyDepth(int32_t nFrom, int32_t& nCopy, const char* pName)
{
  IDirect3DDevice9* pDevice = GetDevice();
  IDirect3DSurface9* pFrom = IsValid(nFrom) ? m_Targets[size_t(nFrom)]->m_pDepthSurface : nullptr;
  D3DSURFACE_DESC from{};
  // nCopy must differ from nFrom, as the code below may delete nCopy while pFrom is still needed.
  if (!pDevice || !pFrom || nCopy == nFrom || FAILED(pFrom->GetDesc(&from)))
    return false;
  // Index 0 is never taken as the copy, since it is the back buffer.
  const RenderTargetDesc* pDesc = nCopy > 0 ? GetRenderTargetDesc(nCopy) : nullptr;
  // If the source grew from 1280 x 720 to 1920 x 1080, the old copy no longer fits and is made
  // again. Depth copies cannot scale, so the sizes must be equal.
  if (!pDesc || pDesc->uWidth != from.Width || pDesc->uHeight != from.Height || pDesc->uDepthKind != 1) {
    DeleteRenderTarget(nCopy);
    RenderTargetDesc desc;
    desc.uWidth = from.Width;
    desc.uHeight = from.Height;
    // No colour, and depth kind 1, a texture: GetRenderTargetDepthTexture hands out a texture for
    // that kind alone. INTZ is the format that lets shaders sample depth.
    desc.uColorKind = 0;
    desc.uDepthKind = 1;
    desc.depthFormat = D3DFMT_INTZ;
    desc.name = pName ? pName : "";
    nCopy = CreateRenderTarget(desc);
    if (nCopy <= 0) {
      nCopy = -1;
      return false;
    }
  }
  // Not multisampled: the copy's depth surface is its texture's top level.
  RenderTarget& copy = *m_Targets[size_t(nCopy)];
  copy.m_bContentsValid =
      copy.m_pDepthSurface && SUCCEEDED(pDevice->StretchRect(pFrom, nullptr, copy.m_pDepthSurface, nullptr, D3DTEXF_NONE));
  return copy.m_bContentsValid;
}

// Unlike CopyDepth it makes nothing: both targets must already have depth surfaces of the same
// size. A target copied onto itself yields a null pTo and returns false. The result is also kept
// as the target's contents flag, so a failed copy marks it invalid.
bool RenderDevice::CopyDepthInto(int32_t nFrom, int32_t nTo)
{
  IDirect3DDevice9* pDevice = GetDevice();
  IDirect3DSurface9* pFrom = IsValid(nFrom) ? m_Targets[size_t(nFrom)]->m_pDepthSurface : nullptr;
  IDirect3DSurface9* pTo = IsValid(nTo) && nTo != nFrom ? m_Targets[size_t(nTo)]->m_pDepthSurface : nullptr;
  if (!pDevice || !pFrom || !pTo)
    return false;
  RenderTarget& to = *m_Targets[size_t(nTo)];
  to.m_bContentsValid = SUCCEEDED(pDevice->StretchRect(pFrom, nullptr, pTo, nullptr, D3DTEXF_NONE));
  return to.m_bContentsValid;
}

RenderTarget* RenderDevice::GetRenderTarget(int32_t nIndex) const
{
  return IsValid(nIndex) ? m_Targets[size_t(nIndex)] : nullptr;
}

const RenderTargetDesc* RenderDevice::GetRenderTargetDesc(int32_t nIndex) const
{
  return IsValid(nIndex) ? &m_Targets[size_t(nIndex)]->Desc() : nullptr;
}

IDirect3DTexture9* RenderDevice::GetRenderTargetColorTexture(int32_t nIndex) const
{
  RenderTarget* p = GetRenderTarget(nIndex);
  // Kind 2, which the scene target uses, has no texture to give here, so callers must expect null.
  return p && p->Desc().uColorKind == 1 ? p->m_pColorTexture : nullptr;
}

IDirect3DTexture9* RenderDevice::GetRenderTargetDepthTexture(int32_t nIndex) const
{
  RenderTarget* p = GetRenderTarget(nIndex);
  return p && p->Desc().uDepthKind == 1 ? p->m_pDepthTexture : nullptr;
}

// The pointer comes without an added reference; the target still owns it, so callers must not
// release it.
IDirect3DSurface9* RenderDevice::GetRenderTargetSurface(int32_t nIndex) const
{
  RenderTarget* p = GetRenderTarget(nIndex);
  return p ? p->GetColourSurface() : nullptr;
}

// For an index that is not valid the outputs are left as they were, so callers set them
// beforehand, as PublishFitSizes does with zeros.
void RenderDevice::GetRenderTargetSize(int32_t nIndex, int32_t& nWidth, int32_t& nHeight) const
{
  if (RenderTarget* p = GetRenderTarget(nIndex)) {
    nWidth = int32_t(p->Desc().uWidth);
    nHeight = int32_t(p->Desc().uHeight);
  }
}

D3DFORMAT RenderDevice::GetRenderTargetFormat(int32_t nIndex) const
{
  RenderTarget* p = GetRenderTarget(nIndex);
  return p ? p->Desc().colorFormat : D3DFMT_UNKNOWN;
}

D3DVIEWPORT9 RenderDevice::GetRenderTargetViewport(int32_t nIndex) const
{
  D3DVIEWPORT9 vp{0, 0, 0, 0, 0.0f, 1.0f};
  if (RenderTarget* p = GetRenderTarget(nIndex)) {
    vp.Width = p->Desc().uWidth;
    vp.Height = p->Desc().uHeight;
  }
  return vp;
}

void RenderDevice::SetRenderTargetViewport(int32_t nIndex)
{
  if (IsValid(nIndex))
    SetViewport(GetRenderTargetViewport(nIndex));
}

void RenderDevice::SetRenderTargetViewport(int32_t nIndex, const D3DVIEWPORT9& box)
{
  if (!IsValid(nIndex))
    return;
  const D3DVIEWPORT9 whole = GetRenderTargetViewport(nIndex);
  // A box that does not fit is replaced by the whole target, not clipped: on a target 1920 wide, X
  // = 1800 with Width = 200 ends at 2000 and is given up. An empty box counts as not fitting.
  if (box.Width == 0 || box.Height == 0 || box.X + box.Width > whole.Width || box.Y + box.Height > whole.Height) {
    SetViewport(whole);
    return;
  }
  SetViewport(box);
}

void RenderDevice::SetRenderTargetName(int32_t nIndex, const char* pName)
{
  if (RenderTarget* p = GetRenderTarget(nIndex))
    p->Desc().name = pName ? pName : "";
}

void RenderDevice::MarkRenderTargetUsed(int32_t nIndex)
{
  if (RenderTarget* p = GetRenderTarget(nIndex))
    p->m_bUsed = true;
}

bool RenderDevice::IsRenderTargetUsed(int32_t nIndex) const
{
  RenderTarget* p = GetRenderTarget(nIndex);
  return p && p->m_bUsed && p->IsAllocated();
}

// Replaces slot 0 in place, so the indices of the other targets stay valid.
void RenderDevice::WrapBackBuffer()
{
  auto* pTarget = new RenderTarget();
  pTarget->InitMainTarget();
  if (m_Targets.empty()) {
    m_Targets.push_back(pTarget);
  } else {
    delete m_Targets[0];
    m_Targets[0] = pTarget;
  }
  // With -1 in both, neither index can match 0, so the bind below reaches the device and does not
  // stop at the test for what is already bound.
  m_nBoundColor = m_nBoundDepth = -1;
  BindRenderTarget(0, 0x3);
  PublishFitSizes();
}

void RenderDevice::PublishFitSizes()
{
  int32_t sizes[4] = {};
  if (!m_Targets.empty()) {
    GetRenderTargetSize(0, sizes[0], sizes[1]);
    if (m_nSceneTarget >= 0 && size_t(m_nSceneTarget) < m_Targets.size())
      GetRenderTargetSize(m_nSceneTarget, sizes[2], sizes[3]);
    else
      sizes[2] = sizes[3] = sizes[1];
  }
  // The sizes are worked out before the lock is taken, so it covers just the copy into the shared
  // array.
  std::lock_guard<std::mutex> lock(m_FitSizesLock);
  std::copy(std::begin(sizes), std::end(sizes), m_nFitSizes);
}

// The four values are read under one lock, so a caller on another thread gets a set published
// together, not a mix of old and new.
void RenderDevice::GetFitSizes(int32_t& nBackWidth, int32_t& nBackHeight, int32_t& nSceneWidth,
                                  int32_t& nSceneHeight) const
{
  std::lock_guard<std::mutex> lock(m_FitSizesLock);
  nBackWidth = m_nFitSizes[0];
  nBackHeight = m_nFitSizes[1];
  nSceneWidth = m_nFitSizes[2];
  nSceneHeight = m_nFitSizes[3];
}

// A scene size setting: positive as given, 0 the back buffer's, negative a
// percentage of it; then up to a multiple of 8.
int32_t RenderDevice::SceneSize(int32_t nSetting, int32_t nBackBuffer) const
{
  int32_t n = nSetting;
  if (nSetting == 0)
    n = nBackBuffer;
  else if (nSetting < 0)
    n = int32_t((int64_t(nBackBuffer) * nSetting + 50) / -100);
  // For -50 and a back buffer of 1280 the percentage gives 639, and this step makes it 640. It
  // applies to the other cases too: 0 with a back buffer of 1366 gives 1368. The 64-bit product
  // above keeps large settings from overflowing.
  return (n + 7) & ~7;
}

// Gives the back buffer a depth buffer of its own, for when the scene is drawn straight into it.
// Does nothing if it already has one. Slot 0 must be filled.
void RenderDevice::GiveMainTargetDepth()
{
  RenderTarget& main = *m_Targets[0];
  IDirect3DDevice9* pDevice = GetDevice();
  if (main.m_pDepthSurface || !pDevice)
    return;
  const RenderTargetDesc& d = main.Desc();
  // D24S8 becomes a plain surface, kind 2, which shaders cannot read. Other formats become a
  // texture, kind 1, whose top level serves as the depth surface.
  if (m_DepthFormat == D3DFMT_D24S8) {
    pDevice->CreateDepthStencilSurface(d.uWidth, d.uHeight, m_DepthFormat, D3DMULTISAMPLE_NONE, 0, 1,
                                       &main.m_pDepthSurface, nullptr);
    main.Desc().uDepthKind = 2;
  } else {
    if (pDevice->CreateTexture(d.uWidth, d.uHeight, 1, D3DUSAGE_DEPTHSTENCIL, m_DepthFormat, D3DPOOL_DEFAULT,
                               &main.m_pDepthTexture, nullptr) == S_OK)
      main.m_pDepthTexture->GetSurfaceLevel(0, &main.m_pDepthSurface);
    main.Desc().uDepthKind = 1;
  }
  main.Desc().depthFormat = m_DepthFormat;
}

// The sizes are published after the fit, since that may have replaced the scene target.
void RenderDevice::CreateMainRenderTarget()
{
  FitSceneTarget();
  PublishFitSizes();
}

// Safe to repeat: it changes the scene target only when the settings or the back buffer's size ask
// for another.
void RenderDevice::FitSceneTarget()
{
  if (!IsValid(0))
    return;
  const RenderTargetDesc& back = m_Targets[0]->Desc();
  int32_t nAa = Pelgin::Var::vistra::Antialiasing;
  int32_t nW = Pelgin::Var::vistra::SceneWidth, nH = Pelgin::Var::vistra::SceneHeight;
  int32_t nWidth = SceneSize(nW, int32_t(back.uWidth)), nHeight = SceneSize(nH, int32_t(back.uHeight));
  // With no setting made the scene needs no target of its own. Index 0 then stands for the back
  // buffer, which takes its depth buffer here, and its size is not rounded to 8.
  if (nW == 0 && nH == 0 && nAa == 0) {
    if (m_nSceneTarget > 0)
      DeleteRenderTarget(m_nSceneTarget);
    m_nSceneTarget = 0;
    GiveMainTargetDepth();
    return;
  }
  // The scene target brings its own depth, so the back buffer's is released and its kind set to 0
  // to match. A later return to the back buffer makes it again in GiveMainTargetDepth.
  if (m_nSceneTarget <= 0) {
    SafeRelease(m_Targets[0]->m_pDepthSurface);
    SafeRelease(m_Targets[0]->m_pDepthTexture);
    m_Targets[0]->Desc().uDepthKind = 0;
  } else {
    const RenderTargetDesc& scene = m_Targets[size_t(m_nSceneTarget)]->Desc();
    // The rounded sizes are compared, so two settings that round to the same multiple of 8 keep
    // the target.
    if (int32_t(scene.uWidth) == nWidth && int32_t(scene.uHeight) == nHeight && int32_t(scene.uMultisample) == nAa)
      return;
    DeleteRenderTarget(m_nSceneTarget);
    m_nSceneTarget = 0;
  }
  RenderTargetDesc desc;
  desc.uWidth = uint32_t(nWidth);
  desc.uHeight = uint32_t(nHeight);
  desc.uColorKind = 2;
  desc.uDepthKind = m_DepthFormat == D3DFMT_D24S8 ? 2 : 1;
  desc.secondFormat = desc.colorFormat = m_Params.BackBufferFormat;
  desc.depthFormat = m_DepthFormat;
  desc.uMultisample = uint32_t(nAa);
  desc.bSeparateDepth = true;
  desc.name = "main_render_target";
  // A failed creation stores -1, which the next call treats like 0, so it tries to make the target
  // again.
  m_nSceneTarget = CreateRenderTarget(desc);
}

// Returns the pixel's four bytes as they lie in the back buffer's format, or 0 on failure, which
// cannot be told from a pixel whose bytes are all 0. It waits for the card, so it is slow.
uint32_t RenderDevice::GetPixelColor(int32_t x, int32_t y)
{
  IDirect3DDevice9* pDevice = GetDevice();
  IDirect3DSurface9* pBack = GetRenderTargetSurface(0);
  if (!pDevice || !pBack)
    return 0;
  IDirect3DSurface9* pPixel = nullptr;
  // The pixel goes through a 1 x 1 target created as lockable, so the back buffer itself need not
  // be.
  if (pDevice->CreateRenderTarget(1, 1, GetRenderTargetFormat(0), D3DMULTISAMPLE_NONE, 0, 1, &pPixel, nullptr) !=
      S_OK)
    return 0;
  // Right and bottom are exclusive: the pixel at 10, 20 is the rectangle 10, 20, 11, 21. The point
  // must lie inside the back buffer.
  RECT from{x, y, x + 1, y + 1};
  uint32_t uValue = 0;
  pDevice->StretchRect(pBack, &from, pPixel, nullptr, D3DTEXF_NONE);
  D3DLOCKED_RECT locked;
  if (pPixel->LockRect(&locked, nullptr, D3DLOCK_READONLY) == S_OK) {
    std::memcpy(&uValue, locked.pBits, 4);
    pPixel->UnlockRect();
  }
  pPixel->Release();
  return uValue;
}

} // namespace Vistra
