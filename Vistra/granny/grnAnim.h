// An animation resource: the first animation of a model file, its model (for
// retargeting), its duration in whole milliseconds and its root track, from
// which the motion of the animated object comes. Loads on any thread; after
// loading it is only read.
#pragma once

#include <cstdint>
#include <string>

#include "Vistra/granny/grnRenderAnim.h"
#include "Vistra/vmdl/vmdlData.h"

namespace Corvel {
class IBlock;
}
namespace vmdl {
class File;
}

namespace Vistra {

class GrannyAnim final : public IRenderAnim, public Corvel::CRefCounted
{
public:
  GrannyAnim() = default;
  ~GrannyAnim() override;
  GrannyAnim(const GrannyAnim&) = delete;
  GrannyAnim& operator=(const GrannyAnim&) = delete;

  // Reads a whole model file out of the block; false without an animation.
  bool LoadFromBlock(Corvel::RCPtr<Corvel::IBlock> block, const char* pName);
  // Over an image that the caller keeps for the animation's life (a packed
  // file's record); false when the image is damaged.
  bool LoadInplace(void* pImage, uint32_t uLength);

  // The root bone's position at t ms, in metres; (0, 0, 0) without a root track.
  void GetRootPosition(int32_t nTime, float* pOut) const;

  void GetRootMotion(Corvel::Point& out, int32_t nTime, int32_t nDelta) const override;
  int32_t GetType() const override { return kGrannyResourceType; }
  bool IsCompatible(const IMesh* pMesh) const override { return pMesh && pMesh->GetType() == kGrannyResourceType; }

  int32_t GetDuration() const { return m_nDuration; }  // ms
  const vmdl::Animation* GetAnimation() const { return m_pAnimation; }
  const vmdl::Model* GetModel() const { return m_pModel; }
  const vmdl::TransformTrack* GetRootTrack() const { return m_pRootTrack; }
  const char* GetSourceFileName() const { return m_pInfo ? m_pInfo->SourceFileName : ""; }

private:
  // Fills the fields from the file info already set.
  bool Load(const char* pName);
  void DropFile();

  int32_t m_nDuration = 0;  // ms
  vmdl::File* m_pFile = nullptr;
  vmdl::FileInfo* m_pInfo = nullptr;
  vmdl::Animation* m_pAnimation = nullptr;
  const vmdl::Model* m_pModel = nullptr;  // null when the file has none
  const vmdl::TransformTrack* m_pRootTrack = nullptr;
};

} // namespace Vistra
