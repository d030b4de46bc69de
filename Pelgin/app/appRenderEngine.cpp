// The null render engine.
#include "Pelgin/app/appRenderEngine.h"

#include "Corvel/core/crEvent.h"
#include "Pelgin/luaVars/luaVarsConfig.h"

namespace Pelgin {

std::atomic<Vistra::IRenderEngine*> g_pRenderEngine{nullptr};

namespace {

class CNullRenderEngine final : public Vistra::IRenderEngine
{
public:
  CNullRenderEngine() { m_FrameEvent.Create(); }
  ~CNullRenderEngine() override { m_FrameEvent.Close(); }
  void Tick() override {}
  void RenderUIFrame() override { EndFrame(); }
  void RenderSceneFrame() override { EndFrame(); }
  void BuildFrame() override {}
  bool WaitFrameEvent(uint32_t uMilliseconds) override { return m_FrameEvent.Wait(uMilliseconds); }
  uint32_t GetFrameCounter() const override { return m_uFrames.load(); }
  uint32_t GetFrameMark() const override { return m_uFrames.load(); }
  void GetResolution(int32_t& nWidth, int32_t& nHeight) const override
  {
    nWidth = Var::config::Width;
    nHeight = Var::config::Height;
  }
  bool IsVSync() const override { return Var::config::VSync != 0; }
  void SetGameTime(int32_t) override {}

private:
  // A rendered frame lets the builder and the particles go on.
  void EndFrame()
  {
    m_uFrames.fetch_add(1);
    m_FrameEvent.Set();
  }

  std::atomic<uint32_t> m_uFrames{0};
  Corvel::Event m_FrameEvent;
};

} // namespace

std::unique_ptr<Vistra::IRenderEngine> CreateNullRenderEngine()
{
  return std::make_unique<CNullRenderEngine>();
}

} // namespace Pelgin
