// Pixel tests: effects read from the demo's boot pack with their key's
// defines written in front, as the shader cache compiles them, and the small
// world most scene pixel tests draw: a frame built through the fixed camera,
// a ground slab and a box on it.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>

#include "common/gl/testGLDevice.h"
#include "common/testBoxShaders.h"
#include "common/testShaderCacheStub.h"
#include "Vistra/material/mtMaterialManager.h"
#include "Vistra/queue/rqFrameSlot.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reDynVBStack.h"
#include "Vistra/scene/scBoxStandIn.h"
#include "Vistra/scene/scFrameBuild.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderKey.h"

namespace Verdano::Test {

// "#define TOKEN value" lines for the key's define text.
inline std::string DefinesAsText(const Vistra::ShaderKey& key)
{
  const std::string defines = Vistra::FormatShaderDefines(key);
  std::string text;
  for (size_t i = 0; i < defines.size();) {
    size_t j = defines.find('|', i + 1);
    std::string token = defines.substr(i + 1, j == std::string::npos ? std::string::npos : j - i - 1);
    if (!token.empty())
      text += "#define " + token + "\n";
    i = j == std::string::npos ? defines.size() : j;
  }
  return text;
}

// Every effect from the boot pack, one program per effect and define text.
class BootPackShaders : public TestShaders::ShaderCacheStub
{
public:
  void GetShader(Corvel::RCPtr<Vistra::Shader>& out, Corvel::StrID name, const Vistra::ShaderKey& key,
                 bool) override
  {
    Corvel::RCPtr<Vistra::Shader>& slot = m_Shaders[std::string(name.c_str()) + Vistra::FormatShaderDefines(key)];
    if (!slot) {
      std::string text = DefinesAsText(key) + BootPackText(name.c_str());
      slot = new Vistra::Shader();
      slot->SetName(name);
      EXPECT_TRUE(slot->LoadEffect(key, name, text.data(), uint32_t(text.size()), ++s_uSerial, true))
          << name.c_str();
    }
    out = slot;
  }
  std::map<std::string, Corvel::RCPtr<Vistra::Shader>> m_Shaders;
  static inline uint32_t s_uSerial = 3000; // one program per serial for the whole run
};

// The frame seen from eye towards target through the builder's fixed
// camera, uSize pixels a side, its main view drawing through pQueue.
inline void BuildFixedFrame(Vistra::FrameBuilder& builder, Vistra::SceneFrame& frame, Vistra::IRenderQueue* pQueue,
                            const Corvel::Vec3F& target, const Corvel::Vec3F& eye, uint32_t uSize)
{
  builder.FixedCamera().m_Transform.LookAt(target, eye, {0.0f, 0.0f, 1.0f});
  frame.params.SetParam("FarZ", 0, 100000, 0, 0);
  frame.mainView.pQueue = pQueue;
  Vistra::FrameBuildInputs in;
  in.nMainWidth = in.nMainHeight = int32_t(uSize);
  builder.Build(frame, in);
}

// An 80 m ground slab about (140, 140) with its top at 0, and a box of the
// half extents standing on it at (x, y).
inline void PlaceGroundAndBox(Vistra::BoxStandIn& ground, Vistra::BoxStandIn& box, float x, float y,
                              const Corvel::Vec3F& half)
{
  const Corvel::Vec3F g[3] = {{40.0f, 0.0f, 0.0f}, {0.0f, 40.0f, 0.0f}, {0.0f, 0.0f, 0.05f}};
  ground.Place({140.0f, 140.0f, -0.05f}, g);
  const Corvel::Vec3F h[3] = {{half.x, 0.0f, 0.0f}, {0.0f, half.y, 0.0f}, {0.0f, 0.0f, half.z}};
  box.Place({x, y, half.z}, h);
}

// The box kit of a scene pixel test on a started GL device: instancing,
// the shader cache, box material kinds, the render thread and one queue.
struct BoxSceneKit
{
  Vistra::MaterialRecord material;
  Vistra::BoxKit kit;
  std::unique_ptr<Vistra::IRenderQueue> queue;

  bool Start(Vistra::IShaderCache& shaders)
  {
    Vistra::vd3d::IDirect3DDevice9* d = Vistra::RenderDevice::GetDevice();
    Vistra::CreateInstanceBuffer(32);
    Vistra::SetQueueInstanceCap(32);
    Vistra::SetShaderCache(&shaders);
    Vistra::SetMaterialKindEffects(&TestBoxes::BoxKindEffect);
    Vistra::SetQueueRenderThread(std::this_thread::get_id());
    material.Name = Corvel::StrID("box");
    material.Kind = Corvel::StrID("mesh-phong");
    queue.reset(Vistra::CreateRenderQueue(d));
    return kit.Start(d, material);
  }
  // Before the shaders are let go and the device stops.
  void Stop()
  {
    queue.reset();
    kit.Stop();
    Vistra::SetMaterialKindEffects(nullptr);
    Vistra::SetShaderCache(nullptr);
    Vistra::DestroyInstanceBuffer();
    Vistra::SetQueueRenderThread(std::thread::id());
  }
};

} // namespace Verdano::Test
