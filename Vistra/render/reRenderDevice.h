// The process's single render device: it makes the device-layer device, holds
// the table of render targets and runs resets, presents each frame (waiting so
// the CPU never runs more than one frame ahead of the GPU) and keeps the draw
// counts.
// Render thread only (the thread that constructed it), except where noted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Corvel/core/crStats.h"
#include "Vistra/device/vdDirect3D.h"
#include "Vistra/render/reRenderTarget.h"

namespace Corvel {
struct Box;
}

namespace Vistra {

class IRenderHost;
namespace vd3d {
class ID3DXEffect;
struct DeviceCounters;
}
struct ScreenshotState;

// The device's own name of a depth format for the start-up log; "unknown" for others.
const char* GetDepthFormatName(vd3d::D3DFORMAT format);

// BindRenderTarget's flags: the target's colour, its depth, its colour as
// the second target, and a bind even when the target is bound already.
constexpr uint32_t kBindColour = 0x1, kBindDepth = 0x2, kBindSecond = 0x4, kBindForced = 0x100;

class RenderDevice : public Corvel::StatsSender
{
public:
  // How Init reaches an adapter; tests give the null back end or wrap the device in a tracer.
  struct Backend
  {
    std::function<vd3d::IDirect3D9*()> createD3D{}; // empty: GL, else the recorder
    std::function<vd3d::IDirect3DDevice9*(vd3d::IDirect3DDevice9*)> wrapDevice{}; // takes the reference
    // Reads an effect file by its engine path; empty: the engine's file system.
    std::function<bool(const char* pPath, std::string* pText)> readEffect{};
  };
  static void SetBackend(Backend backend);
  static void SetHost(IRenderHost* pHost);

  RenderDevice();
  ~RenderDevice() override;

  // Flags: 0x4 16-bit back buffer, 0x8 32-bit, 0x100 reference rasteriser
  // (logged, ignored), 0x200 vertical sync. False leaves no device behind.
  bool Init(int32_t nWidth, int32_t nHeight, RenderDevice* pDevice, uint32_t uFlags, int32_t nRefresh);
  bool Done();
  void Present();
  // A held frame: counted as shown, the image on screen left as it is.
  void CountHeldPresent() { ++m_uFrameCounter; }

  static vd3d::IDirect3DDevice9* GetDevice();
  static RenderDevice* GetCurrent();
  static vd3d::IDirect3D9* GetD3D();
  const vd3d::D3DPRESENT_PARAMETERS& GetPresentParameters() const { return m_Params; }
  void GetBackBufferSize(int32_t& nWidth, int32_t& nHeight) const;
  bool IsVSync() const { return m_Params.PresentationInterval == vd3d::D3DPRESENT_INTERVAL_DEFAULT; }
  vd3d::D3DFORMAT GetDepthFormat() const { return m_DepthFormat; }
  static int32_t GetNumAntialiasingModes() { return 4; }
  bool IsAntialiasingModeSupported(int32_t nIndex) const;
  uint32_t GetFrameCounter() const { return m_uFrameCounter; }
  uint32_t GetFrameTime() const { return m_uFrameTime; }
  bool IsInitialised() const { return m_bInitialised; }
  uint32_t GetMaxStreams() const { return m_uMaxStreams; }
  uint32_t GetMaxSimultaneousTextures() const { return m_uMaxTextures; }
  const char* GetAdapterDescription() const { return m_AdapterDescription; }
  void EvictManagedResources();

  // Reset (reRenderDevice_reset.cpp).
  bool CheckDevice();
  bool Reset();
  bool ChangeVideoMode(RenderDevice* pDevice, int32_t nWidth, int32_t nHeight, bool bFullscreen, bool bVSync,
                       int32_t nRefresh);
  void SetModeChangeAllowed(bool bOn) { m_bModeChangeAllowed = bOn; }
  static void SetResourceFailure();
  static void ClearResourceFailure();
  static bool HasResourceFailed();
  uint32_t GetResetCount() const { return m_uResetCount; }
  // The lock a frame build holds from its start to its end (the engine's).
  // A reset takes it before anything else, so that no build is half way
  // through the frames and particles the reset clears.
  void SetBuildLock(std::recursive_mutex* pLock) { m_pBuildLock = pLock; }
  vd3d::HRESULT GetLastCooperativeLevel() const { return m_LastCooperative; }
  static void AddLostCallback(LostCallback fn) { LostCallbacks().push_back(fn); }
  static void RemoveLostCallback(LostCallback fn) { LostCallbacks().remove(fn); }
  static void AddResetCallback(ResetCallback fn) { ResetCallbacks().push_back(fn); }
  static void RemoveResetCallback(ResetCallback fn) { ResetCallbacks().remove(fn); }
  static void ClearRestorers() { Restorers().clear(); }
  static void ClearLostCallbacks() { LostCallbacks().clear(); }
  static void ClearResetCallbacks() { ResetCallbacks().clear(); }
  // Held around a reset, and by screenshot code against one.
  static std::mutex& ResourceLock();

  // Render targets (reRenderDevice_targets.cpp).
  int32_t CreateRenderTarget(const RenderTargetDesc& desc);
  void AddRenderTarget(RenderTarget* pTarget) { m_Targets.push_back(pTarget); }
  void DeleteRenderTarget(int32_t nIndex);
  void BindRenderTarget(int32_t nIndex, uint32_t uFlags);
  void Clear(uint32_t uFlags);
  void StretchRect(int32_t nIndex, const vd3d::RECT* pSource, const vd3d::RECT* pDest);
  // Copies the depth of target nFrom into the depth texture of target nCopy,
  // which is made (or remade at the source's size) as a one-level INTZ
  // texture of that name (nCopy -1: none yet; -1 again when it cannot be
  // made). False when nothing was copied: nFrom has no depth, or the copy
  // failed. The copy is never bound, so effects may sample it while nFrom
  // stays the bound depth.
  bool CopyDepth(int32_t nFrom, int32_t& nCopy, const char* pName);
  // Copies the depth of target nFrom into the depth of target nTo, both of
  // one size; a multisampled nTo takes each pixel's depth in every sample.
  // Stencil is not carried over. False when nothing was copied.
  bool CopyDepthInto(int32_t nFrom, int32_t nTo);
  int32_t GetBoundColorTarget() const { return m_nBoundColor; }
  int32_t GetBoundDepthTarget() const { return m_nBoundDepth; }
  RenderTarget* GetRenderTarget(int32_t nIndex) const;
  const RenderTargetDesc* GetRenderTargetDesc(int32_t nIndex) const;
  vd3d::IDirect3DTexture9* GetRenderTargetColorTexture(int32_t nIndex) const;
  vd3d::IDirect3DTexture9* GetRenderTargetDepthTexture(int32_t nIndex) const;
  vd3d::IDirect3DSurface9* GetRenderTargetSurface(int32_t nIndex) const;
  void GetRenderTargetSize(int32_t nIndex, int32_t& nWidth, int32_t& nHeight) const;
  vd3d::D3DFORMAT GetRenderTargetFormat(int32_t nIndex) const;
  vd3d::D3DVIEWPORT9 GetRenderTargetViewport(int32_t nIndex) const;
  void SetRenderTargetViewport(int32_t nIndex);
  // A view's box of a target drawn at the back buffer's size (a split
  // screen's view draws only its box of each); an empty box is the whole target.
  void SetRenderTargetViewport(int32_t nIndex, const vd3d::D3DVIEWPORT9& box);
  void SetRenderTargetName(int32_t nIndex, const char* pName);
  void MarkRenderTargetUsed(int32_t nIndex);
  bool IsRenderTargetUsed(int32_t nIndex) const;
  size_t GetRenderTargetCount() const { return m_Targets.size(); }
  void WrapBackBuffer();
  void CreateMainRenderTarget();
  // The scene target's index (0: the scene draws into target 0; -1: its creation failed).
  int32_t GetSceneTarget() const { return m_nSceneTarget; }
  // Any thread: the sizes of target 0 and of the scene target as the last
  // WrapBackBuffer or CreateMainRenderTarget left them (without a scene
  // target, its size is the back buffer's height both ways; all 0 before
  // the first). The target table itself is the render thread's.
  void GetFitSizes(int32_t& nBackWidth, int32_t& nBackHeight, int32_t& nSceneWidth, int32_t& nSceneHeight) const;
  // Saves the colour texture of a target as the name's last four characters
  // say (".jpg", ".tga", ".png" or ".bmp", any case); null or the failure's text.
  const char* SaveRenderTarget(int32_t nIndex, const char* pFileName);
  // The 32-bit value of one pixel of target 0; 0 when it cannot be read.
  uint32_t GetPixelColor(int32_t x, int32_t y);
  // Fills the bound colour target with a colour through the common effect's
  // "fill_color" pass (a plain clear when the effect could not be loaded).
  void DrawFullScreenPass(const float colour[4]);
  // Draws the bound colour target's whole area, shifted by half a pixel.
  void DrawFullScreenQuad();
  // (Re)loads "shaders/vistra/PostProcCommon.fx" and finds its passes; false
  // when it cannot be read or compiled (logged).
  bool LoadPostProcCommon();
  // The common effect and its passes "copy" and "fill_color" (-1 when missing).
  vd3d::ID3DXEffect* GetPostProcCommon() const;
  int32_t GetCopyPass() const;
  // The common effect's pass of that name; -1 when the effect or the pass is missing.
  int32_t GetPostProcPass(const char* pName) const;
  int32_t GetFillPass() const;

  // Screenshots (reRenderDevice_shot*.cpp). The accumulation operations and
  // IsScreenshotPending take the resource lock, as a reset does; Begin/End
  // of the accumulated movie and screenshot called from another thread are
  // recorded and carried out by ServeScreenshotRequests at frame start.
  // A readable copy of target 0 (scaled, cropped, or alpha only); null on failure.
  vd3d::IDirect3DSurface9* WriteScreenshot(const Corvel::Box* pBox, vd3d::IDirect3DSurface9* pReuse, int32_t nWidth,
                                           int32_t nHeight, bool bAlphaOnly);
  // An image file by the name's extension (.jpg, .tga, .png, .bmp); the error's text, or null.
  const char* Screenshot(const char* pFileName, int32_t nWidth, int32_t nHeight, const Corvel::Box* pBox);
  const char* SaveScreenshotJPG(const char* pFileName, int32_t nWidth, int32_t nHeight, const Corvel::Box* pBox,
                                bool bAlphaOnly);
  void CaptureScreenshot();
  // The last capture: width x height 32-bit pixels, rows packed; empty before one.
  const std::vector<uint8_t>& GetLastCapture(int32_t& nWidth, int32_t& nHeight) const;
  void BeginUpsampledScreenshot(int32_t nFactor);
  void AddScreenshotSample(int32_t nSubX, int32_t nSubY);
  void EndUpsampledScreenshot(const char* pFileName, int32_t nDivisor, int32_t nScale);
  void BeginAAMotionBlurMovie(int32_t nWidth, int32_t nHeight);
  void EndAAMotionBlurScreenshot(const char* pFileName, int32_t nCount, bool bJpeg);
  void EndAAMotionBlurMovie();
  bool IsScreenshotPending();
  // Carries out the recorded requests; the render thread calls it at frame start.
  void ServeScreenshotRequests();
  int32_t GetScreenshotSampleCount() const;

  // State and statistics (reRenderDevice_stats.cpp).
  vd3d::HRESULT SetViewport(const vd3d::D3DVIEWPORT9& viewport);
  void GetViewport(vd3d::D3DVIEWPORT9& viewport) const { viewport = m_Viewport; }
  void SetClearColor(uint32_t uArgb) { m_uClearColor = uArgb; }
  uint32_t GetClearColor() const { return m_uClearColor; }
  void ResetClearStencil() { m_uClearStencil = 0; }
  void SetClearDepth(float fDepth) { m_fClearDepth = fDepth; }
  // Begins the device's scene with the states a scene starts from: no
  // culling, the depth test on, depth writes on, LESSEQUAL, blending off and
  // all four colour channels of both targets written.
  void BeginScene();
  void EndScene();
  // The frame's counts hold every draw the device carries out, however it
  // was called, and each draw made here once, as this draw counts it (even
  // when the device refuses it).
  void DrawIndexedPrimitive(vd3d::D3DPRIMITIVETYPE type, uint32_t uVertices, uint32_t uInstances,
                            uint32_t uPrimitives, uint32_t uStartIndex);
  // Counts draws the device never saw into the frame.
  void AddDrawCounts(uint32_t uDraws, uint32_t uVertices, uint32_t uTriangles);
  void MarkCounters();
  void GetCountersSinceMark(uint32_t* pDraws, uint32_t* pVertices, uint32_t* pTriangles) const;
  uint32_t GetLastFrameDIPs() const { return m_Last.uDraws; }
  uint32_t GetLastFrameTris() const { return m_Last.uTriangles; }
  uint32_t GetLastFrameVerts() const { return m_Last.uVertices; }
  void GetRenderStatistics(uint32_t& uDraws, uint32_t& uKTris, uint32_t& uKVerts) const;
  void Update() override { Tick(); }
  void Tick();
  uint32_t PrintStats(float fSeconds, uint32_t uFrames, int32_t nLevel, char* pBuffer, uint32_t uSize) override;

private:
  struct Counters
  {
    uint32_t uDraws = 0, uTriangles = 0, uVertices = 0;
  };

  void ResetProcessState();
  // The device's draw totals (zero when the device keeps none), and the
  // frame's counts with the device's draws since they were last taken.
  Counters DeviceTotals() const;
  Counters FrameCounts() const;
  void TakeDeviceDraws();
  bool CreateDeviceObject(uint32_t uFlags, int32_t nRefresh, int32_t nWidth, int32_t nHeight);
  void ReadCaps();
  void ChooseDepthFormat();
  void DetectAntialiasingModes();
  void SyncFrame();
  void CreateSyncQueries();
  void ReleaseSyncQueries();
  bool ReleaseForReset();
  bool RestoreAfterReset();
  void ReleasePostProc();
  void WatchFullscreenWindow();
  bool IsValid(int32_t nIndex) const;
  void GiveMainTargetDepth();
  int32_t SceneSize(int32_t nSetting, int32_t nBackBuffer) const;

  // The device object's own fields.
  uint32_t m_uAdapterId = 0;
  uint64_t m_uCreatingThread = 0;
  char m_AdapterDescription[512] = {};
  bool m_bModeChangeAllowed = false;

  // Process-wide device state (one device per process).
  vd3d::D3DPRESENT_PARAMETERS m_Params;
  vd3d::D3DDISPLAYMODE m_DisplayMode;
  vd3d::D3DFORMAT m_DepthFormat = vd3d::D3DFMT_D24S8;
  bool m_bAntialiasing[4] = {true, false, false, false};
  uint32_t m_uAnisotropy[3] = {1, 2, 16};
  uint32_t m_uMaxStreams = 0, m_uMaxTextures = 0;
  bool m_bInitialised = false;
  vd3d::IDirect3DStateBlock9* m_pStateBlock = nullptr;
  std::mutex m_QueryLock;
  vd3d::IDirect3DQuery9* m_pQueries[2] = {};
  bool m_bQueryIssued[2] = {};
  uint32_t m_uFrameCounter = 0, m_uFrameTime = 0, m_uLastPresent = 0;

  // Reset state.
  bool m_bResourcesReleased = false;
  uint32_t m_uResetCount = 0;
  std::recursive_mutex* m_pBuildLock = nullptr;
  int32_t m_nLastForceReset = 0;
  vd3d::HRESULT m_LastCooperative = 0;
  vd3d::DWORD m_uKeptAnisotropy[4] = {};
  bool m_bFullscreenHook = false;  // Init ran in full screen
  int32_t m_nMinimizeSwitch = -1; // the focus-loss switch last given to the window, -1 none yet

  // Screenshots; made by the constructor, released by the destructor.
  ScreenshotState* m_pShots = nullptr;
  ScreenshotState& Shots();
  bool IsRenderThread() const;
  void AddCpuSample(ScreenshotState& s, int32_t nSubX, int32_t nSubY);
  void EndCpuAccumulation(ScreenshotState& s, const char* pFileName, int32_t nCount);
  bool CreateShotTextures(ScreenshotState& s);
  void AddCardSample(ScreenshotState& s);
  void CarryOutMovieRequest(ScreenshotState& s, int32_t nWidth, int32_t nHeight);
  void CarryOutShotRequest(ScreenshotState& s, const std::string& file, int32_t nCount, bool bJpeg);
  bool DrawShotPass(ScreenshotState& s, uint32_t uPass, vd3d::IDirect3DTexture9* pSource, float fFactor);

  // Targets.
  std::vector<RenderTarget*> m_Targets;
  int32_t m_nBoundColor = -1, m_nBoundDepth = -1;
  int32_t m_nSceneTarget = 0;
  // The sizes GetFitSizes gives, copied from the table by the render
  // thread after it changed target 0 or the scene target. The lock is taken
  // alone, never around another.
  void PublishFitSizes();
  void FitSceneTarget();
  mutable std::mutex m_FitSizesLock;
  int32_t m_nFitSizes[4] = {};

  // The full-screen quad and the common post-processing effect (reRenderDevice_postproc.cpp).
  struct PostProc;
  PostProc* m_pPostProc = nullptr;

  // State and statistics.
  vd3d::D3DVIEWPORT9 m_Viewport{0, 0, 0, 0, 0.0f, 0.0f};
  uint32_t m_uClearColor = 0, m_uClearStencil = 0;
  float m_fClearDepth = 1.0f;
  Counters m_Frame, m_Last, m_Mark;
  uint32_t m_uPeriodFrames = 0;
  Counters m_Period;
  const vd3d::DeviceCounters* m_pDeviceCounts = nullptr; // the device's own totals
  Counters m_DeviceTaken;                                 // those totals as last taken into m_Frame
};

} // namespace Vistra
