// Render targets: allocation from a description, binding and resolves.
#include "Vistra/render/reRenderTarget.h"

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/render/reRenderDevice.h"

namespace Vistra {

using namespace vd3d;

namespace {

// Turns a description into Direct3D 9 colour and depth objects and carries them through device
// loss. Allocate maps the multisample index to a mode, then makes colour before depth; the
// describing constructor and OnDeviceRestore go through it, while OnDeviceLost and the destructor
// go through Release. Bind sets the parts on the device and drops the resolved flags, which the
// resolve methods set again. The main target differs: InitMainTarget takes the device's current
// colour surface instead of creating one.
struct MultisampleMode
{
  D3DMULTISAMPLE_TYPE type;
  DWORD uQuality;
};
constexpr MultisampleMode kMultisample[] = {
    {D3DMULTISAMPLE_NONE, 0}, {D3DMULTISAMPLE_2_SAMPLES, 0}, {D3DMULTISAMPLE_4_SAMPLES, 0}, {D3DMULTISAMPLE_4_SAMPLES, 4}};

// Indices 2 and 3 both give four samples and differ only in quality (0 and 4). An index past the
// table, such as 7, falls back to entry 0, no multisampling.
MultisampleMode ModeOf(uint32_t uMode) { return uMode < 4 ? kMultisample[uMode] : kMultisample[0]; }

} // namespace

void RenderTargetDesc::Clear()
{
  bool bSeparate = bSeparateDepth;
  *this = RenderTargetDesc();
  // A default description has a colour texture and real formats, so these fields must be zeroed by
  // hand after the assignment.
  uColorKind = 0;
  colorFormat = depthFormat = D3DFMT_UNKNOWN;
  bSeparateDepth = bSeparate;
}

const char* TargetFormatName(D3DFORMAT format)
{
  switch (format) {
  case D3DFMT_A8R8G8B8: return "A8R8G8B8";
  case D3DFMT_X8R8G8B8: return "X8R8G8B8";
  case D3DFMT_R5G6B5: return "R5G6B5";
  case D3DFMT_R32F: return "R32F";
  case D3DFMT_D16: return "D16";
  case D3DFMT_D24S8: return "D24S8";
  default: return "unknown";
  }
}

RenderTarget::RenderTarget(const RenderTargetDesc& desc) : DeviceLostRestorer(0x1), m_Desc(desc)
{
  // The flag keeps what the allocation answered: a target that failed never reports itself allocated.
  m_bAllocated = Allocate();
}

RenderTarget::RenderTarget() : DeviceLostRestorer(0x1) {}

// Release runs before the base destructor takes the object off the restorer list.
RenderTarget::~RenderTarget() { Release(); }

bool RenderTarget::AllocateColour(IDirect3DDevice9& device, D3DMULTISAMPLE_TYPE ms, DWORD uQuality)
{
  // Stays S_OK for colour kind 0, so a depth-only target counts as a success.
  HRESULT hr = S_OK;
  if (m_Desc.uColorKind == 2)
    hr = device.CreateRenderTarget(m_Desc.uWidth, m_Desc.uHeight, m_Desc.colorFormat, ms, uQuality, 0,
                                   &m_pColorSurface, nullptr);
  else if (m_Desc.uColorKind == 1)
    hr = device.CreateTexture(m_Desc.uWidth, m_Desc.uHeight, 1, D3DUSAGE_RENDERTARGET, m_Desc.colorFormat,
                              D3DPOOL_DEFAULT, &m_pColorTexture, nullptr);
  if (FAILED(hr))
    LogFailure(hr);
  return SUCCEEDED(hr);
}

bool RenderTarget::AllocateDepth(IDirect3DDevice9& device, D3DMULTISAMPLE_TYPE ms, DWORD uQuality)
{
  HRESULT hr = S_OK;
  if (m_Desc.uDepthKind == 2) {
    // The 1 is the discard flag: the depth contents may be lost once another depth surface is
    // bound. The multisampled surface made beside a depth texture passes 0, because ResolveDepth
    // reads it later.
    hr = device.CreateDepthStencilSurface(m_Desc.uWidth, m_Desc.uHeight, m_Desc.depthFormat, ms, uQuality, 1,
                                          &m_pDepthSurface, nullptr);
  } else if (m_Desc.uDepthKind == 1) {
    hr = device.CreateTexture(m_Desc.uWidth, m_Desc.uHeight, 1, D3DUSAGE_DEPTHSTENCIL, m_Desc.depthFormat,
                              D3DPOOL_DEFAULT, &m_pDepthTexture, nullptr);
    // No vendor depth-resolve method here: only a multisampled target needs its own depth surface.
    if (SUCCEEDED(hr) && ms == D3DMULTISAMPLE_NONE)
      hr = m_pDepthTexture->GetSurfaceLevel(0, &m_pDepthSurface);
    else if (SUCCEEDED(hr))
      hr = device.CreateDepthStencilSurface(m_Desc.uWidth, m_Desc.uHeight, D3DFMT_D24S8, ms, uQuality, 0,
                                            &m_pDepthSurface, nullptr);
  }
  if (FAILED(hr))
    LogFailure(hr);
  return SUCCEEDED(hr);
}

void RenderTarget::LogFailure(HRESULT hr) const
{
  // Stays empty without a depth part, so the final %s of the message prints nothing.
  char depthLine[128] = "";
  if (m_Desc.uDepthKind != 0)
    snprintf(depthLine, sizeof depthLine, "    %d x %d x %s\n", int(m_Desc.uWidth), int(m_Desc.uHeight),
             TargetFormatName(m_Desc.depthFormat));
  LogD3DError(hr, "failed to allocate render target '%s':\n\t%d x %d x %s\n%s", m_Desc.name.c_str(),
              int(m_Desc.uWidth), int(m_Desc.uHeight), TargetFormatName(m_Desc.colorFormat), depthLine);
}

bool RenderTarget::Allocate()
{
  MultisampleMode m = ModeOf(m_Desc.uMultisample);
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  // Evicting managed resources first frees video memory for the default-pool objects created
  // below.
  if (Pelgin::Var::vistra::EvictManagedAtCreate != 0 && pDevice)
    pDevice->EvictManagedResources();
  bool bOk = false;
  if (!pDevice)
    LogFailure(D3DERR_INVALIDCALL);
  else
    bOk = (m_bExternalColor || AllocateColour(*pDevice, m.type, m.uQuality)) &&
          AllocateDepth(*pDevice, m.type, m.uQuality);
  // New objects hold undefined contents, so whatever the flags said about the old ones is dropped,
  // even when allocation fails.
  m_bContentsValid = false;
  m_bUsed = false;
  m_bStillCleared = false;
  return bOk;
}

void RenderTarget::Release()
{
  // Each pointer is nulled as it is released, so a device loss followed by destruction releases
  // nothing twice.
  SafeRelease(m_pColorSurface);
  SafeRelease(m_pColorTexture);
  SafeRelease(m_pDepthSurface);
  SafeRelease(m_pDepthTexture);
  m_bAllocated = false;
  m_bStillCleared = false;
}

void RenderTarget::InitMainTarget()
{
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  // GetRenderTarget adds a reference and overwrites the pointer, so the surface from an earlier
  // call must be let go first.
  SafeRelease(m_pColorSurface);
  if (pDevice && pDevice->GetRenderTarget(0, &m_pColorSurface) == S_OK) {
    D3DSURFACE_DESC d;
    m_pColorSurface->GetDesc(&d);
    m_Desc.uWidth = d.Width;
    m_Desc.uHeight = d.Height;
    m_Desc.colorFormat = d.Format;
  }
  m_Desc.uColorKind = 2;
  // With depth kind 0, binding this target with flag 0x2 unbinds the depth surface.
  m_Desc.uDepthKind = 0;
  m_Desc.uMultisample = 0;
  m_Desc.name = "main_rt";
  m_bExternalColor = true;
  m_bAllocated = true;
}

IDirect3DSurface9* RenderTarget::GetColourSurface()
{
  if (m_pColorSurface || !m_pColorTexture)
    return m_pColorSurface;
  IDirect3DSurface9* pLevel = nullptr;
  if (m_pColorTexture->GetSurfaceLevel(0, &pLevel) != S_OK)
    return nullptr;
  pLevel->Release(); // the texture keeps the level alive
  return pLevel;
}

void RenderTarget::Bind(uint32_t uFlags)
{
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  // Binding usually precedes new drawing, so earlier resolves no longer count.
  m_bColorResolved = m_bDepthResolved = false;
  if (!pDevice)
    return;
  if ((uFlags & 0x3) == 0x3) {
    // The device refuses a null colour target 0; the depth unbind is what matters.
    pDevice->SetRenderTarget(0, nullptr);
    pDevice->SetDepthStencilSurface(nullptr);
  }
  // Each part is set only on request: 0x2 changes depth alone, and 0x5 puts colour in slot 1 and
  // leaves depth as it was.
  if (uFlags & 0x2)
    pDevice->SetDepthStencilSurface(m_Desc.uDepthKind != 0 ? m_pDepthSurface : nullptr);
  if ((uFlags & 0x1) && m_Desc.uColorKind != 0)
    pDevice->SetRenderTarget((uFlags & 0x4) ? 1 : 0, GetColourSurface());
}

void RenderTarget::ResolveColour(const RECT* pRect)
{
  m_bColorResolved = true;
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  if (!pDevice || m_Desc.uMultisample == 0 || m_Desc.uColorKind != 1 || !m_pColorSurface || !m_pColorTexture)
    return;
  IDirect3DSurface9* pLevel = GetColourSurface();
  if (m_pColorSurface != pLevel)
    pDevice->StretchRect(m_pColorSurface, pRect, pLevel, pRect, D3DTEXF_NONE);
}

void RenderTarget::ResolveDepth(const RECT* pRect)
{
  // Set before the checks, so a target with nothing to copy also counts as resolved.
  m_bDepthResolved = true;
  IDirect3DDevice9* pDevice = RenderDevice::GetDevice();
  // A single-sampled target needs no copy: its depth surface is already level 0 of the depth
  // texture.
  if (!pDevice || m_Desc.uDepthKind != 1 || m_Desc.uMultisample == 0 || !m_pDepthTexture || !m_pDepthSurface)
    return;
  // The device layer copies a multisampled depth surface into a depth texture directly.
  IDirect3DSurface9* pLevel = nullptr;
  if (m_pDepthTexture->GetSurfaceLevel(0, &pLevel) == S_OK) {
    pDevice->StretchRect(m_pDepthSurface, pRect, pLevel, pRect, D3DTEXF_NONE);
    pLevel->Release();
  }
}

} // namespace Vistra
