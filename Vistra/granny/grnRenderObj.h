// The drawable instance of one model mesh: one render op per sub-mesh and,
// for skinned meshes, an animation state. A game render object owns it,
// binds the mesh, sets materials, plays animations and queues its ops each
// frame. Skinned ops upload three palette rows per bone of their binding.
// Threads: SetAnim, and deleting an object that animates, hold the Granny
// lock; poses are updated and bones read on the caller's own frame side.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "Vistra/granny/grnAnimState.h"
#include "Vistra/granny/grnMesh.h"
#include "Vistra/queue/rqRenderObj.h"
#include "Vistra/queue/rqRenderOp.h"

namespace Vistra {

class GrannyRenderObj final : public IRenderObj
{
public:
  static constexpr uint32_t kTypeID = 0x5a31;
  // A byte holds packed index 85 * 3: bindings above this are drawn unskinned.
  static constexpr uint32_t kMaxBindingBones = 86;

  class RenderOp final : public IRenderOp
  {
  public:
    RenderOp() = default;
    ~RenderOp() override;
    void Init(GrannyRenderObj* pOwner, GrannyMesh::SubMesh* pSub, const float* pDecode);
    // Binds the sub-mesh's bones to the skeleton; false when it cannot be addressed.
    bool Bind(const vmdl::Mesh& mesh, const vmdl::Skeleton& skel);
    void FreeBinding();

    void SetupShader(Shader* pShader, int nInstanced, uint32_t uViewSlot) override;
    void SetupShaderInstanced(Shader* pShader) override;
    void WriteInstance(Shader* pShader, uint32_t uViewSlot) override;
    void GetGeometry(Geometry& out) override;
    void GetVertexBuffer(VertexBuffer*& pBuffer, uint32_t& uFirstVertex) override;
    vd3d::IDirect3DVertexDeclaration9* GetVertexDeclaration(int nPass, bool bInstanced) override;
    bool IsTranslucent(uint32_t uViewSlot) override;
    uint8_t GetSelectionId() override;

    GrannyMesh::SubMesh* GetSubMesh() const { return m_pSub; }
    const vmdl::MeshBinding* GetBinding() const { return m_pBinding; }
    const float* m_pWorld = nullptr; // the transform block's cached matrix

  private:
    void SetDecodeVector(Shader& shader);
    void UploadBones(Shader& shader);

    GrannyRenderObj* m_pOwner = nullptr;
    GrannyMesh::SubMesh* m_pSub = nullptr;
    vmdl::MeshBinding* m_pBinding = nullptr;
    const float* m_pDecode = nullptr;
  };

  GrannyRenderObj() = default;
  ~GrannyRenderObj() override;
  // Objects made with new live in the "GrannyRenderObj" block pool.
  static void* operator new(size_t uSize);
  static void operator delete(void* p);

  uint32_t GetTypeID() override { return kTypeID; }
  uint32_t GetVertexCount() override;
  uint32_t GetTriangleCount() override;
  const Bounds& GetLocalBounds() override;
  void SetMesh(Corvel::RCPtr<IMesh>* pMesh) override;
  void SetAnim(int32_t nChannel, Pelgin::AnimState* pRecord, IRenderAnim* pAnim, uint32_t uNow, int32_t nFade,
               uint32_t uStateChange) override;
  int32_t GetBaseAnimState() override;
  void SetTime(uint32_t uTime) override { m_nTime = int32_t(uTime); }
  void SetAnimSpeed(int32_t nPercent) override;
  void SetMaterial(const MaterialList* pList) override;
  bool Render(IRenderQueue* pQueue, uint32_t uFlags, float fOpacity, uint32_t uView) override;
  void UpdateAnimation() override;
  void ReleaseBoneController(int32_t nBone) override;
  void ApplyBoneController(const BoneController* pDesc) override;
  uint32_t GetAnimValue() override;
  bool IsNoShadowCast() override { return false; }
  bool CastsShadow() override { return (m_uMaterialBits & 0x200) != 0; }
  const float* GetLocalBBox() override;
  void ResetAnimation(int32_t nBone) override;
  int32_t GetBoneIndex(const Corvel::StrID* pName) override;
  void GetBoneMatrix(int32_t nBone, float* pOut) override;
  bool HasAlphaParts() override;
  uint8_t* GetSelectionSlot() override { return &m_uSelection; }
  ObjectTransform* SetTransform(ObjectTransform* pTransform) override;

  GrannyMesh* GetMesh() const { return m_pMesh; }
  GrannyAnimState* GetAnimState() const { return m_pAnim.get(); }
  RenderOp* GetRenderOp(uint32_t i) const { return &m_pOps[i]; }
  uint32_t GetMaterialBits() const { return m_uMaterialBits; }

private:
  void ClearMesh();
  GrannyAnimState& AnimState();

  GrannyMesh* m_pMesh = nullptr; // the owner keeps it alive
  uint32_t m_uMaterialBits = 0;
  int32_t m_nTime = 0; // ms
  std::unique_ptr<GrannyAnimState> m_pAnim;
  uint8_t m_uSelection = 0xFF;
  std::unique_ptr<RenderOp[]> m_pOps;
  uint32_t m_uOps = 0;
};

// Serialises channel changes and the destruction of animated objects.
std::mutex& GetGrannyLock();

} // namespace Vistra
