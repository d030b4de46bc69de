// libFuzzer target: model images on arbitrary bytes, validated in place and
// through a reader, then used the way the renderer uses them: instances,
// controls over every animation, sampling with and without level of detail,
// world poses, mesh bindings, root positions and extended data. The same
// bytes are also walked as a packed record stream.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Vistra/vmdl/vmdlFile.h"
#include "Vistra/vmdl/vmdlRuntime.h"
#include "fuzzCommon.h"
#include "tests/common/testModels.h"

namespace {

void Exercise(const vmdl::FileInfo& info)
{
  for (const vmdl::Model& m : info.Models) {
    uint32_t nBones = uint32_t(m.pSkeleton->Bones.size());
    vmdl::Instance* pInst = vmdl::Instantiate(m);
    for (const vmdl::Animation& a : info.Animations) {
      uint32_t uGroup = 0;
      if (!vmdl::FindTrackGroup(a, m.Name, uGroup))
        uGroup = 0;
      vmdl::ControlBuilder* b = vmdl::BeginControl(0, a);
      vmdl::SetTarget(*b, uGroup, *pInst);
      vmdl::SetLOD(*b, true, 1);
      if (vmdl::Control* c = vmdl::EndControl(b))
        vmdl::SetLoopCount(*c, 0);
    }
    vmdl::LocalPose local;
    local.Bones.resize(nBones);
    vmdl::WorldPose world;
    world.Bones.resize(nBones);
    for (float t : {0.0f, 0.37f, 5.0f}) {
      vmdl::SetModelClock(*pInst, t);
      vmdl::SampleAccelerated(*pInst, nBones, nullptr, local, world, t);
      if (nBones)
        vmdl::SampleSparse(*pInst, vmdl::SparseSingleBone(*m.pSkeleton, nBones - 1), local);
    }
    for (const vmdl::Mesh* pMesh : m.MeshBindings)
      vmdl::FreeMeshBinding(vmdl::NewMeshBinding(*pMesh, *m.pSkeleton, *m.pSkeleton));
    vmdl::FreeInstance(pInst);
  }
  for (const vmdl::Animation& a : info.Animations)
    for (const vmdl::TrackGroup& g : a.TrackGroups)
      for (const vmdl::TransformTrack& t : g.Tracks) {
        float p[3];
        vmdl::EvaluateAt(t.Position, 0.5f, a.Duration, p);
        vmdl::ExtractKnot(t.Position, 1, vmdl::IdentityPosition(), p);
      }
  for (const vmdl::Material& mat : info.Materials) {
    int32_t out[3];
    vmdl::ReadExtended(mat.Extended, {{"Material index", vmdl::MemberType::Int32, 1, nullptr},
                                      {"Wind", vmdl::MemberType::Int32, 1, nullptr},
                                      {"MaxBonesPerVertex", vmdl::MemberType::Int32, 1, nullptr}}, out);
  }
}

// The input as a packed record stream (a u32 length, then an image, up to
// the end), each record validated where it lies, as the packed loader does.
void WalkRecords(const uint8_t* pData, size_t uSize)
{
  std::vector<uint32_t> words(uSize / 4 + 2, 0);
  uint8_t* pBytes = reinterpret_cast<uint8_t*>(words.data());
  if (uSize)
    std::memcpy(pBytes, pData, uSize);
  for (size_t uAt = 0; uAt + 4 <= uSize;) {
    uint32_t uLen = 0;
    std::memcpy(&uLen, pBytes + uAt, 4);
    if (uLen > uSize - uAt - 4)
      return;
    if ((uAt + 4) % 4 == 0)
      if (vmdl::File* pFile = vmdl::Rebase(pBytes + uAt + 4, uLen)) {
        Exercise(*vmdl::GetFileInfo(pFile));
        vmdl::FreeFile(pFile);
      }
    uAt += 4 + size_t(uLen);
  }
}

void WriteSeeds(const char* pDir)
{
  int n = 0;
  for (int nBones : {1, 4, 13}) {
    std::vector<uint8_t> bytes = vmdl::Build::WriteImage(Vistra::Test::ChainFile(nBones));
    auto block = FuzzCommon::BlockOf(bytes.data(), bytes.size());
    FuzzCommon::WriteSeedFile(pDir, "chain" + std::to_string(n++), *block);
  }
  // A record stream of two images, as the packed files hold them.
  std::vector<uint8_t> stream;
  for (int nBones : {2, 5}) {
    std::vector<uint8_t> image = vmdl::Build::WriteImage(Vistra::Test::ChainFile(nBones));
    uint32_t uLen = uint32_t(image.size());
    stream.insert(stream.end(), reinterpret_cast<uint8_t*>(&uLen), reinterpret_cast<uint8_t*>(&uLen) + 4);
    stream.insert(stream.end(), image.begin(), image.end());
  }
  auto records = FuzzCommon::BlockOf(stream.data(), stream.size());
  FuzzCommon::WriteSeedFile(pDir, "records", *records);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
  FuzzCommon::WriteSeedsIfAsked(&WriteSeeds);
  if (uSize > (1u << 20))
    return 0;
  // In place, from an aligned copy that the file may write its duration into.
  std::vector<uint32_t> words(uSize / 4 + 1, 0);
  if (uSize)
    std::memcpy(words.data(), pData, uSize);
  if (vmdl::File* pFile = vmdl::Rebase(words.data(), uint32_t(uSize))) {
    Exercise(*vmdl::GetFileInfo(pFile));
    vmdl::FreeFile(pFile);
  }
  WalkRecords(pData, uSize);
  Vistra::Test::VectorReader reader(std::vector<uint8_t>(pData, pData + uSize));
  if (vmdl::File* pFile = vmdl::ReadFile(reader)) {
    Exercise(*vmdl::GetFileInfo(pFile));
    vmdl::FreeFile(pFile);
  }
  return 0;
}
