// Skeletons at run time: instances of models, controlled animations with
// their clocks and weights, track masks, poses and sampling. Instances,
// controls, masks and poses belong to one caller at a time; the loaded data
// they point at is only read. Failures answer null or false.
#pragma once

#include <cstdint>
#include <vector>

#include "Vistra/vmdl/vmdlData.h"

namespace vmdl {

struct LocalPose
{
  std::vector<Transform> Bones;
};
struct WorldPose
{
  std::vector<Matrix4> Bones;
};
LocalPose* NewLocalPose(uint32_t nBones);
void FreeLocalPose(LocalPose* pPose);
WorldPose* NewWorldPose(uint32_t nBones);
void FreeWorldPose(WorldPose* pPose);

// The transform's matrix: ScaleShear * R(q), Position in row 3.
Matrix4 Composite4x4(const Transform& t);
Matrix4 Multiply(const Matrix4& a, const Matrix4& b);
Matrix4 Inverse(const Matrix4& m);
// World matrices of bones [first, first + count): W[b] = C(L[b]) * W[parent],
// a root taking pOffset (identity when null); other bones are left as they are.
void BuildWorldPose(const Skeleton& skel, uint32_t uFirst, uint32_t uCount, const LocalPose& local,
                    const Matrix4* pOffset, WorldPose& world);

struct TrackMask
{
  std::vector<float> Weights;
};
TrackMask* NewTrackMask(float fDefault, uint32_t nBones);
void SetBoneWeight(TrackMask& mask, uint32_t uBone, float fWeight);
void FreeTrackMask(TrackMask* pMask);

struct Instance;
struct Control;
struct ControlBuilder;

Instance* Instantiate(const Model& model);
void FreeInstance(Instance* pInstance);  // frees its controls too
const Skeleton* GetSkeleton(const Instance* pInstance);
// Sets the clock of every control of the instance.
void SetModelClock(Instance& inst, float fSeconds);

// Index of the track group named like the model (case-insensitive).
bool FindTrackGroup(const Animation& anim, const char* pModelName, uint32_t& uIndex);
ControlBuilder* BeginControl(float fStartClock, const Animation& anim);
// Binds the group's tracks to the instance's bones by name.
void SetTarget(ControlBuilder& b, uint32_t uGroup, Instance& inst);
void SetMask(ControlBuilder& b, const TrackMask* pMask);
// With copy, bones below the error take their track's first knot, else their rest transform.
void SetLOD(ControlBuilder& b, bool bCopy, float fFactor);
// Root tracks are moved from the placement of one model to that of another.
void SetBasis(ControlBuilder& b, const Model& from, const Model& to);
// The control (null without a target); the builder is freed either way.
Control* EndControl(ControlBuilder* pBuilder);

void SetClock(Control& c, float fClock);
// Anchors local time l at the current clock.
void SetLocalClock(Control& c, float fLocal);
void SetLoopCount(Control& c, int32_t nLoops);  // 0 = for ever
void SetClampedLooping(Control& c, bool bOn);
void SetSpeed(Control& c, float fSpeed);
void SetWeight(Control& c, float fWeight);
float GetLocalTime(const Control& c);  // after looping
float GetWeight(const Control& c);
float GetSpeed(const Control& c);
void FreeControl(Control* pControl);

// Local transforms of bones [first, first + count) from the instance's
// controls; bones whose LOD error lies below fAllowedError are not evaluated.
void Sample(const Instance& inst, uint32_t uFirst, uint32_t uCount, LocalPose& local, float fAllowedError = 0);
// Sample, then BuildWorldPose of the first uCount bones.
void SampleAccelerated(const Instance& inst, uint32_t uCount, const Matrix4* pOffset, LocalPose& scratch,
                       WorldPose& world, float fAllowedError = 0);
// Samples only the listed bones (parents before children) into the same slots.
void SampleSparse(const Instance& inst, const std::vector<uint32_t>& sparse, LocalPose& local,
                  float fAllowedError = 0);
// The chain from the root to bone b, parents first.
std::vector<uint32_t> SparseSingleBone(const Skeleton& skel, uint32_t uBone);
// Gives every bone not listed its rest transform.
void SparseExpand(const Skeleton& skel, const std::vector<uint32_t>& sparse, LocalPose& local);

// Mesh bindings: the skeleton bone of each of the mesh's bone names.
struct MeshBinding
{
  std::vector<int32_t> BoneIndices;
};
// Null when a bone name is not in the skeleton (compared case-insensitively).
MeshBinding* NewMeshBinding(const Mesh& mesh, const Skeleton& from, const Skeleton& to);
uint32_t BindingBoneCount(const MeshBinding& b);
const int32_t* BindingToBoneIndices(const MeshBinding& b);
void FreeMeshBinding(MeshBinding* pBinding);

// Curves.
bool IsIdentity(const Curve& c);
bool IsKeyframed(const Curve& c);
// Knot k's value into pOut (Dim floats); the default when the knot is missing.
void ExtractKnot(const Curve& c, uint32_t uKnot, const float* pDefault, float* pOut);
// Value at t seconds: no normalisation, no looping; times outside the knots clamp.
void EvaluateAt(const Curve& c, float t, float fDuration, float* pOut);
const float* IdentityPosition();
// Index of the last knot at or before t, for pT[0] <= t < pT[n - 1].
uint32_t KnotBefore(const float* pT, uint32_t n, float t);

// Sampling error allowed per unit of distance for a pixel error on screen.
float AllowedLODError(float fPixels, float fScreenHeight, float fVerticalAngle, float fDistance);

} // namespace vmdl
