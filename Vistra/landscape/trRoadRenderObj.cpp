// Road render objects, their ops and the road resources.
#include "Vistra/landscape/trRoadRenderObj.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crStaticStrIDs.h"
#include "Corvel/core/crStats.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/landscape/trRoadSystem.h"
#include "Vistra/queue/rqFrameSlot.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/scene/scSceneFrame.h"
#include "Vistra/shader/reShaderCache.h"

namespace Vistra {

using namespace vd3d;

namespace {

constexpr uint32_t kRoadVbBytes = kRoadVertices * sizeof(RoadVertex);
// Depth tested and written, colour written, no culling: roads are seen from above only.
constexpr uint32_t kRoadStateWord = (1u << 12) | (1u << 20);

// The road line of the statistics text ("vistra.StatsRoads").
class RoadStats final : public Corvel::StatsSender
{
public:
  RoadStats() : Corvel::StatsSender(520) {}
  uint32_t PrintStats(float, uint32_t, int32_t, char* pBuffer, uint32_t uSize) override
  {
    const std::string text = GetRoadStatsText();
    return text.empty() ? 0 : FormatStats(pBuffer, uSize, "%s", text.c_str());
  }
  const char* GetName() override { return "Roads"; }
};

} // namespace

RoadResources& GetRoadResources()
{
  static RoadResources s_Resources;
  return s_Resources;
}

bool RoadResources::MakeIndices(IDirect3DDevice9* pDevice, IndexBuffer& out, const uint16_t* pIndices,
                                uint32_t uCount)
{
  IDirect3DIndexBuffer9* pIB = nullptr;
  if (pDevice->CreateIndexBuffer(uCount * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &pIB, nullptr) !=
      S_OK) {
    CR_PRINT_ERROR(Corvel::g_chDebug, "Road System: unable to create index buffer");
    return false;
  }
  out.Attach(pIB, 0, uCount);
  pIB->Release();
  void* p = nullptr;
  if (pIB->Lock(0, 0, &p, 0) != S_OK) {
    CR_PRINT_ERROR(Corvel::g_chDebug, "Road System: unable to lock index buffer");
    return false;
  }
  std::memcpy(p, pIndices, uCount * 2);
  pIB->Unlock();
  return true;
}

bool RoadResources::Start(IDirect3DDevice9* pDevice, const MaterialRecord* pMaterial)
{
  static RoadStats s_Stats; // made on the render thread with the first start
  Stop();
  if (!pDevice)
    return false;
  uint16_t road[kRoadIndices], cross[kCrossIndices];
  FillRoadIndices(road);
  FillCrossIndices(cross);
  const D3DVERTEXELEMENT9 kElements[] = {{0, 0, D3DDECLTYPE_SHORT4, 0, D3DDECLUSAGE_POSITION, 0},
                                         {0, 8, D3DDECLTYPE_SHORT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                         {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},
                                         {0, 16, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 1},
                                         D3DDECL_END()};
  if (pDevice->CreateVertexDeclaration(kElements, &m_pDecl) != S_OK) {
    CR_PRINT_ERROR(Corvel::g_chDebug, "Road System: unable to create vertex declaration");
    return false;
  }
  if (!MakeIndices(pDevice, m_RoadIndices, road, kRoadIndices) ||
      !MakeIndices(pDevice, m_CrossIndices, cross, kCrossIndices))
    return false;
  int32_t nMax = std::max<int32_t>(0, Pelgin::Var::vistra::MaxRoadElements);
  for (int32_t i = 0; i < nMax; ++i) {
    IDirect3DVertexBuffer9* pVB = nullptr;
    if (pDevice->CreateVertexBuffer(kRoadVbBytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &pVB, nullptr) != S_OK) {
      CR_PRINT_ERROR(Corvel::g_chDebug, "Road System: unable to allocate %d-th vertex buffer for road segment", i);
      return false;
    }
    m_Buffers.push_back(std::make_unique<VertexBuffer>("Road"));
    m_Buffers.back()->Attach(pVB, 0, kRoadVertices, sizeof(RoadVertex));
    pVB->Release();
    m_Free.push_back(nMax - 1 - i);
  }
  if (pMaterial)
    m_Material = *pMaterial;
  m_Material.SubMaterials = nullptr;
  m_Material.SubMaterialCount = 0;
  // Road ops draw one by one: their vertices are their own, no instance rows.
  m_Material.NumInstances = 1;
  m_Material.Key.GeometryBits &= 0x00FFFFFF;
  if (IShaderCache* pCache = GetShaderCache())
    pCache->GetShader(m_Shader, Corvel::StrID(kEffect), m_Material.Key, true);
  m_pDefault = &m_Material;
  m_bReady = m_Shader && m_Shader->HasEffect();
  PrepareDeferred();
  return m_bReady;
}

void RoadResources::PrepareDeferred()
{
  if (m_bReady)
    m_Deferred.Prepare(Corvel::StrID(kEffect), m_Material.Key);
}

void RoadResources::Stop()
{
  m_bReady = false;
  m_Buffers.clear();
  m_Free.clear();
  m_RoadIndices.Release();
  m_CrossIndices.Release();
  if (m_pDecl)
    m_pDecl->Release();
  m_pDecl = nullptr;
  m_Shader = nullptr;
  m_Deferred.Clear();
  m_pDefault = m_pTransition = nullptr;
  m_Lookup = nullptr;
  m_bResolved = false;
}

int32_t RoadResources::AllocSlot()
{
  if (!m_bReady || m_Free.empty())
    return -1;
  int32_t n = m_Free.back();
  m_Free.pop_back();
  return n;
}

void RoadResources::FreeSlot(int32_t nSlot)
{
  if (nSlot >= 0 && nSlot < int32_t(m_Buffers.size()))
    m_Free.push_back(nSlot);
}

VertexBuffer* RoadResources::SlotBuffer(int32_t nSlot)
{
  return nSlot >= 0 && nSlot < int32_t(m_Buffers.size()) ? m_Buffers[size_t(nSlot)].get() : nullptr;
}

void RoadResources::SetRoadMaterials(const MaterialRecord* pDefault, const MaterialRecord* pTransition)
{
  m_pDefault = pDefault ? pDefault : &m_Material;
  m_pTransition = pTransition;
}

// Runs on the render thread just before the draw: the mesh goes up here when
// the records were filled on the build thread, and the world matrix with it.
void RoadRenderOp::SetupShader(Shader* pShader, int, uint32_t)
{
  m_Owner.Upload();
  if (pShader)
    pShader->SetObjectParams(m_Owner.GetWorld(), m_pMaterial, m_uRenderFlags, nullptr, 1.0f);
}

void RoadRenderOp::GetGeometry(Geometry& out)
{
  bool bCross = m_Owner.IsCrossroad();
  out.uVertexCount = bCross ? kCrossVertices : kRoadVertices;
  out.pIndices = &GetRoadResources().Indices(bCross);
  out.uStartIndex = 0;
  out.uIndexCount = bCross ? kCrossIndices : kRoadIndices;
  out.ePrimitive = D3DPT_TRIANGLELIST;
}

void RoadRenderOp::GetVertexBuffer(VertexBuffer*& pBuffer, uint32_t& uFirstVertex)
{
  m_Owner.Upload();
  pBuffer = GetRoadResources().SlotBuffer(m_Owner.GetSlot());
  uFirstVertex = 0;
}

IDirect3DVertexDeclaration9* RoadRenderOp::GetVertexDeclaration(int, bool)
{
  return GetRoadResources().GetDeclaration();
}

uint8_t RoadRenderOp::GetSelectionId() { return *m_Owner.GetSelectionSlot(); }

RoadRenderObj::RoadRenderObj(RoadSystem& roads, int32_t nSegment, int32_t nSlot)
  : m_pRoads(&roads), m_nSegment(nSegment), m_nSlot(nSlot)
{
  RoadSegment* pSeg = roads.Segment(nSegment);
  pSeg->pRenderObj = this;
  m_bCrossroad = pSeg->IsCrossroad();
  Pelgin::GameObject* pObj = pSeg->pObject;
  bool bRoadBase = pObj->m_pClass && Pelgin::IsKindOf(pObj->m_pClass->m_Name, Corvel::g_sid_RoadBase);
  m_uDrawOrder = uint8_t((bRoadBase ? 10 : 0) + ((pObj->GetGameFlags() & Pelgin::gofPermanent) ? 0 : 2) +
                         (m_bCrossroad ? 1 : 0));
  SetMaterial(GetRoadResources().GetDefaultMaterial());
  BuildMesh();
}

RoadRenderObj::~RoadRenderObj()
{
  std::lock_guard<std::recursive_mutex> lock(GetRoadLock());
  if (RoadSegment* pSeg = m_pRoads ? m_pRoads->Segment(m_nSegment) : nullptr; pSeg && pSeg->pRenderObj == this)
    pSeg->pRenderObj = nullptr;
  GetRoadResources().FreeSlot(m_nSlot);
}

void RoadRenderObj::ApplyDrawOrder()
{
  for (RoadRenderOp (&ops)[2] : m_Ops)
    for (RoadRenderOp& op : ops) {
      op.m_uStateWords[1] = kRoadStateWord;
      for (int nPass = 0; nPass < kRenderPasses; ++nPass)
        op.SetPassKey(nPass, (op.GetPassKey(nPass) & ~0xFF0000u) | uint32_t(m_uDrawOrder) << 16);
    }
}

// The road effect draws every colour pass (the material's own effects do
// not read road vertices): forward, and in deferred frames its G-buffer and
// lit-colour variants; roads cast no shadow.
void RoadRenderObj::ChooseShaders()
{
  const RoadResources& res = GetRoadResources();
  for (RoadRenderOp (&ops)[2] : m_Ops)
    for (RoadRenderOp& op : ops) {
      op.FixPassShader(0, res.GetShader(), nullptr);
      for (int32_t nPass = 1; nPass <= 2; ++nPass) {
        Shader* pDeferred = res.GetDeferredShader(nPass);
        op.FixPassShader(nPass, pDeferred ? pDeferred : res.GetShader(), nullptr);
      }
      op.FixPassShader(3, nullptr, nullptr);
    }
}

void RoadRenderObj::SetMaterial(const MaterialRecord* pMaterial)
{
  RoadResources& res = GetRoadResources();
  const MaterialRecord* pTransition = res.GetTransitionMaterial();
  bool bTransition = pTransition && pMaterial == pTransition;
  for (RoadRenderOp (&ops)[2] : m_Ops) {
    ops[0].SetMaterial(bTransition ? res.GetDefaultMaterial() : pMaterial);
    ops[1].SetMaterial(bTransition ? pTransition : res.GetDefaultMaterial());
  }
  ChooseShaders();
  ApplyDrawOrder();
  std::lock_guard<std::recursive_mutex> lock(GetRoadLock());
  if (RoadSegment* pSeg = bTransition && m_pRoads ? m_pRoads->Segment(m_nSegment) : nullptr)
    pSeg->uFlags |= kRoadMeshDirty;
}

void RoadRenderObj::BuildMesh()
{
  RoadMesh mesh;
  if (!m_pRoads || !BuildRoadMesh(*m_pRoads, m_nSegment, mesh))
    return;
  std::copy(mesh.origin, mesh.origin + 3, m_BuildOrigin);
  std::copy(mesh.box, mesh.box + 6, m_Box);
  {
    std::lock_guard<std::mutex> lock(m_MeshLock);
    m_Mesh = mesh;
  }
  m_bUploadPending = true;
  const float dx = m_Box[3] - m_Box[0], dy = m_Box[4] - m_Box[1], dz = m_Box[5] - m_Box[2];
  fRadius = std::max(mesh.sphere[3], 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz));
  if (!m_bBuilt) {
    m_bBuilt = true;
    SyncOrigin();
  }
}

void RoadRenderObj::SyncOrigin()
{
  std::copy(m_BuildOrigin, m_BuildOrigin + 3, m_DrawOrigin);
  // The culling sphere sits in the middle of the road's box: a sphere of half
  // the box's diagonal round the road's start would miss its far end.
  const float* b = m_Box;
  centre = {m_DrawOrigin[0] + 0.5f * (b[0] + b[3]), m_DrawOrigin[1] + 0.5f * (b[1] + b[4]),
            m_DrawOrigin[2] + 0.5f * (b[2] + b[5])};
}

// A script edit holding the road lock defers the rebuild to a later frame.
void RoadRenderObj::Update()
{
  std::unique_lock<std::recursive_mutex> lock(GetRoadLock(), std::try_to_lock);
  if (!lock.owns_lock() || !m_pRoads || m_pRoads->IsLocked())
    return;
  RoadSegment* pSeg = m_pRoads->Segment(m_nSegment);
  if (pSeg && (pSeg->uFlags & kRoadMeshDirty))
    BuildMesh();
}

// The queue asks for the stream while filling records on the build thread
// too; only the render thread may write the device buffer. One buffer
// serves both frame records, so the world matrix goes with what is in it:
// a record queued before a rebuild draws the new mesh at the new origin.
void RoadRenderObj::Upload()
{
  if (!IsQueueRenderThread() || !m_bUploadPending.exchange(false))
    return;
  VertexBuffer* pBuffer = GetRoadResources().SlotBuffer(m_nSlot);
  void* p = pBuffer ? pBuffer->Lock(0, kRoadVertices, 0) : nullptr;
  if (!p)
    return;
  Corvel::Mat4F w = Corvel::Mat4Identity();
  w.m[0][0] = w.m[1][1] = w.m[2][2] = 0.01f;
  {
    std::lock_guard<std::mutex> lock(m_MeshLock);
    std::memcpy(p, m_Mesh.vertices, kRoadVbBytes);
    for (int i = 0; i < 3; ++i)
      w.m[3][i] = m_Mesh.origin[i];
  }
  pBuffer->Unlock();
  m_World = w;
}

void RoadRenderObj::PrepareFrame(const Corvel::Vec3F& cameraPos)
{
  Update();
  if (m_bBuilt)
    SyncOrigin();
  float dx = centre.x - cameraPos.x, dy = centre.y - cameraPos.y;
  fDistance = std::sqrt(dx * dx + dy * dy);
}

// The scene's culling flags mean nothing to the queue: road ops go in plain.
// Only the view's frame record's ops are queued: the render thread draws the
// other record's meanwhile.
bool RoadRenderObj::QueueOps(SceneView& view, uint32_t, float fOpacity, int32_t nViewIndex)
{
  if (int32_t(Pelgin::Var::vistra::RenderRoads) == 0 || !m_bBuilt || !view.pQueue)
    return true;
  RoadRenderOp (&ops)[2] = m_Ops[view.nSlot ? 1 : 0];
  view.pQueue->Add(&ops[0], 0, fOpacity, true, uint32_t(nViewIndex));
  const MaterialRecord* pTransition = GetRoadResources().GetTransitionMaterial();
  if (pTransition && ops[1].GetMaterial() == pTransition)
    view.pQueue->Add(&ops[1], 0, fOpacity, true, uint32_t(nViewIndex));
  return true;
}

RoadRenderObj* RoadSystem::CreateRenderObject(Pelgin::GameObject* pRoad)
{
  std::lock_guard<std::recursive_mutex> lock(GetRoadLock());
  RoadSegment* pSeg = SegmentOf(pRoad);
  RoadResources& res = GetRoadResources();
  if (!pSeg || !res.IsReady())
    return nullptr;
  res.ResolveEntityMaterials();
  int32_t nSlot = res.AllocSlot();
  if (nSlot < 0)
    return nullptr;
  return new RoadRenderObj(*this, int32_t(pSeg - &m_Segments[0]), nSlot);
}

std::string GetRoadStatsText()
{
  if (int32_t(Pelgin::Var::vistra::StatsRoads) == 0)
    return std::string();
  std::lock_guard<std::recursive_mutex> lock(GetRoadLock());
  RoadSystem* pRoads = GetCurrentRoadSystem();
  if (!pRoads)
    return std::string();
  // Element 0 stands for objects without one and is no road.
  int32_t nCross = 0, nAll = pRoads->GetSegmentCount() - 1;
  for (int32_t i = 1; i <= nAll; ++i)
    nCross += pRoads->Segment(i)->IsCrossroad() ? 1 : 0;
  RoadResources& res = GetRoadResources();
  char text[160];
  std::snprintf(text, sizeof(text), "Roads, segments: %d (%d spline, %d cross), free: %d\n    vb: %d, free vb: %d\n",
                nAll, nAll - nCross, nCross, pRoads->GetFreeCount(), res.GetBufferCount(), res.GetFreeCount());
  return text;
}

} // namespace Vistra
