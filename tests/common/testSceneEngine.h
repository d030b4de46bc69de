// The engine as the game starts it (Engine::Init over a scratch disk root,
// on the recorder or on GL) with the world frame's own passes over a views
// layout: tests run whole frames through the engine's BuildSide and
// RenderSide, and read what the frame raised and drew.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "tests/Vistra/shader/reShaderFiles.h"
#include "Vistra/device/vdConfig.h"
#include "Vistra/device/vdDirect3D.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/engine/enRenderHooks.h"
#include "Vistra/frame/frViewsLayout.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/render/reRenderHost.h"
#include "Vistra/scene/scScenePasses.h"

namespace Verdano::Test {

// A host whose game clock the test moves and pauses.
struct SceneEngineHost final : Vistra::IRenderHost
{
  void PostScriptEvent(const char*) override {}
  int32_t GetGameTime() const override { return nGameTime; }
  bool IsGamePaused() const override { return bPaused; }
  void* GetWindow() const override { return nullptr; }
  bool IsFullscreen() const override { return false; }
  int32_t GetGameLoopState() const override { return 0; }

  int32_t nGameTime = 0;
  bool bPaused = false;
};

// Every render hook stage in the order the frame raised it.
struct StageRecorder final : Vistra::IRenderHook
{
  void OnRenderStage(int32_t nStage) override { stages.push_back(nStage); }
  bool Saw(int32_t nStage) const
  {
    for (int32_t n : stages)
      if (n == nStage)
        return true;
    return false;
  }
  std::vector<int32_t> stages;
};

inline bool ReadBootPackEffect(const char* pPath, std::string* pText)
{
  std::ifstream in(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/" + pPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  *pText = text.str();
  return bool(in);
}

// Takes a scene engine down in the order its parts need: the passes before
// the engine that draws them, the device's back end and host after it.
inline void StopSceneEngine(std::unique_ptr<Vistra::Engine>& pEngine, std::unique_ptr<Vistra::ScenePasses>& pPasses)
{
  if (pEngine) {
    pEngine->SetPasses(nullptr);
    pPasses.reset();
    pEngine->SetViews(nullptr);
    pEngine.reset();
  }
  Vistra::RenderDevice::SetBackend({});
  Vistra::RenderDevice::SetHost(nullptr);
  Vistra::RenderDevice::ClearResourceFailure();
}

class SceneEngine : public ShaderDiskRoot
{
public:
  // Starts the engine on the back end; false (with a failure) when it cannot.
  bool Start(Vistra::RenderDevice::Backend backend, int32_t nWidth, int32_t nHeight,
             const Vistra::MaterialRecord* pBox = nullptr)
  {
    Mount();
    // The engine reads its effects through its file system: the demo's own.
    if (bBootShaders) {
      std::filesystem::copy(std::filesystem::path(VERDANO_SOURCE_DIR) / "demo/packs/Packs/Boot/Base.qpk.d/shaders",
                            m_Dir / "shaders", std::filesystem::copy_options::recursive);
      Corvel::OS::WaitForOutsideChanges(); // the engine sees the disk as left here
    }
    Pelgin::Var::vistra::SceneWidth.Set(0);
    Pelgin::Var::vistra::Antialiasing.Set(0);
    Pelgin::Var::config::IsSafeMode.Set(false);
    Vistra::RenderDevice::ClearResourceFailure();
    Vistra::RenderDevice::SetBackend(std::move(backend));
    pEngine = std::make_unique<Vistra::Engine>(&host, false);
    Vistra::EngineInitParams params;
    params.nWidth = nWidth;
    params.nHeight = nHeight;
    if (!pEngine->Init(params)) {
      ADD_FAILURE() << "engine start-up: " << pEngine->GetInitError();
      return false;
    }
    pEngine->SetViews(&views);
    pPasses = std::make_unique<Vistra::ScenePasses>(*pEngine, pEngine->GetDeviceFrames(), pEngine->GetRequests(), pBox);
    pEngine->SetPasses(pPasses.get());
    return true;
  }
  void Stop()
  {
    StopSceneEngine(pEngine, pPasses);
    Unmount();
  }
  // Views side by side, each a column of the back buffer, placed looking at a point.
  void SplitViews(int32_t nViews, int32_t nWidth, int32_t nHeight)
  {
    views.SetViewCount(nViews);
    for (int32_t i = 0; i < nViews; ++i) {
      Pelgin::LayoutView& v = views.GetView(i);
      v.viewport.min = Corvel::Point(nWidth * i / nViews, 0, Corvel::InvalidZ);
      v.viewport.max = Corvel::Point(nWidth * (i + 1) / nViews, nHeight, Corvel::InvalidZ);
    }
  }
  void Look(int32_t nView, const Corvel::Vec3F& target, const Corvel::Vec3F& eye)
  {
    views.GetView(nView).transform.LookAt(target, eye, {0.0f, 0.0f, 1.0f});
  }
  // One build at the game time and the render tick that draws it.
  void Cycle(int32_t nGameTime = 0)
  {
    host.nGameTime = nGameTime;
    pEngine->SetGameTime(nGameTime);
    pEngine->BuildSide();
    pEngine->RenderSide();
  }
  uint32_t Presents() const { return pEngine->GetDevice()->GetFrameCounter(); }

  SceneEngineHost host;
  bool bBootShaders = false; // the demo's effects on the engine's disk (set before Start)
  Pelgin::ViewsLayout views;
  std::unique_ptr<Vistra::Engine> pEngine;
  std::unique_ptr<Vistra::ScenePasses> pPasses;
};

// The recorder's back end: the null device.
inline Vistra::RenderDevice::Backend NullSceneBackend(const Vistra::vd3d::DeviceConfig& config)
{
  return {[&config] { return Vistra::vd3d::Direct3DCreate9Null(config); }, {}, ReadBootPackEffect};
}

} // namespace Verdano::Test
