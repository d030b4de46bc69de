// Adapter information and the device error log.
#include "Vistra/render/reDeviceInfo.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/device/gl/vdGLDevice.h"

namespace Vistra {

using namespace vd3d;

// Formats device errors into the log and gathers what the renderer asks about its adapter. Init
// opens a Direct3D interface, copies the identifier and capabilities into file-level statics,
// probes a few formats and lets the interface go. The version, description and hardware id getters
// call Init themselves, while the inline getters in the class just read the statics and show
// defaults until Init has succeeded. The log guards its shared buffer with a mutex.
void LogD3DError(HRESULT hr, const char* pFormat, ...)
{
  if (hr == 0)
    return;
  static std::mutex s_Lock;
  std::lock_guard<std::mutex> lock(s_Lock);
  static char s_Buffer[8192];
  va_list args;
  va_start(args, pFormat);
  int n = vsnprintf(s_Buffer, sizeof s_Buffer, pFormat, args);
  va_end(args);
  // vsnprintf returns the length it wanted, not what it wrote: a 9000-character message is clamped
  // to 8191, which leaves room for the terminator alone, so the error name is cut off rather than
  // written past the end.
  size_t uUsed = n < 0 ? 0 : std::min<size_t>(size_t(n), sizeof s_Buffer - 1);
  snprintf(s_Buffer + uUsed, sizeof s_Buffer - uUsed, ": %s\n", DXGetErrorString(hr));
  // The text goes in as an argument, so a percent sign in it is not read as a format again.
  Corvel::Debug::PrintError(Corvel::g_chDX9, "%s", s_Buffer);
}

void ReportUnsupportedVideoCard()
{
  Corvel::Debug::FatalMessage("%s", "[[PELGIN_1650][You need a supported DX9-compatible video card with a recent "
                                    "driver to play this game. Check our web site for a list of supported "
                                    "chipsets.][]]");
}

namespace {

DeviceInfo::AdapterMaker& Maker()
{
  // Built on first use, so SetAdapterMaker works even from another file's static initialiser.
  static DeviceInfo::AdapterMaker s_Maker;
  return s_Maker;
}

D3DADAPTER_IDENTIFIER9 s_Identifier;
D3DCAPS9 s_Caps;

} // namespace

bool DeviceInfo::s_bDone = false;
uint8_t DeviceInfo::s_uDepthTextureType = 0;
bool DeviceInfo::s_bSRGBRead565 = false;
bool DeviceInfo::s_bDepthBounds = false;
uint32_t DeviceInfo::s_uVideoMemoryMB = 0;

void DeviceInfo::SetAdapterMaker(AdapterMaker maker) { Maker() = std::move(maker); }

// The adapter maker is kept, so the next Init reaches the adapter the same way.
void DeviceInfo::Reset()
{
  s_bDone = false;
  s_uDepthTextureType = 0;
  s_bSRGBRead565 = s_bDepthBounds = false;
  s_uVideoMemoryMB = 0;
  s_Identifier = {};
  s_Caps = {};
}

bool DeviceInfo::Init()
{
  if (s_bDone)
    return true;
  CR_PRINT(Corvel::g_chDebug, "Creating a DirectX interface...\n");
  IDirect3D9* pD3D = Maker() ? Maker()() : Direct3DCreate9GL(DeviceConfig());
  // s_bDone stays false here, so a failed Init is tried again on the next call.
  if (!pD3D)
    return false;
  D3DDISPLAYMODE mode;
  pD3D->GetAdapterIdentifier(0, 0, &s_Identifier);
  pD3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &s_Caps);
  pD3D->GetAdapterDisplayMode(0, &mode);
  auto supports = [&](DWORD uUsage, D3DRESOURCETYPE type, D3DFORMAT format) {
    return pD3D->CheckDeviceFormat(0, D3DDEVTYPE_HAL, mode.Format, uUsage, type, format) == S_OK;
  };
  // INTZ or DF24 gives type 2 and is preferred; RAWZ alone gives 1, and none of them leaves 0.
  if (supports(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_INTZ) ||
      supports(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_DF24))
    s_uDepthTextureType = 2;
  else if (supports(D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_RAWZ))
    s_uDepthTextureType = 1;
  // The device layer reads no R5G6B5 texture as sRGB.
  s_bSRGBRead565 = false;
  s_bDepthBounds = supports(0, D3DRTYPE_SURFACE, D3DFMT_NVDB);
  // This drops the reference the maker returned, so a custom maker must hand over one that Init
  // may release.
  pD3D->Release();
  s_bDone = true;
  return true;
}

// The low 16 bits hold major and minor version: shader model 3.0 is reported as 0xFFFF0300 and
// answered as 0x0300.
uint32_t DeviceInfo::GetPixelShaderVersion() { return Init() ? (s_Caps.PixelShaderVersion & 0xFFFF) : 0; }
uint32_t DeviceInfo::GetVertexShaderVersion() { return Init() ? (s_Caps.VertexShaderVersion & 0xFFFF) : 0; }
const char* DeviceInfo::GetDescription() { return Init() ? s_Identifier.Description : ""; }

uint32_t DeviceInfo::GetVideoMemoryMB()
{
  // Zero doubles as "not read yet", so a budget of 0 is looked up again on each call.
  if (s_uVideoMemoryMB == 0)
    s_uVideoMemoryMB = DeviceConfig().vramMB;
  return s_uVideoMemoryMB;
}

uint32_t DeviceInfo::GetHardwareId()
{
  if (!Init())
    return ~0u;
  // Folds vendor, the identifier's four 32-bit words and device by XOR: vendor 0x1000, words 1, 2,
  // 4, 8 and device 0x20 give 0x10000000 ^ 0xF ^ 0x20 = 0x1000002F.
  uint32_t uId = s_Identifier.VendorId << 16;
  for (int i = 0; i < 4; ++i) {
    uint32_t uWord;
    std::memcpy(&uWord, s_Identifier.DeviceIdentifier + 4 * i, 4);
    uId ^= uWord;
  }
  return uId ^ s_Identifier.DeviceId;
}

} // namespace Vistra
