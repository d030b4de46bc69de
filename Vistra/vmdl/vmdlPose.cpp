// Poses, matrices, curves and mesh bindings of the model runtime.
#include "Vistra/vmdl/vmdlFile.h"
#include "Vistra/vmdl/vmdlRuntime.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Vistra/vmdl/vmdlStats.h"

namespace vmdl {

namespace {

// A pose of nBones bones, its bone memory counted in the statistics.
template <typename Pose>
Pose* NewPose(uint32_t nBones)
{
  // The bones are value-initialised by resize, and their bytes are added to the statistics here.
  // FreePose subtracts the same product, so the count only balances when Bones keeps its size in
  // between.
  auto* p = new Pose;
  p->Bones.resize(nBones);
  Stats::Allocated(int64_t(nBones) * int64_t(sizeof(p->Bones[0])));
  return p;
}

template <typename Pose>
void FreePose(Pose* pPose)
{
  // Null is accepted and changes nothing, not even the statistics.
  if (!pPose)
    return;
  // The size has to be read before the delete; the cast comes before the minus so that the
  // negation is done on a signed value.
  Stats::Allocated(-int64_t(pPose->Bones.size() * sizeof(pPose->Bones[0])));
  delete pPose;
}

} // namespace

LocalPose* NewLocalPose(uint32_t nBones) { return NewPose<LocalPose>(nBones); }
void FreeLocalPose(LocalPose* pPose) { FreePose(pPose); }
WorldPose* NewWorldPose(uint32_t nBones) { return NewPose<WorldPose>(nBones); }
void FreeWorldPose(WorldPose* pPose) { FreePose(pPose); }

// Row-vector convention: row i is the image of axis i, and the translation sits in row 3. The
// formula expects a unit quaternion. For a quarter turn about z, z = w = 0.7071, row 0 becomes (0,
// 1, 0), so x turns into y.
Matrix4 Composite4x4(const Transform& t)
{
  float x = t.Orientation[0], y = t.Orientation[1], z = t.Orientation[2], w = t.Orientation[3];
  const float r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                         {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                         {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
  Matrix4 m;
  // Without the scale-shear flag the scale-shear is the identity.
  if (t.Flags & kHasScaleShear) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        m.m[i][j] = t.ScaleShear[i][0] * r[0][j] + t.ScaleShear[i][1] * r[1][j] + t.ScaleShear[i][2] * r[2][j];
  } else {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        m.m[i][j] = r[i][j];
  }
  for (int i = 0; i < 3; ++i) {
    m.m[i][3] = 0;
    m.m[3][i] = t.Position[i];
  }
  return m;
}

Matrix4 Multiply(const Matrix4& a, const Matrix4& b)
{
  Matrix4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
  return r;
}

// General inverse by cofactors in double precision; a singular matrix gives identity.
Matrix4 Inverse(const Matrix4& m)
{
  // Gauss-Jordan elimination on the 4x8 matrix [m | identity]: once the left half has been reduced
  // to the identity, the right half holds the inverse.
  double a[4][8];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 8; ++j)
      a[i][j] = j < 4 ? m.m[i][j] : (j - 4 == i ? 1.0 : 0.0);
  for (int c = 0; c < 4; ++c) {
    // The largest remaining entry of the column becomes the pivot, which avoids dividing by a zero
    // or tiny diagonal while a usable row lies below.
    int p = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c]))
        p = r;
    if (std::fabs(a[p][c]) < 1e-20)
      return Matrix4();
    std::swap(a[p], a[c]);
    double inv = 1.0 / a[c][c];
    for (int j = 0; j < 8; ++j)
      a[c][j] *= inv;
    for (int r = 0; r < 4; ++r)
      if (r != c && a[r][c] != 0) {
        // The factor is kept in a local because the loop overwrites a[r][c] itself when j reaches
        // c.
        double f = a[r][c];
        for (int j = 0; j < 8; ++j)
          a[r][j] -= f * a[c][j];
      }
  }
  Matrix4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      r.m[i][j] = float(a[i][j + 4]);
  return r;
}

namespace {

// The comparison is exact: a last column that is off by rounding sends BuildWorldPose down the
// general path, which is slower but handles every matrix.
bool IsAffine(const Matrix4& m) { return m.m[0][3] == 0 && m.m[1][3] == 0 && m.m[2][3] == 0 && m.m[3][3] == 1; }

// Rows of four floats, loaded and stored whole: a world matrix is read as
// the parent of the next bone right after it was written.
typedef float Row4 __attribute__((vector_size(16)));

Row4 LoadRow(const float* p)
{
  Row4 r;
  // memcpy puts no alignment demand on the source floats, which a direct Row4 load would.
  std::memcpy(&r, p, 16);
  return r;
}

// out = Composite4x4(t) * parent for an affine parent, without the
// intermediate matrix: the same products in the same order.
void CompositeTimesAffine(const Transform& t, const Matrix4& parent, Matrix4& out)
{
  const float x = t.Orientation[0], y = t.Orientation[1], z = t.Orientation[2], w = t.Orientation[3];
  float r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
                   {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
                   {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)}};
  if (t.Flags & kHasScaleShear) {
    // The product needs whole rows of the rotation, so it is built aside and copied back
    // afterwards.
    float m[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        m[i][j] = t.ScaleShear[i][0] * r[0][j] + t.ScaleShear[i][1] * r[1][j] + t.ScaleShear[i][2] * r[2][j];
    std::memcpy(r, m, sizeof r);
  }
  const Row4 p0 = LoadRow(parent.m[0]), p1 = LoadRow(parent.m[1]), p2 = LoadRow(parent.m[2]),
             p3 = LoadRow(parent.m[3]);
  for (int i = 0; i < 3; ++i) {
    Row4 row = r[i][0] * p0 + r[i][1] * p1 + r[i][2] * p2;
    std::memcpy(out.m[i], &row, 16);
  }
  // An affine parent has 0, 0, 0, 1 in its last column, so these sums give the same column again
  // and the children of this bone can take the fast path too.
  Row4 row = t.Position[0] * p0 + t.Position[1] * p1 + t.Position[2] * p2;
  row += p3;
  std::memcpy(out.m[3], &row, 16);
}

} // namespace

void BuildWorldPose(const Skeleton& skel, uint32_t uFirst, uint32_t uCount, const LocalPose& local,
                    const Matrix4* pOffset, WorldPose& world)
{
  // The range is cut to the shortest of the three bone arrays, so a pose smaller than the skeleton
  // is filled only as far as it goes.
  uint32_t uEnd = std::min<uint32_t>({uFirst + uCount, uint32_t(skel.Bones.size()), uint32_t(local.Bones.size()),
                                      uint32_t(world.Bones.size())});
  const Matrix4 identity;
  // Ascending order matters: a parent must have a lower index than its child to be ready when it
  // is read. Parents before uFirst are not computed here, so their world matrices must already be
  // in place.
  for (uint32_t b = uFirst; b < uEnd; ++b) {
    int32_t nParent = skel.Bones[b].Parent;
    const Matrix4& parent = nParent >= 0 ? world.Bones[nParent] : (pOffset ? *pOffset : identity);
    if (IsAffine(parent))
      CompositeTimesAffine(local.Bones[b], parent, world.Bones[b]);
    else
      world.Bones[b] = Multiply(Composite4x4(local.Bones[b]), parent);
  }
}

TrackMask* NewTrackMask(float fDefault, uint32_t nBones)
{
  auto* p = new TrackMask;
  p->Weights.assign(nBones, fDefault);
  Stats::Allocated(int64_t(nBones) * 4);
  return p;
}

void SetBoneWeight(TrackMask& mask, uint32_t uBone, float fWeight)
{
  // An index past the end is ignored; the mask never grows.
  if (uBone < mask.Weights.size())
    mask.Weights[uBone] = fWeight;
}

void FreeTrackMask(TrackMask* pMask)
{
  if (!pMask)
    return;
  Stats::Allocated(-int64_t(pMask->Weights.size()) * 4);
  delete pMask;
}

MeshBinding* NewMeshBinding(const Mesh& mesh, const Skeleton& /*from*/, const Skeleton& to)
{
  auto* p = new MeshBinding;
  for (const char* pName : mesh.BoneBindings) {
    // Entry i of the result belongs to name i of the mesh. If several bones match a name, the
    // first one wins.
    auto it = std::find_if(to.Bones.begin(), to.Bones.end(),
                           [&](const Bone& b) { return vmdl::NamesEqual(b.Name, pName); });
    if (it == to.Bones.end()) {
      delete p;
      return nullptr;
    }
    p->BoneIndices.push_back(int32_t(it - to.Bones.begin()));
  }
  // Counted only once every name has been found, so the failure path above has nothing to take
  // back.
  Stats::Allocated(int64_t(p->BoneIndices.size()) * 4);
  return p;
}

uint32_t BindingBoneCount(const MeshBinding& b) { return uint32_t(b.BoneIndices.size()); }
// The pointer goes into the binding's own vector and dies with the binding.
const int32_t* BindingToBoneIndices(const MeshBinding& b) { return b.BoneIndices.data(); }

void FreeMeshBinding(MeshBinding* pBinding)
{
  if (!pBinding)
    return;
  Stats::Allocated(-int64_t(pBinding->BoneIndices.size()) * 4);
  delete pBinding;
}

bool IsIdentity(const Curve& c) { return c.Kind == CurveKind::Identity; }
bool IsKeyframed(const Curve& c) { return c.Kind == CurveKind::Keyframed; }

const float* IdentityPosition()
{
  static const float s_Zero[3] = {0, 0, 0};
  return s_Zero;
}

void ExtractKnot(const Curve& c, uint32_t uKnot, const float* pDefault, float* pOut)
{
  uint32_t uDim = c.Dim ? c.Dim : 0;
  // Without a default a missing knot leaves pOut untouched, so the caller must have filled it
  // beforehand.
  if (c.Kind == CurveKind::Identity || uKnot >= c.KnotCount || !c.pValues) {
    if (pDefault)
      std::memcpy(pOut, pDefault, sizeof(float) * uDim);
    return;
  }
  std::memcpy(pOut, c.pValues + size_t(uKnot) * uDim, sizeof(float) * uDim);
}

uint32_t KnotBefore(const float* pT, uint32_t n, float t)
{
  // Short curves are walked: cheaper than a binary search's guesses.
  if (n <= 16) {
    // Stopping at k + 2 < n keeps k at most n - 2, so knot k + 1 exists for the interpolation.
    // With times 0, 1, 3 and t = 2, k steps to 1 and stops.
    uint32_t k = 0;
    while (k + 2 < n && pT[k + 1] <= t)
      ++k;
    return k;
  }
  // upper_bound finds the first knot after t. A t before pT[0] would make the subtraction wrap,
  // hence the precondition that EvaluateAt meets by clamping first.
  return uint32_t(std::upper_bound(pT, pT + n, t) - pT) - 1;
}

void EvaluateAt(const Curve& c, float t, float /*fDuration*/, float* pOut)
{
  // pOut is not written here, so the caller's previous contents stand as the value.
  if (c.Kind == CurveKind::Identity || c.KnotCount == 0)
    return;
  const float* pT = c.pTimes;
  uint32_t n = c.KnotCount, d = c.Dim;
  // The kind is tested first, so the times of a constant curve are never read.
  if (c.Kind == CurveKind::Constant || n == 1 || t <= pT[0]) {
    std::memcpy(pOut, c.pValues, sizeof(float) * d);
    return;
  }
  if (t >= pT[n - 1]) {
    std::memcpy(pOut, c.pValues + size_t(n - 1) * d, sizeof(float) * d);
    return;
  }
  // The last knot at or before t.
  uint32_t k = KnotBefore(pT, n, t);
  const float* a = c.pValues + size_t(k) * d;
  if (c.Kind == CurveKind::Keyframed) {
    std::memcpy(pOut, a, sizeof(float) * d);
    return;
  }
  // Values are packed Dim floats per knot, so the next knot starts d floats on. With knots at 1
  // and 3 and t = 2, f is 0.5 and the result lies halfway.
  const float* b = a + d;
  float fSpan = pT[k + 1] - pT[k];
  float f = fSpan > 0 ? (t - pT[k]) / fSpan : 0;
  for (uint32_t i = 0; i < d; ++i)
    pOut[i] = a[i] + (b[i] - a[i]) * f;
}

float AllowedLODError(float fPixels, float fScreenHeight, float fVerticalAngle, float fDistance)
{
  if (fScreenHeight <= 0)
    return 0;
  // The height of the view at that distance, divided by the screen height, is the size of one
  // pixel. One pixel of 1000 at 90 degrees and distance 10 gives 2 * 10 * 1 / 1000 = 0.02. The
  // angle is in radians.
  return fPixels * 2 * fDistance * std::tan(fVerticalAngle / 2) / fScreenHeight;
}

} // namespace vmdl
