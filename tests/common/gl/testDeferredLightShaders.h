// Shaders of the deferred light tests: boxes by their effect in their
// forward passes, and everything else (the boxes' G-buffer, shading and
// shadow variants, the light and composition effects) from the boot pack
// with the key's defines written in front as the engine's cache hands them
// to the compiler.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/testBoxShaders.h"
#include "common/testDeferredDefines.h"
#include "common/gl/testBootPackShaders.h"
#include "common/gl/testGLDevice.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scDeferred.h"
#include "Vistra/scene/scLightShaders.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderKey.h"

namespace Verdano::Test {

class DeferredLightShaders final : public TestShaders::ShaderCacheStub
{
public:
  void GetShader(Corvel::RCPtr<Vistra::Shader>& out, Corvel::StrID name, const Vistra::ShaderKey& key,
                 bool bCreate) override
  {
    std::string file = name.c_str();
    if (file == "shaders/vistra/box.fx" && !(key.PassBits & 0x6)) {
      boxes.GetShader(out, name, key, bCreate);
      return;
    }
    std::string text = TestShaders::DefineLines(key) + BootPackText(file);
    out = new Vistra::Shader();
    out->SetName(name);
    EXPECT_TRUE(out->LoadEffect(key, name, text.data(), uint32_t(text.size()), ++serial, true)) << file;
  }
  TestBoxes::BoxShaders boxes;
  static inline uint32_t serial = 1000; // one program per serial for the whole run
};

// A deferred pass of type nType over the scene depth nDepth under a sun
// (direction towards it, colour), the same sun for the light buffer and
// the type 2 composition.
inline Vistra::Deferred::PassInputs SunPass(int32_t nType, int32_t nDepth, const Corvel::Vec4F& depthLinearization,
                                            const Corvel::Vec4F& sunDir, const Corvel::Vec4F& sunColor,
                                            uint32_t uClearColor)
{
  Vistra::Deferred::PassInputs pass;
  pass.light.nType = nType;
  pass.light.nDepthTarget = nDepth;
  pass.light.depthLinearization = depthLinearization;
  pass.light.sunDir = sunDir;
  pass.light.sunColor = sunColor;
  pass.uClearColor = uClearColor;
  pass.shading.sunDir = sunDir;
  pass.shading.sunColor = sunColor;
  pass.shading.nDepthTarget = nDepth;
  return pass;
}

// The fixture's GL device of uSize pixels a side with the box kit over
// these shaders and the deferred targets; the tests skip when the device
// does not start (pDevice null).
struct DeferredLightScene : ::testing::Test
{
  std::string renderer;
  std::unique_ptr<Vistra::RenderDevice> pDevice;
  Vistra::StandardParams block;
  DeferredLightShaders shaders;
  BoxSceneKit scene;
  Vistra::BoxKit& kit = scene.kit;
  std::unique_ptr<Vistra::IRenderQueue>& queue = scene.queue;
  Vistra::Deferred::Targets targets;

  // bBootPackFiles: the device reads effects (the shadow maps' blur) from the boot pack.
  void StartScene(uint32_t uSize, bool bBootPackFiles)
  {
    auto read = [](const char* pPath, std::string* pText) { return ReadBootPackFile(pPath, *pText); };
    if (!StartGLDevice(renderer, pDevice, block, uSize, uSize, {},
                       bBootPackFiles ? decltype(Vistra::RenderDevice::Backend::readEffect)(read)
                                      : decltype(Vistra::RenderDevice::Backend::readEffect){}))
      return;
    ASSERT_TRUE(scene.Start(shaders));
    Vistra::ClearLightShaderMaps();
  }
  void TearDown() override
  {
    Vistra::SetActiveDeferredType(0);
    Vistra::ClearLightShaderMaps();
    if (pDevice)
      Vistra::Deferred::ReleaseTargets(*pDevice, targets);
    scene.Stop();
    shaders.boxes.m_Shaders[0] = shaders.boxes.m_Shaders[1] = nullptr;
    StopGLDevice(pDevice);
  }
};

} // namespace Verdano::Test
