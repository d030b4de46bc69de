// The null render engine.
#include "Pelgin/app/appRenderEngine.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Corvel/core/crEvent.h"
#include "Corvel/core/crTerminal.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/os/osGLContext.h"
#include "Corvel/os/osWindow.h"
#include "Pelgin/app/appRenderApi.h"
#include "Pelgin/app/appRequests.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Vistra/frame/frRequests.h"
#include "Vistra/granny/grnStartup.h"
#include "Vistra/landscape/trSky.h"
#include "Vistra/render/reDeviceFrames.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reRenderHost.h"
#include "Vistra/shader/reShaderStartup.h"
#include "Vistra/texture/txTextureManager.h"
#include "Vistra/texture/txTextureQuads.h"

namespace Pelgin {

std::atomic<Vistra::IRenderEngine*> g_pRenderEngine{nullptr};

namespace {

// A quad per texture format in every UI frame until the scene renderer draws
// (DXT1, DXT5, TGA, PNG, a normal map, and a missing file's atlas substitute).
const char* const kDemoTextures[] = {"Textures/Demo/checker_dxt1.dds", "Textures/Demo/checker_dxt5.dds",
                                     "Textures/StatueMarble.tga",      "Textures/Demo/photo.png",
                                     "Textures/Demo/bump.norm.tga",    "Textures/Demo/missing.dds"};

// What the renderer asks of the shell.
class CRenderHost final : public Vistra::IRenderHost
{
public:
  void PostScriptEvent(const char* pName) override { PostLuaEvent(pName); }
  int32_t GetGameTime() const override { return GetCurrentGameTime(); }
  // The window serves the device only on a real display: headless, the
  // device draws without one.
  void* GetWindow() const override
  {
    bool bShown = Corvel::Terminal::HasWindow() && Corvel::OS::Window::HasDisplay();
    return bShown ? Corvel::OS::Window::GetNativeHandle() : nullptr;
  }
  bool IsFullscreen() const override { return Corvel::Terminal::HasWindow() && Corvel::Terminal::IsFullScreen(); }
  bool IsMinimized() const override { return Corvel::Terminal::IsMinimized(); }
  int32_t GetGameLoopState() const override { return 0; }
};

class CNullRenderEngine final : public Vistra::IRenderEngine
{
public:
  explicit CNullRenderEngine(bool bDraw) : m_bDraw(bDraw) { m_FrameEvent.Create(); }
  ~CNullRenderEngine() override
  {
    Vistra::StopGrannyAssets();
    Vistra::StopShaders();
    // Device textures go before the device that made them.
    m_Textures.ReleaseAllTextures();
    m_Textures.SetDevice(nullptr, 0, 0);
    m_Frames.Stop();
    if (m_bOpenedWindow)
      Corvel::Terminal::Done();
    m_FrameEvent.Close();
  }
  // The sky's textures would arrive in the background; here at once.
  void Tick() override { m_Sky.CompletePrefetch(); }
  // The device is made on the render thread at its first UI frame, whichever thread asked for the engine.
  void RenderUIFrame() override
  {
    if (m_bDraw && !m_bTriedStart) {
      m_bTriedStart = true;
      int32_t nWidth = 0, nHeight = 0;
      GetResolution(nWidth, nHeight);
      OpenWindow(nWidth, nHeight);
      if (m_Frames.Start(&m_Host, nWidth, nHeight, IsVSync())) {
        Vistra::StartShaders();
        m_Frames.m_OnScene = Vistra::DrawUIShapes;
        // The packed models of the boot packs; the main asset folder is the root.
        Vistra::StartGrannyAssets(Vistra::RenderDevice::GetDevice(), "");
      }
      AttachTextures();
    }
    Vistra::ShaderFrameStep();
    m_Textures.Update();
    m_Textures.ProcessQueuedRequests();
    m_Frames.RenderFrame(m_Requests);
    EndFrame();
  }
  void RenderSceneFrame() override { EndFrame(); }
  void BuildFrame() override {}
  bool WaitFrameEvent(uint32_t uMilliseconds) override { return m_FrameEvent.Wait(uMilliseconds); }
  uint32_t GetFrameCounter() const override { return m_uFrames.load(); }
  uint32_t GetFrameMark() const override { return m_uFrames.load(); }
  uint32_t GetPresentCount() const override { return m_uFrames.load(); }
  void GetResolution(int32_t& nWidth, int32_t& nHeight) const override
  {
    nWidth = Var::config::Width;
    nHeight = Var::config::Height;
  }
  bool IsVSync() const override { return Var::config::VSync != 0; }
  void SetGameTime(int32_t) override {}
  void SetViews(ViewsLayout* pViews) override { m_pViews = pViews; }
  Vistra::FrameRequests& GetRequests() override { return m_Requests; }
  Vistra::SkyCylinder& GetSky() override { return m_Sky; }
  Vistra::SkySprites& GetSkySprites() override { return m_SkySprites; }
  Vistra::ITextureManager& GetTextures() override { return m_Textures; }
  void ReloadShadowBias() override {}

private:
  // With a display the device draws into the main window, made here for GL;
  // headless it draws off-screen and no window is made.
  void OpenWindow(int32_t nWidth, int32_t nHeight)
  {
    namespace Window = Corvel::OS::Window;
    if (Corvel::Terminal::HasWindow() || !Window::InitVideo() || !Window::HasDisplay())
      return;
    Window::RequestGL(4, 5);
    uint32_t uFlags = Var::config::IsFullscreen ? uint32_t(Corvel::Terminal::WindowFullScreen) : 0u;
    m_bOpenedWindow = Corvel::RenderWindow::Init("Verdano", nWidth > 0 ? nWidth : 1280, nHeight > 0 ? nHeight : 720,
                                                 uFlags, 0);
  }

  // The texture manager draws through the device the first frame made, and
  // learns the packs' texture lists and header files once.
  void AttachTextures()
  {
    Vistra::vd3d::IDirect3DDevice9* pDevice = Vistra::RenderDevice::GetDevice();
    Vistra::vd3d::D3DCAPS9 caps;
    if (pDevice && pDevice->GetDeviceCaps(&caps) == Vistra::vd3d::S_OK)
      m_Textures.SetDevice(pDevice, caps.MaxTextureWidth, caps.MaxTextureHeight);
    m_Textures.LoadTextureLists();
    m_Textures.ApplyTextureSet("");
    for (const char* pName : kDemoTextures)
      m_DemoQuads.push_back(m_Textures.GetTextureHandle(pName));
    m_Frames.SetOverlay([this] {
      Vistra::DrawTextureQuads(m_Textures, Vistra::RenderDevice::GetDevice(), m_DemoQuads, 80, 8, 48, 8);
    });
  }

  // A rendered frame serves the requests it can and lets the builder and
  // the particles go on.
  void EndFrame()
  {
    m_Requests.TakeOneFrame();
    m_Requests.TakeBillboards();
    Vistra::ScreenshotRequest screenshot;
    if (m_Requests.GetScreenshotRequest(screenshot))
      m_Requests.ScreenshotServed();
    m_uFrames.fetch_add(1);
    m_FrameEvent.Set();
  }

  bool m_bDraw;
  bool m_bTriedStart = false;
  bool m_bOpenedWindow = false;
  CRenderHost m_Host;
  Vistra::DeviceFrames m_Frames;
  std::atomic<uint32_t> m_uFrames{0};
  Corvel::Event m_FrameEvent;
  std::atomic<ViewsLayout*> m_pViews{nullptr};
  Vistra::FrameRequests m_Requests;
  Vistra::SkyCylinder m_Sky;
  Vistra::SkySprites m_SkySprites;
  Vistra::TextureManager m_Textures;
  std::vector<int32_t> m_DemoQuads;
};

std::unique_ptr<Vistra::IRenderEngine> s_pRenderEngine;
// The script thread (InitRenderEngine) and the main thread (InitGame) may both ask for the engine.
std::mutex s_EngineLock;

} // namespace

std::unique_ptr<Vistra::IRenderEngine> CreateNullRenderEngine(bool bDraw)
{
  return std::make_unique<CNullRenderEngine>(bDraw);
}

bool EnsureRenderEngine()
{
  std::lock_guard<std::mutex> guard(s_EngineLock);
  if (g_pRenderEngine)
    return false;
  // Unit tests run many engines without drawing; the process that plays draws.
  s_pRenderEngine = CreateNullRenderEngine(std::getenv("VERDANO_TEST") == nullptr);
  g_pRenderEngine = s_pRenderEngine.get();
  return true;
}

void ReleaseRenderEngine()
{
  std::lock_guard<std::mutex> guard(s_EngineLock);
  g_pRenderEngine = nullptr;
  s_pRenderEngine.reset();
}

} // namespace Pelgin
