// Instances, controlled animations and sampling: each bone blends the tracks
// of every control that animates it, weighted by the control and its mask.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Vistra/vmdl/vmdlFile.h"
#include "Vistra/vmdl/vmdlRuntime.h"
#include "Vistra/vmdl/vmdlStats.h"

namespace vmdl {

// Plays animations on model instances: a control ties one track group of an animation to an
// instance's bones, and sampling mixes the controls into local bone transforms. A control is built
// in steps, from BeginControl through SetTarget and the optional setters to EndControl, which adds
// it to the instance's list that clock updates and sampling walk. Time is kept as a clock and an
// anchor pair, from which GetLocalTime derives the animation time at each sampling call. Models,
// animations and masks are held by plain pointer, so they must outlive the controls and instances
// that use them.
struct Control
{
  const Animation* pAnim = nullptr;
  Instance* pInstance = nullptr;
  std::vector<const TransformTrack*> Tracks;  // per bone of the instance, null when not animated
  const TrackMask* pMask = nullptr;
  bool bCopyOnLOD = false;
  float fLODFactor = 1;
  bool bBasis = false;
  Matrix4 Basis;
  float fClock = 0, fAnchorClock = 0, fAnchorLocal = 0;
  float fSpeed = 1, fWeight = 1;
  int32_t nLoops = 1;
  bool bClamped = false;
};

struct Instance
{
  const Model* pModel = nullptr;
  std::vector<Control*> Controls;
};

struct ControlBuilder
{
  Control* pControl = nullptr;
  const TrackGroup* pGroup = nullptr;
};

// A model without a skeleton is refused here, because sampling reads the skeleton without a check.
Instance* Instantiate(const Model& model)
{
  if (!model.pSkeleton)
    return nullptr;
  auto* p = new Instance;
  p->pModel = &model;
  Stats::Allocated(sizeof(Instance));
  Stats::InstanceAdded(&model, int64_t(model.pSkeleton->Bones.size()));
  return p;
}

void FreeInstance(Instance* pInstance)
{
  if (!pInstance)
    return;
  // FreeControl takes the control out of this list, so the loop ends. Control pointers a caller
  // still holds are dead afterwards.
  while (!pInstance->Controls.empty())
    FreeControl(pInstance->Controls.back());
  Stats::InstanceRemoved(pInstance->pModel, int64_t(pInstance->pModel->pSkeleton->Bones.size()));
  Stats::Allocated(-int64_t(sizeof(Instance)));
  delete pInstance;
}

const Skeleton* GetSkeleton(const Instance* pInstance) { return pInstance ? pInstance->pModel->pSkeleton : nullptr; }

void SetModelClock(Instance& inst, float fSeconds)
{
  for (Control* c : inst.Controls)
    SetClock(*c, fSeconds);
}

// The first match wins, ignoring ASCII case. On failure uIndex keeps its old value, so test the
// result.
bool FindTrackGroup(const Animation& anim, const char* pModelName, uint32_t& uIndex)
{
  for (size_t i = 0; i < anim.TrackGroups.size(); ++i)
    if (vmdl::NamesEqual(anim.TrackGroups[i].Name, pModelName)) {
      uIndex = uint32_t(i);
      return true;
    }
  return false;
}

ControlBuilder* BeginControl(float fStartClock, const Animation& anim)
{
  auto* b = new ControlBuilder;
  b->pControl = new Control;
  b->pControl->pAnim = &anim;
  b->pControl->fClock = b->pControl->fAnchorClock = fStartClock;
  return b;
}

void SetTarget(ControlBuilder& b, uint32_t uGroup, Instance& inst)
{
  // An index out of range leaves pInstance null, which makes EndControl discard the control and
  // return null.
  if (uGroup >= b.pControl->pAnim->TrackGroups.size())
    return;
  b.pGroup = &b.pControl->pAnim->TrackGroups[uGroup];
  b.pControl->pInstance = &inst;
  const Skeleton& skel = *inst.pModel->pSkeleton;
  b.pControl->Tracks.assign(skel.Bones.size(), nullptr);
  // A track takes the first bone of its name that has no track yet. If two tracks share a name and
  // one bone has it, the first track stays.
  for (const TransformTrack& t : b.pGroup->Tracks)
    for (size_t i = 0; i < skel.Bones.size(); ++i)
      if (!b.pControl->Tracks[i] && vmdl::NamesEqual(skel.Bones[i].Name, t.Name)) {
        b.pControl->Tracks[i] = &t;
        break;
      }
}

void SetMask(ControlBuilder& b, const TrackMask* pMask) { b.pControl->pMask = pMask; }

// fFactor multiplies the caller's allowed error for this control. bCopy picks what replaces a bone
// below that limit: the track's first knot, or the bone's Local when false.
void SetLOD(ControlBuilder& b, bool bCopy, float fFactor)
{
  b.pControl->bCopyOnLOD = bCopy;
  b.pControl->fLODFactor = fFactor;
}

void SetBasis(ControlBuilder& b, const Model& from, const Model& to)
{
  b.pControl->bBasis = true;
  b.pControl->Basis = Multiply(Composite4x4(from.InitialPlacement), Inverse(Composite4x4(to.InitialPlacement)));
}

// The builder is deleted whether or not a control comes out. Before this call neither clock
// updates nor sampling reach the control, as the instance does not list it.
Control* EndControl(ControlBuilder* pBuilder)
{
  if (!pBuilder)
    return nullptr;
  Control* c = pBuilder->pControl;
  delete pBuilder;
  if (!c->pInstance) {
    delete c;
    return nullptr;
  }
  c->pInstance->Controls.push_back(c);
  Stats::Allocated(int64_t(sizeof(Control) + c->Tracks.size() * sizeof(void*)));
  return c;
}

void SetClock(Control& c, float fClock) { c.fClock = fClock; }

// Moves the anchor to the present clock, so unlooped local time is fLocal now and runs on from
// there.
void SetLocalClock(Control& c, float fLocal)
{
  c.fAnchorClock = c.fClock;
  c.fAnchorLocal = fLocal;
}

// Zero means endless looping in GetLocalTime, and negative counts become zero.
void SetLoopCount(Control& c, int32_t nLoops) { c.nLoops = std::max(0, nLoops); }
void SetClampedLooping(Control& c, bool bOn) { c.bClamped = bOn; }

void SetSpeed(Control& c, float fSpeed)
{
  // Re-anchored, so that local time runs on without a jump.
  float fNow = c.fAnchorLocal + (c.fClock - c.fAnchorClock) * c.fSpeed;
  // The old speed must be applied before the anchor moves. From anchor 4, local time 0 and speed
  // 1, clock 10 gives 6; with speed 2 from then on, clock 11 gives 8, where the old anchor would
  // give 14.
  c.fAnchorClock = c.fClock;
  c.fAnchorLocal = fNow;
  c.fSpeed = fSpeed;
}

void SetWeight(Control& c, float fWeight) { c.fWeight = fWeight; }
float GetWeight(const Control& c) { return c.fWeight; }
float GetSpeed(const Control& c) { return c.fSpeed; }

float GetLocalTime(const Control& c)
{
  float t = c.fAnchorLocal + (c.fClock - c.fAnchorClock) * c.fSpeed;
  float d = c.pAnim->Duration;
  if (d <= 0)
    return 0;
  if (c.nLoops == 0) {
    // fmod keeps the sign of t, so negative times are lifted by one duration: with d = 2, t = -0.5
    // becomes 1.5.
    t = std::fmod(t, d);
    return t < 0 ? t + d : t;
  }
  float fEnd = d * float(c.nLoops);
  t = std::clamp(t, 0.0f, fEnd);
  if (c.bClamped && c.nLoops == 1)
    return t;
  // The end is held, since fmod of exactly fEnd would jump back to 0. With d = 2 and 3 loops, t =
  // 5 gives 1, and t = 6.5, clamped to 6, gives 2.
  return t >= fEnd ? d : std::fmod(t, d);
}

void FreeControl(Control* pControl)
{
  if (!pControl)
    return;
  if (Instance* pInst = pControl->pInstance) {
    auto& v = pInst->Controls;
    v.erase(std::remove(v.begin(), v.end(), pControl), v.end());
  }
  Stats::Allocated(-int64_t(sizeof(Control) + pControl->Tracks.size() * sizeof(void*)));
  delete pControl;
}

namespace {

// Spherical interpolation along the shorter arc.
void Slerp(const float* a, const float* b, float f, float* out)
{
  float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  // q and -q are the same rotation, so a negative dot means that -b is nearer. The angle comes
  // from |dot| and the sign goes into b's weight at the end.
  float s = dot < 0 ? -1.0f : 1.0f;
  dot = std::fabs(dot);
  // These linear weights stay for a dot of 0.9999 or more, which also keeps out a zero sn and dots
  // rounded above 1, where acos has no value.
  float wa = 1 - f, wb = f;
  // Close keys take the straight line; the normalisation after it keeps
  // the result within 1e-7 of the arc.
  if (dot < 0.9999f) {
    // sin((1 - f) th) = sin th cos(f th) - cos th sin(f th): one sine and
    // cosine pair instead of three sines.
    float th = std::acos(dot), sn = std::sqrt(1 - dot * dot), sf, cf;
    ::sincosf(f * th, &sf, &cf);
    wb = sf / sn;
    // With dot = 0.5 and f = 0.5, th is 60 degrees, sf = 0.5 and cf = sn = 0.866, so wb = 0.577
    // and wa = 0.866 - 0.5 * 0.577 = 0.577.
    wa = cf - dot * wb;
  }
  wb *= s;
  for (int i = 0; i < 4; ++i)
    out[i] = wa * a[i] + wb * b[i];
}

void EvaluateOrientation(const Curve& c, float t, float* pOut)
{
  if (c.Kind != CurveKind::Linear || c.KnotCount < 2 || t <= c.pTimes[0] || t >= c.pTimes[c.KnotCount - 1]) {
    EvaluateAt(c, t, 0, pOut);
    return;
  }
  const float* pT = c.pTimes;
  uint32_t k = KnotBefore(pT, c.KnotCount, t);
  float fSpan = pT[k + 1] - pT[k];
  Slerp(c.pValues + 4 * k, c.pValues + 4 * (k + 1), fSpan > 0 ? (t - pT[k]) / fSpan : 0, pOut);
}

void Normalize(float* q)
{
  float lenSq = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
  if (std::fabs(lenSq - 1) < 1e-7f)  // already of unit length
    return;
  // The negated test sends NaN here as well as length 0, and both become the identity rotation.
  if (!(lenSq > 0)) {
    q[0] = q[1] = q[2] = 0;
    q[3] = 1;
    return;
  }
  float inv = 1 / std::sqrt(lenSq);
  for (int i = 0; i < 4; ++i)
    q[i] *= inv;
}

// A track's transform at t, or its first knots when bFirstKnot, into x.
void EvaluateTrack(const TransformTrack& tr, float t, bool bFirstKnot, Transform& x)
{
  bool bScale = !IsIdentity(tr.ScaleShear);
  x.Flags = kHasPosition | kHasOrientation | (bScale ? uint32_t(kHasScaleShear) : 0u);
  x.Position[0] = x.Position[1] = x.Position[2] = 0;
  x.Orientation[0] = x.Orientation[1] = x.Orientation[2] = 0;
  x.Orientation[3] = 1;
  // x may be a pose slot that still holds an older sample, so identity is written unless a scale
  // curve is about to be evaluated into the matrix.
  if (!bScale || bFirstKnot) {
    static const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(x.ScaleShear, kIdentity, sizeof kIdentity);
  }
  if (bFirstKnot) {
    ExtractKnot(tr.Position, 0, x.Position, x.Position);
    ExtractKnot(tr.Orientation, 0, x.Orientation, x.Orientation);
    ExtractKnot(tr.ScaleShear, 0, &x.ScaleShear[0][0], &x.ScaleShear[0][0]);
  } else {
    EvaluateAt(tr.Position, t, 0, x.Position);
    EvaluateOrientation(tr.Orientation, t, x.Orientation);
    if (bScale)
      EvaluateAt(tr.ScaleShear, t, 0, &x.ScaleShear[0][0]);
  }
  Normalize(x.Orientation);
}

// Splits a matrix's upper 3x3 into a rotation and the scale-shear left over.
Transform FromMatrix(const Matrix4& m)
{
  Transform x;
  x.Flags = kHasPosition | kHasOrientation | kHasScaleShear;
  double r[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      r[i][j] = m.m[i][j];
    x.Position[i] = m.m[3][i];
  }
  // Gram-Schmidt on the rows, from the last: R's rows are orthonormal.
  auto norm = [](double* v) {
    double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i)
      v[i] = l > 0 ? v[i] / l : 0;
  };
  // The last row keeps its direction, the middle one loses its part along it, and the first
  // becomes their cross product. R is thus right-handed even for a mirrored matrix: diag(-1, 1, 1)
  // gives R = identity and leaves the mirroring in ScaleShear.
  norm(r[2]);
  double d = r[1][0] * r[2][0] + r[1][1] * r[2][1] + r[1][2] * r[2][2];
  for (int i = 0; i < 3; ++i)
    r[1][i] -= d * r[2][i];
  norm(r[1]);
  r[0][0] = r[1][1] * r[2][2] - r[1][2] * r[2][1];
  r[0][1] = r[1][2] * r[2][0] - r[1][0] * r[2][2];
  r[0][2] = r[1][0] * r[2][1] - r[1][1] * r[2][0];
  // Quaternion of R (the inverse of the matrix form in Composite4x4).
  double tr = r[0][0] + r[1][1] + r[2][2];
  double q[4];
  // The case is chosen to keep s away from 0. A half turn about x has r = diag(1, -1, -1) and
  // trace -1, where this formula would give s = 0; the next one gives s = 4 and q = (1, 0, 0, 0).
  if (tr > 0) {
    double s = std::sqrt(tr + 1) * 2;
    q[3] = 0.25 * s, q[0] = (r[1][2] - r[2][1]) / s, q[1] = (r[2][0] - r[0][2]) / s, q[2] = (r[0][1] - r[1][0]) / s;
  } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
    double s = std::sqrt(1 + r[0][0] - r[1][1] - r[2][2]) * 2;
    q[3] = (r[1][2] - r[2][1]) / s, q[0] = 0.25 * s, q[1] = (r[0][1] + r[1][0]) / s, q[2] = (r[2][0] + r[0][2]) / s;
  } else if (r[1][1] > r[2][2]) {
    double s = std::sqrt(1 + r[1][1] - r[0][0] - r[2][2]) * 2;
    q[3] = (r[2][0] - r[0][2]) / s, q[0] = (r[0][1] + r[1][0]) / s, q[1] = 0.25 * s, q[2] = (r[1][2] + r[2][1]) / s;
  } else {
    double s = std::sqrt(1 + r[2][2] - r[0][0] - r[1][1]) * 2;
    q[3] = (r[0][1] - r[1][0]) / s, q[0] = (r[2][0] + r[0][2]) / s, q[1] = (r[1][2] + r[2][1]) / s, q[2] = 0.25 * s;
  }
  for (int i = 0; i < 4; ++i)
    x.Orientation[i] = float(q[i]);
  // ScaleShear = M3 * transpose(R).
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      x.ScaleShear[i][j] = float(m.m[i][0] * r[j][0] + m.m[i][1] * r[j][1] + m.m[i][2] * r[j][2]);
  return x;
}

// The contribution of one control to bone b, into x.
void ControlValue(const Control& c, float fLocalTime, const Skeleton& skel, uint32_t b, float fAllowedError,
                  Transform& x)
{
  const TransformTrack& tr = *c.Tracks[b];
  const Bone& bone = skel.Bones[b];
  // With an allowed error of 0.5 and a factor of 1, a bone of LODError 0.2 is not evaluated; with
  // a factor of 0.25 the limit is 0.125 and it is. An allowed error of 0 turns this off.
  if (fAllowedError > 0 && bone.LODError < fAllowedError * c.fLODFactor) {
    if (c.bCopyOnLOD)
      EvaluateTrack(tr, 0, true, x);
    else
      x = bone.Local;
  } else {
    EvaluateTrack(tr, fLocalTime, false, x);
  }
  // Bones are relative to their parents, so changing the root carries its children along.
  if (c.bBasis && bone.Parent < 0)
    x = FromMatrix(Multiply(Composite4x4(x), c.Basis));
}

// Local times of the instance's controls, worked out once per sampling call.
class ControlTimes
{
public:
  explicit ControlTimes(const Instance& inst)
  {
    for (size_t i = 0; i < inst.Controls.size(); ++i) {
      float t = GetLocalTime(*inst.Controls[i]);
      // Up to eight controls need no heap memory; index 8 goes to m_More[0]. Indices follow
      // inst.Controls, which must not change meanwhile.
      if (i < kInline)
        m_Inline[i] = t;
      else
        m_More.push_back(t);
    }
  }
  float operator[](size_t i) const { return i < kInline ? m_Inline[i] : m_More[i - kInline]; }

private:
  static constexpr size_t kInline = 8;
  float m_Inline[kInline] = {};
  std::vector<float> m_More;
};

// A nonzero result proves that the bone has a track, which ControlValue relies on.
float ControlWeight(const Control& c, uint32_t b)
{
  if (b >= c.Tracks.size() || !c.Tracks[b])
    return 0;
  return c.fWeight * (c.pMask && b < c.pMask->Weights.size() ? c.pMask->Weights[b] : 1.0f);
}

void SampleBone(const Instance& inst, const ControlTimes& times, uint32_t b, float fAllowedError, Transform& out)
{
  const Skeleton& skel = *inst.pModel->pSkeleton;
  // The usual case, one control with weight: its value needs no blending.
  size_t nWeighted = 0, iOnly = 0;
  for (size_t i = 0; i < inst.Controls.size() && nWeighted < 2; ++i)
    if (ControlWeight(*inst.Controls[i], b) != 0)
      ++nWeighted, iOnly = i;
  if (nWeighted == 0) {
    out = skel.Bones[b].Local;
    return;
  }
  if (nWeighted == 1) {
    // Dividing by the total would cancel a lone weight, so a weight of 0.2 still plays the
    // animation in full.
    ControlValue(*inst.Controls[iOnly], times[iOnly], skel, b, fAllowedError, out);
    return;
  }
  // The sums are divided by the total, so weights need not add up to 1: positions 0 and 4 with
  // weights 1 and 3 give 12 / 4 = 3.
  double total = 0, pos[3] = {0, 0, 0}, q[4] = {0, 0, 0, 0}, ss[9] = {0};
  float firstQ[4] = {0, 0, 0, 1};
  bool bFirst = true;
  for (size_t i = 0; i < inst.Controls.size(); ++i) {
    float w = ControlWeight(*inst.Controls[i], b);
    if (w == 0)
      continue;
    Transform x;
    ControlValue(*inst.Controls[i], times[i], skel, b, fAllowedError, x);
    if (bFirst)
      std::memcpy(firstQ, x.Orientation, sizeof firstQ), bFirst = false;
    double dot = 0;
    for (int k = 0; k < 4; ++k)
      dot += double(x.Orientation[k]) * firstQ[k];
    double wq = dot < 0 ? -w : w;  // the same hemisphere as the first
    for (int k = 0; k < 3; ++k)
      pos[k] += w * x.Position[k];
    for (int k = 0; k < 4; ++k)
      q[k] += wq * x.Orientation[k];
    for (int k = 0; k < 9; ++k)
      ss[k] += w * x.ScaleShear[k / 3][k % 3];
    total += w;
  }
  if (total == 0) {  // weights that cancel out
    out = skel.Bones[b].Local;
    return;
  }
  out.Flags = kHasPosition | kHasOrientation | kHasScaleShear;
  for (int k = 0; k < 3; ++k)
    out.Position[k] = float(pos[k] / total);
  for (int k = 0; k < 4; ++k)
    out.Orientation[k] = float(q[k] / total);
  // A mean of differing unit quaternions is shorter than 1.
  Normalize(out.Orientation);
  for (int k = 0; k < 9; ++k)
    out.ScaleShear[k / 3][k % 3] = float(ss[k] / total);
}

} // namespace

void Sample(const Instance& inst, uint32_t uFirst, uint32_t uCount, LocalPose& local, float fAllowedError)
{
  // The range is cut to both the skeleton and the pose; bones outside it keep their values.
  uint32_t uEnd = std::min<uint32_t>({uFirst + uCount, uint32_t(inst.pModel->pSkeleton->Bones.size()),
                                      uint32_t(local.Bones.size())});
  ControlTimes times(inst);
  for (uint32_t b = uFirst; b < uEnd; ++b)
    SampleBone(inst, times, b, fAllowedError, local.Bones[b]);
}

void SampleAccelerated(const Instance& inst, uint32_t uCount, const Matrix4* pOffset, LocalPose& scratch,
                       WorldPose& world, float fAllowedError)
{
  Sample(inst, 0, uCount, scratch, fAllowedError);
  BuildWorldPose(*inst.pModel->pSkeleton, 0, uCount, scratch, pOffset, world);
}

void SampleSparse(const Instance& inst, const std::vector<uint32_t>& sparse, LocalPose& local, float fAllowedError)
{
  size_t n = std::min(inst.pModel->pSkeleton->Bones.size(), local.Bones.size());
  ControlTimes times(inst);
  for (uint32_t b : sparse)
    if (b < n)
      SampleBone(inst, times, b, fAllowedError, local.Bones[b]);
}

std::vector<uint32_t> SparseSingleBone(const Skeleton& skel, uint32_t uBone)
{
  std::vector<uint32_t> chain;
  // Parents precede children in a loaded skeleton, so the walk ends.
  for (int32_t b = uBone < skel.Bones.size() ? int32_t(uBone) : -1; b >= 0; b = skel.Bones[b].Parent)
    chain.push_back(uint32_t(b));
  // The walk runs from bone to root, and reversing it puts parents first: bone 7 under 3 under 0
  // gives 0, 3, 7. A bad index gives an empty list.
  std::reverse(chain.begin(), chain.end());
  return chain;
}

void SparseExpand(const Skeleton& skel, const std::vector<uint32_t>& sparse, LocalPose& local)
{
  std::vector<bool> listed(skel.Bones.size(), false);
  for (uint32_t b : sparse)
    if (b < listed.size())
      listed[b] = true;
  // These are the bones SampleSparse skips for the same list, so the two calls may come in either
  // order.
  for (size_t b = 0; b < skel.Bones.size() && b < local.Bones.size(); ++b)
    if (!listed[b])
      local.Bones[b] = skel.Bones[b].Local;
}

} // namespace vmdl
