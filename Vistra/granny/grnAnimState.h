// The animation state of a skinned render object: a model instance of its
// mesh, nine channels (each with an animation, a weight, a speed and a
// bone mask, cross-fading on a change), per-bone overrides (look-at and
// their release), terrain alignment, and the world poses and skinning
// matrices kept once per frame side so that the frame-building thread and
// the render thread never share one.
// Threads: SetChannel runs under the Granny lock (the render object takes
// it); pose updates and queries use the calling thread's side without it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Corvel/core/crStrID.h"
#include "Pelgin/ge/geAnimState.h"
#include "Vistra/vmdl/vmdlRuntime.h"

namespace Vistra {

class GrannyMesh;
class GrannyAnim;
class GrannyRenderObj;

constexpr int32_t kAnimChannels = 9;

// An override of one bone, as the game side describes it: blend in over
// nBlendLength ms from nStartTime, turning the bone towards a point.
struct BoneController
{
  int32_t nBone = -1;
  int32_t nStartTime = 0;   // ms
  int32_t nBlendLength = 0; // ms
  uint8_t bNew = 1;         // cleared when the override takes it
  bool bLookAt = false;     // false: the bone keeps its animated orientation
  bool bHold = false;       // the target is not drawn this frame: the bone stays turned as it is
  float fPoint[3] = {};     // look-at target, metres in the world, when there is no target object
  uint32_t hTarget = 0;     // handle of the object looked at; 0: the fixed point
  int32_t nTargetSpot = -1; // its spot looked at; -1 (or a spot it lacks): its position
  // Both turns in the bone's own space, each within its limits (radians):
  // about the first axis towards the target, then about the second. The
  // bone's unturned forward is axis 2 x axis 1.
  float fAxis1[3] = {0, 0, 1}, fRange1[2] = {-3.1415927f, 3.1415927f};
  float fAxis2[3] = {0, 1, 0}, fRange2[2] = {-3.1415927f, 3.1415927f};
};

// A look-at record of a game object as its model takes it: the bone by
// name and the turn asked for. The serial changes whenever the game changed
// the record (a new blend then starts); a moved target alone keeps it.
struct LookAtRecord
{
  Corvel::StrID bone;
  uint32_t uSerial = 0;
  BoneController desc;
};
using LookAtRecords = std::vector<LookAtRecord>;
bool SameLookAts(const LookAtRecords& a, const LookAtRecords& b);

// Where a look-at override aims this frame.
enum class LookAtAim
{
  kPoint,   // at the point given
  kKeep,    // the target object is not drawn: the bone keeps its orientation
  kRelease, // the target object is going away: the override lets go
};
// The point (metres in the world) a look-at description aims at: its target
// object's spot as drawn, else its fixed point.
LookAtAim ResolveLookAtPoint(const BoneController& desc, float (&point)[3]);

struct GrannyAnimChannel
{
  vmdl::Control* pControl = nullptr;
  vmdl::Control* pFading = nullptr; // being faded out
  vmdl::TrackMask* pMask = nullptr;
  Pelgin::AnimState record;         // the caller's record as last set
  bool bHasRecord = false;
  int32_t nFadeStart = 0, nFadeLength = 0; // ms

  GrannyAnimChannel() { record.state = -1; }
};

struct GrannyBoneOverride
{
  int32_t nBlendLength = -1; // ms, -1 unset
  int32_t nStartTime = -1;   // ms, -1 inactive
  float qStart[4] = {0, 0, 0, 1}, qTarget[4] = {0, 0, 0, 1}, qCurrent[4] = {0, 0, 0, 1};
  std::unique_ptr<BoneController> pTarget; // null while released
};

// Height (metres) and normal of the terrain at a world point in world units;
// installed by the terrain side. Without it nothing is aligned.
struct AnimTerrainHooks
{
  float (*pfnHeight)(int32_t x, int32_t y) = nullptr;
  void (*pfnNormal)(int32_t x, int32_t y, float (&n)[3]) = nullptr;
};
void SetAnimTerrainHooks(const AnimTerrainHooks& hooks);

class GrannyAnimState
{
public:
  explicit GrannyAnimState(GrannyRenderObj* pOwner) : m_pOwner(pOwner) {}
  ~GrannyAnimState() { Clear(); }
  GrannyAnimState(const GrannyAnimState&) = delete;
  GrannyAnimState& operator=(const GrannyAnimState&) = delete;

  // Makes the model instance, two identity world poses and the composite arrays.
  bool Instantiate(GrannyMesh* pMesh);
  // Controls, masks, poses, instance and overrides go; the state stays usable.
  void Clear();

  // Plays pAnim on a channel; false (with a message) for a channel above 8.
  bool SetChannel(int32_t nChannel, Pelgin::AnimState* pRecord, GrannyAnim* pAnim, int32_t nNow, int32_t nFade,
                  bool bStateChange);
  // Channel weights and speeds at t (called by UpdatePose; tests call it alone).
  void UpdateControls(int32_t t);
  // The pose at t ms for the object's world matrix (16 floats, row vectors)
  // at fDistance metres, into the calling thread's side.
  void UpdatePose(int32_t t, const float* pWorld, float fDistance);
  // Skinning matrices of the calling thread's side from its world pose.
  void BuildComposites();
  void SetOverride(const BoneController& desc);
  // A moving target: the override's aim follows without a new blend.
  void RetargetOverride(const BoneController& desc);
  void ReleaseOverride(int32_t nBone, int32_t nNow);
  // Samples only the chain of the bone (below 1: the whole skeleton).
  void LimitToBone(int32_t nBone);

  int32_t GetBoneCount() const { return m_nBones; }
  const vmdl::Skeleton* GetSkeleton() const;
  GrannyMesh* GetMesh() const { return m_pMesh; }
  GrannyAnim* GetChannel0Anim() const { return m_pChannel0Anim; }
  // The channel, null for one never used.
  const GrannyAnimChannel* GetChannel(int32_t i) const;
  int32_t GetActiveOverrides() const { return m_nActiveOverrides; }
  const GrannyBoneOverride* GetOverride(int32_t nBone) const;
  // The calling thread's side: world pose (null before instantiation) and composites (12 floats a bone).
  const vmdl::WorldPose* GetWorldPose() const;
  const float* GetComposites() const;
  int32_t m_nSpeed = 100; // percent, every channel

private:
  GrannyAnimChannel* ChannelAt(int32_t i);
  bool UpdateMask(GrannyAnimChannel& c, const Pelgin::AnimState* pRecord);
  vmdl::Control* CreateControl(GrannyAnim& anim, GrannyAnimChannel& c, bool bChannel0);
  void ApplyChannel(GrannyAnimChannel& c, int32_t t);
  void FreeChannel(GrannyAnimChannel& c);
  void AlignToTerrain(const float* pWorld, int nSide);
  void BuildWithOverrides(int32_t t, const float* pWorld, const vmdl::Matrix4& offset, vmdl::LocalPose& local,
                          int nSide);
  void LookAtOrientation(GrannyBoneOverride& o, uint32_t uBone, const float* pWorld, int nSide, const float (&aim)[3],
                         float (&q)[4]);
  // Applies the target's aim to the bone's target orientation q.
  void AimOverride(GrannyBoneOverride& o, uint32_t uBone, const float* pWorld, int nSide, int32_t t, bool bFirst,
                   float (&q)[4]);

  GrannyRenderObj* m_pOwner;
  GrannyMesh* m_pMesh = nullptr;
  GrannyMesh* m_pControlMesh = nullptr;
  GrannyAnim* m_pChannel0Anim = nullptr;
  int32_t m_nBones = 0;
  vmdl::Instance* m_pInstance = nullptr;
  int32_t m_nChannel0Group = -1;
  std::vector<uint32_t> m_Chain; // sampled bones when limited, parents first
  GrannyAnimChannel m_Channel0;
  std::unique_ptr<GrannyAnimChannel[]> m_pExtra; // channels 1..8
  vmdl::WorldPose* m_pWorld[2] = {};
  std::vector<float> m_Composites[2];
  int32_t m_nActiveOverrides = 0;
  std::unique_ptr<GrannyBoneOverride[]> m_pOverrides;
};

// The per-frame animation LOD set-up, at the render thread's frame start:
// the scene's frame start calls AnimLod::Update with the main view's size.
namespace AnimLod {
// Flips the animation frame parity and works out the sampling error per
// metre for "vistra.AnimLodPixelError" on the first view's size; without a
// view (width or height 0) the previous error stays.
void Update(float fFovDegrees, float fViewWidth, float fViewHeight);
float GetError();
// The side the calling thread uses (render thread: the parity, else the
// other), or the side of an open SideScope.
int GetSide();
// While it lives the calling thread reads the given side: a reader of the
// pose a record was given last reads the side it was written on, whatever
// the parity has become since.
class SideScope
{
public:
  explicit SideScope(int nSide);
  ~SideScope();
  SideScope(const SideScope&) = delete;
  SideScope& operator=(const SideScope&) = delete;

private:
  int m_nSaved;
};
// Tests and start-up: parity 0, error 0.
void Reset();
} // namespace AnimLod

// Returns pooled world poses; bytes of poses made and not destroyed.
uint32_t GetPosePoolBytes();
void ClearPosePool();

} // namespace Vistra
