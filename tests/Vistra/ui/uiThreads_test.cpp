// The UI layer on two threads, as the game runs it: the script thread
// rebuilds the list through its renderers and appends between rebuilds,
// the render thread builds vertices from it and rebuilds idle frames when
// the game lock is free. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "Vistra/render/reRenderHost.h"
#include "Vistra/ui/uiLayer.h"
#include "Vistra/ui/uiRenderer.h"

using namespace Vistra;

namespace {

class LockHost final : public IRenderHost
{
public:
  void PostScriptEvent(const char*) override {}
  int32_t GetGameTime() const override { return 0; }
  void* GetWindow() const override { return nullptr; }
  bool IsFullscreen() const override { return false; }
  int32_t GetGameLoopState() const override { return 0; }
  void EnterGameLock() override { m_Lock.lock(); }
  void LeaveGameLock() override { m_Lock.unlock(); }
  bool TryEnterGameLock() override { return m_Lock.try_lock(); }
  uint32_t GetRealTime() const override { return m_uTime.load(); }

  std::recursive_mutex m_Lock;
  std::atomic<uint32_t> m_uTime{0};
};

struct Shapes final : IUILRenderer
{
  void Render() override
  {
    for (int32_t i = 0; i < 50; ++i) {
      UIL::AddSolidRect(Corvel::Box({i, i}, {i + 4, i + 4}), 0xFFFFFFFFu, 0);
      UIL::AddLine({i, 0}, {0, i}, 0xFF00FF00u, 0);
    }
    UIL::FrameAnim anim;
    anim.m_nColumns = 4;
    anim.m_nActiveFrame = 2;
    UIL::AddTexture(&anim, -1, 0xFFFFFFFFu, 0, 0.0f, Corvel::Box({0, 0}, {8, 8}));
  }
};

} // namespace

TEST(UIThreads, ScriptRebuildsWhileTheRenderThreadBuilds)
{
  LockHost host;
  UIL::Done();
  UIL::SetHost(&host);
  UIL::RegisterRenderer(-1, new Shapes);
  std::atomic<bool> bStop{false};
  std::thread render([&] {
    while (!bStop.load()) {
      UIL::Update(true);
      UIL::RenderFrame();
      host.m_uTime += 7;
    }
  });
  auto scriptFrame = [&host] {
    std::lock_guard<std::recursive_mutex> game(host.m_Lock);
    UIL::Invalidate();
    UIL::Update();
    UIL::AddTriangle({0, 0}, {5, 0}, {0, 5}, 0xFFFF0000u, 0);
  };
  for (int i = 0; i < 299; ++i)
    scriptFrame();
  bStop = true;
  render.join();
  // The render thread rebuilds idle frames whenever the game lock is free, so
  // a rebuild after the loop could drop the appended triangle; the last frame
  // comes after it has stopped.
  scriptFrame();
  UIL::BuildVertices();
  // One leading mask switch, the renderer's 101 commands and at least the script's last triangle.
  std::vector<UIL::Command> commands = UIL::GetCommands();
  ASSERT_GE(commands.size(), 103u);
  EXPECT_EQ(commands[0].m_nKind, UIL::kDisableMask);
  EXPECT_GE(UIL::GetRebuildCount(), 300u);
  UIL::Done();
  UIL::SetHost(nullptr);
}
