// Accumulated screenshots: upsampled (summed on the processor) and averaged
// frames (summed on the card in a 16-bit float target through the processing
// effect). Requests from other threads wait for the render thread's frame start.
#include <algorithm>
#include <cstring>
#include <new>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsFileSystem.h"
#include "Corvel/fs/fsTga.h"
#include "Corvel/os/osThread.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/device/vdImageSave.h"
#include "Vistra/device/vdPixels.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/render/reEngineFile.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reScreenshotState.h"

namespace Vistra {

using namespace vd3d;

namespace {

// The processor buffer is refused above this many bytes before allocating.
constexpr uint64_t kMaxAccumulationBytes = uint64_t(2) << 30;

// The one state of the process's device: the reset callback reaches it here.
ScreenshotState* s_pLiveShots = nullptr;

bool UseCardAccumulation() { return Pelgin::Var::vistra::UseGPUScreenshotAccumulation != 0; }

// The sums keep one W x H plane of blue, green, red and unused u16 values
// for each sub-pixel offset (plane sy * N + sx), so a sample adds its 32-bit
// pixels byte for byte into one contiguous block; pixel (N x + sx, N y + sy)
// of the large picture is (x, y) of its plane.
constexpr size_t kSumChannels = 4;

size_t PlaneOffset(int32_t N, int32_t W, int32_t H, int32_t nSubX, int32_t nSubY)
{
  return (size_t(nSubY) * size_t(N) + size_t(nSubX)) * size_t(W) * size_t(H) * kSumChannels;
}

// The N*W x N*H picture as 24-bit rows, each channel divided by the divisor;
// the low 8 bits are kept.
std::vector<uint8_t> SumsToBgr(const std::vector<uint16_t>& sums, int32_t N, int32_t W, int32_t H,
                               uint32_t uDivisor)
{
  size_t uWidth = size_t(N) * W;
  std::vector<uint8_t> bgr(uWidth * size_t(N) * H * 3);
  for (int32_t j = 0; j < N; ++j) {
    for (int32_t i = 0; i < N; ++i) {
      const uint16_t* pPlane = &sums[PlaneOffset(N, W, H, i, j)];
      for (int32_t y = 0; y < H; ++y) {
        uint8_t* pRow = &bgr[((size_t(y) * N + j) * uWidth + i) * 3];
        for (int32_t x = 0; x < W; ++x, pPlane += kSumChannels)
          for (int c = 0; c < 3; ++c)
            pRow[size_t(x) * N * 3 + c] = uint8_t(pPlane[c] / uDivisor);
      }
    }
  }
  return bgr;
}

// Box-filters the N*W x N*H sums down to W x H: each channel the block's sum
// over the divisor, kept as 16 bits, then over the scale, kept as 8 bits.
std::vector<uint8_t> BoxFilterToBgr(const std::vector<uint16_t>& sums, int32_t N, int32_t W, int32_t H,
                                    uint32_t uDivisor, uint32_t uScale)
{
  size_t uPixels = size_t(W) * H;
  std::vector<uint32_t> total(uPixels * kSumChannels, 0);
  for (int32_t k = 0; k < N * N; ++k) {
    const uint16_t* pPlane = &sums[size_t(k) * total.size()];
    for (size_t v = 0; v < total.size(); ++v)
      total[v] += pPlane[v];
  }
  std::vector<uint8_t> bgr(uPixels * 3);
  for (size_t p = 0; p < uPixels; ++p)
    for (int c = 0; c < 3; ++c)
      bgr[p * 3 + c] = uint8_t(uint16_t(total[p * kSumChannels + c] / uDivisor) / uScale);
  return bgr;
}

// A 24-bit TGA through the engine's writer; null or the error.
Corvel::ErrorCategory WriteBgrTga(const char* pFile, const std::vector<uint8_t>& bgr, uint32_t uWidth,
                                  uint32_t uHeight)
{
  return WriteEngineFile(pFile, [&](Corvel::RCPtr<Corvel::IBlock>& file) {
    return Corvel::SaveToFile(bgr.data(), file, uWidth, uHeight, 24);
  });
}

void ReportShotFailure(const char* pFile, Corvel::ErrorCategory err)
{
  CR_PRINT_ERROR(Corvel::g_chVistra, "screenshot %s not written: %s\n", pFile ? pFile : "", err ? err : "failed");
}

} // namespace

void AddSampleToAccumulation(uint16_t* pSums, int32_t N, int32_t W, int32_t H, int32_t nSubX, int32_t nSubY,
                             const uint8_t* pPixels, int32_t nPitch)
{
  uint16_t* pOut = pSums + PlaneOffset(N, W, H, nSubX, nSubY);
  size_t uRow = size_t(W) * kSumChannels;
  for (int32_t y = 0; y < H; ++y, pOut += uRow) {
    const uint8_t* pIn = pPixels + size_t(y) * nPitch;
    for (size_t i = 0; i < uRow; ++i)
      pOut[i] = uint16_t(pOut[i] + pIn[i]);
  }
}

void ScreenshotProcessingShaderData::Bind(ID3DXEffect* pEffect)
{
  hTex = pEffect ? pEffect->GetParameterByName(nullptr, "Tex") : nullptr;
  hFactor = pEffect ? pEffect->GetParameterByName(nullptr, "Factor") : nullptr;
}

void ReleaseScreenshotTextures()
{
  if (ScreenshotState* s = s_pLiveShots) {
    bool bHad = s->pAccumTexture || s->pFrameTexture || s->pResultTexture;
    SafeRelease(s->pAccumTexture);
    SafeRelease(s->pFrameTexture);
    SafeRelease(s->pResultTexture);
    s->bTexturesLost = s->bTexturesLost || bHad;
    // The effect stays, but a device Reset waits until it has let go of the device.
    if (s->pEffect)
      s->pEffect->OnLostDevice();
  }
}

bool RestoreScreenshotEffect()
{
  if (ScreenshotState* s = s_pLiveShots; s && s->pEffect)
    s->pEffect->OnResetDevice();
  return true;
}

void ReleaseCardResourcesOf(ScreenshotState& s)
{
  SafeRelease(s.pAccumTexture);
  SafeRelease(s.pFrameTexture);
  SafeRelease(s.pResultTexture);
  SafeRelease(s.pReadBack);
  if (s.pEffect) {
    s.pEffect->Release();
    s.pEffect = nullptr;
  }
  s.bTexturesLost = false;
}

void ReleaseScreenshotState(ScreenshotState*& pState)
{
  if (!pState)
    return;
  ReleaseCardResourcesOf(*pState);
  SafeRelease(pState->pCpuReadBack);
  if (s_pLiveShots == pState) {
    s_pLiveShots = nullptr;
    RenderDevice::RemoveLostCallback(&ReleaseScreenshotTextures);
    RenderDevice::RemoveResetCallback(&RestoreScreenshotEffect);
  }
  delete pState;
  pState = nullptr;
}

void WatchScreenshotResets(ScreenshotState& s)
{
  s_pLiveShots = &s;
  std::list<LostCallback>& lost = LostCallbacks();
  if (std::find(lost.begin(), lost.end(), &ReleaseScreenshotTextures) == lost.end())
    RenderDevice::AddLostCallback(&ReleaseScreenshotTextures);
  std::list<ResetCallback>& reset = ResetCallbacks();
  if (std::find(reset.begin(), reset.end(), &RestoreScreenshotEffect) == reset.end())
    RenderDevice::AddResetCallback(&RestoreScreenshotEffect);
}

// The state is made with the device object on the render thread, so a
// script thread's first request finds it there.
ScreenshotState& RenderDevice::Shots()
{
  if (!m_pShots)
    m_pShots = new ScreenshotState;
  return *m_pShots;
}

bool RenderDevice::IsRenderThread() const { return Corvel::OS::GetCurrentThreadId() == m_uCreatingThread; }

int32_t RenderDevice::GetScreenshotSampleCount() const { return m_pShots ? m_pShots->nSamples : 0; }

bool RenderDevice::IsScreenshotPending()
{
  std::lock_guard<std::mutex> lock(ResourceLock());
  if (!m_pShots)
    return false;
  return UseCardAccumulation() ? m_pShots->nSamples > 0 : !m_pShots->accumulation.empty();
}

void RenderDevice::BeginUpsampledScreenshot(int32_t nFactor)
{
  if (nFactor < 1) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "BeginUpsampledScreenshot: factor %d is below 1\n", nFactor);
    return;
  }
  std::lock_guard<std::mutex> lock(ResourceLock());
  ScreenshotState& s = Shots();
  std::vector<uint16_t>().swap(s.accumulation);
  s.nFactor = nFactor;
  if (UseCardAccumulation()) {
    s.nSamples = 1;
    return;
  }
  int32_t W = 0, H = 0;
  GetBackBufferSize(W, H);
  uint64_t uValues =
      uint64_t(nFactor) * uint64_t(nFactor) * uint64_t(std::max(W, 0)) * uint64_t(std::max(H, 0)) * kSumChannels;
  try {
    if (uValues == 0 || uValues * 2 > kMaxAccumulationBytes)
      throw std::bad_alloc();
    s.accumulation.assign(size_t(uValues), 0);
  } catch (const std::bad_alloc&) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "Upsampled screenshot error: Failed to allocate %d mb memory buffer!\n",
                   int(uValues * 2 >> 20));
    std::vector<uint16_t>().swap(s.accumulation);
    return;
  }
  s.nAccumWidth = W;
  s.nAccumHeight = H;
}

// The back buffer read into the processor read-back surface and added at (sub x, sub y).
void RenderDevice::AddCpuSample(ScreenshotState& s, int32_t nSubX, int32_t nSubY)
{
  IDirect3DSurface9* ss = WriteScreenshot(nullptr, s.pCpuReadBack, 0, 0, false);
  if (!ss)
    return;
  D3DSURFACE_DESC desc;
  D3DLOCKED_RECT locked;
  if (ss->GetDesc(&desc) == S_OK && int32_t(desc.Width) == s.nAccumWidth && int32_t(desc.Height) == s.nAccumHeight &&
      ss->LockRect(&locked, nullptr, D3DLOCK_READONLY) == S_OK) {
    const uint8_t* pPixels = static_cast<const uint8_t*>(locked.pBits);
    std::vector<uint8_t> converted;
    int32_t nPitch = locked.Pitch;
    if (desc.Format != D3DFMT_A8R8G8B8 && desc.Format != D3DFMT_X8R8G8B8) {
      converted.resize(size_t(desc.Width) * desc.Height * 4);
      for (uint32_t y = 0; y < desc.Height; ++y)
        ConvertRowTo32(desc.Format, pPixels + size_t(y) * locked.Pitch, &converted[size_t(y) * desc.Width * 4],
                       desc.Width);
      pPixels = converted.data();
      nPitch = int32_t(desc.Width * 4);
    }
    AddSampleToAccumulation(s.accumulation.data(), s.nFactor, s.nAccumWidth, s.nAccumHeight, nSubX, nSubY, pPixels,
                            nPitch);
    ss->UnlockRect();
  }
  ss->Release();
}

void RenderDevice::AddScreenshotSample(int32_t nSubX, int32_t nSubY)
{
  std::lock_guard<std::mutex> lock(ResourceLock());
  ScreenshotState& s = Shots();
  if (!UseCardAccumulation()) {
    if (s.accumulation.empty())
      return;
    if (nSubX < 0 || nSubY < 0 || nSubX >= s.nFactor || nSubY >= s.nFactor) {
      CR_PRINT_ERROR(Corvel::g_chVistra, "AddScreenshotSample: offset (%d, %d) outside 0..%d\n", nSubX, nSubY,
                     s.nFactor - 1);
      return;
    }
    AddCpuSample(s, nSubX, nSubY);
    return;
  }
  if (s.bTexturesLost && !CreateShotTextures(s))
    return;
  if (s.pFrameTexture && s.nSamples > 0)
    AddCardSample(s);
}

void RenderDevice::EndUpsampledScreenshot(const char* pFileName, int32_t nDivisor, int32_t nScale)
{
  if (UseCardAccumulation())
    return;
  std::lock_guard<std::mutex> lock(ResourceLock());
  ScreenshotState& s = Shots();
  if (s.accumulation.empty())
    return;
  int32_t N = s.nFactor, W = s.nAccumWidth, H = s.nAccumHeight;
  std::vector<uint8_t> bgr;
  uint32_t uScale = nScale < 1 ? 1 : uint32_t(nScale);
  uint32_t uWidth = uint32_t(W), uHeight = uint32_t(H);
  if (nDivisor > 1) {
    bgr = BoxFilterToBgr(s.accumulation, N, W, H, uint32_t(nDivisor), uScale);
  } else {
    uWidth *= uint32_t(N);
    uHeight *= uint32_t(N);
    bgr = SumsToBgr(s.accumulation, N, W, H, uScale);
  }
  std::vector<uint16_t>().swap(s.accumulation);
  if (Corvel::ErrorCategory err = WriteBgrTga(pFileName ? pFileName : "", bgr, uWidth, uHeight))
    ReportShotFailure(pFileName, err);
}

void RenderDevice::EndCpuAccumulation(ScreenshotState& s, const char* pFileName, int32_t nCount)
{
  std::lock_guard<std::mutex> lock(ResourceLock());
  if (s.accumulation.empty())
    return;
  std::vector<uint8_t> bgr = BoxFilterToBgr(s.accumulation, s.nFactor, s.nAccumWidth, s.nAccumHeight,
                                            uint32_t(nCount), 1);
  std::vector<uint16_t>().swap(s.accumulation);
  if (Corvel::ErrorCategory err =
          WriteBgrTga(pFileName ? pFileName : "", bgr, uint32_t(s.nAccumWidth), uint32_t(s.nAccumHeight)))
    ReportShotFailure(pFileName, err);
}

} // namespace Vistra
