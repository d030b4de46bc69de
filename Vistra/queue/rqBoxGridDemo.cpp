// The demo's box grid and the material start-up it draws with.
#include "Vistra/queue/rqBoxGridDemo.h"

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/material/mtMaterialManager.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reStandardParams.h"

namespace Vistra {

// Defined here, where IRenderQueue is a complete type; the header only declares it, and destroying
// the unique_ptr needs the full type.
BoxGridDemo::BoxGridDemo() = default;

BoxGridDemo::~BoxGridDemo() { Stop(); }

bool BoxGridDemo::Start(vd3d::IDirect3DDevice9* pDevice, const MaterialRecord& material)
{
  // Drops an earlier grid first, so Start can be called again.
  Stop();
  IShaderCache* pCache = GetShaderCache();
  if (!pDevice || !pCache || !m_Mesh.Create(pDevice))
    return false;
  // The boxes keep a pointer to this member, not to the caller's record, so it must stay in place
  // while they exist.
  m_Material = material;
  m_Material.SubMaterials = nullptr;
  m_Material.SubMaterialCount = 0;
  m_Material.NumInstances = kSide * kSide;
  ShaderKey plain = m_Material.Key, instanced = m_Material.Key;
  plain.GeometryBits &= 0x00FFFFFF;
  // The top 8 bits of the geometry bits hold the instance count minus one: 16 boxes give 15, or
  // 0x0F000000. The plain key has them at zero.
  instanced.GeometryBits = (plain.GeometryBits & 0x00FFFFFF) | uint32_t(kSide * kSide - 1) << 24;
  Corvel::RCPtr<Shader> shader, instancedShader;
  pCache->GetShader(shader, Corvel::StrID(kEffect), plain, true);
  pCache->GetShader(instancedShader, Corvel::StrID(kEffect), instanced, true);
  // Only the plain shader is required; without a usable instanced one the boxes are given null for
  // it.
  if (!shader || !shader->HasEffect())
    return false;
  for (int i = 0; i < kSide * kSide; ++i) {
    auto box = std::make_unique<BoxRenderOp>(m_Mesh);
    box->SetMaterial(&m_Material);
    // The grid's own effect, whatever the material's kind would choose.
    box->SetPassShader(0, shader, instancedShader && instancedShader->HasEffect() ? instancedShader.Get() : nullptr);
    // Boxes stand 2 units apart, centred on the origin, from -3 to 3. Box 6 is column 2, row 1,
    // and lands at x = 1, z = -1.
    box->SetWorld(Corvel::Mat4Translation(float(i % kSide) * 2.0f - 3.0f, 0.0f, float(i / kSide) * 2.0f - 3.0f));
    m_Boxes.push_back(std::move(box));
  }
  m_pQueue.reset(CreateRenderQueue(pDevice));
  return m_pQueue != nullptr;
}

void BoxGridDemo::Stop()
{
  // The queue holds plain pointers to the boxes, and the boxes refer to the mesh, so they go in
  // that order.
  m_pQueue.reset();
  m_Boxes.clear();
  m_Mesh.Release();
}

uint32_t BoxGridDemo::Draw(StandardParams& block)
{
  if (!m_pQueue)
    return 0;
  Corvel::Mat4F view = Corvel::Mat4LookAtLH({0.0f, 7.0f, -7.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
  Corvel::Mat4F proj = Corvel::Mat4PerspectiveFovLH(0.9f, 1.0f, 1.0f, 50.0f);
  block.SetMatrix(kMatView, view);
  block.SetMatrix(kMatProjection, proj);
  // Vectors are rows here, so the view matrix comes first in the product.
  block.SetMatrix(kMatViewProjection, Corvel::Mat4Multiply(view, proj));
  // The boxes are added again on each draw, so the previous entries have to go.
  m_pQueue->Clear();
  for (const auto& box : m_Boxes)
    m_pQueue->Add(box.get(), 0, 1.0f, true, 0);
  m_pQueue->Prepare(0);
  m_pQueue->Prepare(1);
  m_pQueue->Render(0);
  const RenderList& list = GetRenderList(*m_pQueue, 0);
  // Boxes merged into an instanced run save draws: 16 sorted entries with 15 saved make one draw
  // call.
  return uint32_t(list.Sorted.size()) - list.uSavedDraws;
}

std::unique_ptr<MaterialManager> StartMaterials(IMaterialTextures* pTextures, int32_t nInstanceCap)
{
  auto pManager = std::make_unique<MaterialManager>(pTextures, nInstanceCap);
  // The shader cache is handed over here, so shader start-up has to come before this call.
  pManager->LoadAll(GetShaderCache());
  for (size_t i = 0; i < pManager->GetSetCount(); ++i) {
    const MaterialSet& set = pManager->GetSet(i);
    CR_PRINT(Corvel::g_chVistra, "Material set %s: %zu materials\n", set.Path.c_str(), set.Records.size());
  }
  // A probe of the fallback: the log tells by address whether the error material answered. The
  // result is used without a null test, so FindMaterial must answer with a record even for an
  // unknown name.
  const MaterialRecord* pUnknown = pManager->FindMaterial("demo/no-such-material");
  CR_PRINT(Corvel::g_chVistra, "Material 'demo/no-such-material' -> '%s' (%s)\n", pUnknown->Name.c_str(),
           pUnknown == &pManager->GetErrorMaterial() ? "the error material" : "found");
  return pManager;
}

} // namespace Vistra
