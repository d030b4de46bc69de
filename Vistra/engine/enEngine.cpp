// The engine's clock, frame hold, frame marks and generated textures.
#include "Vistra/engine/enEngine.h"

#include <cmath>
#include <utility>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reRenderHost.h"

namespace Vistra {

using namespace vd3d;

namespace {

// The 4x4 ordered-dither pattern, row by row.
constexpr uint8_t kDitherPattern[16] = {0xAA, 0x22, 0x88, 0x01, 0x66, 0xEE, 0x44, 0xCC,
                                        0x99, 0x11, 0xBB, 0x33, 0x55, 0xDD, 0x77, 0xFE};
constexpr float kClockStepLimit = 2.0f; // s; a longer stall adds nothing to the real time

// A 4x4 one-level managed texture filled row by row at the pitch the lock gives.
template <class Fill>
IDirect3DTexture9* MakePatternTexture(IDirect3DDevice9* pDevice, D3DFORMAT format, uint32_t uBytes, Fill fill)
{
  IDirect3DTexture9* pTexture = nullptr;
  if (!pDevice || pDevice->CreateTexture(4, 4, 1, 0, format, D3DPOOL_MANAGED, &pTexture, nullptr) != S_OK)
    return nullptr;
  D3DLOCKED_RECT locked{};
  if (pTexture->LockRect(0, &locked, nullptr, 0) == S_OK) {
    // Rows start at multiples of the lock's pitch, which may be wider than 4 * uBytes; the pattern
    // itself is packed, so x = 2, y = 1 takes entry 6, 0x44.
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 4; ++x)
        fill(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * uBytes, kDitherPattern[y * 4 + x]);
    pTexture->UnlockRect(0);
  }
  return pTexture;
}

} // namespace

// The two deltas are left alone here; they keep their last values until the next StepClock.
void Engine::ResetClock(uint32_t uNowMs)
{
  m_uClockStart = uNowMs;
  m_fTime = m_fRealTime = m_fLastClockRead = m_fTimeOffset = 0.0f;
  m_fTimeScale = 1.0f;
}

void Engine::StepClock(uint32_t uNowMs)
{
  // The unsigned subtraction gives the right elapsed time even when the millisecond counter wraps
  // past zero.
  float t = float(uNowMs - m_uClockStart) / 1000.0f;
  float d = t - m_fLastClockRead;
  float fOldTime = m_fTime, fOldReal = m_fRealTime;
  // With the last read at 10 s and this one at 15 s, d is 5 and the real time stands still. The
  // last read still moves to 15 below, so the next step counts from there and the stall is never
  // made up.
  if (d <= kClockStepLimit)
    m_fRealTime += d;
  // The scale applies to the whole real time, not to this step alone: at 10 s, going from scale 1
  // to 0.5 makes the time jump back to 5 unless the offset rises by 5.
  m_fTime = m_fRealTime * m_fTimeScale + m_fTimeOffset;
  m_fTimeDelta = m_fTime - fOldTime;
  m_fRealTimeDelta = m_fRealTime - fOldReal;
  m_fLastClockRead = t;
}

void Engine::ClearFrameHold() { m_Hold.Clear(); }

void Engine::SkipFrames(int32_t n) { m_Hold.Skip(n); }

// The end of the hold is a point in the host's game time; without a host it counts from 0.
void Engine::HoldFramesFor(int32_t nMs) { m_Hold.HoldUntil((m_pHost ? m_pHost->GetGameTime() : 0) + nMs); }

bool Engine::IsGamePaused() const { return m_pHost && m_pHost->IsGamePaused(); }

// The load and the store are separate steps, so calls must not overlap; BuildSide makes its call
// under the record lock.
uint32_t Engine::NextFrameMark()
{
  // 1 is never a mark: objects start with it as "never queued".
  uint32_t u = m_uFrameMark.load() + 1;
  // The first mark after the initial 0 is therefore 2, and a wrap goes from 0xFFFFFFFF to 0 and
  // then to 2.
  if (u == 1)
    u = 2;
  m_uFrameMark.store(u);
  return u;
}

void Engine::SetReflectionTargets(int32_t nBig, int32_t nSmall, int32_t nRefraction)
{
  m_nReflectionRT = nBig;
  m_nReflectionSmallRT = nSmall;
  m_nRefractionRT = nRefraction;
}

IDirect3DTexture9* Engine::GetReflectionTexture() const
{
  // The variable is read at each call, so a change takes effect at the next one.
  if (Pelgin::Var::vistra::UseBigReflection != 0)
    return GetBigReflectionTexture();
  return GetDevice() ? GetDevice()->GetRenderTargetColorTexture(m_nReflectionSmallRT) : nullptr;
}

IDirect3DTexture9* Engine::GetBigReflectionTexture() const
{
  return GetDevice() ? GetDevice()->GetRenderTargetColorTexture(m_nReflectionRT) : nullptr;
}

IDirect3DTexture9* Engine::GetRefractionTexture() const
{
  return GetDevice() ? GetDevice()->GetRenderTargetColorTexture(m_nRefractionRT) : nullptr;
}

void Engine::SetSceneTargets(int32_t nSceneDepth, int32_t nAmbientOcclusion)
{
  m_nSceneDepthRT = nSceneDepth;
  m_nAmbientOcclusionRT = nAmbientOcclusion;
}

IDirect3DTexture9* Engine::GetSceneDepthTexture() const
{
  return GetDevice() ? GetDevice()->GetRenderTargetDepthTexture(m_nSceneDepthRT) : nullptr;
}

IDirect3DTexture9* Engine::GetAmbientOcclusionTexture() const
{
  return GetDevice() ? GetDevice()->GetRenderTargetColorTexture(m_nAmbientOcclusionRT) : nullptr;
}

// Answers 0 without a device or with a negative main target.
int32_t Engine::MainTargetHeight() const
{
  int32_t nWidth = 0, nHeight = 0;
  if (GetDevice() && m_nMainRT >= 0)
    GetDevice()->GetRenderTargetSize(m_nMainRT, nWidth, nHeight);
  return nHeight;
}

void Engine::QueueModelReload(const char* pFile)
{
  // A null name is queued as an empty string and still counts as a waiting reload; duplicates are
  // kept.
  std::lock_guard<std::mutex> guard(m_ReloadLock);
  m_ReloadModelFiles.emplace_back(pFile ? pFile : "");
}

bool Engine::HasReloadsQueued()
{
  std::lock_guard<std::mutex> guard(m_ReloadLock);
  return !m_StateReleases.empty() || !m_ReloadModelFiles.empty();
}

std::vector<std::string> Engine::TakeModelReloads()
{
  // The list is taken and emptied under one lock, so a file queued meanwhile lands in the next
  // take.
  std::lock_guard<std::mutex> guard(m_ReloadLock);
  return std::exchange(m_ReloadModelFiles, {});
}

void Engine::QueueStateRelease(Pelgin::Entity* pEntity, int32_t nState, bool bMeshes)
{
  std::lock_guard<std::mutex> guard(m_ReloadLock);
  m_StateReleases.push_back({pEntity, nState, bMeshes});
}

IDirect3DTexture9* Engine::GetDitherTexture(IDirect3DDevice9* pDevice)
{
  // A failed creation leaves the member null, so the next call tries again; once made, the texture
  // is returned whatever device is passed.
  if (!m_pDither)
    m_pDither = MakePatternTexture(pDevice, D3DFMT_A8, 1, [](uint8_t* p, uint8_t b) { *p = b; });
  return m_pDither;
}

IDirect3DTexture9* Engine::GetRotationTexture(IDirect3DDevice9* pDevice)
{
  if (!m_pRotation)
    m_pRotation = MakePatternTexture(pDevice, D3DFMT_A8R8G8B8, 4, [](uint8_t* p, uint8_t b) {
      // The pattern byte becomes an angle in radians: 0x66 (102) gives about 2.513, and the
      // largest, 0xFE, about 6.26.
      float a = float(b) * 0.0246399f;
      // Cosine and sine move from -1..1 to 0..255 and are cut to whole numbers: for 0x66, -0.809
      // becomes 24 and 0.588 becomes 202.
      auto c = uint8_t((std::cos(a) + 1.0f) * 127.5f), s = uint8_t((std::sin(a) + 1.0f) * 127.5f);
      p[0] = c; // blue
      p[1] = s; // green
      p[2] = c; // red
      p[3] = s; // alpha
    });
  return m_pRotation;
}

} // namespace Vistra
