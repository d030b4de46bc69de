// Model meshes: the file checks, preprocessed meshes and copies, depth
// companions and the material set-up.
#include <gtest/gtest.h>

#include <string>

#include "Corvel/core/crStrID.h"
#include "Vistra/granny/grnMaterialSource.h"
#include "Vistra/granny/grnMesh.h"
#include "Vistra/vmdl/vmdlFile.h"
#include "common/testLogCapture.h"
#include "common/testPackedAssets.h"

using namespace Vistra;
using namespace Vistra::Test;

namespace {

// Builds small model descriptions in memory, turns each into a real file image and loads it as a
// mesh, then looks at the result, the log and the buffer counts. FileOf does the write and read
// back, and LoadLogged adds the load with its log text. The counting pools are registered globally
// for as long as a MeshPools object lives, so a test declares it before the meshes it loads; these
// are then released before the pools are taken away again. Tests expecting a refusal also check
// that no buffer was allocated.
struct MeshPools
{
  CountingVertexPool vertices;
  CountingIndexPool indices;
  MeshPools() { SetMeshBufferPools(&vertices, &indices); }
  ~MeshPools() { SetMeshBufferPools(nullptr, nullptr); }
};

// The description goes through the writer and the reader, so the tests load what a file on disk
// would yield. A failed read is recorded with its error, but the null pointer is still returned,
// as EXPECT does not stop the test.
vmdl::File* FileOf(const vmdl::Build::File& f)
{
  VectorReader reader(vmdl::Build::WriteImage(f));
  std::string error;
  vmdl::File* p = vmdl::ReadFile(reader, &error);
  EXPECT_NE(p, nullptr) << error;
  return p;
}

// Loads the description; false and the log's text when it is refused.
bool LoadLogged(const vmdl::Build::File& f, uint32_t uFlags, std::string& log, Corvel::RCPtr<GrannyMesh>* pOut = nullptr)
{
  Corvel::Test::ScopedLogCapture capture;
  Corvel::RCPtr<GrannyMesh> mesh(new GrannyMesh);
  bool bOk = mesh->Load(FileOf(f), "models/test.m.gr2", uFlags, 1);
  log = capture.Text();
  // The mesh is handed out whether or not the load succeeded. Without pOut it is freed on return.
  if (pOut)
    *pOut = mesh;
  return bOk;
}

} // namespace

TEST(GrannyMesh, RefusedFilesNameTheirFault)
{
  vmdl::Build::File twoModels = SingleModelFile("two", 1);
  twoModels.Models.push_back(twoModels.Models[0]);
  vmdl::Build::File manyMeshes = SingleModelFile("many", 1);
  // Starts at 1 because the description already has one mesh: 1 + 64 copies = 65, one above the
  // limit of 64.
  for (int i = 1; i < 65; ++i)
    manyMeshes.Meshes.push_back(manyMeshes.Meshes[0]);
  vmdl::Build::File bareMaterial = SingleModelFile("bare", 1);
  bareMaterial.Materials[0].Extended.clear();
  struct Case
  {
    const vmdl::Build::File* pFile;
    const char* pMessage;
  } cases[] = {
    {&twoModels, "GrannyMesh::Load(models/test.m.gr2) - multiple models per file!"},
    {&manyMeshes, "GrannyMesh::Load(models/test.m.gr2) - too many (65>64) meshes in a model!"},
    {&bareMaterial, "don't contain extended data! Preprocess mesh first!"},
  };
  MeshPools pools;
  for (const Case& c : cases) {
    std::string log;
    EXPECT_FALSE(LoadLogged(*c.pFile, emlKeepCopy | emlCreateBuffers, log));
    EXPECT_NE(log.find(c.pMessage), std::string::npos) << log;
  }
  // The pools outlive all three cases, so a single sum shows that each refusal came before any
  // allocation.
  EXPECT_EQ(pools.vertices.nAllocs + pools.indices.nAllocs, 0);
}

TEST(GrannyMesh, PreprocessedMeshWithKeepCopyFailsBeforeAnyBuffer)
{
  PackedFolder packed;
  packed.AddMesh("pre.m.gr2", {3}, {3});
  // The record's image with its vertices put back, as a single file.
  std::vector<uint8_t> image(packed.meshes.begin() + 4, packed.meshes.end());
  VectorReader reader(image);
  MeshPools pools;
  Corvel::Test::ScopedLogCapture capture;
  Corvel::RCPtr<GrannyMesh> mesh(new GrannyMesh);
  // emlKeepCopy asks for the vertices in memory, which a preprocessed mesh cannot give. The load
  // has to find this out before emlCreateBuffers takes effect, hence the zero allocations below.
  EXPECT_FALSE(mesh->Load(vmdl::ReadFile(reader), "pre.m.gr2", emlKeepCopy | emlCreateBuffers, 1));
  EXPECT_NE(capture.Text().find("trying to load compressed mesh into RAM - FAILED!"), std::string::npos);
  EXPECT_EQ(pools.vertices.nAllocs + pools.indices.nAllocs, 0);
}

TEST(GrannyMesh, SingleFilesPackTheirVerticesAndKeepSkinnedFilesOnly)
{
  MeshPools pools;
  std::string log;
  Corvel::RCPtr<GrannyMesh> skinned, plain;
  // The numbers are sub-meshes, vertices and indices per sub-mesh, and bones. Two sub-meshes of 4
  // vertices and 6 indices give the 8 vertices and 2 * 2 = 4 triangles checked below.
  ASSERT_TRUE(LoadLogged(SingleModelFile("skinned", 2, 4, 6, 3), emlKeepCopy | emlCreateBuffers, log, &skinned)) << log;
  ASSERT_TRUE(LoadLogged(SingleModelFile("plain", 1, 3, 3), emlCreateBuffers, log, &plain)) << log;
  EXPECT_EQ(skinned->GetVertexCount(), 8);
  EXPECT_EQ(skinned->GetTriangleCount(), 4);
  // One vertex buffer per sub-mesh: two for the skinned mesh and one for the plain one.
  EXPECT_EQ(pools.vertices.nAllocs, 3);
  // The copy holds the 4 vertices in the unpacked source layout, so its size is the vertex count
  // times the source stride. The plain mesh was loaded without emlKeepCopy and has no copy.
  EXPECT_EQ(skinned->GetSubMesh(1).sourceCopy.size(), 4u * GrannyVF_GetSourceStride(PlainFormat()));
  EXPECT_TRUE(plain->GetSubMesh(0).sourceCopy.empty());
  // Serials rise in sub-mesh order within a mesh.
  EXPECT_LT(skinned->GetSubMesh(0).nSerial, skinned->GetSubMesh(1).nSerial);
  // Box of the diagonal positions (sub-mesh i at z = i), sphere around its centre.
  const float* box = skinned->GetBox();
  // The box is the three minima followed by the three maxima. Four diagonal vertices run from 0 to
  // 3, so the largest x is 3; the second sub-mesh lies at z = 1, which gives box[5]; the centre in
  // x is (0 + 3) / 2 = 1.5.
  EXPECT_FLOAT_EQ(box[3], 3.0f);
  EXPECT_FLOAT_EQ(box[5], 1.0f);
  EXPECT_FLOAT_EQ(skinned->GetSphere()[0], 1.5f);
  ASSERT_EQ(skinned->GetBoneNames().size(), 3u);
  EXPECT_STREQ(skinned->GetBoneNames()[0].c_str(), "grannyrootbone");
  EXPECT_TRUE(skinned->HasRootBone());
  EXPECT_FALSE(skinned->IsStatic());
  EXPECT_TRUE(plain->IsStatic());
}

TEST(GrannyMesh, DepthCompanionNames)
{
  // 499 letters and the six characters of .m.gr2 make 505. Inserting .depth adds six more, 511 in
  // all or 512 with the terminator, and one further letter is refused.
  std::string longName(499, 'a');
  struct Case
  {
    std::string name;
    const char* pDepth;  // null: no companion
  } cases[] = {
    {"models/rock.m.gr2", "models/rock.depth.m.gr2"},
    {"models/rock.depth.m.gr2", nullptr},
    {"models/rock.DEPTH.M.GR2", nullptr},
    {"rock.m.gr2", nullptr},
    {longName + ".m.gr2", "fits"},  // 505 characters still fit
    {longName + "b.m.gr2", nullptr},
  };
  // The short bare name gets no companion while the long bare one does, so the lack of a folder is
  // not what decides. The check for an existing .depth ignores case.
  for (const Case& c : cases) {
    char out[GrannyMesh::kDepthNameBuffer];
    bool bHas = GrannyMesh::MakeDepthName(c.name.c_str(), out);
    EXPECT_EQ(bHas, c.pDepth != nullptr) << c.name.size();
    // The word fits is a marker and not an expected name: for the long name only the success is
    // checked.
    if (bHas && std::string(c.pDepth) != "fits") {
      EXPECT_STREQ(out, c.pDepth);
    }
  }
}

TEST(GrannyMesh, DepthCompanionNeedsTheSameSubMeshCount)
{
  MeshPools pools;
  std::string log;
  Corvel::RCPtr<GrannyMesh> mesh, same, other;
  ASSERT_TRUE(LoadLogged(SingleModelFile("m", 2), emlCreateBuffers, log, &mesh));
  ASSERT_TRUE(LoadLogged(SingleModelFile("d", 2), emlCreateBuffers, log, &same));
  ASSERT_TRUE(LoadLogged(SingleModelFile("o", 3), emlCreateBuffers, log, &other));
  mesh->SetDepthMesh(same);
  EXPECT_EQ(mesh->GetDepthMesh(), same.Get());
  // Companions are linked sub-mesh by sub-mesh with plain pointers into the other mesh, which is
  // why both counts must agree.
  EXPECT_EQ(mesh->GetSubMesh(1).pDepth, &same->GetSubMesh(1));
  // A mismatch does more than fail: it also removes the companion set before, so no sub-mesh link
  // to the old one is relied on.
  mesh->SetDepthMesh(other);
  EXPECT_EQ(mesh->GetDepthMesh(), nullptr);
}

TEST(GrannyMesh, MaterialSetupFillsOnlyUnsetEntries)
{
  MeshPools pools;
  std::string log;
  Corvel::RCPtr<GrannyMesh> skinned, plain;
  ASSERT_TRUE(LoadLogged(SingleModelFile("s", 1, 3, 3, 2), emlCreateBuffers, log, &skinned));
  ASSERT_TRUE(LoadLogged(SingleModelFile("p", 1), emlCreateBuffers, log, &plain));
  // The limit is shared by all meshes. The key stores it less one from bit 24 up, so 8 appears
  // below as 7u << 24.
  GrannyMesh::SetInstanceLimit(8);
  // The format number is stored plus one from bit 7 up, so format 0 still leaves a mark in the
  // key.
  uint32_t uFormatBits = uint32_t(PlainFormat() + 1) << 7;
  // The skinned mesh gets bits from 12 up and no instance count, the plain one the reverse. Types
  // 1 and 4 choose a kind but leave the key at 0, and a kind that was preset is kept, also with
  // key 0.
  struct Case
  {
    GrannyMesh* pMesh;
    int32_t nType;
    const char* pPreset;
    const char* pKind;
    uint32_t uKey;
  } cases[] = {
    {skinned.Get(), 0, "", "mesh-phong", uFormatBits | 4u << 12},
    {plain.Get(), 0, "", "mesh-phong", uFormatBits | 7u << 24},
    {plain.Get(), 2, "", "projected-decal", uFormatBits | 7u << 24},
    {plain.Get(), 3, "", "road", uFormatBits | 7u << 24},
    {plain.Get(), 1, "", "water-object", 0},
    {plain.Get(), 4, "", "oil-spill", 0},
    {plain.Get(), 0, "custom", "custom", 0},
  };
  for (const Case& c : cases) {
    MeshMaterialSet set;
    set.m_Entries.resize(1);
    set.m_Entries[0].m_nType = c.nType;
    set.m_Entries[0].m_ShaderKind = Corvel::StrID(c.pPreset);
    EXPECT_TRUE(c.pMesh->SetupMaterials(set));
    EXPECT_STREQ(set.m_Entries[0].m_ShaderKind.c_str(), c.pKind);
    EXPECT_EQ(set.m_Entries[0].m_uKey, c.uKey) << c.pKind;
  }
  MeshMaterialSet empty;
  EXPECT_TRUE(plain->SetupMaterials(empty)) << "an index past the list is skipped";
  // Puts the shared limit back to 1, as later tests in the same process would otherwise see
  // instance bits in their keys.
  GrannyMesh::SetInstanceLimit(1);
}
