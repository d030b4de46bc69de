// The adapter object shared by the back ends.
#include "Vistra/device/vdDirect3D.h"

#include <algorithm>
#include <cstring>

#include "Corvel/core/crMD5.h"
#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/device/vdFormats.h"

namespace Vistra::vd3d {

namespace {

// Answers questions about a single adapter, number 0, and creates devices for one back end. The
// answers are worked out from a private copy of the configuration and the shared format table, so
// later changes to the caller's configuration have no effect here. CreateDevice checks the request
// against the same data and only then calls the back end's maker. Apart from the reference count,
// no call changes the object's state.
class Direct3D final : public IDirect3D9
{
public:
  // The identifier is computed once here, so later queries just copy it.
  Direct3D(const DeviceConfig& config, DeviceMaker maker, const AdapterStrings& adapter)
      : m_Config(config), m_Maker(std::move(maker)), m_Identifier(IdentifierOf(adapter))
  {
  }

  DWORD AddRef() override { return ++m_nRefs; }
  DWORD Release() override
  {
    // The count is kept in a local because the member is gone after the delete.
    DWORD uLeft = --m_nRefs;
    if (uLeft == 0)
      delete this;
    return uLeft;
  }

  UINT GetAdapterModeCount(UINT uAdapter, D3DFORMAT format) override
  {
    return uAdapter == 0 && format == D3DFMT_X8R8G8B8 ? UINT(ModesOf(m_Config).size()) : 0;
  }

  HRESULT EnumAdapterModes(UINT uAdapter, D3DFORMAT format, UINT uMode, D3DDISPLAYMODE* pMode) override
  {
    // Valid mode numbers run from 0 to the count minus 1, and pMode is written only on success.
    std::vector<D3DDISPLAYMODE> modes = ModesOf(m_Config);
    if (!pMode || uAdapter != 0 || format != D3DFMT_X8R8G8B8 || uMode >= modes.size())
      return D3DERR_INVALIDCALL;
    *pMode = modes[uMode];
    return S_OK;
  }

  // The first entry of ModesOf serves as the current mode, so that list must not be empty.
  HRESULT GetAdapterDisplayMode(UINT uAdapter, D3DDISPLAYMODE* pMode) override
  {
    if (!pMode || uAdapter != 0)
      return D3DERR_INVALIDCALL;
    *pMode = ModesOf(m_Config).front();
    return S_OK;
  }

  HRESULT CheckDeviceFormat(UINT uAdapter, D3DDEVTYPE, D3DFORMAT, DWORD uUsage, D3DRESOURCETYPE,
                            D3DFORMAT format) override
  {
    if (uAdapter != 0)
      return D3DERR_INVALIDCALL;
    // Only these two usage bits take part; others are dropped and neither block an override nor
    // change the answer.
    DWORD uUse = uUsage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL);
    // Overrides come before the format table, and the first entry with the same format and use
    // wins. An entry for plain texture use has uUsage 0.
    for (const FormatOverride& o : m_Config.formatOverrides) {
      if (o.format == format && o.uUsage == uUse)
        return o.bSupported ? S_OK : D3DERR_NOTAVAILABLE;
    }
    // If both bits are set, the render target use is the one tested.
    FormatUse use = uUse & D3DUSAGE_RENDERTARGET   ? FormatUse::RenderTarget
                    : uUse & D3DUSAGE_DEPTHSTENCIL ? FormatUse::DepthStencil
                                                   : FormatUse::Texture;
    return FormatSupports(format, use) ? S_OK : D3DERR_NOTAVAILABLE;
  }

  HRESULT CheckDeviceMultiSampleType(UINT uAdapter, D3DDEVTYPE, D3DFORMAT format, BOOL, D3DMULTISAMPLE_TYPE ms,
                                     DWORD* pQualityLevels) override
  {
    bool bFormat = FormatSupports(format, FormatUse::RenderTarget) || FormatSupports(format, FormatUse::DepthStencil);
    bool bSamples = ms == D3DMULTISAMPLE_NONE || ms == D3DMULTISAMPLE_2_SAMPLES || ms == D3DMULTISAMPLE_4_SAMPLES;
    // A wrong adapter number answers NOTAVAILABLE here, not INVALIDCALL as in the other checks.
    // pQualityLevels is left untouched on failure.
    if (uAdapter != 0 || !bFormat || !bSamples || format == D3DFMT_NULL)
      return D3DERR_NOTAVAILABLE;
    if (pQualityLevels)
      *pQualityLevels = 1;
    return S_OK;
  }

  HRESULT GetDeviceCaps(UINT uAdapter, D3DDEVTYPE, D3DCAPS9* pCaps) override
  {
    if (!pCaps || uAdapter != 0)
      return D3DERR_INVALIDCALL;
    // Only the fields below are written; the rest of the caller's structure keeps its contents.
    pCaps->VertexShaderVersion = D3DVS_VERSION(3, 0);
    pCaps->PixelShaderVersion = D3DPS_VERSION(3, 0);
    pCaps->NumSimultaneousRTs = kRenderTargetCount;
    pCaps->MaxStreams = 4;
    pCaps->MaxTextureWidth = pCaps->MaxTextureHeight = m_Config.maxTextureSize;
    return S_OK;
  }

  HRESULT GetAdapterIdentifier(UINT uAdapter, DWORD, D3DADAPTER_IDENTIFIER9* pIdentifier) override
  {
    if (!pIdentifier || uAdapter != 0)
      return D3DERR_INVALIDCALL;
    *pIdentifier = m_Identifier;
    return S_OK;
  }

  HRESULT CreateDevice(UINT uAdapter, D3DDEVTYPE, void* hFocusWindow, DWORD, D3DPRESENT_PARAMETERS* pParams,
                       IDirect3DDevice9** ppDevice) override
  {
    // These checks come before the out pointer is cleared, since ppDevice itself may be null.
    // Every later failure leaves *ppDevice null.
    if (!pParams || !ppDevice || uAdapter != 0)
      return D3DERR_INVALIDCALL;
    *ppDevice = nullptr;
    D3DFORMAT f = pParams->BackBufferFormat;
    if (f != D3DFMT_A8R8G8B8 && f != D3DFMT_X8R8G8B8 && f != D3DFMT_R5G6B5)
      return D3DERR_INVALIDCALL;
    if (m_Config.failCreate || pParams->MultiSampleType != D3DMULTISAMPLE_NONE || !SizeAllowed(*pParams))
      return D3DERR_NOTAVAILABLE;
    // As in D3D9, the focus window shows the frames when the parameters name no device window.
    D3DPRESENT_PARAMETERS params = *pParams;
    // The change is made to a copy, so the caller's parameters still show no device window.
    if (!params.hDeviceWindow)
      params.hDeviceWindow = hFocusWindow;
    // The maker may return null, which is reported as NOTAVAILABLE.
    CoreDevice* pDevice = m_Maker(m_Config, params);
    if (!pDevice)
      return D3DERR_NOTAVAILABLE;
    *ppDevice = pDevice;
    return S_OK;
  }

private:
  // The largest back buffer limits windowed and full-screen requests alike. Beyond that, a 1000 x
  // 700 window passes without strictModes, while a full-screen request of that size needs a listed
  // mode. Refresh rate and format are not compared.
  bool SizeAllowed(const D3DPRESENT_PARAMETERS& p) const
  {
    if (p.BackBufferWidth > m_Config.maxBackBufferWidth || p.BackBufferHeight > m_Config.maxBackBufferHeight)
      return false;
    if (p.Windowed && !m_Config.strictModes)
      return true;
    for (const D3DDISPLAYMODE& m : ModesOf(m_Config)) {
      if (m.Width == p.BackBufferWidth && m.Height == p.BackBufferHeight)
        return true;
    }
    return false;
  }

  DeviceConfig m_Config;
  DeviceMaker m_Maker;
  D3DADAPTER_IDENTIFIER9 m_Identifier;
  // Starts at 1 for the reference handed to the creator, whose matching Release deletes the
  // object.
  DWORD m_nRefs = 1;
};

} // namespace

D3DADAPTER_IDENTIFIER9 IdentifierOf(const AdapterStrings& adapter)
{
  D3DADAPTER_IDENTIFIER9 id;
  // Long names are cut to leave the final byte of each field unwritten for the terminator.
  std::strncpy(id.Description, adapter.renderer.c_str(), sizeof id.Description - 1);
  std::strncpy(id.Driver, adapter.vendor.c_str(), sizeof id.Driver - 1);
  Corvel::MD5Hash md5;
  // The full strings are hashed, not the cut copies above. Vendor goes in before renderer;
  // swapping them would change the identifier of the same adapter.
  md5.Update(adapter.vendor.data(), uint32_t(adapter.vendor.size()));
  md5.Update(adapter.renderer.data(), uint32_t(adapter.renderer.size()));
  md5.Final();
  std::memcpy(id.DeviceIdentifier, md5.GetDigest(), sizeof id.DeviceIdentifier);
  return id;
}

IDirect3D9* Direct3DCreate9(const DeviceConfig& config, DeviceMaker maker, const AdapterStrings& adapter)
{
  return new Direct3D(config, std::move(maker), adapter);
}

IDirect3D9* Direct3DCreate9Null(const DeviceConfig& config)
{
  // The lambda captures nothing, so the adapter can keep it after this function returns;
  // configuration and parameters arrive with each call.
  auto maker = [](const DeviceConfig& c, const D3DPRESENT_PARAMETERS& p) -> CoreDevice* {
    return new NullDevice(c, p);
  };
  return Direct3DCreate9(config, maker, {config.adapterVendor, config.adapterRenderer});
}

} // namespace Vistra::vd3d
