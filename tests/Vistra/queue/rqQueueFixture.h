// Render ops and queues over the recorder: a shader cache fake that makes
// plain and instanced test effects, materials that pick them, a shared box
// mesh and a configurable test op.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/testShaderCacheStub.h"
#include "Vistra/material/mtMaterialManager.h"
#include "Vistra/engine/enFrameWork.h"
#include "Vistra/queue/rqBoxOp.h"
#include "Vistra/queue/rqFrameSlot.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reDynVBStack.h"
#include "Vistra/shader/reMaterialRecord.h"
#include "Vistra/shader/reShaderCache.h"
#include "tests/Vistra/shader/reShaderFixture.h"

namespace QueueTest {

inline std::string EffectText(int nInstances)
{
  std::string params = nInstances > 1 ? "param int InstancesSupported = " + std::to_string(nInstances) +
                                            "; param vec4 World[" + std::to_string(nInstances * 3) + "];"
                                      : "param mat4 World;";
  return params + "\nglsl vertex { void vs() { gl_Position = vec4(0.0); } }\n"
                  "glsl fragment { void ps() { fx_Color0 = vec4(1.0); } }\n"
                  "technique T { pass P { VertexProgram = vertex(vs); PixelProgram = fragment(ps); } }\n";
}

// One shader per key, each with its own load serial; off the render thread
// (bCreate false) only keys made before are answered.
class FakeShaderCache final : public TestShaders::ShaderCacheStub
{
public:
  void GetShader(Corvel::RCPtr<Vistra::Shader>& out, Corvel::StrID name, const Vistra::ShaderKey& key,
                 bool bCreate) override
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    ++nCalls;
    std::string k = name.c_str() + Vistra::FormatShaderDefines(key) + "/" + std::to_string(key.GeometryBits);
    auto it = shaders.find(k);
    if (it != shaders.end()) {
      out = it->second;
      return;
    }
    if (!bCreate || bFail) {
      out = nullptr;
      return;
    }
    int nInstances = int(key.GeometryBits >> 24) + 1;
    std::string text = EffectText(nInstances);
    out = new Vistra::Shader();
    out->SetName(name);
    EXPECT_TRUE(out->LoadEffect(key, name, text.data(), uint32_t(text.size()), ++uSerial, false));
    shaders[k] = out;
  }
  uint32_t GetLoadCount() const override { return uSerial; }

  std::mutex m_Lock; // the thread tests look up from two threads
  std::map<std::string, Corvel::RCPtr<Vistra::Shader>> shaders;
  uint32_t uSerial = 0x100;
  int nCalls = 0;
  bool bFail = false;
};

// Every kind draws with the test effect in every pass.
inline Corvel::StrID TestKindEffects(Corvel::StrID kind, int, Vistra::ShaderKey&)
{
  return kind.IsEmpty() ? Corvel::StrID() : Corvel::StrID("shaders/vistra/test.fx");
}

// A box with a selection id, a distance and a fixed translucency answer.
class TestOp : public Vistra::IRenderOp
{
public:
  explicit TestOp(Vistra::BoxMesh& mesh) : m_Mesh(mesh) {}
  void GetGeometry(Vistra::Geometry& out) override
  {
    out.uVertexCount = Vistra::BoxMesh::kVertices;
    out.pIndices = &m_Mesh.Indices();
    out.uIndexCount = Vistra::BoxMesh::kIndices;
  }
  void GetVertexBuffer(Vistra::VertexBuffer*& pBuffer, uint32_t& uFirst) override
  {
    pBuffer = &m_Mesh.Vertices();
    uFirst = 0;
  }
  Vistra::vd3d::IDirect3DVertexDeclaration9* GetVertexDeclaration(int, bool bInstanced) override
  {
    return m_Mesh.GetDeclaration(bInstanced);
  }
  bool IsTranslucent(uint32_t) override { return bTranslucent; }
  uint8_t GetSelectionId() override { return uSelection; }
  void WriteInstance(Vistra::Shader*, uint32_t uViewSlot) override { written.push_back(uViewSlot); }
  void SetupShader(Vistra::Shader*, int, uint32_t) override { ++nSetups; }

  bool bTranslucent = false;
  uint8_t uSelection = 0xFF;
  std::vector<uint32_t> written;
  int nSetups = 0;

private:
  Vistra::BoxMesh& m_Mesh;
};

class QueueFixture : public ShaderDeviceTest
{
protected:
  void SetUp() override
  {
    ShaderDeviceTest::SetUp();
    Vistra::SetShaderCache(&cache);
    Vistra::SetMaterialKindEffects(&TestKindEffects);
    Vistra::SetQueueRenderThread(std::this_thread::get_id());
    if (Vistra::GetFrameParity() != 0) // the opacity and distance slots the tests read are parity 0's
      Vistra::FlipFrameParity();
    Vistra::SetQueueInstanceCap(32);
    ASSERT_TRUE(mesh.Create(m_pTracer));
    Vistra::VertexBuffer::SetDevice(m_pTracer);
    Vistra::IndexBuffer::SetDevice(m_pTracer);
    Vistra::CreateInstanceBuffer(32);
  }
  void TearDown() override
  {
    mesh.Release();
    Vistra::DestroyInstanceBuffer();
    Vistra::VertexBuffer::SetDevice(nullptr);
    Vistra::IndexBuffer::SetDevice(nullptr);
    Vistra::SetMaterialKindEffects(nullptr);
    Vistra::SetShaderCache(nullptr);
    Vistra::SetQueueRenderThread(std::thread::id());
    Vistra::SetActiveDeferredType(0);
    ShaderDeviceTest::TearDown();
  }
  // A material of the test kind; nInstances > 1 gives it an instanced shader.
  static Vistra::MaterialRecord Material(uint32_t uId, int nInstances = 1)
  {
    Vistra::MaterialRecord m;
    m.Name = Corvel::StrID("test material");
    m.Kind = Corvel::StrID("mesh-phong");
    m.MaterialId = uId;
    m.Flags = 0x8;
    m.NumInstances = nInstances;
    if (nInstances > 1)
      m.Key.GeometryBits |= uint32_t(nInstances - 1) << 24;
    return m;
  }

  FakeShaderCache cache;
  Vistra::BoxMesh mesh;
};

} // namespace QueueTest
