// A skinned chain model loaded as a mesh, with its bend animation, for the
// render object and animation channel tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Vistra/granny/grnAnim.h"
#include "Vistra/granny/grnMesh.h"
#include "Vistra/vmdl/vmdlFile.h"
#include "common/testBlocks.h"
#include "common/testPackedAssets.h"

namespace SkinTest {

using namespace Vistra::Test;

// One sub-mesh binding every bone of an nBones chain; animations last fSeconds.
inline vmdl::Build::File SkinnedFile(int nBones, float fSeconds = 1.0f)
{
  vmdl::Build::File f = SingleModelFile("skin.gltf", 1, 3, 3, nBones);
  for (const auto& b : f.Skeletons[0].Bones)
    f.Meshes[0].BoneBindings.push_back(b.Name);
  f.Animations.push_back(BendAnimation(f.Skeletons[0], "Model", fSeconds));
  return f;
}

struct SkinPools
{
  CountingVertexPool vertices;
  CountingIndexPool indices;
  SkinPools() { Vistra::SetMeshBufferPools(&vertices, &indices); }
  ~SkinPools() { Vistra::SetMeshBufferPools(nullptr, nullptr); }
};

// The pools outlive the mesh, which gives its ranges back to them.
struct SkinAssets : SkinPools
{
  Corvel::RCPtr<Vistra::IMesh> mesh;
  Corvel::RCPtr<Vistra::GrannyAnim> anim;

  explicit SkinAssets(int nBones, float fSeconds = 1.0f)
  {
    vmdl::Build::File f = SkinnedFile(nBones, fSeconds);
    VectorReader reader(vmdl::Build::WriteImage(f));
    std::string error;
    vmdl::File* pFile = vmdl::ReadFile(reader, &error);
    EXPECT_NE(pFile, nullptr) << error;
    auto* pMesh = new Vistra::GrannyMesh;
    mesh = pMesh;
    EXPECT_TRUE(pMesh->Load(pFile, "skin.m.gr2", Vistra::emlCreateBuffers, 1));
    anim = new Vistra::GrannyAnim;
    EXPECT_TRUE(anim->LoadFromBlock(Corvel::Test::MemOf(vmdl::Build::WriteImage(f)), "skin.a.gr2"));
  }
};

} // namespace SkinTest
