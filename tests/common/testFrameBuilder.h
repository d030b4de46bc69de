// The engine's frame builder on a thread of its own, as the game runs it,
// for thread tests that drive the render side themselves. A render tick may
// come while the builder waits for its signal or once its build holds its
// record; never between the builder's release and the start of its build,
// which the game's render loop keeps apart by waiting for the frame built
// (a tick there would wait for that build).
#pragma once

#include <atomic>
#include <thread>

#include "Vistra/engine/enEngine.h"

namespace TestFrames {

class BuilderThread
{
public:
  explicit BuilderThread(Vistra::Engine& engine) : m_Engine(engine), m_Thread([this] { Run(); }) {}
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
        m_Engine.BuildSide();
        m_bInBuild.store(false);
      }
  }

  Vistra::Engine& m_Engine;
  std::atomic<bool> m_bStop{false}, m_bInBuild{false};
  std::thread m_Thread;
};

} // namespace TestFrames
