// Shared by the render tests that draw with one of the demo's effects: a
// fresh folder under the working folder with that effect under
// shaders/vistra/, the engine file system mounted on it, and a fixture that
// starts render devices on the recorder beside it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Corvel/os/osFolder.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "tests/Vistra/render/reTracedBackend.h"

namespace Vistra::Test {

// Call under ASSERT_NO_FATAL_FAILURE: a file system that will not open fails the test.
inline void MountEffectFolder(std::filesystem::path& dir, const std::string& name,
                              const std::vector<const char*>& effects)
{
  // Tests of one program run side by side under ctest: each test its own folder.
  const ::testing::TestInfo* pTest = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string test = pTest ? std::string(pTest->test_suite_name()) + "." + pTest->name() : "any";
  dir = std::filesystem::current_path() / (name + "." + test);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "shaders/vistra");
  Corvel::OS::WaitForOutsideChanges();  // the engine sees the disk as left here
  std::filesystem::path source = std::filesystem::path(VERDANO_SOURCE_DIR) / "demo/packs/Packs/Boot/Base.qpk.d";
  for (const char* pEffect : effects) {
    std::filesystem::create_directories((dir / "shaders/vistra" / pEffect).parent_path());
    std::filesystem::copy_file(source / "shaders/vistra" / pEffect, dir / "shaders/vistra" / pEffect);
  }
  Corvel::RCPtr<Corvel::IFileSystem> disk;
  ASSERT_EQ(Corvel::CreateWinFS(disk), nullptr);
  Corvel::FS::Init(Corvel::CreateTransFS((dir.string() + "/").c_str(), disk));
}

inline void MountEffectFolder(std::filesystem::path& dir, const std::string& name, const char* pEffect)
{
  MountEffectFolder(dir, name, std::vector<const char*>{pEffect});
}

// What the frame-time counter draws with: the immediate renderer's effect,
// its include and the cache's error effect.
inline std::vector<const char*> CounterEffects()
{
  return {"gr.fx", "common/fx_common.fxh", "ErrorShader.fx"};
}

// Closes the engine file system and removes the folder.
inline void UnmountEffectFolder(const std::filesystem::path& dir)
{
  Corvel::FS::Done();
  std::filesystem::remove_all(dir);
}

// A render device on the recorder, with the trace in pTracer, beside an
// effect folder that the derived fixture mounts in dir.
struct TracedEffectFixture : ::testing::Test
{
  vd3d::TracingDevice* pTracer = nullptr;
  std::unique_ptr<RenderDevice> pDevice;
  std::filesystem::path dir;
  vd3d::DeviceConfig config;

  // A fresh render device of the given size, the old one gone first.
  void Start(int32_t nWidth, int32_t nHeight)
  {
    pDevice.reset();
    RenderDevice::ClearResourceFailure();
    RenderDevice::SetBackend(TracedNullBackend(config, pTracer));
    pDevice = std::make_unique<RenderDevice>();
    ASSERT_TRUE(pDevice->Init(nWidth, nHeight, pDevice.get(), 0x8, 60));
  }
  // The engine's shader cache over the mounted folder, compiling on the
  // started device, for code that takes its effects from there.
  void OpenShaderCache()
  {
    Shader::InitGlobals();
    pShaders = CreateShaderCache();
    pShaders->Open("cache/shaders.qpk", 0);
    SetShaderCache(pShaders.get());
  }
  // Ends the device and its back end, then the shader cache and the effect folder.
  void Finish()
  {
    pDevice.reset();
    RenderDevice::SetBackend({});
    SetShaderCache(nullptr);
    pShaders.reset();
    Shader::SetEffectDevice(nullptr);
    UnmountEffectFolder(dir);
  }
  std::unique_ptr<IShaderCache> pShaders;
};

} // namespace Vistra::Test
