// Frames averaged on the card: each sample is copied into the frame texture
// and added to a 16-bit float sum by the processing effect; the result pass
// scales the sum by 1 / count and the picture is read back once and written.
#include <cstring>
#include <mutex>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/fs/fsTga.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/device/vdImageSave.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/render/reEngineEffect.h"
#include "Vistra/render/reEngineFile.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reScreenshotState.h"

namespace Vistra {

using namespace vd3d;

namespace {

// The effect's passes are picked by number in DrawShotPass: 0 and 1 draw the frame texture into
// the sum, 2 draws the scaled sum into the picture.
constexpr const char* kProcessingEffect = "shaders/vistra/ssprocess.fx";
constexpr size_t kMaxShotName = 255;

// Read afresh at each call, so the setting decides the path at the moment a request is made or
// served.
bool CardMode() { return Pelgin::Var::vistra::UseGPUScreenshotAccumulation != 0; }

// Makes a one-level render target in the default pool. Such a texture does not survive a device
// reset, so it must be released before one and made again afterwards.
HRESULT MakeShotTexture(IDirect3DDevice9* pDevice, int32_t nWidth, int32_t nHeight, D3DFORMAT format,
                        IDirect3DTexture9** ppTexture)
{
  HRESULT hr = pDevice->CreateTexture(UINT(nWidth), UINT(nHeight), 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT,
                                      ppTexture, nullptr);
  if (FAILED(hr))
    LogD3DError(hr, "%s(%d): CreateTexture(%d, %d, 1, D3DUSAGE_RENDERTARGET, %s, D3DPOOL_DEFAULT)\n", __FILE__,
                __LINE__, nWidth, nHeight, format == D3DFMT_A16B16G16R16F ? "D3DFMT_A16B16G16R16F" : "D3DFMT_A8R8G8B8");
  return hr;
}

// A full-screen quad in clip space over the bound target of W x H, with
// D3D9's half-pixel shift so each texel lands on its own pixel.
void DrawShotQuad(IDirect3DDevice9* pDevice, uint32_t W, uint32_t H)
{
  struct Vertex
  {
    float x, y, z, u, v;
  };
  // Clip space is 2 units wide, so a pixel is 2 / W and half a pixel 1 / W: for W = 1920 the quad
  // moves left by 1/1920. Clip y points up, so adding hy moves it up by half a pixel.
  float hx = 1.0f / float(W), hy = 1.0f / float(H);
  const Vertex quad[4] = {{-1 - hx, 1 + hy, 0, 0, 0}, {1 - hx, 1 + hy, 0, 1, 0}, {-1 - hx, -1 + hy, 0, 0, 1},
                          {1 - hx, -1 + hy, 0, 1, 1}};
  // The offsets must follow Vertex: three floats of position fill bytes 0 to 11, so the texture
  // coordinates start at 12.
  const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                        {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                        D3DDECL_END()};
  IDirect3DVertexDeclaration9* pDecl = nullptr;
  if (pDevice->CreateVertexDeclaration(elements, &pDecl) != S_OK)
    return;
  pDevice->SetVertexDeclaration(pDecl);
  pDevice->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
  pDevice->SetVertexDeclaration(nullptr);
  pDecl->Release();
}

// Binds the top level of a texture as target 0 without depth; the caller
// gets the old target and depth surface back to restore.
struct ShotTargetScope
{
  // Depth is unbound because the picture may be larger than the old depth surface, which Direct3D
  // 9 does not allow for a bound pair. Setting target 0 also resets the viewport to the whole of
  // the new target.
  ShotTargetScope(IDirect3DDevice9* p, IDirect3DTexture9* pTexture) : pDevice(p)
  {
    pDevice->GetRenderTarget(0, &pOldTarget);
    pDevice->GetDepthStencilSurface(&pOldDepth);
    pTexture->GetSurfaceLevel(0, &pSurface);
    pDevice->SetRenderTarget(0, pSurface);
    pDevice->SetDepthStencilSurface(nullptr);
  }
  ~ShotTargetScope()
  {
    // Both getters in the constructor added a reference, so the old surfaces are put back first
    // and released after. The viewport becomes the whole old target here, not what was set before.
    pDevice->SetRenderTarget(0, pOldTarget);
    pDevice->SetDepthStencilSurface(pOldDepth);
    SafeRelease(pOldTarget);
    SafeRelease(pOldDepth);
    SafeRelease(pSurface);
  }
  IDirect3DDevice9* pDevice;
  IDirect3DSurface9* pOldTarget = nullptr;
  IDirect3DSurface9* pOldDepth = nullptr;
  // Valid until the scope ends; CarryOutShotRequest reads the picture back through it while the
  // scope is open.
  IDirect3DSurface9* pSurface = nullptr;
};

// The top level of a target texture in system memory.
IDirect3DSurface9* ReadShotTarget(IDirect3DDevice9* pDevice, IDirect3DSurface9* pTarget, IDirect3DSurface9* pReuse)
{
  D3DSURFACE_DESC desc, reuse;
  IDirect3DSurface9* pCopy = nullptr;
  if (pTarget->GetDesc(&desc) != S_OK)
    return nullptr;
  // The kept surface has the back buffer's size. It fits when the picture has that size too; a
  // movie with another output size gets a new surface for each shot.
  if (pReuse && pReuse->GetDesc(&reuse) == S_OK && reuse.Width == desc.Width && reuse.Height == desc.Height) {
    pCopy = pReuse;
    pCopy->AddRef();
  } else if (pDevice->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &pCopy,
                                                  nullptr) != S_OK) {
    return nullptr;
  }
  // This call waits for the card to finish and needs a system memory surface of the target's size
  // and format.
  if (HRESULT hr = pDevice->GetRenderTargetData(pTarget, pCopy); FAILED(hr)) {
    LogD3DError(hr, "%s(%d): %s\n", __FILE__, __LINE__, "s_pDevice->GetRenderTargetData(pSurface, pReadBack)");
    SafeRelease(pCopy);
  }
  return pCopy;
}

// The blue, green and red bytes of a locked 32-bit surface, rows top first.
bool SurfaceToBgr(IDirect3DSurface9* pSurface, std::vector<uint8_t>& bgr, uint32_t& uWidth, uint32_t& uHeight)
{
  D3DSURFACE_DESC desc;
  D3DLOCKED_RECT locked;
  if (pSurface->GetDesc(&desc) != S_OK || pSurface->LockRect(&locked, nullptr, D3DLOCK_READONLY) != S_OK)
    return false;
  uWidth = desc.Width;
  uHeight = desc.Height;
  bgr.resize(size_t(uWidth) * uHeight * 3);
  for (uint32_t y = 0; y < uHeight; ++y) {
    // Rows are stepped by Pitch, not by width * 4, since the driver may pad them. In memory an
    // A8R8G8B8 pixel lies as blue, green, red, alpha, so copying 3 of 4 bytes drops the alpha.
    const uint8_t* pIn = static_cast<const uint8_t*>(locked.pBits) + size_t(y) * locked.Pitch;
    uint8_t* pOut = &bgr[size_t(y) * uWidth * 3];
    for (uint32_t x = 0; x < uWidth; ++x, pIn += 4, pOut += 3)
      memcpy(pOut, pIn, 3);
  }
  pSurface->UnlockRect();
  return true;
}

// The encoded result file: a JPEG or a 24-bit TGA, in memory.
bool EncodeShotResult(IDirect3DSurface9* pCopy, bool bJpeg, std::vector<uint8_t>& bytes)
{
  if (bJpeg) {
    HRESULT hr = D3DXSaveSurfaceToFileInMemory(&bytes, D3DXIFF_JPG, pCopy);
    if (FAILED(hr))
      LogD3DError(hr, "%s(%d): %s\n", __FILE__, __LINE__,
                  "D3DXSaveSurfaceToFileInMemory(&pBuffer, D3DXIFF_JPG, pSurface, NULL, NULL)");
    return SUCCEEDED(hr);
  }
  std::vector<uint8_t> bgr;
  uint32_t uWidth = 0, uHeight = 0;
  if (!SurfaceToBgr(pCopy, bgr, uWidth, uHeight))
    return false;
  uint8_t header[Corvel::kTgaHeaderSize];
  Corvel::MakeTgaHeader(header, uWidth, uHeight, 24);
  bytes.assign(header, header + sizeof header);
  size_t uRow = size_t(uWidth) * 3;
  for (uint32_t r = 0; r < uHeight; ++r) {
    // The rows go out bottom first: with a height of 3, r = 0, 1, 2 takes rows 2, 1, 0.
    const uint8_t* pRow = &bgr[size_t(uHeight - 1 - r) * uRow];
    bytes.insert(bytes.end(), pRow, pRow + uRow);
  }
  return true;
}

} // namespace

// Makes just the textures that are missing, so it can run again after some were released. The
// output size in s must be set before the call. If one creation fails, all three are released, the
// ones from earlier calls included, so no partial set stays behind.
bool RenderDevice::CreateShotTextures(ScreenshotState& s)
{
  IDirect3DDevice9* pDevice = GetDevice();
  int32_t W = 0, H = 0;
  GetBackBufferSize(W, H);
  bool bOk = pDevice && W > 0 && H > 0 &&
             (s.pAccumTexture || MakeShotTexture(pDevice, W, H, D3DFMT_A16B16G16R16F, &s.pAccumTexture) == S_OK) &&
             (s.pFrameTexture || MakeShotTexture(pDevice, W, H, D3DFMT_A8R8G8B8, &s.pFrameTexture) == S_OK);
  // A separate result texture is needed when the output size differs from the back buffer's.
  // Otherwise the frame texture takes the picture, as CarryOutShotRequest does when pResultTexture
  // is null.
  bool bResult = s.nOutWidth != W || s.nOutHeight != H;
  if (bOk && bResult && !s.pResultTexture)
    bOk = MakeShotTexture(pDevice, s.nOutWidth, s.nOutHeight, D3DFMT_A8R8G8B8, &s.pResultTexture) == S_OK;
  if (!bOk) {
    SafeRelease(s.pAccumTexture);
    SafeRelease(s.pFrameTexture);
    SafeRelease(s.pResultTexture);
    return false;
  }
  s.nMovieWidth = W;
  s.nMovieHeight = H;
  s.bTexturesLost = false;
  return true;
}

// Draws pSource over whatever is bound as target 0, so the caller binds the target first, through
// ShotTargetScope. Returns false without drawing when the effect, the device or the target is not
// there.
bool RenderDevice::DrawShotPass(ScreenshotState& s, uint32_t uPass, IDirect3DTexture9* pSource, float fFactor)
{
  ID3DXEffect* fx = s.pEffect;
  IDirect3DDevice9* pDevice = GetDevice();
  D3DSURFACE_DESC desc;
  IDirect3DSurface9* pTarget = nullptr;
  if (!fx || !pDevice || pDevice->GetRenderTarget(0, &pTarget) != S_OK)
    return false;
  // The size comes from the target, not from pSource, because the half-pixel shift depends on the
  // pixels written. In the result pass the two can differ. The reference can go at once, as the
  // device keeps its own.
  pTarget->GetDesc(&desc);
  pTarget->Release();
  UINT uPasses = 0;
  // With flags 0 the effect saves the device state here and End puts it back, so the passes leave
  // the caller's render states alone.
  if (fx->Begin(&uPasses, 0) != S_OK)
    return false;
  bool bPass = uPass < uPasses;
  if (bPass)
    fx->BeginPass(uPass);
  fx->SetTexture(s.shaderData.hTex, pSource);
  if (uPass == 2)
    fx->SetFloat(s.shaderData.hFactor, fFactor);
  // The texture and the factor are set after BeginPass, so without this call the draw would still
  // use the earlier values.
  fx->CommitChanges();
  DrawShotQuad(pDevice, desc.Width, desc.Height);
  if (bPass)
    fx->EndPass();
  fx->End();
  // Lets go of the texture, so the effect holds no reference that would keep a default pool
  // texture alive past its release.
  fx->SetTexture(s.shaderData.hTex, nullptr);
  return true;
}

// Must be called outside a scene, as it opens its own, and with both card textures made. When the
// device or a surface cannot be had it returns before counting the sample.
void RenderDevice::AddCardSample(ScreenshotState& s)
{
  IDirect3DDevice9* pDevice = GetDevice();
  IDirect3DSurface9* pBack = GetRenderTargetSurface(0);
  IDirect3DSurface9* pFrame = nullptr;
  if (!pDevice || !pBack || s.pFrameTexture->GetSurfaceLevel(0, &pFrame) != S_OK)
    return;
  pDevice->BeginScene();
  // The copy comes before the draw because the pass samples the frame texture. Both surfaces have
  // the back buffer's size, so no filter is needed.
  if (HRESULT hr = pDevice->StretchRect(pBack, nullptr, pFrame, nullptr, D3DTEXF_NONE); FAILED(hr))
    LogD3DError(hr, "%s(%d): %s\n", __FILE__, __LINE__, "s_pDevice->StretchRect(pBackBuffer, NULL, pFrame, NULL, D3DTEXF_NONE)");
  pFrame->Release();
  {
    ShotTargetScope bind(pDevice, s.pAccumTexture);
    // The pass is chosen from the counter before it is raised: a value of 1 on entry takes pass 0,
    // any other value pass 1.
    DrawShotPass(s, s.nSamples == 1 ? 0 : 1, s.pFrameTexture, 1.0f);
  }
  pDevice->EndScene();
  ++s.nSamples;
}

// Runs on the render thread for a recorded movie request and holds the resource lock to the end.
void RenderDevice::CarryOutMovieRequest(ScreenshotState& s, int32_t nWidth, int32_t nHeight)
{
  IDirect3DDevice9* pDevice = GetDevice();
  int32_t W = 0, H = 0;
  GetBackBufferSize(W, H);
  if (!pDevice)
    return;
  std::lock_guard<std::mutex> lock(ResourceLock());
  WatchScreenshotResets(s);
  if (!CardMode()) {
    // The path without the card needs one surface in the back buffer's own size and format; the
    // requested size is not used here.
    if (!s.pCpuReadBack)
      pDevice->CreateOffscreenPlainSurface(UINT(W), UINT(H), GetRenderTargetFormat(0), D3DPOOL_SYSTEMMEM,
                                           &s.pCpuReadBack, nullptr);
    return;
  }
  // A read-back surface means the movie is already set up, so a repeated request keeps the first
  // one's sizes and textures.
  if (s.pReadBack)
    return;
  // Each side falls back by itself: a request of 1280 x 0 over a 1920 x 1080 back buffer gives
  // 1280 x 1080. This must precede CreateShotTextures, which compares these sizes with the back
  // buffer.
  s.nOutWidth = nWidth > 0 ? nWidth : W;
  s.nOutHeight = nHeight > 0 ? nHeight : H;
  if (!CreateShotTextures(s) ||
      pDevice->CreateOffscreenPlainSurface(UINT(W), UINT(H), D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &s.pReadBack,
                                           nullptr) != S_OK) {
    ReleaseCardResourcesOf(s);
    return;
  }
  // A missing effect does not undo the movie: DrawShotPass tests for it and draws nothing.
  s.pEffect = LoadEngineEffect(pDevice, kProcessingEffect);
  s.shaderData.Bind(s.pEffect);
}

void RenderDevice::CarryOutShotRequest(ScreenshotState& s, const std::string& file, int32_t nCount, bool bJpeg)
{
  IDirect3DDevice9* pDevice = GetDevice();
  std::lock_guard<std::mutex> lock(ResourceLock());
  // Without a movie, or with the sum gone at a reset since the last sample,
  // nothing true is left to write: the screenshot ends as a failure.
  if (!pDevice || !s.pFrameTexture || !s.pAccumTexture || s.bTexturesLost) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "screenshot %s not written: %s\n", file.c_str(),
                   s.bTexturesLost ? "the device was reset before its end" : "no movie resources");
    s.nSamples = 0;
    return;
  }
  // The frame texture may be overwritten here, since its last sample is already part of the sum.
  IDirect3DTexture9* pTarget = s.pResultTexture ? s.pResultTexture : s.pFrameTexture;
  IDirect3DSurface9* pCopy = nullptr;
  pDevice->BeginScene();
  {
    ShotTargetScope bind(pDevice, pTarget);
    pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    // The divisor is the count given with the request, not s.nSamples: 16 gives a factor of
    // 0.0625.
    DrawShotPass(s, 2, s.pAccumTexture, 1.0f / float(nCount));
    // Read inside the block, because the scope releases pSurface when it closes.
    pCopy = ReadShotTarget(pDevice, bind.pSurface, s.pReadBack);
  }
  pDevice->EndScene();
  std::vector<uint8_t> bytes;
  bool bEncoded = pCopy && EncodeShotResult(pCopy, bJpeg, bytes);
  SafeRelease(pCopy);
  Corvel::ErrorCategory err = bEncoded ? WriteEngineFile(file.c_str(), bytes) : "Save surface to file in memory";
  if (err)
    CR_PRINT_ERROR(Corvel::g_chVistra, "screenshot %s not written: %s\n", file.c_str(), err);
  s.nSamples = 0;
}

// Called by two sides. Other threads leave their sizes and raise a flag, a later request replacing
// one not yet served; the render thread ignores its arguments and takes up what was recorded.
void RenderDevice::BeginAAMotionBlurMovie(int32_t nWidth, int32_t nHeight)
{
  ScreenshotState& s = Shots();
  std::unique_lock<std::mutex> lock(s.requestLock);
  if (!IsRenderThread()) {
    s.nRequestWidth = nWidth;
    s.nRequestHeight = nHeight;
    s.bMovieRequest = true;
    return;
  }
  if (!s.bMovieRequest)
    return;
  s.bMovieRequest = false;
  int32_t nW = s.nRequestWidth, nH = s.nRequestHeight;
  // The request lock is dropped before the slow work, so requesting threads are not held up and it
  // is not held together with the resource lock.
  lock.unlock();
  CarryOutMovieRequest(s, nW, nH);
}

void RenderDevice::EndAAMotionBlurScreenshot(const char* pFileName, int32_t nCount, bool bJpeg)
{
  ScreenshotState& s = Shots();
  bool bRenderThread = IsRenderThread();
  // The render thread's call in card mode serves a recorded request and passes a count of 0, so it
  // is exempt. Everywhere else the count becomes a divisor or is recorded as one and must be at
  // least 1.
  if ((!CardMode() || !bRenderThread) && nCount < 1) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "EndAAMotionBlurScreenshot: count %d is below 1\n", nCount);
    return;
  }
  // Without the card nothing is recorded: the work is done at once on the calling thread.
  if (!CardMode()) {
    EndCpuAccumulation(s, pFileName, nCount);
    return;
  }
  std::unique_lock<std::mutex> lock(s.requestLock);
  if (!bRenderThread) {
    s.requestFile.assign(pFileName ? pFileName : "");
    if (s.requestFile.size() > kMaxShotName)
      s.requestFile.resize(kMaxShotName);
    s.nRequestCount = nCount;
    s.bRequestJpeg = bJpeg;
    s.bShotRequest = true;
    return;
  }
  if (!s.bShotRequest)
    return;
  s.bShotRequest = false;
  // Copied under the lock, since another thread may record the next name as soon as it is
  // released.
  std::string file = s.requestFile;
  int32_t nRecorded = s.nRequestCount;
  bool bRecordedJpeg = s.bRequestJpeg;
  lock.unlock();
  CarryOutShotRequest(s, file, nRecorded, bRecordedJpeg);
}

void RenderDevice::EndAAMotionBlurMovie()
{
  ScreenshotState& s = Shots();
  std::unique_lock<std::mutex> lock(s.requestLock);
  if (!IsRenderThread()) {
    s.bReleaseRequest = true;
    return;
  }
  if (!s.bReleaseRequest)
    return;
  // Served even when nothing is held: a raised flag left for later would
  // release the next movie's resources as soon as they were made.
  s.bReleaseRequest = false;
  lock.unlock();
  std::lock_guard<std::mutex> resources(ResourceLock());
  if (CardMode()) {
    ReleaseCardResourcesOf(s);
  } else {
    SafeRelease(s.pCpuReadBack);
    // Swapping with an empty vector gives the memory back, while clear() would keep the capacity.
    std::vector<uint16_t>().swap(s.accumulation);
  }
}

// The order matters: the movie's resources are made first, then a waiting shot is written, and the
// release comes last. A shot and the end of the movie requested in the same frame thus still give
// a file.
void RenderDevice::ServeScreenshotRequests()
{
  if (!IsRenderThread() || !GetDevice())
    return;
  BeginAAMotionBlurMovie(0, 0);
  // Without the card this call would go through the count check with 0 and print an error, so it
  // is left out.
  if (CardMode())
    EndAAMotionBlurScreenshot(nullptr, 0, false);
  EndAAMotionBlurMovie();
}

} // namespace Vistra
