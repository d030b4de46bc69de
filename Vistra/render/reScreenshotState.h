// What the render device keeps for screenshots: the processor accumulation
// buffer, the graphics-card accumulation resources with their effect, the
// requests recorded for the render thread and the last capture. Internal to
// the render device's screenshot files.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Vistra/device/vdDevice.h"

namespace Vistra {

namespace vd3d {
class ID3DXEffect;
}

// The processing effect's parameter handles, looked up once per effect.
struct ScreenshotProcessingShaderData
{
  const char* hTex = nullptr;
  const char* hFactor = nullptr;
  void Bind(vd3d::ID3DXEffect* pEffect);
};

struct ScreenshotState
{
  // Processor accumulation: the N*W x N*H picture's blue, green, red sums
  // (and an unused fourth), kept as N x N planes of W x H, one for each
  // sub-pixel offset.
  std::vector<uint16_t> accumulation;
  int32_t nFactor = 1;
  int32_t nAccumWidth = 0, nAccumHeight = 0; // W x H of the back buffer at Begin
  vd3d::IDirect3DSurface9* pCpuReadBack = nullptr;

  // Graphics-card accumulation. The three textures go at a reset and come
  // back at the next sample; the read-back surface and the effect stay.
  vd3d::IDirect3DTexture9* pAccumTexture = nullptr; // A16B16G16R16F sum
  vd3d::IDirect3DTexture9* pFrameTexture = nullptr; // copy of the frame
  vd3d::IDirect3DTexture9* pResultTexture = nullptr;
  vd3d::IDirect3DSurface9* pReadBack = nullptr;
  vd3d::ID3DXEffect* pEffect = nullptr;
  ScreenshotProcessingShaderData shaderData;
  int32_t nMovieWidth = 0, nMovieHeight = 0; // W x H the textures were made at
  int32_t nOutWidth = 0, nOutHeight = 0;
  bool bTexturesLost = false;
  int32_t nSamples = 0;

  // Requests from other threads, under requestLock.
  std::mutex requestLock;
  bool bMovieRequest = false;
  int32_t nRequestWidth = 0, nRequestHeight = 0;
  bool bShotRequest = false;
  std::string requestFile;
  int32_t nRequestCount = 0;
  bool bRequestJpeg = false;
  bool bReleaseRequest = false;

  // Last capture.
  std::vector<uint8_t> capture;
  int32_t nCaptureWidth = 0, nCaptureHeight = 0;
};

// Adds a W x H picture of 32-bit pixels (blue, green, red, alpha bytes) to
// the N*W x N*H sums at every N-th pixel from (sub x, sub y): into that
// offset's plane.
void AddSampleToAccumulation(uint16_t* pSums, int32_t N, int32_t W, int32_t H, int32_t nSubX, int32_t nSubY,
                             const uint8_t* pPixels, int32_t nPitch);
// One row of texels of the format as 32-bit pixels in A8R8G8B8 byte order.
void ConvertRowTo32(vd3d::D3DFORMAT format, const uint8_t* pRow, uint8_t* pOut, uint32_t uWidth);
// Releases the card accumulation's textures, surface and effect.
void ReleaseCardResourcesOf(ScreenshotState& s);
// Releases every device object of the state and deletes it; null is fine.
void ReleaseScreenshotState(ScreenshotState*& pState);
// Registers the reset callbacks below for the state (once); render thread.
void WatchScreenshotResets(ScreenshotState& s);
// Reset's before-callback: lets the three accumulation textures go and the
// kept effect lose its device.
void ReleaseScreenshotTextures();
// Reset's after-callback: the kept effect is usable again.
bool RestoreScreenshotEffect();

} // namespace Vistra
