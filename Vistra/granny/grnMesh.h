// Meshes of model files: up to 64 sub-meshes, each with one material, a
// range of packed vertices and a range of 16-bit indices. A mesh is loaded
// from a single model file (float vertices packed here) or in place from a
// packed mesh record whose vertices already sit in the shared buffers.
// Loading runs on any thread; after loading a mesh is only read, but for the
// material set-up and the depth link, which the render side does.
#pragma once

#include <cstdint>
#include <string>
#include <memory>
#include <vector>

#include "Corvel/core/crRefCounted.h"
#include "Corvel/core/crStrID.h"
#include "Vistra/granny/grnRenderAnim.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/vmdl/vmdlData.h"

namespace Corvel {
class IBlock;
}
namespace vmdl {
class File;
}

namespace Vistra {

enum GrannyMeshLoadFlags : uint32_t { emlKeepCopy = 1, emlCreateBuffers = 2 };

// Where packed meshes find their data: one record image and the shared
// buffers with their sizes; the running offsets (bytes) advance per sub-mesh.
struct PackedMeshCursor
{
  void* pData = nullptr;
  uint32_t uLength = 0;           // bytes of the image
  VertexBuffer* pVertices = nullptr;
  IndexBuffer* pIndices = nullptr;
  uint32_t uVertexOffset = 0, uIndexOffset = 0;
  uint32_t uVertexBytes = 0, uIndexBytes = 0;  // totals of the shared buffers
  std::string name, why;  // of the last image loaded: the mesh's name when read, and why it failed
};

// Hands packed data over to the buffer ranges. The engine installs its
// upload queue while it draws (the frame being built takes them, the render
// thread writes at once); without it the data goes through the wrappers'
// locks at once.
struct MeshUploader
{
  uint32_t (*pfnMark)() = nullptr;  // uploads queued so far
  void (*pfnVertices)(VertexBuffer& range, std::vector<uint8_t>&& bytes) = nullptr;
  void (*pfnIndices)(IndexBuffer& range, const uint16_t* pIndices, uint32_t uCount) = nullptr;
  void (*pfnDiscardSince)(uint32_t uMark) = nullptr;  // drops what was queued after the mark
};
void SetMeshUploader(const MeshUploader& uploader);
// Back to writing at once.
void ResetMeshUploader();

// The pools sub-meshes of single files take their ranges from (set by InitGrannyCaches).
void SetMeshBufferPools(IVBManager* pVertices, IIBManager* pIndices);

class GrannyMesh final : public IMesh, public Corvel::CRefCounted
{
public:
  static constexpr int32_t kMaxSubMeshes = 64;
  static constexpr uint32_t kDepthNameBuffer = 512;

  struct SubMesh
  {
    VertexBuffer vertices{"GrannyMesh::SubMesh"};
    IndexBuffer indices;
    std::vector<uint8_t> sourceCopy;  // emlKeepCopy only
    std::vector<uint16_t> indexCopy;  // emlKeepCopy only
    int32_t nVertexCount = 0, nIndexCount = 0, nBoneBindingCount = 0;
    int32_t nFormat = -1;
    vd3d::IDirect3DVertexDeclaration9* pDeclaration = nullptr;
    int32_t nMaxBonesPerVertex = 0, nMaterialIndex = 0, nWind = 0;
    int32_t nSerial = 0;              // render ops sort by it
    SubMesh* pDepth = nullptr;        // the companion's sub-mesh of the same index
    uint32_t uPackedVertexOffset = 0, uPackedIndexOffset = 0;  // bytes into the shared buffers
  };

  GrannyMesh() = default;
  ~GrannyMesh() override;
  GrannyMesh(const GrannyMesh&) = delete;
  GrannyMesh& operator=(const GrannyMesh&) = delete;

  // Reads a whole model file out of the block and loads it; false with a
  // "GrMesh" message when the file is refused.
  bool LoadFromBlock(Corvel::RCPtr<Corvel::IBlock> block, const char* pName, uint32_t uFlags, int32_t nInstances);
  // Builds the mesh from the file's first model (the file stays the mesh's).
  bool Load(vmdl::File* pFile, const char* pName, uint32_t uFlags, int32_t nInstances);
  // Over a packed record; advances the cursor's offsets. False when the
  // record is damaged or its ranges run past the shared buffers.
  bool LoadInplace(PackedMeshCursor& cursor);
  static bool CheckModel(const vmdl::FileInfo& info, const char* pName);
  void Unload();
  // The companion's name into out (kDepthNameBuffer bytes); false when the name has none.
  static bool MakeDepthName(const char* pName, char* pOut);

  int32_t GetType() const override { return kGrannyResourceType; }
  int32_t GetInstanceCount() const override { return m_nInstances; }
  int32_t GetVertexCount() const override { return m_nVertexTotal; }
  int32_t GetTriangleCount() const override { return m_nTriangleTotal; }
  bool SetupMaterials(MeshMaterialSet& set) override;
  bool IsStatic() const override { return m_BoneNames.empty(); }
  void SetDepthMesh(IMesh* pDepth) override;

  // The renderer's instancing limit (1 to 32), read by the material set-up.
  static void SetInstanceLimit(int32_t nLimit);

  int32_t GetSubMeshCount() const { return m_nSubMeshes; }
  SubMesh& GetSubMesh(int32_t i) { return m_pSubMeshes[i]; }
  const float* GetBox() const { return m_fBox; }
  const float* GetSphere() const { return m_fSphere; }  // centre xyz, radius
  const float* GetDequantisation() const { return m_fDequant; }
  // Decode vector of packed positions: centre x, y, z and step.
  const float* GetCentreAndStep() const { return m_fCentreAndStep; }
  const std::vector<Corvel::StrID>& GetBoneNames() const { return m_BoneNames; }
  bool HasRootBone() const { return m_bHasRootBone; }
  GrannyMesh* GetDepthMesh() const { return m_pDepthMesh; }
  const vmdl::Model* GetModel() const { return m_pModel; }
  bool KeepsFile() const { return m_pFile != nullptr; }
  // The source file name of the model data ("" when unknown or released).
  const char* GetSourceFileName() const;

private:
  bool AllocateSubMeshes(int32_t nCount);
  bool ReadSubMesh(int32_t i, const vmdl::Mesh& mesh, bool bPreprocessed, const char* pName);
  void FinishBounds();
  void MergeBounds(int32_t i, const vmdl::Mesh& mesh);
  bool FillSubMesh(int32_t i, const vmdl::Mesh& mesh, bool bPreprocessed, uint32_t uFlags, const char* pName);
  void Upload(SubMesh& s, const vmdl::Mesh& mesh, bool bPreprocessed);
  bool AttachPacked(int32_t i, PackedMeshCursor& cursor);
  bool ReadBoneNames(const vmdl::Model& model);

  int32_t m_nVertexTotal = 0, m_nTriangleTotal = 0, m_nBoneCount = 0;
  float m_fSphere[4] = {0, 0, 0, 0};
  float m_fBox[6] = {0, 0, 0, 0, 0, 0};
  bool m_bHasBounds = false;
  std::unique_ptr<SubMesh[]> m_pSubMeshes;
  int32_t m_nSubMeshes = 0;
  float m_fDequant[16] = {};
  float m_fCentreAndStep[4] = {};
  float m_fOffset[3] = {}, m_fScale[3] = {};
  std::vector<Corvel::StrID> m_BoneNames;  // lower case; empty without a skeleton
  bool m_bHasRootBone = false;
  int32_t m_nInstances = 1;
  GrannyMesh* m_pDepthMesh = nullptr;  // not counted
  vmdl::File* m_pFile = nullptr;       // owned; kept only for skinned meshes
  void* m_pInplace = nullptr;          // not owned
  const vmdl::Model* m_pModel = nullptr;
};

} // namespace Vistra
