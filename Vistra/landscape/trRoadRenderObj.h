// Road render objects: each road piece is drawn by one render object of the
// scene with two ops, the road surface and an optional transition overlay,
// from a vertex buffer of the process-wide road pool. The ops exist once per
// frame record: the builder queues the record it fills while the render
// thread draws the other record's ops. The pool, the shared index buffers,
// the vertex declaration, the road effect and the road materials are the
// road resources, made on the render thread at start-up.
//
// Rules: resources start and stop on the render thread; render objects are
// made by the scene (any thread) under the road lock, rebuild their mesh in
// PrepareFrame (build thread) and upload it when the render thread draws;
// they draw with the uploaded mesh's world matrix, the render thread's own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Corvel/core/crRefCounted.h"
#include "Corvel/core/crVector.h"
#include "Vistra/landscape/trRoadMesh.h"
#include "Vistra/queue/rqRenderOp.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/scene/scDeferredVariants.h"
#include "Vistra/scene/scSceneObject.h"
#include "Vistra/shader/reMaterialRecord.h"
#include "Vistra/shader/reShader.h"

namespace Vistra {

class RoadSystem;
class RoadRenderObj;

class RoadResources
{
public:
  static constexpr const char* kEffect = "shaders/vistra/road.fx";

  // Index buffers, declaration, "vistra.MaxRoadElements" vertex buffers and
  // the road shader; false (after the report) leaves roads undrawn.
  bool Start(vd3d::IDirect3DDevice9* pDevice, const MaterialRecord* pMaterial);
  void Stop();
  bool IsReady() const { return m_bReady; }

  // A free vertex buffer slot, or -1.
  int32_t AllocSlot();
  void FreeSlot(int32_t nSlot);
  VertexBuffer* SlotBuffer(int32_t nSlot);
  int32_t GetBufferCount() const { return int32_t(m_Buffers.size()); }
  int32_t GetFreeCount() const { return int32_t(m_Free.size()); }
  IndexBuffer& Indices(bool bCrossroad) { return bCrossroad ? m_CrossIndices : m_RoadIndices; }
  vd3d::IDirect3DVertexDeclaration9* GetDeclaration() const { return m_pDecl; }
  Shader* GetShader() const { return m_Shader.Get(); }
  // The G-buffer (1) and lit-colour (2) variants of the road effect under
  // the deferred setting in effect; null when forward or not yet prepared.
  Shader* GetDeferredShader(int32_t nPass) const { return m_Deferred.Get(nPass); }
  // Render thread, at a frame start: fetches the variants of the setting in effect.
  void PrepareDeferred();

  // The road materials: the surface ("idle" state) and the overlay
  // ("transition" state) of the entity "RoadSpline"; null when missing.
  const MaterialRecord* GetDefaultMaterial() const { return m_pDefault; }
  const MaterialRecord* GetTransitionMaterial() const { return m_pTransition; }
  void SetRoadMaterials(const MaterialRecord* pDefault, const MaterialRecord* pTransition);
  // The engine's material sets by name (null: no such material); set after
  // Start, dropped by Stop (trRoadMaterials.cpp).
  using MaterialLookup = std::function<const MaterialRecord*(const char*)>;
  void SetMaterialLookup(MaterialLookup lookup) { m_Lookup = std::move(lookup); }
  // Once per start, before the first road render object: the materials of
  // the "idle" and "transition" states of the entity "RoadSpline"; the
  // built-in surface stays where the entity, a state or a material is missing.
  void ResolveEntityMaterials();

private:
  bool MakeIndices(vd3d::IDirect3DDevice9* pDevice, IndexBuffer& out, const uint16_t* pIndices, uint32_t uCount);

  std::vector<std::unique_ptr<VertexBuffer>> m_Buffers;
  std::vector<int32_t> m_Free;
  IndexBuffer m_RoadIndices, m_CrossIndices;
  vd3d::IDirect3DVertexDeclaration9* m_pDecl = nullptr;
  Corvel::RCPtr<Shader> m_Shader;
  DeferredVariants m_Deferred;
  MaterialRecord m_Material;
  const MaterialRecord* m_pDefault = nullptr;
  const MaterialRecord* m_pTransition = nullptr;
  bool m_bReady = false;
  MaterialLookup m_Lookup;
  MaterialRecord m_Idle, m_Transition; // adjusted copies of the entity's materials
  bool m_bResolved = false;
};

RoadResources& GetRoadResources();

class RoadRenderOp final : public IRenderOp
{
public:
  explicit RoadRenderOp(RoadRenderObj& owner) : m_Owner(owner) {}
  void SetupShader(Shader* pShader, int nInstanced, uint32_t uViewSlot) override;
  void GetGeometry(Geometry& out) override;
  void GetVertexBuffer(VertexBuffer*& pBuffer, uint32_t& uFirstVertex) override;
  vd3d::IDirect3DVertexDeclaration9* GetVertexDeclaration(int nPass, bool bInstanced) override;
  bool IsTranslucent(uint32_t) override { return false; }
  uint8_t GetSelectionId() override;

private:
  RoadRenderObj& m_Owner;
};

class RoadRenderObj final : public SceneRenderObj
{
public:
  static constexpr int32_t kType = 0x119f5c93;

  // Takes the vertex buffer slot; builds the mesh at once.
  RoadRenderObj(RoadSystem& roads, int32_t nSegment, int32_t nSlot);
  ~RoadRenderObj() override;

  int32_t GetType() const override { return kType; }
  void PrepareFrame(const Corvel::Vec3F& cameraPos) override;
  bool QueueOps(SceneView& view, uint32_t uOpFlags, float fOpacity, int32_t nViewIndex) override;
  bool SwitchLod(int32_t) override { return true; }
  uint8_t* GetSelectionSlot() override { return &m_uSelection; }

  // The transition material puts the surface under the overlay and rebuilds.
  void SetMaterial(const MaterialRecord* pMaterial);
  // Rebuilds the mesh from the segment when it asks for it (not while the
  // road system is held by a script edit).
  void Update();
  // The road system goes away before its render objects: they keep their
  // last mesh and touch it no more. Under the road lock.
  void DetachFromRoads() { m_pRoads = nullptr; }
  void BuildMesh();
  // The culling sphere from the origin of the last build; the builder's, as
  // it prepares the road for a frame.
  void SyncOrigin();
  // Hands the mesh to the vertex buffer and takes its origin as the world
  // matrix; render thread.
  void Upload();

  uint8_t GetDrawOrder() const { return m_uDrawOrder; }
  bool IsBuilt() const { return m_bBuilt; }
  bool IsCrossroad() const { return m_bCrossroad; }
  int32_t GetSlot() const { return m_nSlot; }
  int32_t GetSegment() const { return m_nSegment; }
  const RoadMesh& GetMesh() const { return m_Mesh; }
  // The surface (0) or overlay (1) op of a frame record.
  RoadRenderOp& Op(int i, int32_t nRecord = 0) { return m_Ops[nRecord ? 1 : 0][i ? 1 : 0]; }
  // The world matrix of the mesh in the vertex buffer; render thread.
  const Corvel::Mat4F& GetWorld() const { return m_World; }
  const float* GetLocalBBox() const { return m_Box; }

private:
  void ApplyDrawOrder();
  // Every colour pass of both ops from the road effect: the forward shader,
  // and the deferred variants of the setting in effect (a change of setting
  // makes the render objects again, so they are chosen at construction).
  void ChooseShaders();

  RoadSystem* m_pRoads; // null once the road system is gone; read and cleared under the road lock
  int32_t m_nSegment, m_nSlot;
  float m_DrawOrigin[3] = {}, m_BuildOrigin[3] = {};
  bool m_bBuilt = false, m_bCrossroad = false;
  float m_Box[6] = {};
  // Per frame record, the surface and the overlay: queueing writes the op's
  // opacity and render flags, which the render thread reads as it draws.
  RoadRenderOp m_Ops[2][2] = {{RoadRenderOp{*this}, RoadRenderOp{*this}}, {RoadRenderOp{*this}, RoadRenderOp{*this}}};
  uint8_t m_uSelection = 0xFF;
  uint8_t m_uDrawOrder = 0;
  Corvel::Mat4F m_World = Corvel::Mat4Identity(); // render thread: written by Upload
  std::mutex m_MeshLock; // the build side writes the mesh, the render thread uploads it
  RoadMesh m_Mesh;
  std::atomic<bool> m_bUploadPending{false};
};

// The statistics line of the current road system ("vistra.StatsRoads");
// empty when off or without one.
std::string GetRoadStatsText();

} // namespace Vistra
