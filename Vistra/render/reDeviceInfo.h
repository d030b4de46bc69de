// What the renderer knows of its graphics adapter, gathered once per process,
// and the two reports every renderer file uses: the device error log and the
// fatal message for an unusable video card. The error log may be called from
// any thread; DeviceInfo::Init takes no lock.
#pragma once

#include <cstdint>
#include <functional>

#include "Vistra/device/vdDirect3D.h"

namespace Vistra {

// Logs a failed device call with the name of its code on "DX9"; nothing for a code of 0.
void LogD3DError(vd3d::HRESULT hr, const char* pFormat, ...) __attribute__((format(printf, 2, 3)));
// The fatal message for an adapter the renderer cannot use.
void ReportUnsupportedVideoCard();

class DeviceInfo
{
public:
  // How the adapter is reached; the default asks the GL back end's probe.
  using AdapterMaker = std::function<vd3d::IDirect3D9*()>;
  static void SetAdapterMaker(AdapterMaker maker);

  // Gathers the information once; later calls answer true at once.
  static bool Init();
  // Forgets everything (tests).
  static void Reset();
  static uint32_t GetPixelShaderVersion();
  static uint32_t GetVertexShaderVersion();
  static const char* GetDescription();
  static uint8_t GetDepthTextureType() { return s_uDepthTextureType; }
  static int32_t GetVendorClass() { return 0; }    // no vendor extensions on this platform
  static uint32_t GetDriverVersion() { return 0; } // likewise
  static bool HasSRGBReadR5G6B5() { return s_bSRGBRead565; }
  static bool HasDepthBounds() { return s_bDepthBounds; }
  // The device layer's video-memory budget.
  static uint32_t GetVideoMemoryMB();
  // ~0u when Init fails; else stable for one adapter and one build.
  static uint32_t GetHardwareId();

private:
  static bool s_bDone;
  static uint8_t s_uDepthTextureType;
  static bool s_bSRGBRead565, s_bDepthBounds;
  static uint32_t s_uVideoMemoryMB;
};

} // namespace Vistra
