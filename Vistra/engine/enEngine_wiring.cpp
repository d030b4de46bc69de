// What the engine connects between its render thread and the frame's
// helpers: the colour look-up texture's slots, the delayed debug shapes'
// thread, and the code renderables' start and end with the renderer.
#include <atomic>

#include "Corvel/os/osThread.h"

#include "Vistra/engine/enEngine.h"
#include "Vistra/engine/enEngineServices.h"
#include "Vistra/engine/enFrameWork.h"
#include "Vistra/overlay/ovDebugLists.h"
#include "Vistra/frame/frViewsLayout.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/ui/uiLayer.h"

namespace Vistra {

namespace {
std::atomic<uint64_t> g_uLutRenderThread{0};
std::atomic<Engine*> g_pWiredEngine{nullptr};

// The UI's screen: the first view's rectangle when it has one; otherwise
// the UI falls back to the back buffer.
bool FirstViewSize(int32_t& nWidth, int32_t& nHeight)
{
  Engine* pEngine = g_pWiredEngine.load(std::memory_order_acquire);
  Pelgin::ViewsLayout* pViews = pEngine ? pEngine->GetViews() : nullptr;
  if (!pViews)
    return false;
  Corvel::Box box = pViews->GetView(0).viewport;
  nWidth = box.max.x - box.min.x;
  nHeight = box.max.y - box.min.y;
  return nWidth > 0 && nHeight > 0;
}
} // namespace

bool IsEngineRenderThread()
{
  uint64_t uId = g_uLutRenderThread.load(std::memory_order_acquire);
  return !uId || uId == Corvel::OS::GetCurrentThreadId();
}

void Engine::SetRenderThread(uint64_t uThreadId)
{
  m_uRenderThread.store(uThreadId, std::memory_order_release);
  g_uLutRenderThread.store(uThreadId, std::memory_order_release);
  DelayedRenderer::SetRenderThread(uThreadId);
  SetFrameWorkLut(&m_pServices->lut);
  g_pWiredEngine.store(this, std::memory_order_release);
  UIL::SetScreenSizeSource(&FirstViewSize);
}

void UnwireEngine(Engine* pEngine)
{
  Engine* pExpected = pEngine;
  if (!g_pWiredEngine.compare_exchange_strong(pExpected, nullptr))
    return; // another engine took over meanwhile
  UIL::SetScreenSizeSource(nullptr);
  SetFrameWorkLut(nullptr);
}

LutTextures& Engine::GetLut() { return m_pServices->lut; }

// Frame start on the render thread: a finished look-up table takes over,
// and effects see the current one.
void UpdateEngineLut(Engine& engine)
{
  LutTextures& lut = engine.GetLut();
  lut.UpdateLutTexture();
  int32_t h = lut.GetCurrentHandle();
  auto* pTexture = h >= 0 ? static_cast<TextureManager&>(engine.GetTextures()).GetLoadedTexture(h) : nullptr;
  Shader::GetFrameTextures().pColorLUT = pTexture;
}

} // namespace Vistra
