// Particles drawn through a real render queue with the demo's effects: the
// boot pack's effect files compiled with their keys' defines in front, every
// particle texture name answered by one white texel (tests may swap in their
// own texture), the particle renderer and a queue on the given device.
// Start once the device and its effect and buffer globals are set; Stop
// before the device goes.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "common/testDeferredDefines.h"
#include "common/testShaderCacheStub.h"
#include "Vistra/particles/parHandOver.h"
#include "Vistra/particles/parRenderer.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/shader/reShader.h"

namespace Verdano::Test {

class BootParticleEffects final : public TestShaders::ShaderCacheStub
{
public:
  void GetShader(Corvel::RCPtr<Vistra::Shader>& out, Corvel::StrID name, const Vistra::ShaderKey& key, bool) override
  {
    std::ifstream in(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/" + name.c_str());
    std::stringstream source;
    source << in.rdbuf();
    std::string text = TestShaders::DefineLines(key) + source.str();
    auto* pShader = new Vistra::Shader();
    pShader->SetName(name);
    EXPECT_TRUE(pShader->LoadEffect(key, name, text.data(), uint32_t(text.size()), ++m_uSerial, true)) << name.c_str();
    out = pShader;
  }

private:
  uint32_t m_uSerial = 7000;
};

struct ParticleDrawRig
{
  // The texture every particle texture handle resolves to.
  static Vistra::vd3d::IDirect3DTexture9*& Texture()
  {
    static Vistra::vd3d::IDirect3DTexture9* s_pTexture = nullptr;
    return s_pTexture;
  }

  void Start(Vistra::vd3d::IDirect3DDevice9* d)
  {
    using namespace Vistra::vd3d;
    ASSERT_EQ(d->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &Texture(), nullptr), S_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(Texture()->LockRect(0, &locked, nullptr, 0), S_OK);
    *static_cast<uint32_t*>(locked.pBits) = 0xFFFFFFFFu;
    Texture()->UnlockRect(0);
    Vistra::Shader::SetTextureHooks([](int32_t) -> IDirect3DBaseTexture9* { return Texture(); }, nullptr, nullptr);
    Vistra::SetParticleTextureLookup([](const char*) { return 1; });
    pRenderer = std::make_unique<Vistra::ParRenderer>(d, &effects);
    queue.reset(Vistra::CreateRenderQueue(d));
  }

  void Stop()
  {
    queue.reset();
    Vistra::Particles::ResetPending();
    pRenderer.reset();
    Vistra::SetParticleTextureLookup(nullptr);
    Vistra::Shader::SetTextureHooks(nullptr, nullptr, nullptr);
    if (Texture())
      Texture()->Release();
    Texture() = nullptr;
  }

  BootParticleEffects effects;
  std::unique_ptr<Vistra::ParRenderer> pRenderer;
  std::unique_ptr<Vistra::IRenderQueue> queue;
};

} // namespace Verdano::Test
