// The engine's frames before the scene renderer.
#include "Vistra/render/reDeviceFrames.h"

#include <iterator>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crSystem.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsUtil.h"
#include "Vistra/frame/frRequests.h"
#include "Vistra/render/reFrameCounter.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reRenderHost.h"

namespace Vistra {

using namespace vd3d;

namespace {

// Runs the frame loop's outer steps around a render device that it owns. Start or Adopt supplies
// the device, RenderFrame then opens a scene, calls the drawing hooks in a fixed order, closes it,
// answers pending requests and presents, and Stop ends it. DrawWithoutPresent may run before a
// frame to put other views in the back buffer; a flag carries that to the next RenderFrame, which
// then skips its clear. A second flag, set as a frame begins, limits screenshots to one a frame.
constexpr uint32_t kClearColour = 0xFF203040u;

struct Mode
{
  int32_t nWidth, nHeight;
};
// Tried in this order until one initialises, so the largest comes first.
constexpr Mode kFallbackModes[] = {{1280, 720}, {1024, 768}, {800, 600}};

// What the failing step left in this thread's error text.
const char* ThreadDetails()
{
  const char* pText = Corvel::GetThreadErrorText();
  return pText && *pText ? pText : "no details";
}

} // namespace

DeviceFrames::DeviceFrames() = default;
DeviceFrames::~DeviceFrames() { Stop(); }

bool DeviceFrames::Start(IRenderHost* pHost, int32_t nWidth, int32_t nHeight, bool bVSync)
{
  // The host is set before the device is made and, in Stop, cleared only after the device is
  // destroyed, so it stays set for the device's whole life.
  RenderDevice::SetHost(pHost);
  uint32_t uFlags = 0x8 | (bVSync ? 0x200 : 0);
  m_pDevice = std::make_unique<RenderDevice>();
  // A size of 0 (the desktop's) goes straight to the fallback modes.
  bool bOk = nWidth > 0 && nHeight > 0 && m_pDevice->Init(nWidth, nHeight, m_pDevice.get(), uFlags, 60);
  for (size_t i = 0; !bOk && i < std::size(kFallbackModes); ++i)
    bOk = m_pDevice->Init(kFallbackModes[i].nWidth, kFallbackModes[i].nHeight, m_pDevice.get(), uFlags, 60);
  if (!bOk) {
    m_pDevice.reset();
    return false;
  }
  // Moving the member into the parameter empties it, and Adopt moves the device back; going
  // through Adopt also stamps the start time that Stop needs.
  Adopt(std::move(m_pDevice));
  return true;
}

void DeviceFrames::Adopt(std::unique_ptr<RenderDevice> pDevice)
{
  // A device already owned is destroyed by this assignment, without the statistics line that Stop
  // prints.
  m_pDevice = std::move(pDevice);
  if (!m_pDevice)
    return;
  m_uStartMs = Corvel::GetTimeMs();
}

void DeviceFrames::Stop()
{
  // Makes a repeated Stop harmless, such as the destructor's after an explicit one.
  if (!m_pDevice)
    return;
  char line[512];
  float fSeconds = float(Corvel::GetTimeMs() - m_uStartMs) / 1000.0f;
  // One byte of the buffer is held back for the terminator written below, and a run of zero length
  // is passed as a millisecond so the elapsed time is positive.
  uint32_t n = m_pDevice->PrintStats(fSeconds > 0 ? fSeconds : 0.001f, 0, 0, line, sizeof line - 1);
  line[n] = 0;
  CR_PRINT(Corvel::g_chVistra, "render device: %s", line);
  m_pDevice.reset();
  RenderDevice::SetHost(nullptr);
}

void DeviceFrames::ClearBackBuffer()
{
  RenderDevice& d = *m_pDevice;
  d.BindRenderTarget(0, 0x1);
  d.SetClearColor(kClearColour);
  d.Clear(0x1);
}

void DeviceFrames::ServeRequests(FrameRequests& requests)
{
  RenderDevice& d = *m_pDevice;
  int32_t x = 0, y = 0;
  if (requests.GetPixelRequest(x, y))
    requests.PixelServed(d.GetPixelColor(x, y));
  ServeScreenshot(requests, 1);
}

bool DeviceFrames::DrawWithoutPresent(const std::function<void()>& draw)
{
  if (!m_pDevice || !m_pDevice->CheckDevice())
    return false;
  m_pDevice->BeginScene();
  m_pDevice->BindRenderTarget(0, 0x1);
  // The function must not be empty: calling an empty std::function throws, which would leave the
  // scene open.
  draw();
  m_pDevice->EndScene();
  m_bKeepBackBuffer = true;
  return true;
}

bool DeviceFrames::ServeScreenshot(FrameRequests& requests, int32_t nPhase)
{
  RenderDevice& d = *m_pDevice;
  ScreenshotRequest shot;
  // A frame with no interface step serves both phases at its end.
  if (!m_bShotDue || !requests.GetScreenshotRequest(shot) || shot.nPhase > nPhase)
    return false;
  // Cleared before the work, so a second call in the same frame finds nothing due. A phase 1
  // request met at phase 0 returns above with the flag still set and is served at the frame's end.
  m_bShotDue = false;
  const char* pError = nullptr;
  if (shot.nKind == 2)
    d.AddScreenshotSample(shot.nSampleX, shot.nSampleY);
  else if (shot.nKind != 0)
    d.CaptureScreenshot();
  else if ((pError = d.Screenshot(shot.file.c_str(), shot.nWidth, shot.nHeight, &shot.box)))
    CR_PRINT_ERROR(Corvel::g_chVistra, "screenshot %s not written: %s (%s)\n", shot.file.c_str(), pError,
                   ThreadDetails());
  else
    CR_PRINT(Corvel::g_chVistra, "written %s (%u bytes, MD5 %s)\n", shot.file.c_str(),
             Corvel::FS::GetFileSize(shot.file.c_str()), Corvel::FS::MD5File(shot.file.c_str()).c_str());
  // The error is null both for a written file and for the kinds that write none.
  requests.ScreenshotServed(pError);
  return true;
}

bool DeviceFrames::RenderFrame(FrameRequests& requests)
{
  if (!m_pDevice || !m_pDevice->CheckDevice())
    return false;
  // Read before any hook runs, so a request that a hook makes during this frame is left for the
  // next one.
  m_bShotDue = requests.IsScreenshotPending();
  m_pDevice->ServeScreenshotRequests();
  m_pDevice->BeginScene();
  // The other views of a split screen lie in the back buffer already: no clear.
  if (m_bKeepBackBuffer)
    m_pDevice->BindRenderTarget(0, 0x1);
  else
    ClearBackBuffer();
  // The views are kept for one frame only; the next clears again unless DrawWithoutPresent has run
  // in between.
  m_bKeepBackBuffer = false;
  if (m_OnWorld)
    m_OnWorld();
  if (m_OnScene)
    m_OnScene();
  if (m_Overlay)
    m_Overlay();
  // The counters go over the interface.
  DrawFrameTimeCounter();
  if (m_OnCounters)
    m_OnCounters();
  m_pDevice->EndScene();
  // Pixels are read after the scene is closed and before Present, while the back buffer still
  // holds this frame.
  ServeRequests(requests);
  m_pDevice->Tick();
  m_pDevice->Present();
  return true;
}

} // namespace Vistra
