// Meshes of model files and of packed mesh records.
#include "Vistra/granny/grnMesh.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/granny/grnMaterialSource.h"
#include "Vistra/granny/grnReader.h"
#include "Vistra/granny/grnVertexFormat.h"
#include "Vistra/vmdl/vmdlFile.h"

namespace Vistra {

namespace {

constexpr uint32_t kNameStoreReserve = 64 * 1024;  // bytes of the name store outside data may not take

// One counter for all meshes, atomic because loads run on several threads. fetch_add gives the old
// value, so ReadSubMesh adds 1: the first serial is 1, and 0 marks a sub-mesh not yet read.
std::atomic<int32_t> s_nNextSerial{0};
std::atomic<int32_t> s_nInstanceLimit{1};
// The pools are borrowed, not owned. While either is null, a load with emlCreateBuffers fails in
// FillSubMesh.
IVBManager* s_pVertexPool = nullptr;
IIBManager* s_pIndexPool = nullptr;

// Copies as many bytes as the vector holds, so it must not be larger than the range. When Lock
// gives null nothing is copied and Unlock is not called.
void WriteVertices(VertexBuffer& range, std::vector<uint8_t>&& bytes)
{
  if (void* p = range.Lock(0, range.GetCount(), 0)) {
    std::memcpy(p, bytes.data(), bytes.size());
    range.Unlock();
  }
}

void WriteIndices(IndexBuffer& range, const uint16_t* pIndices, uint32_t uCount)
{
  if (void* p = range.Lock(0, uCount, 0)) {
    std::memcpy(p, pIndices, size_t(uCount) * 2);
    range.Unlock();
  }
}

// Mark and discard are null here because these writers finish before they return and leave nothing
// queued; Load tests both before calling them.
MeshUploader s_Uploader{nullptr, &WriteVertices, &WriteIndices, nullptr};

// The extended data of a preprocessed mesh, laid out as ReadExtended fills it.
struct PreprocessedData
{
  const char* pFormat;
  int32_t nVersion;
  float fBox[6];
  int32_t nVertices, nIndices;
  int32_t nPad[8];
};
// ReadExtended gets only this list and a bare pointer, so entries must match the members of
// PreprocessedData in order, type and count. A change to one needs the same change to the other.
const vmdl::Layout& PreprocessedLayout()
{
  static const vmdl::Layout s_Layout = {
    {"Vertex format", vmdl::MemberType::String, 1}, {"Version", vmdl::MemberType::Int32, 1},
    {"Box", vmdl::MemberType::Real32, 6},           {"NumVertices", vmdl::MemberType::Int32, 1},
    {"NumIndices", vmdl::MemberType::Int32, 1},     {"Pad", vmdl::MemberType::Int32, 8}};
  return s_Layout;
}

struct MaterialData
{
  int32_t nIndex, nWind, nMaxBones;
};
const vmdl::Layout& MaterialLayout()
{
  static const vmdl::Layout s_Layout = {{"Material index", vmdl::MemberType::Int32, 1},
                                        {"Wind", vmdl::MemberType::Int32, 1},
                                        {"MaxBonesPerVertex", vmdl::MemberType::Int32, 1}};
  return s_Layout;
}

// Next multiple of 32, with multiples left alone: 33 gives 64, 32 stays 32 and 0 stays 0.
uint32_t RoundUp32(uint64_t u) { return uint32_t((u + 31) & ~uint64_t(31)); }

// The length test must come first: with a name shorter than the ending, the pointer would start
// before the name.
bool EndsWithNoCase(const char* pName, size_t uLen, const char* pEnd)
{
  size_t uEnd = std::strlen(pEnd);
  return uLen >= uEnd && vmdl::NamesEqual(pName + uLen - uEnd, pEnd);
}

} // namespace

// The struct is copied in without a lock, so a switch must not overlap a load on another thread.
void SetMeshUploader(const MeshUploader& uploader) { s_Uploader = uploader; }

void ResetMeshUploader() { s_Uploader = MeshUploader{nullptr, &WriteVertices, &WriteIndices, nullptr}; }

void SetMeshBufferPools(IVBManager* pVertices, IIBManager* pIndices)
{
  s_pVertexPool = pVertices;
  s_pIndexPool = pIndices;
}

// Clamped to 1 to 32: 0 gives 1 and 100 gives 32. Material entries already set up keep the limit
// they were made with, since SetupMaterials skips them.
void GrannyMesh::SetInstanceLimit(int32_t nLimit) { s_nInstanceLimit = std::min(32, std::max(1, nLimit)); }

GrannyMesh::~GrannyMesh() { Unload(); }

// Also the first step of both loaders and the way out of their failures, so it has to work on an
// empty or half-loaded mesh. The model pointer goes together with the file because it points into
// it.
void GrannyMesh::Unload()
{
  m_BoneNames.clear();
  m_bHasRootBone = false;
  m_pModel = nullptr;
  vmdl::FreeFile(m_pFile);
  m_pFile = nullptr;
  m_pSubMeshes.reset();  // releases the ranges and the copies
  m_nSubMeshes = 0;
  m_nVertexTotal = m_nTriangleTotal = m_nBoneCount = 0;
}

bool GrannyMesh::CheckModel(const vmdl::FileInfo& info, const char* pName)
{
  if (info.Models.size() != 1) {
    CR_PRINT(Corvel::g_chGrMesh, "GrannyMesh::Load(%s) - multiple models per file!", pName);
    return false;
  }
  // The file's mesh list and the model's bindings may differ in length, so the larger is held to
  // the limit: 60 meshes with 70 bindings are refused.
  size_t uMeshes = std::max(info.Meshes.size(), info.Models[0].MeshBindings.size());
  if (uMeshes > size_t(kMaxSubMeshes)) {
    CR_PRINT(Corvel::g_chGrMesh, "GrannyMesh::Load(%s) - too many (%d>%d) meshes in a model!", pName, int(uMeshes),
             kMaxSubMeshes);
    return false;
  }
  if (info.Meshes.empty() || info.Models[0].MeshBindings.empty()) {
    CR_PRINT(Corvel::g_chGrMesh, "GrannyMesh::Load(%s) - no mesh found inside the file!", pName);
    return false;
  }
  // Runs over all meshes of the file, bound to the model or not. A mesh without a material passes,
  // and ReadSubMesh then gives it material index 0, no wind and no bones.
  for (const vmdl::Mesh& m : info.Meshes) {
    if (m.MaterialBindings.size() > 1) {
      CR_PRINT(Corvel::g_chGrMesh, "GrannyMesh::Load(%s) - multiple materials (%d) per mesh (%s)!", pName,
               int(m.MaterialBindings.size()), m.Name);
      return false;
    }
    if (!m.MaterialBindings.empty() && m.MaterialBindings[0]->Extended.empty()) {
      CR_PRINT(Corvel::g_chGrMesh,
               "GrannyMesh::Load(%s) - material for mesh (%s) don't contain extended data! Preprocess mesh first!",
               pName, m.Name);
      return false;
    }
    // Only logged, unlike the cases above: the check goes on and can still succeed.
    if (!m.pIndices && m.IndexCount == 0)
      CR_PRINT(Corvel::g_chGrMesh, "GrannyMesh::Load(%s) - no 16-bit indices found for mesh '%s'!", pName, m.Name);
  }
  return true;
}

// Replacing the array destroys the earlier sub-meshes. The totals restart at zero because
// ReadSubMesh adds to them.
bool GrannyMesh::AllocateSubMeshes(int32_t nCount)
{
  m_pSubMeshes.reset(new SubMesh[size_t(nCount)]);
  m_nSubMeshes = nCount;
  m_nVertexTotal = m_nTriangleTotal = 0;
  return true;
}

// Material data, format, counts and serial of sub-mesh i.
bool GrannyMesh::ReadSubMesh(int32_t i, const vmdl::Mesh& mesh, bool bPreprocessed, const char* pName)
{
  SubMesh& s = m_pSubMeshes[i];
  MaterialData mat{0, 0, 0};
  if (!mesh.MaterialBindings.empty())
    vmdl::ReadExtended(mesh.MaterialBindings[0]->Extended, MaterialLayout(), &mat);
  s.nMaterialIndex = mat.nIndex, s.nWind = mat.nWind, s.nMaxBonesPerVertex = mat.nMaxBones;
  s.nVertexCount = int32_t(mesh.VertexCount);
  s.nIndexCount = int32_t(mesh.IndexCount);
  if (bPreprocessed) {
    PreprocessedData d{};
    vmdl::ReadExtended(mesh.Extended, PreprocessedLayout(), &d);
    s.nFormat = d.pFormat ? GrannyVF_FindByName(d.pFormat) : -1;
    if (s.nFormat < 0) {
      CR_PRINT(Corvel::g_chGrMesh, "GrannyMesh::Load(%s) - can not locate the right vertex format by its name '%s'!",
               pName, d.pFormat ? d.pFormat : "");
      return false;
    }
    // Preprocessed vertices are not measured here, so the box comes from the extended data, and
    // the first sub-mesh's box stands for the whole mesh. It holds the three minima, then the
    // three maxima, as FinishBounds reads them.
    if (i == 0)
      std::memcpy(m_fBox, d.fBox, sizeof m_fBox);
    if (m_pInplace)
      s.nVertexCount = d.nVertices, s.nIndexCount = d.nIndices;
  } else {
    // Wind and instancing take part in choosing the format, so Load must set m_nInstances before
    // it reads the first sub-mesh.
    uint32_t uFlags = (s.nWind ? uint32_t(evfWind) : 0u) | (m_nInstances > 1 ? uint32_t(evfInstancing) : 0u);
    s.nFormat = GrannyVF_FindFormat(mesh.VertexLayout, uFlags, true, false);
    // The packers read the source in the format's own layout.
    if (s.nFormat < 0 || vmdl::LayoutSize(mesh.VertexLayout) != GrannyVF_GetSourceStride(s.nFormat)) {
      CR_PRINT(Corvel::g_chGrMesh, "GrannyMesh::Load(%s) - unable to find appropriate vertex format for mesh '%s'!",
               pName, mesh.Name);
      return false;
    }
  }
  // The counts are signed, so a file count of 0x80000000 or more turns negative. It is refused
  // before it reaches the totals or the buffer sizes.
  if (s.nVertexCount < 0 || s.nIndexCount < 0)
    return false;
  s.pDeclaration = GrannyVF_GetDeclaration(s.nFormat);
  s.nBoneBindingCount = int32_t(mesh.BoneBindings.size());
  s.nSerial = s_nNextSerial.fetch_add(1) + 1;
  m_nVertexTotal += s.nVertexCount;
  // Three indices make a triangle: 300 indices count as 100.
  m_nTriangleTotal += s.nIndexCount / 3;
  if (!bPreprocessed && mesh.VertexCount)
    MergeBounds(i, mesh);
  return true;
}

void GrannyMesh::MergeBounds(int32_t i, const vmdl::Mesh& mesh)
{
  float lo[3], hi[3];
  GrannyVF_ComputeBounds(mesh.VertexLayout, mesh.VertexCount, mesh.pVertices, lo, hi);
  // The box starts afresh at sub-mesh 0, or at the first one with vertices. If sub-mesh 0 is
  // empty, sub-mesh 1 starts it; otherwise values left from an earlier load would be merged in.
  bool bFirst = i == 0 || !m_bHasBounds;
  for (int k = 0; k < 3; ++k) {
    m_fBox[k] = bFirst ? lo[k] : std::min(m_fBox[k], lo[k]);
    m_fBox[3 + k] = bFirst ? hi[k] : std::max(m_fBox[3 + k], hi[k]);
  }
  m_bHasBounds = true;
}

// Must run after all sub-meshes are read and before any is uploaded, as they share one scale and
// offset drawn from the whole box. The sphere encloses the box: corners (0,0,0) and (2,4,4) give
// centre (1,2,2) and radius 3.
void GrannyMesh::FinishBounds()
{
  GrannyVF_ComputeQuantization(m_fBox, m_fBox + 3, m_fOffset, m_fScale, m_fDequant, m_fCentreAndStep);
  float d2 = 0;
  for (int k = 0; k < 3; ++k) {
    m_fSphere[k] = (m_fBox[k] + m_fBox[3 + k]) * 0.5f;
    d2 += (m_fBox[3 + k] - m_fSphere[k]) * (m_fBox[3 + k] - m_fSphere[k]);
  }
  m_fSphere[3] = std::sqrt(d2);
}

// One lower-cased, interned name per skeleton bone.
bool GrannyMesh::ReadBoneNames(const vmdl::Model& model)
{
  m_BoneNames.clear();
  m_bHasRootBone = false;
  m_nBoneCount = model.pSkeleton ? int32_t(model.pSkeleton->Bones.size()) : 0;
  for (int32_t b = 0; b < m_nBoneCount; ++b) {
    // Names longer than 127 characters are cut.
    char name[128];
    std::snprintf(name, sizeof name, "%s", model.pSkeleton->Bones[size_t(b)].Name);
    for (char* p = name; *p; ++p)
      *p = char(std::tolower(static_cast<unsigned char>(*p)));
    // Tested after lower-casing, so the case in the file does not matter, and the text may stand
    // anywhere in the name.
    m_bHasRootBone = m_bHasRootBone || std::strstr(name, "grannyrootbone");
    Corvel::StrID id;
    // When the name store refuses a name the whole load fails; both loaders then unload the mesh.
    if (!id.TryCreate(name, kNameStoreReserve))
      return false;
    m_BoneNames.push_back(id);
  }
  return true;
}

bool GrannyMesh::LoadFromBlock(Corvel::RCPtr<Corvel::IBlock> block, const char* pName, uint32_t uFlags,
                               int32_t nInstances)
{
  std::string error;
  vmdl::File* pFile = ReadModelFile(std::move(block), &error);
  if (!pFile) {
    CR_PRINT(Corvel::g_chGrMesh, "GrannyMesh::Load(%s) - %s", pName, error.c_str());
    return false;
  }
  if (!Load(pFile, pName, uFlags, nInstances))
    return false;
  int32_t nBones = 0;
  // One sub-mesh with bones per vertex above zero is enough to keep the file for the whole mesh.
  // Bone names were interned during Load and outlast the file either way.
  for (int32_t i = 0; i < m_nSubMeshes; ++i)
    nBones += m_pSubMeshes[i].nMaxBonesPerVertex;
  if (nBones == 0) {  // meshes without skinning keep nothing of the file
    m_pModel = nullptr;
    vmdl::FreeFile(m_pFile);
    m_pFile = nullptr;
  }
  return true;
}

// Takes ownership of pFile. Works in two passes: the first reads formats, counts and bounds of
// every sub-mesh, the second allocates and uploads, because packing needs the finished box.
bool GrannyMesh::Load(vmdl::File* pFile, const char* pName, uint32_t uFlags, int32_t nInstances)
{
  Unload();
  m_pInplace = nullptr;
  m_pFile = pFile;
  const vmdl::FileInfo& info = *vmdl::GetFileInfo(pFile);
  // Taken before the first upload, so a failure at a later sub-mesh also drops what the earlier
  // ones queued. The discard comes before Unload, which destroys the ranges those uploads were
  // meant for.
  uint32_t uMark = s_Uploader.pfnMark ? s_Uploader.pfnMark() : 0;
  auto fail = [&] {
    if (s_Uploader.pfnDiscardSince)
      s_Uploader.pfnDiscardSince(uMark);
    Unload();
    return false;
  };
  if (!CheckModel(info, pName))
    return fail();
  m_pModel = &info.Models[0];
  AllocateSubMeshes(int32_t(m_pModel->MeshBindings.size()));
  // The first sub-mesh decides for the whole model; a later one without a known format name in its
  // extended data then fails in ReadSubMesh.
  bool bPre = !m_pModel->MeshBindings[0]->Extended.empty();
  if (bPre && (uFlags & emlKeepCopy)) {
    CR_PRINT(Corvel::g_chGrMesh,
             "GrannyMesh::Load(%s) - trying to load compressed mesh into RAM - FAILED! Set that mesh to uncompressed "
             "export in the art spec and reexport it!",
             pName);
    return false;
  }
  m_nInstances = nInstances;
  // Unload leaves this flag alone, so it is cleared here for MergeBounds to start a new box.
  m_bHasBounds = false;
  for (int32_t i = 0; i < m_nSubMeshes; ++i)
    if (!ReadSubMesh(i, *m_pModel->MeshBindings[size_t(i)], bPre, pName))
      return fail();
  FinishBounds();
  for (int32_t i = 0; i < m_nSubMeshes; ++i)
    if (!FillSubMesh(i, *m_pModel->MeshBindings[size_t(i)], bPre, uFlags, pName))
      return fail();
  if (!ReadBoneNames(*m_pModel))
    return fail();
  return true;
}

// Ranges, copies and uploads of sub-mesh i of a single file.
bool GrannyMesh::FillSubMesh(int32_t i, const vmdl::Mesh& mesh, bool bPreprocessed, uint32_t uFlags, const char* pName)
{
  SubMesh& s = m_pSubMeshes[i];
  uint32_t uStride = GrannyVF_GetPackedStride(s.nFormat), uSource = GrannyVF_GetSourceStride(s.nFormat);
  // Preprocessed vertices are copied as they are, so their layout in the file must already have
  // the packed stride.
  if (bPreprocessed && (!mesh.pVertices || vmdl::LayoutSize(mesh.VertexLayout) != uStride)) {
    CR_PRINT(Corvel::g_chGrMesh, "GrannyMesh::Load(%s) - unable to find appropriate vertex format for mesh '%s'!",
             pName, mesh.Name);
    return false;
  }
  if (uFlags & emlCreateBuffers) {
    if (!s_pVertexPool || !s_pVertexPool->Allocate(s.vertices, uint32_t(s.nVertexCount), uStride)) {
      CR_PRINT(Corvel::g_chGrMesh, "GrannyMesh::Load(%s) - can not allocate %d vertices for mesh '%s'!", pName,
               s.nVertexCount, mesh.Name);
      return false;
    }
    s.vertices.SetManager(s_pVertexPool);
    if (!s_pIndexPool || !s_pIndexPool->Allocate(s.indices, uint32_t(s.nIndexCount))) {
      CR_PRINT(Corvel::g_chGrMesh, "GrannyMesh::Load(%s) - can not allocate %d indices for mesh '%s'!", pName,
               s.nIndexCount, mesh.Name);
      return false;
    }
    s.indices.SetManager(s_pIndexPool);
  }
  if (uFlags & emlKeepCopy) {
    // The copy holds the unpacked source vertices, hence the source stride; Load has already
    // turned away preprocessed meshes with this flag.
    s.sourceCopy.assign(mesh.pVertices, mesh.pVertices + size_t(s.nVertexCount) * uSource);
    s.indexCopy.assign(mesh.pIndices, mesh.pIndices + s.nIndexCount);
  }
  if (uFlags & emlCreateBuffers)
    Upload(s, mesh, bPreprocessed);
  return true;
}

// Needs the scale and offset from FinishBounds and the ranges already allocated by FillSubMesh.
void GrannyMesh::Upload(SubMesh& s, const vmdl::Mesh& mesh, bool bPreprocessed)
{
  std::vector<uint8_t> packed(size_t(s.nVertexCount) * GrannyVF_GetPackedStride(s.nFormat));
  if (bPreprocessed)
    std::memcpy(packed.data(), mesh.pVertices, packed.size());
  else if (s.nVertexCount)
    GrannyVF_PackVertices(s.nFormat, uint32_t(s.nVertexCount), mesh.pVertices, m_fScale, m_fOffset, packed.data(),
                          s.nWind);
  if (s_Uploader.pfnVertices && !packed.empty())
    s_Uploader.pfnVertices(s.vertices, std::move(packed));
  // The indices are passed as a pointer into the file, which LoadFromBlock may free right after
  // Load. An installed uploader must copy them before it returns; the vertices are moved to it
  // instead.
  if (s_Uploader.pfnIndices && s.nIndexCount)
    s_Uploader.pfnIndices(s.indices, mesh.pIndices, uint32_t(s.nIndexCount));
}

// Sub-meshes take consecutive ranges from the cursor, so their order must be that of the data in
// the shared buffers. After a failure part-way, the offsets keep the steps of the sub-meshes
// already attached.
bool GrannyMesh::LoadInplace(PackedMeshCursor& cursor)
{
  Unload();
  // Set before the sub-meshes are read: a non-null value makes ReadSubMesh take the counts from
  // the extended data instead of the mesh itself.
  m_pInplace = cursor.pData;
  cursor.name.clear();
  cursor.why.clear();
  m_pFile = vmdl::Rebase(cursor.pData, cursor.uLength, &cursor.why);
  if (!m_pFile) {
    CR_PRINT(Corvel::g_chDebug, "Failed to rebase pointers of granny mesh!");
    if (cursor.why.empty())
      cursor.why = "its pointers do not rebase";
    return false;
  }
  const vmdl::FileInfo& info = *vmdl::GetFileInfo(m_pFile);
  const char* pName = info.SourceFileName;
  cursor.name = pName ? pName : "";
  if (info.Models.empty() || info.Models[0].MeshBindings.empty() ||
      info.Models[0].MeshBindings.size() > size_t(kMaxSubMeshes)) {
    CR_PRINT(Corvel::g_chGrMesh, "GrannyMesh::Load(%s) - no mesh found inside the file!", pName);
    cursor.why = "no mesh inside";
    Unload();
    return false;
  }
  const vmdl::Model& model = info.Models[0];
  AllocateSubMeshes(int32_t(model.MeshBindings.size()));
  for (int32_t i = 0; i < m_nSubMeshes; ++i)
    if (!ReadSubMesh(i, *model.MeshBindings[size_t(i)], true, pName)) {
      cursor.why = "a sub-mesh does not read";
      Unload();
      return false;
    }
  FinishBounds();
  for (int32_t i = 0; i < m_nSubMeshes; ++i)
    if (!AttachPacked(i, cursor)) {
      CR_PRINT(Corvel::g_chGrMesh, "GrannyMesh::Load(%s) - packed ranges run past the shared buffers!", pName);
      cursor.why = "its packed ranges run past the shared buffers";
      Unload();
      return false;
    }
  bool bBones = ReadBoneNames(model);
  m_pModel = m_BoneNames.empty() ? nullptr : &model;
  if (!bBones) {
    cursor.why = "its bone names do not read";
    Unload();
  }
  return bBones;
}

// Ranges of sub-mesh i in the shared buffers; each starts on 32 bytes.
bool GrannyMesh::AttachPacked(int32_t i, PackedMeshCursor& cursor)
{
  SubMesh& s = m_pSubMeshes[i];
  uint32_t uStride = GrannyVF_GetPackedStride(s.nFormat);
  // Summed in 64 bits, so a huge count cannot wrap round and pass the test. Both ends are tested
  // before the sub-mesh or the cursor changes.
  uint64_t uVertexEnd = uint64_t(cursor.uVertexOffset) + uint64_t(uint32_t(s.nVertexCount)) * uStride;
  uint64_t uIndexEnd = uint64_t(cursor.uIndexOffset) + uint64_t(uint32_t(s.nIndexCount)) * 2;
  if (uVertexEnd > cursor.uVertexBytes || uIndexEnd > cursor.uIndexBytes)
    return false;
  // Without a device buffer nothing is attached, but the offsets are still recorded and advanced.
  if (cursor.pVertices && cursor.pVertices->GetDeviceBuffer())
    s.vertices.Attach(cursor.pVertices->GetDeviceBuffer(), cursor.uVertexOffset, uint32_t(s.nVertexCount), uStride);
  if (cursor.pIndices && cursor.pIndices->GetDeviceBuffer())
    s.indices.Attach(cursor.pIndices->GetDeviceBuffer(), cursor.uIndexOffset, uint32_t(s.nIndexCount));
  s.uPackedVertexOffset = cursor.uVertexOffset;
  s.uPackedIndexOffset = cursor.uIndexOffset;
  // From offset 0, 10 vertices of 20 bytes end at 200 and the next range starts at 224; 15 indices
  // end at 30 and the next start at 32.
  cursor.uVertexOffset = RoundUp32(uVertexEnd);
  cursor.uIndexOffset = RoundUp32(uIndexEnd);
  return true;
}

// A mesh whose file LoadFromBlock has dropped answers "" although it is loaded.
const char* GrannyMesh::GetSourceFileName() const
{
  return m_pFile ? vmdl::GetFileInfo(m_pFile)->SourceFileName : "";
}

// The first sub-mesh to reach an entry settles its shader kind and key; an entry with a kind is
// left alone, so later sub-meshes and other meshes sharing the set do not change it. Indices past
// the entries are skipped.
bool GrannyMesh::SetupMaterials(MeshMaterialSet& set)
{
  static const Corvel::StrID s_Water("water-object"), s_Oil("oil-spill"), s_Decal("projected-decal"),
    s_Road("road"), s_Phong("mesh-phong");
  for (int32_t i = 0; i < m_nSubMeshes; ++i) {
    const SubMesh& s = m_pSubMeshes[i];
    if (s.nMaterialIndex < 0 || size_t(s.nMaterialIndex) >= set.m_Entries.size())
      continue;
    MaterialEntry& e = set.m_Entries[size_t(s.nMaterialIndex)];
    if (!e.m_ShaderKind.IsEmpty())
      continue;
    if (e.m_nType == 1 || e.m_nType == 4) {
      e.m_ShaderKind = e.m_nType == 1 ? s_Water : s_Oil;
      continue;
    }
    // Format plus one starts at bit 7 and bones per vertex at bit 12: format 3 with 2 bones adds
    // 512 + 8192 = 8704. Water and oil entries never get here and keep their key.
    e.m_uKey |= uint32_t(s.nFormat + 1) << 7 | uint32_t(s.nMaxBonesPerVertex) << 12;
    // Only unskinned sub-meshes carry the instance limit, stored less one: a limit of 32 puts 31
    // at bit 24.
    if (s.nMaxBonesPerVertex == 0)
      e.m_uKey |= uint32_t(s_nInstanceLimit.load() - 1) << 24;
    e.m_ShaderKind = e.m_nType == 2 ? s_Decal : e.m_nType == 3 ? s_Road : s_Phong;
  }
  return true;
}

// Swaps the last six characters for the depth ending without checking what they are:
// "rock01.m.gr2" becomes "rock01.depth.m.gr2". A name that already has the ending gets no
// companion. With the closing zero counted, names of up to 505 characters fit.
bool GrannyMesh::MakeDepthName(const char* pName, char* pOut)
{
  static const char kDepth[] = ".depth.m.gr2";
  size_t uLen = std::strlen(pName);
  // The companion's name must fit the buffer: longer load names get none.
  if (uLen < 12 || EndsWithNoCase(pName, uLen, kDepth) || uLen - 6 + sizeof kDepth > kDepthNameBuffer)
    return false;
  std::memcpy(pOut, pName, uLen - 6);
  std::memcpy(pOut + uLen - 6, kDepth, sizeof kDepth);
  return true;
}

// Sub-meshes are paired by index, so a companion with another count is refused. The links are raw
// pointers into the companion's array: it must stay alive and loaded while they are in use.
void GrannyMesh::SetDepthMesh(IMesh* pDepth)
{
  GrannyMesh* p = pDepth && pDepth->GetType() == kGrannyResourceType ? static_cast<GrannyMesh*>(pDepth) : nullptr;
  if (!p || p->m_nSubMeshes != m_nSubMeshes) {
    m_pDepthMesh = nullptr;
    return;
  }
  m_pDepthMesh = p;
  for (int32_t i = 0; i < m_nSubMeshes; ++i)
    m_pSubMeshes[i].pDepth = &p->m_pSubMeshes[i];
}

} // namespace Vistra
