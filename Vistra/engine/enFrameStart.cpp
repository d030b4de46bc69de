// The frame's screen width and the frame start's device clean-ups.
#include "Vistra/engine/enFrameStart.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdDevice.h"

namespace Vistra {

using namespace vd3d;

namespace {

std::atomic<float> g_fFrameScreenWidth{0.0f};

// Texture stages a frame may have bound: the effects' samplers and the
// vertex texture fetch ones above them.
constexpr DWORD kTextureStages = 16;

} // namespace

float GetFrameScreenWidth() { return g_fFrameScreenWidth.load(std::memory_order_acquire); }
void SetFrameScreenWidth(float fWidth) { g_fFrameScreenWidth.store(fWidth, std::memory_order_release); }

void UnbindAll(IDirect3DDevice9* pDevice)
{
  if (!pDevice)
    return;
  D3DCAPS9 caps;
  DWORD uStreams = pDevice->GetDeviceCaps(&caps) == S_OK ? caps.MaxStreams : 1;
  for (DWORD i = 0; i < std::max<DWORD>(uStreams, 1); ++i)
    pDevice->SetStreamSource(i, nullptr, 0, 0);
  pDevice->SetIndices(nullptr);
  for (DWORD i = 0; i < kTextureStages; ++i)
    pDevice->SetTexture(i, nullptr);
}

void ResetSamplerSettings(IDirect3DDevice9* pDevice)
{
  if (!pDevice)
    return;
  DWORD uAnisotropy = DWORD(std::max<int32_t>(Pelgin::Var::vistra::Anisotropy, 1));
  float fBias = float(Pelgin::Var::vistra::MipmapLodBias) / 1000.0f;
  DWORD uBias = 0;
  std::memcpy(&uBias, &fBias, sizeof(uBias));
  for (DWORD i = 0; i < 4; ++i) {
    pDevice->SetSamplerState(i, D3DSAMP_MAXANISOTROPY, uAnisotropy);
    pDevice->SetSamplerState(i, D3DSAMP_MIPMAPLODBIAS, uBias);
  }
}

} // namespace Vistra
