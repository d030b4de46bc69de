// The adapter object: display modes, format and multisample answers, and
// device creation for one back end. Its answers come from the shared format
// table and the configuration, so every back end gives the same ones.
#pragma once

#include <functional>
#include <string>

#include "Vistra/device/vdConfig.h"
#include "Vistra/device/vdDevice.h"

namespace Vistra::vd3d {

class CoreDevice;

class IDirect3D9 : public IUnknown
{
public:
  virtual UINT GetAdapterModeCount(UINT uAdapter, D3DFORMAT format) = 0;
  virtual HRESULT EnumAdapterModes(UINT uAdapter, D3DFORMAT format, UINT uMode, D3DDISPLAYMODE* pMode) = 0;
  virtual HRESULT GetAdapterDisplayMode(UINT uAdapter, D3DDISPLAYMODE* pMode) = 0;
  // S_OK when the format serves the usage on that resource type, else NOTAVAILABLE.
  virtual HRESULT CheckDeviceFormat(UINT uAdapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD uUsage,
                                    D3DRESOURCETYPE resourceType, D3DFORMAT format) = 0;
  // 2 and 4 samples with one quality level.
  virtual HRESULT CheckDeviceMultiSampleType(UINT uAdapter, D3DDEVTYPE type, D3DFORMAT format, BOOL bWindowed,
                                             D3DMULTISAMPLE_TYPE ms, DWORD* pQualityLevels) = 0;
  virtual HRESULT GetDeviceCaps(UINT uAdapter, D3DDEVTYPE type, D3DCAPS9* pCaps) = 0;
  // The adapter's description and identifier (vendor 0; the identifier is
  // the MD5 of the vendor and renderer strings).
  virtual HRESULT GetAdapterIdentifier(UINT uAdapter, DWORD uFlags, D3DADAPTER_IDENTIFIER9* pIdentifier) = 0;
  // NOTAVAILABLE for a multisampled back buffer, a size outside the mode
  // list (full screen, or always under strictModes), above the largest back
  // buffer, or when the configuration says so.
  virtual HRESULT CreateDevice(UINT uAdapter, D3DDEVTYPE type, void* hWindow, DWORD uFlags,
                               D3DPRESENT_PARAMETERS* pParams, IDirect3DDevice9** ppDevice) = 0;
};

// Makes the device of a back end once the adapter's checks have passed.
using DeviceMaker = std::function<CoreDevice*(const DeviceConfig&, const D3DPRESENT_PARAMETERS&)>;

// The vendor and renderer strings of a back end's adapter.
struct AdapterStrings
{
  std::string vendor, renderer;
};

// An adapter over the given back end; the caller releases it.
IDirect3D9* Direct3DCreate9(const DeviceConfig& config, DeviceMaker maker, const AdapterStrings& adapter);
// The identifier the adapter strings give.
D3DADAPTER_IDENTIFIER9 IdentifierOf(const AdapterStrings& adapter);
// An adapter whose devices keep resources in CPU memory and never rasterise.
IDirect3D9* Direct3DCreate9Null(const DeviceConfig& config);

} // namespace Vistra::vd3d
