// Drawing the grass: one instanced draw per record, the class's mesh in
// stream 0 and the record's eight-byte instances in stream 1, for the cells
// under the view's visible patches within the fade range.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdEffect.h"
#include "Vistra/granny/grnMesh.h"
#include "Vistra/granny/grnCaches.h"
#include "Vistra/granny/grnVertexFormat.h"
#include "Vistra/landscape/trGrass.h"
#include "Vistra/landscape/trTerrainQuadtree.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reDeviceInfo.h"
#include "Vistra/shader/reMaterialRecord.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reShaderKey.h"
#include "Vistra/shader/reStandardParams.h"

namespace Vistra {

namespace Var = Pelgin::Var::vistra;
using namespace vd3d;

namespace {

// The diagonal of a 48 m cell: a cell whose far corner is still inside the
// fade start takes the near shader.
constexpr float kCellDiagonal = 67.88225f;
constexpr const char* kGrassEffect = "shaders/vistra/DL_Grass.fx";
constexpr uint32_t kGrassMapBits = 0x1; // DIFFUSEMAP: the only map a tuft samples

// The material of the state's first level (its first material), through the
// engine's lookup; null without one.
const MaterialRecord* GrassMaterial(const Pelgin::Entity::State& state, const Grass::MaterialLookup& lookup)
{
  if (!lookup || state.m_LODs.empty() || state.m_LODs[0].m_Materials.empty())
    return nullptr;
  const std::string& name = state.m_LODs[0].m_Materials[0].m_File;
  return name.empty() ? nullptr : lookup(name.c_str());
}

// The effect's grass parameters, looked up once per shader: the four the
// drawing sets per record and the frame's grass wind.
class GrassShaderData final : public IShaderData
{
public:
  void Apply(Shader& shader) override
  {
    if (m_pShader == &shader)
      return;
    m_pShader = &shader;
    for (int i = 0; i < kCount; ++i)
      m_h[i] = shader.GetParameterHandle(kNames[i]);
  }
  bool IsOwnedByShader() const override { return true; }
  // A handle the effect does not have stays null and is never set.
  void Set(Shader& shader, int i, const Corvel::Vec4F& v) const
  {
    if (m_h[i])
      shader.GetEffect()->SetVector(m_h[i], &v);
  }
  Shader::Handle Handle(int i) const { return m_h[i]; }

  static constexpr int kCount = 5;
  static constexpr const char* kNames[kCount] = {"WorldScale", "WorldOffset", "Unpack", "GrassFade", "GrassWind"};

private:
  Shader* m_pShader = nullptr;
  Shader::Handle m_h[kCount] = {};
};

enum { kWorldScale, kWorldOffset, kUnpack, kGrassFade, kGrassWind };

GrassShaderData* DataOf(Shader& shader)
{
  if (!shader.GetShaderData()) {
    shader.SetShaderData(new GrassShaderData);
    shader.ApplyShaderData();
  }
  auto* pData = static_cast<GrassShaderData*>(shader.GetShaderData());
  pData->Apply(shader);
  return pData;
}

// Stream 0 is the mesh format's own; stream 1 adds the instance's two words
// as colours in texture coordinates 6 and 7.
IDirect3DVertexDeclaration9* CreateInstancedDeclaration(int32_t nFormat)
{
  IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  const D3DVERTEXELEMENT9* pOwn = nFormat >= 0 && nFormat < GrannyVF_GetCount() ? GrannyVF_GetElements(nFormat) : nullptr;
  if (!pDevice || !pOwn)
    return nullptr;
  std::vector<D3DVERTEXELEMENT9> elements;
  for (const D3DVERTEXELEMENT9* p = pOwn; p->Stream != 0xFF; ++p)
    elements.push_back(*p);
  elements.push_back({1, 0, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_TEXCOORD, 6});
  elements.push_back({1, 4, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_TEXCOORD, 7});
  elements.push_back(D3DDECL_END());
  IDirect3DVertexDeclaration9* pDecl = nullptr;
  if (HRESULT hr = pDevice->CreateVertexDeclaration(elements.data(), &pDecl); FAILED(hr)) {
    LogD3DError(hr, "grass: instanced declaration of format %d", nFormat);
    return nullptr;
  }
  return pDecl;
}

} // namespace

// The render data of one grass class, made the first time a record of it is drawn.
struct Grass::TypeEntry
{
  Corvel::RCPtr<IMesh> mesh;
  const GrannyMesh::SubMesh* pSub = nullptr;  // null: the class cannot be drawn
  IDirect3DVertexDeclaration9* pDeclaration = nullptr;  // the caches' own
  Corvel::RCPtr<Shader> nearShader, farShader;
  // The deferred kinds' variants (G-buffer, lit colour) by near and far,
  // fetched for the deferred setting they were made under.
  Corvel::RCPtr<Shader> deferred[2][2];
  int32_t nDeferredKey = -1;
  float fUnpack[4] = {};
  float fSize = 0.0f;
  const MaterialRecord* pMaterial = nullptr; // the mesh's textures; null: none
  bool bTried = false;
};

struct Grass::RenderCaches
{
  std::vector<TypeEntry> types;
  std::vector<std::pair<int32_t, IDirect3DVertexDeclaration9*>> declarations;

  ~RenderCaches()
  {
    types.clear();
    for (auto& d : declarations)
      if (d.second)
        d.second->Release();
  }
};

Grass::Grass() = default;
Grass::~Grass()
{
  ReleaseDroppedBuffers();
}

void Grass::RetireRenderCaches()
{
  if (m_pCaches)
    m_Retired.push_back(std::move(m_pCaches));
}

void Grass::ReleaseRenderData()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  for (Cell& cell : m_Grid.cells)
    for (Record& record : cell.records)
      if (record.pBuffer)
        m_Dropped.push_back(std::exchange(record.pBuffer, nullptr));
  ReleaseDroppedBuffers();
  m_pCaches.reset();
  m_Retired.clear();
  m_bResourceFailure = false;
}

void Grass::ReleaseDroppedBuffers()
{
  for (VertexBuffer* pBuffer : m_Dropped) {
    pBuffer->Release();
    delete pBuffer;
  }
  m_Dropped.clear();
}

Grass::DrawStats Grass::GetLastDrawStats()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  return m_LastDraw;
}

Grass::TypeEntry* Grass::GetTypeRenderData(uint32_t uIndex)
{
  if (!m_pCaches)
    m_pCaches = std::make_unique<RenderCaches>();
  std::vector<TypeEntry>& types = m_pCaches->types;
  if (types.size() < m_Grid.names.size())
    types.resize(m_Grid.names.size());
  if (uIndex >= types.size())
    return nullptr;
  TypeEntry& type = types[uIndex];
  if (type.bTried)
    return type.pSub ? &type : nullptr;
  type.bTried = true;
  // The mesh of the class's idle state, first level: grass meshes are single
  // files of the mesh cache (a packed one is taken too).
  Pelgin::ClassRecord* pClass = Pelgin::GetClassByName(m_Grid.names[uIndex]);
  Pelgin::Entity* pEntity = pClass ? pClass->m_pEntity : nullptr;
  Pelgin::Entity::State* pState =
      pEntity && pEntity->HasState(Pelgin::g_nIdleState) ? pEntity->GetState(Pelgin::g_nIdleState, true) : nullptr;
  const char* pMeshName = pState && !pState->m_LODs.empty() ? pState->m_LODs[0].m_MeshFile.c_str() : nullptr;
  Corvel::RCPtr<IMesh> found;
  if (pMeshName && *pMeshName && !FindPackedMesh(pMeshName, found))
    if (GrannyMeshCache* pCache = GetMeshCache())
      pCache->Get(pMeshName, found);
  IMesh* pMesh = found.Get();
  if (!pMesh || pMesh->GetType() != kGrannyResourceType)
    return nullptr;
  auto* pGranny = static_cast<GrannyMesh*>(pMesh);
  if (pGranny->GetSubMeshCount() < 1)
    return nullptr;
  // One instanced declaration per vertex format.
  const int32_t nFormat = pGranny->GetSubMesh(0).nFormat;
  auto& declarations = m_pCaches->declarations;
  auto it = std::find_if(declarations.rbegin(), declarations.rend(),
                         [nFormat](const auto& d) { return d.first == nFormat; });
  if (it != declarations.rend()) {
    type.pDeclaration = it->second;
  } else if (IDirect3DVertexDeclaration9* pDecl = CreateInstancedDeclaration(nFormat)) {
    declarations.emplace_back(nFormat, pDecl);
    type.pDeclaration = pDecl;
  }
  type.pMaterial = GrassMaterial(*pState, m_MaterialLookup);
  if (IShaderCache* pCache = GetShaderCache()) {
    ShaderKey nearKey, farKey;
    ParseShaderDefines("|FAR", farKey);
    // The material's maps choose the variant that samples them.
    const uint32_t uMaps = type.pMaterial ? type.pMaterial->Key.MaterialBits & kGrassMapBits : 0;
    nearKey.MaterialBits = farKey.MaterialBits = uMaps;
    pCache->GetShader(type.nearShader, Corvel::StrID(kGrassEffect), nearKey, true);
    pCache->GetShader(type.farShader, Corvel::StrID(kGrassEffect), farKey, true);
    type.nDeferredKey = -1;
  }
  if (!type.pDeclaration || !type.nearShader || !type.farShader)
    return nullptr;
  type.mesh = pMesh;
  type.pSub = &pGranny->GetSubMesh(0);
  std::copy_n(pGranny->GetCentreAndStep(), 4, type.fUnpack);
  type.fSize = pGranny->GetSphere()[3];
  return &type;
}

// The shader of a pass kind: 0 forward, 1 the G-buffer, 2 the lit colour.
// The deferred variants are fetched again once the deferred type or the
// light buffer's encoding changed (the cache keys them by both).
Shader* Grass::KindShader(TypeEntry& type, int32_t nKind, bool bNear)
{
  if (nKind == 0)
    return bNear ? type.nearShader.Get() : type.farShader.Get();
  const int32_t nKey = GetActiveDeferredType() * 2 + (Var::ExpDeferredLighting != 0 ? 1 : 0);
  IShaderCache* pCache = GetShaderCache();
  if (type.nDeferredKey != nKey && pCache) {
    for (int32_t k = 0; k < 2; ++k)
      for (int32_t n = 0; n < 2; ++n) {
        ShaderKey key;
        if (n == 1)
          ParseShaderDefines("|FAR", key);
        key.MaterialBits = type.pMaterial ? type.pMaterial->Key.MaterialBits & kGrassMapBits : 0;
        if (k == 0)
          key.ForDeferredPass();
        else
          key.ForShadingPass();
        pCache->GetShader(type.deferred[k][n], Corvel::StrID(kGrassEffect), key, true);
      }
    type.nDeferredKey = nKey;
  }
  return type.deferred[nKind - 1][bNear ? 0 : 1].Get();
}

bool Grass::Render(const std::vector<TerrainPatchEntry>& patches, bool bGBuffer)
{
  if (Var::RenderGrass == 0)
    return false;
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  // What the other threads dropped is let go here, on the render thread.
  ReleaseDroppedBuffers();
  m_Retired.clear();
  // The remover and the load and save requests are served at the frame
  // start, under the game lock a load needs; here only the drawing.
  if (!m_Grid.Exists())
    return false;
  m_LastDraw = {};
  IDirect3DDevice9* pDevice = VertexBuffer::GetDevice();
  const float fMax2 = float(Var::GrassFadeRangeMax) * float(Var::GrassFadeRangeMax);
  if (!pDevice || fMax2 < 0.001f)
    return false;
  // Forward, or under deferred lighting the G-buffer or the lit colour.
  const int32_t nKind = bGBuffer ? 1 : GetActiveDeferredType() == 1 ? 2 : 0;
  const float fMin = float(Var::GrassFadeRangeMin);
  const float fSpan = fMax2 - fMin * fMin;
  const Corvel::Vec4F fade = fSpan != 0.0f ? Corvel::Vec4F{-1.0f / fSpan, fMax2 / fSpan, 0.0f, 0.0f}
                                           : Corvel::Vec4F{0.0f, 1.0f, 0.0f, 0.0f};
  m_LastDraw.fade = fade;
  m_Detail.assign(m_Grid.names.size(), 0.0f);
  pDevice->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1);
  for (const TerrainPatchEntry& patch : patches) {
    if (!(patch.uFlags & TerrainPatchEntry::kVisible) || !(patch.fDistSq < fMax2))
      continue;
    const float d = patch.fDistSq > 0.0f ? std::sqrt(patch.fDistSq) : 0.0f;
    const bool bNear = d + kCellDiagonal <= fMin;
    for (int32_t y = patch.nRow; y < patch.nRow + patch.nLodSize; ++y)
      for (int32_t x = patch.nColumn; x < patch.nColumn + patch.nLodSize; ++x) {
        if (x < 0 || y < 0 || x >= m_Grid.nWidth || y >= m_Grid.nHeight)
          continue;
        Cell& cell = m_Grid.cells[size_t(y) * size_t(m_Grid.nWidth) + size_t(x)];
        for (Record& record : cell.records)
          DrawRecord(*pDevice, cell, record, x, y, bNear, d, fade, nKind);
      }
  }
  pDevice->SetStreamSourceFreq(0, 1);
  pDevice->SetStreamSourceFreq(1, 1);
  RequestTypeTextures();
  return m_LastDraw.nDraws > 0;
}

// The streaming demand of each class's material, from the last name down.
void Grass::RequestTypeTextures()
{
  if (!m_pCaches)
    return;
  for (size_t i = std::min(m_Detail.size(), m_pCaches->types.size()); i-- > 0;)
    if (m_Detail[i] > 0.0f && m_pCaches->types[i].pMaterial)
      RequestMaterialTextures(m_pCaches->types[i].pMaterial, m_Detail[i]);
}

void Grass::SetMaterialLookup(MaterialLookup lookup)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  m_MaterialLookup = std::move(lookup);
  // Classes built before take their materials (and variants) at their next draw.
  if (m_pCaches)
    for (TypeEntry& type : m_pCaches->types) {
      type.bTried = false;
      type.nDeferredKey = -1;
    }
}

void Grass::DrawRecord(IDirect3DDevice9& device, Cell& cell, Record& record, int32_t x, int32_t y, bool bNear,
                       float fDistance, const Corvel::Vec4F& fade, int32_t nKind)
{
  if (record.instances.empty() || m_bResourceFailure)
    return;
  const uint32_t uCount = uint32_t(record.instances.size());
  if (!record.pBuffer) {
    IDirect3DVertexBuffer9* pDeviceBuffer = nullptr;
    const uint32_t uBytes = uCount * uint32_t(sizeof(Instance));
    if (FAILED(device.CreateVertexBuffer(uBytes, 0, 0, D3DPOOL_MANAGED, &pDeviceBuffer, nullptr))) {
      CR_PRINT(Corvel::g_chVistra, "%s(%d): Failed to allocate %s %s vertex buffer (%u Kb)\n", "reGrass", 420,
               "MANAGED", "", uBytes / 1024);
      m_bResourceFailure = true;
      return;
    }
    record.pBuffer = new VertexBuffer("Grass instances");
    record.pBuffer->Attach(pDeviceBuffer, 0, uCount, sizeof(Instance));
    pDeviceBuffer->Release();
    if (void* p = record.pBuffer->Lock(0, uCount, 0)) {
      std::copy_n(&record.instances[0].b[0], uBytes, static_cast<uint8_t*>(p));
      record.pBuffer->Unlock();
    }
  }
  TypeEntry* pType = GetTypeRenderData(record.uType);
  if (!pType)
    return;
  // The detail the tufts' textures need here: the mesh's size over the
  // distance, in pixels of the frame's width.
  if (pType->pMaterial && record.uType < m_Detail.size())
    m_Detail[record.uType] =
        std::max(m_Detail[record.uType], pType->fSize * GetQueuePixelWidth() / std::max(fDistance, 1.0f));
  if (FAILED(device.SetStreamSource(1, record.pBuffer->GetDeviceBuffer(), 0, sizeof(Instance))))
    CR_PRINT(Corvel::g_chVistra, "VertexBuffer activation failed\n");
  const GrannyMesh::SubMesh& sub = *pType->pSub;
  const uint32_t uVertexOffset = sub.vertices.GetOffset() == 0xFFFFFFFFu ? 0 : sub.vertices.GetOffset();
  if (FAILED(device.SetStreamSource(0, sub.vertices.GetDeviceBuffer(), uVertexOffset, sub.vertices.GetStride())))
    CR_PRINT(Corvel::g_chVistra, "VertexBuffer activation failed\n");
  device.SetVertexDeclaration(pType->pDeclaration);
  Shader* pShader = KindShader(*pType, nKind, bNear);
  if (!pShader)
    return;
  Shader& shader = *pShader;
  shader.BeginShader();
  const bool bPass = shader.HasEffect() && shader.GetPassCount() > 0;
  if (bPass)
    shader.BeginPass(0);
  shader.SetStandardParams();
  shader.SetMaterialTextures(pType->pMaterial, 0);
  if (shader.HasEffect()) {
    GrassShaderData* pData = DataOf(shader);
    pData->Set(shader, kWorldScale, {47.99f, 47.99f, float(int64_t(cell.nMaxZ) - cell.nMinZ) * 0.01f, 0.0f});
    pData->Set(shader, kWorldOffset, {float(x) * 48.0f, float(y) * 48.0f, float(cell.nMinZ) * 0.01f, 0.0f});
    pData->Set(shader, kUnpack, {pType->fUnpack[0], pType->fUnpack[1], pType->fUnpack[2], pType->fUnpack[3]});
    pData->Set(shader, kGrassFade, fade);
    if (StandardParams* pBlock = GetCurrentStandardParams())
      pData->Set(shader, kGrassWind, pBlock->GetVector(kVecGrassWind));
    shader.CommitChanges();
  }
  device.SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | uCount);
  if (FAILED(device.SetIndices(sub.indices.GetDeviceBuffer())))
    CR_PRINT(Corvel::g_chVistra, "IndexBuffer activation failed\n");
  const uint32_t uStart = sub.indices.GetOffset() == 0xFFFFFFFFu ? 0 : sub.indices.GetOffset() / 2;
  uint32_t uPrims = uint32_t(sub.nIndexCount) / 3;
  if (Var::RenderSingleTriangle && uPrims > 1)
    uPrims = 1;
  device.DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, uint32_t(sub.nVertexCount), uStart, uPrims);
  ++m_LastDraw.nDraws;
  m_LastDraw.nInstances += int32_t(uCount);
  if (bPass)
    shader.EndPass();
  shader.EndShader();
}

} // namespace Vistra
