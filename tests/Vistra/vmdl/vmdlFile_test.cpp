// Model images: written, validated and read back; damaged images refused.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>

#include "Vistra/vmdl/vmdlFile.h"
#include "Vistra/vmdl/vmdlFormat.h"
#include "Vistra/vmdl/vmdlRuntime.h"
#include "Vistra/vmdl/vmdlStats.h"
#include "common/testModels.h"

namespace {

using namespace Vistra::Test;

// Builds model images in memory with the Build types, loads them back and checks what the runtime
// then sees. The source model is edited before WriteImage, or the finished bytes are damaged after
// it; the image is then loaded through a reader with ReadFile or from a buffer with Rebase. A
// refused image gives a null file and an error text, while a loaded one is read through
// GetFileInfo, whose pointers are used only until FreeFile. Instances are freed before the file
// whose models they were made from.
TEST(VmdlFile, ReadsBackWhatWasWritten)
{
  vmdl::Build::File src = ChainFile(4);
  std::vector<uint8_t> bytes = vmdl::Build::WriteImage(src);
  EXPECT_EQ(bytes, vmdl::Build::WriteImage(src));  // the same bytes every time
  VectorReader reader(bytes);
  std::string error;
  vmdl::File* pFile = vmdl::ReadFile(reader, &error);
  ASSERT_NE(pFile, nullptr) << error;
  const vmdl::FileInfo& info = *vmdl::GetFileInfo(pFile);
  EXPECT_STREQ(info.SourceFileName, "chain.gltf");
  ASSERT_EQ(info.Models.size(), 1u);
  const vmdl::Model& model = info.Models[0];
  EXPECT_STREQ(model.Name, "Chain");
  ASSERT_EQ(model.pSkeleton->Bones.size(), 4u);
  EXPECT_EQ(model.pSkeleton->Bones[3].Parent, 2);
  EXPECT_FLOAT_EQ(model.pSkeleton->Bones[1].Local.Position[1], 0.5f);
  ASSERT_EQ(model.MeshBindings.size(), 1u);
  const vmdl::Mesh& mesh = *model.MeshBindings[0];
  EXPECT_EQ(mesh.VertexCount, 3u);
  EXPECT_EQ(vmdl::LayoutSize(mesh.VertexLayout), 12u);
  EXPECT_EQ(mesh.pIndices[2], 2);
  ASSERT_EQ(mesh.MaterialBindings.size(), 1u);
  EXPECT_STREQ(mesh.MaterialBindings[0]->Name, "Skin");
  EXPECT_STREQ(mesh.BoneBindings[3], "B3");
  const vmdl::Animation& anim = info.Animations[0];
  EXPECT_FLOAT_EQ(anim.Duration, 0.8f);
  ASSERT_EQ(anim.TrackGroups[0].Tracks.size(), 4u);
  EXPECT_EQ(anim.TrackGroups[0].Tracks[0].Position.KnotCount, 9u);
  EXPECT_TRUE(vmdl::IsIdentity(anim.TrackGroups[0].Tracks[0].ScaleShear));
  vmdl::FreeFile(pFile);
}

TEST(VmdlFile, ExtendedDataConvertsByExactNameAndType)
{
  vmdl::Build::File src = ChainFile(1);
  Image img(vmdl::Build::WriteImage(src));
  vmdl::File* pFile = vmdl::Rebase(img.Data(), img.Size);
  ASSERT_NE(pFile, nullptr);
  const auto& ext = vmdl::GetFileInfo(pFile)->Meshes[0].MaterialBindings[0]->Extended;
  // Four 4-byte fields without padding, in the same order as the layout below, because
  // ReadExtended writes by that layout and not by these names.
  struct
  {
    int32_t nWind;
    float fGloss;
    int32_t nGlossAsInt;  // wrong type: stays 0
    int32_t nMissing;
  } out;
  // The fill is not zero, so a 0 found afterwards was written by ReadExtended: members it can't
  // match are cleared, not left as they were.
  std::memset(&out, 0x55, sizeof out);
  // Gloss is asked for twice: the Real32 request gets 0.5, the Int32 one gets 0 and no converted
  // value. The lower-case name shows that case counts here, unlike the bone and track group names.
  vmdl::Layout wanted = {{"Wind", vmdl::MemberType::Int32, 1, nullptr},
                         {"Gloss", vmdl::MemberType::Real32, 1, nullptr},
                         {"Gloss", vmdl::MemberType::Int32, 1, nullptr},
                         {"wind", vmdl::MemberType::Int32, 1, nullptr}};
  ASSERT_EQ(vmdl::LayoutSize(wanted), sizeof out);
  vmdl::ReadExtended(ext, wanted, &out);
  EXPECT_EQ(out.nWind, 0);
  EXPECT_FLOAT_EQ(out.fGloss, 0.5f);
  EXPECT_EQ(out.nGlossAsInt, 0);
  EXPECT_EQ(out.nMissing, 0);
  vmdl::FreeFile(pFile);
}

// Limits and damage that must be refused, each with the reason named.
TEST(VmdlFile, RefusesDamagedAndOversizedFiles)
{
  // A case either edits the source model or damages the written bytes, and the unused function
  // stays null. pReason needs to be only a part of the error text.
  struct Case
  {
    const char* pName;
    std::function<void(vmdl::Build::File&)> edit;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* pReason;
  };
  // The size cases sit one step over the limit: 513 bones, 87 bindings, a name of 128 characters.
  // The values just inside, 512, 86 and 127, are loaded at the end of the test. A bone's parent
  // must have a lower index than the bone, so equal is refused too.
  const std::vector<Case> cases = {
    {"513 bones", [](auto& f) { f.Skeletons[0] = ChainSkeleton(513); }, nullptr, "512 bones"},
    {"87 bindings", [](auto& f) { f.Meshes[0].BoneBindings.assign(87, "GrannyRootBone"); }, nullptr, "86 bone"},
    {"128-character name", [](auto& f) { f.Skeletons[0].Bones[1].Name.assign(128, 'x'); }, nullptr, "128 characters"},
    {"parent after child", [](auto& f) { f.Skeletons[0].Bones[1].Parent = 2; }, nullptr, "parent"},
    {"self parent", [](auto& f) { f.Skeletons[0].Bones[2].Parent = 2; }, nullptr, "parent"},
    {"bad magic", nullptr, [](auto& b) { b[0] = 'X'; }, "not a model"},
    {"bad version", nullptr, [](auto& b) { b[4] = 2; }, "version"},
    {"image size past the end", nullptr, [](auto& b) { b[10] = 0x7F; }, "longer"},
    {"file info past the end", nullptr, [](auto& b) { b[14] = 0x7F; }, "file info"},
    {"truncated", nullptr, [](auto& b) { b.resize(b.size() / 2); }, ""},
  };
  for (const Case& c : cases) {
    // Each case starts from a new source, or an earlier edit would be the one that gets refused.
    vmdl::Build::File src = ChainFile(4);
    if (c.edit)
      c.edit(src);
    std::vector<uint8_t> bytes = vmdl::Build::WriteImage(src);
    if (c.damage)
      c.damage(bytes);
    VectorReader reader(bytes);
    std::string error;
    vmdl::File* pFile = vmdl::ReadFile(reader, &error);
    EXPECT_EQ(pFile, nullptr) << c.pName;
    EXPECT_NE(error.find(c.pReason), std::string::npos) << c.pName << ": " << error;
    vmdl::FreeFile(pFile);
  }
  // Just inside the limits loads.
  vmdl::Build::File src = ChainFile(4);
  src.Skeletons[0] = ChainSkeleton(512);
  src.Skeletons[0].Bones[1].Name.assign(127, 'x');
  // The same name 86 times is accepted: the limit counts entries, and duplicates are no error.
  src.Meshes[0].BoneBindings.assign(86, "GrannyRootBone");
  Image img(vmdl::Build::WriteImage(src));
  std::string error;
  vmdl::File* pFile = vmdl::Rebase(img.Data(), img.Size, &error);
  EXPECT_NE(pFile, nullptr) << error;
  vmdl::FreeFile(pFile);
}

// Every truncation and many random byte changes: refused or loaded, and a
// loaded file can be instantiated and sampled without reading out of bounds.
TEST(VmdlFile, SurvivesCutsAndFlippedBytes)
{
  std::vector<uint8_t> good = vmdl::Build::WriteImage(ChainFile(3));
  // The fixed seed repeats the same damage on each run, so a failing round can be reproduced.
  std::mt19937 rng(7);
  // The first good.size() rounds cut the image to i bytes, starting with an empty one; the last
  // 400 keep the length and overwrite three random positions.
  for (size_t i = 0; i < good.size() + 400; ++i) {
    std::vector<uint8_t> bytes = good;
    if (i < good.size())
      bytes.resize(i);
    else
      for (int k = 0; k < 3; ++k)
        bytes[rng() % bytes.size()] = uint8_t(rng());
    Image img(bytes);
    vmdl::File* pFile = vmdl::Rebase(img.Data(), img.Size);
    if (!pFile)
      continue;
    for (const vmdl::Model& m : vmdl::GetFileInfo(pFile)->Models) {
      vmdl::Instance* pInst = vmdl::Instantiate(m);
      for (const vmdl::Animation& a : vmdl::GetFileInfo(pFile)->Animations) {
        auto* b = vmdl::BeginControl(0, a);
        vmdl::SetTarget(*b, 0, *pInst);
        vmdl::EndControl(b);
      }
      // The pose takes its size from the loaded skeleton, since damaged bytes may still load with
      // a different bone count.
      vmdl::LocalPose* pPose = vmdl::NewLocalPose(uint32_t(m.pSkeleton->Bones.size()));
      vmdl::SetModelClock(*pInst, 0.37f);
      vmdl::Sample(*pInst, 0, uint32_t(m.pSkeleton->Bones.size()), *pPose);
      vmdl::FreeLocalPose(pPose);
      vmdl::FreeInstance(pInst);
    }
    vmdl::FreeFile(pFile);
  }
}

TEST(VmdlFile, ReaderStopsAtShortReadAndCountsAllocations)
{
  // Taken before the refused read below, so the final comparison also shows that a failed load
  // gives back what it allocated.
  vmdl::RuntimeStats before = vmdl::CaptureStats();
  // A reader that fails half-way answers fewer bytes: the file is refused.
  class FailingReader : public vmdl::IReader
  {
  public:
    explicit FailingReader(std::vector<uint8_t> b) : m_Bytes(std::move(b)) {}
    uint32_t ReadAtMost(uint32_t uPos, uint32_t uCount, void* pDest) override
    {
      // Only the first half of the bytes can be read. With 1000 bytes, a request for 300 at 400
      // gets 500 - 400 = 100, and one at 600 gets 0. The inner min keeps the unsigned subtraction
      // from wrapping.
      uint32_t n = std::min<uint32_t>(uCount, uint32_t(m_Bytes.size() / 2) - std::min<uint32_t>(uPos, uint32_t(m_Bytes.size() / 2)));
      std::memcpy(pDest, m_Bytes.data() + uPos, n);
      return n;
    }
    std::vector<uint8_t> m_Bytes;
  } failing(vmdl::Build::WriteImage(ChainFile(2)));
  EXPECT_EQ(vmdl::ReadFile(failing), nullptr);

  vmdl::Build::File src = ChainFile(2);
  src.Meshes[0].Vertices.assign(size_t(200000) * 12, 1);  // larger than one read chunk
  // The count must match the bytes at 12 per vertex: 200000 * 12 = 2400000, so the last byte
  // checked below is number 2399999.
  src.Meshes[0].VertexCount = 200000;
  VectorReader reader(vmdl::Build::WriteImage(src));
  vmdl::File* pFile = vmdl::ReadFile(reader);
  ASSERT_NE(pFile, nullptr);
  EXPECT_EQ(vmdl::GetFileInfo(pFile)->Meshes[0].pVertices[2399999], 1);
  vmdl::Instance* a = vmdl::Instantiate(vmdl::GetFileInfo(pFile)->Models[0]);
  vmdl::Instance* b = vmdl::Instantiate(vmdl::GetFileInfo(pFile)->Models[0]);
  vmdl::RuntimeStats during = vmdl::CaptureStats();
  // Differences are compared because the counters cover the whole process. Two instances of a
  // two-bone model add 2 * 2 = 4 bones.
  EXPECT_EQ(during.ModelInstances - before.ModelInstances, 2);
  EXPECT_GE(during.MostInstancesOfOneModel, 2);
  EXPECT_EQ(during.Bones - before.Bones, 4);
  // The vertices alone take 2400000 bytes, so the loaded image itself must be part of the count.
  EXPECT_GT(during.Bytes - before.Bytes, 2400000);
  vmdl::FreeInstance(a);
  vmdl::FreeInstance(b);
  vmdl::FreeFile(pFile);
  vmdl::RuntimeStats after = vmdl::CaptureStats();
  EXPECT_EQ(after.Allocations, before.Allocations);
  EXPECT_EQ(after.Bytes, before.Bytes);
}

} // namespace
