// The engine's frame builder on a thread of its own, as the game runs it,
// for thread tests that drive the render side themselves. A render tick may
// come while the builder waits for its signal or once its build holds its
// record. The game's render loop waits for the frame built only so long, so
// a tick may also come between the builder's release and the start of its
// build: tests that want that moment hold the builder there (beforeBuild,
// where the game's builder sets the game time and the distances).
#pragma once

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

#include "Vistra/engine/enEngine.h"

namespace TestFrames {

class BuilderThread
{
public:
  explicit BuilderThread(Vistra::Engine& engine, std::function<void()> beforeBuild = {})
    : m_Engine(engine), m_BeforeBuild(std::move(beforeBuild)), m_Thread([this] { Run(); })
  {
  }
  ~BuilderThread() { Stop(); }
  BuilderThread(const BuilderThread&) = delete;
  BuilderThread& operator=(const BuilderThread&) = delete;

  void Stop()
  {
    m_bStop.store(true);
    if (m_Thread.joinable())
      m_Thread.join();
  }
  // True when a render tick may come now. bParked: only while the builder
  // waits for its signal, so that each tick takes a finished build.
  bool MayTick(bool bParked = false)
  {
    // The render side alone signals: once the signal is seen taken (or
    // lost to the end of a build), the builder's state stands still or
    // moves on within a build that holds its record.
    if (m_Engine.GetBuildEvent().Wait(0))
      return false;
    if (!m_bInBuild.load())
      return true;
    return !bParked && m_Engine.GetBuildFrame() != nullptr;
  }
  // Waits until MayTick answers true.
  void WaitForTick(bool bParked = false)
  {
    while (!MayTick(bParked))
      std::this_thread::yield();
  }

private:
  void Run()
  {
    while (!m_bStop.load())
      if (m_Engine.WaitFrameEvent(20)) {
        m_bInBuild.store(true);
        if (m_BeforeBuild)
          m_BeforeBuild();
        m_Engine.BuildSide();
        m_bInBuild.store(false);
      }
  }

  Vistra::Engine& m_Engine;
  std::function<void()> m_BeforeBuild; // on the builder, between its signal and its build
  std::atomic<bool> m_bStop{false}, m_bInBuild{false};
  std::thread m_Thread;
};

} // namespace TestFrames
