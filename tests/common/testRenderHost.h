// A render host for tests that start a render device: no window, no game
// time, and script events dropped.
#pragma once

#include "Vistra/render/reRenderHost.h"

namespace Verdano::Test {

struct IdleRenderHost final : Vistra::IRenderHost
{
  void PostScriptEvent(const char*) override {}
  int32_t GetGameTime() const override { return 0; }
  void* GetWindow() const override { return nullptr; }
  bool IsFullscreen() const override { return false; }
  bool IsMinimized() const override { return false; }
  int32_t GetGameLoopState() const override { return 0; }
};

} // namespace Verdano::Test
