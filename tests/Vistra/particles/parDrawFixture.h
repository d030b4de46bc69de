// Shared by the particle drawing tests: the description scripts, a null
// device with the particle renderer over it, texture handles handed out by
// name, a shader cache that makes empty shaders and remembers their keys,
// and a queue that only counts what it is given.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/testParticles.h"
#include "common/testShaderCacheStub.h"
#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/particles/parDrawObj.h"
#include "Vistra/particles/parHandOver.h"
#include "Vistra/particles/parRenderer.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/shader/reShader.h"

namespace ParticleDrawTest {

inline std::map<std::string, int32_t>& TextureNames()
{
  static std::map<std::string, int32_t> s_Names;
  return s_Names;
}

inline int32_t FakeTextureHandle(const char* pName)
{
  auto& names = TextureNames();
  auto it = names.try_emplace(pName, int32_t(names.size()) + 10).first;
  return it->second;
}

// Shaders without effects, one per (file, key); each remembers its key.
class KeyedShaderCache final : public TestShaders::ShaderCacheStub
{
public:
  void GetShader(Corvel::RCPtr<Vistra::Shader>& out, Corvel::StrID name, const Vistra::ShaderKey& key,
                 bool) override
  {
    auto* pShader = new Vistra::Shader();
    pShader->SetName(name);
    out = pShader;
    Made.push_back({name, key});
  }
  std::vector<std::pair<Corvel::StrID, Vistra::ShaderKey>> Made;
};

class CountingQueue final : public Vistra::IRenderQueue
{
public:
  uint32_t SetPass(uint32_t u) override { return std::exchange(m_uPass, u); }
  void SetDepthBiasScale(float) override {}
  uint32_t GetPass() const override { return m_uPass; }
  bool SetDeferredSplit(bool) override { return false; }
  void Clear() override { Ops.clear(); }
  uint32_t Add(Vistra::IRenderOp* pOp, uint32_t, float, bool, uint32_t) override
  {
    Ops.push_back(pOp);
    return 1;
  }
  void SetTextureRequestScale(float) override {}
  float GetTextureRequestScale() const override { return 1.0f; }
  void Render(uint32_t) override {}
  void RenderPart(uint32_t, Vistra::ListPart) override {}
  uint32_t GetOpCount() const override { return uint32_t(Ops.size()); }
  void Prepare(uint32_t) override {}
  std::vector<Vistra::IRenderOp*> Ops;

private:
  uint32_t m_uPass = 0;
};

class DrawTest : public ParticleScriptTest
{
protected:
  void SetUp() override
  {
    ParticleScriptTest::SetUp();
    Vistra::vd3d::DeviceConfig config;
    Vistra::vd3d::D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = params.BackBufferHeight = 16;
    pDevice = new Vistra::vd3d::NullDevice(config, params);
    Vistra::VertexBuffer::SetDevice(pDevice);
    Vistra::IndexBuffer::SetDevice(pDevice);
    Vistra::RenderDevice::ClearResourceFailure();
    Vistra::SetParticleTextureLookup(&FakeTextureHandle);
  }

  void TearDown() override
  {
    Objects.clear();
    Vistra::Particles::ResetPending();
    pRenderer.reset();
    Vistra::SetParticleTextureLookup(nullptr);
    Vistra::VertexBuffer::SetDevice(nullptr);
    Vistra::IndexBuffer::SetDevice(nullptr);
    Vistra::RenderDevice::ClearResourceFailure();
    pDevice->Release();
    Pelgin::Var::vistra::MaxParticles.value = 6000;
    Pelgin::Var::vistra::SoftParticles.value = 1;
    Pelgin::Var::vistra::ParticleTexCoordsShrink.value = 1;
    ParticleScriptTest::TearDown();
  }

  void MakeRenderer() { pRenderer = std::make_unique<Vistra::ParRenderer>(pDevice, &Cache); }

  // Loads the descriptions (with the renderer's group test) and makes an object of the system.
  Vistra::ParRenderObj& Object(const char* pSystem)
  {
    if (!pRenderer)
      MakeRenderer();
    if (!Vistra::Particles::GetManager() || !Vistra::Particles::GetManager()->HasSystem(Corvel::StrID(pSystem)))
      Load();
    Objects.push_back(std::make_unique<Vistra::ParRenderObj>(Corvel::StrID(pSystem), 0, nullptr));
    return *Objects.back();
  }

  // A particle of the emitter at behaviour index nCreator, group uBin.
  static Vistra::Particles::Particle Spark(Corvel::Vec3F at, float fSize, int8_t nCreator = 0, uint8_t uBin = 0)
  {
    Vistra::Particles::Particle p;
    p.position = at;
    p.afSize[0] = p.afSize[1] = fSize;
    p.nCreator = nCreator;
    p.uCreatorBin = uBin;
    p.uColor = 0xFF808080u;
    return p;
  }

  // The vertices op i wrote in the current parity.
  const Vistra::ParticleVertex* Vertices(Vistra::ParRenderObj& obj, uint32_t i)
  {
    Vistra::ParRenderOp& op = *obj.Op(i);
    int nParity = Vistra::Particles::GetParticleParity();
    return reinterpret_cast<const Vistra::ParticleVertex*>(pRenderer->GetCpuArray(nParity) + op.BackVB.GetOffset());
  }

  Vistra::vd3d::CoreDevice* pDevice = nullptr;
  KeyedShaderCache Cache;
  std::unique_ptr<Vistra::ParRenderer> pRenderer;
  std::vector<std::unique_ptr<Vistra::ParRenderObj>> Objects;
};

} // namespace ParticleDrawTest
