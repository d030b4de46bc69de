// Channels, masks and controls of skinned render objects, and their poses.
#include "Vistra/granny/grnAnimState.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/granny/grnAnim.h"
#include "Vistra/granny/grnMesh.h"
#include "Vistra/queue/rqFrameSlot.h"
#include "Vistra/vmdl/vmdlFile.h"

namespace Vistra {

namespace {

// Four floats that add and multiply lane by lane, so one expression in CompositeRows yields a
// whole output row. It is a GCC and Clang extension.
typedef float CompRow __attribute__((vector_size(16)));

// Rows j = 0..2 of the skinning matrix: column j of inverse-rest x world.
// Only the first three columns are needed, and the inverse rest matrix is
// affine (its last column 0, 0, 0, 1), so row j is the sum over i of
// w[i][j] times column i of the inverse rest, plus w[3][j] in the last place.
void CompositeRows(const vmdl::Matrix4& rest, const vmdl::Matrix4& world, float* pOut)
{
  const float(&r)[4][4] = rest.m;
  const float(&w)[4][4] = world.m;
  // Matrices are stored by row, so each constant gathers one column of the inverse rest by
  // stepping down its rows.
  const CompRow c0 = {r[0][0], r[1][0], r[2][0], r[3][0]}, c1 = {r[0][1], r[1][1], r[2][1], r[3][1]},
                c2 = {r[0][2], r[1][2], r[2][2], r[3][2]};
  for (int j = 0; j < 3; ++j) {
    CompRow row = c0 * w[0][j] + c1 * w[1][j] + c2 * w[2][j];
    row[3] += w[3][j];
    // Copied bytewise because pOut points into a float vector, which need not have the 16-byte
    // alignment that a store through CompRow would assume.
    std::memcpy(pOut + j * 4, &row, sizeof row);
  }
}

constexpr uint16_t kReverse = 0x1, kKeepRunning = 0x2, kInverted = 0x80, kNoRestartNext = 0x100, kOnGround = 0x200,
                   kTilt = 0x400, kHold = 0x800;
// Lower bound for the scratch pose, so skeletons of up to 512 bones never make it grow again.
constexpr uint32_t kSharedPoseBones = 512;

AnimTerrainHooks g_Terrain;
// The frame parity, 0 or 1. GetSide turns it into the index of the pose and composite arrays, and
// it is atomic because several threads read it.
std::atomic<int> g_nParity{0};
std::atomic<float> g_fLodError{0.0f};

// Pose pool: world poses by bone count, reused up to a byte budget.
std::mutex g_PoolLock;
std::vector<vmdl::WorldPose*> g_Pool;
// Counts poses lent to states as well as those waiting in the pool, at 64 bytes a bone, the size
// of one 4x4 float matrix.
uint32_t g_uPoseBytes = 0;

// The pool's poses go at exit, after every state gave its own back.
struct PosePoolAtExit
{
  // Declared after the pool and its lock, so it is destroyed before them and ClearPosePool still
  // finds both alive.
  ~PosePoolAtExit() { ClearPosePool(); }
} g_PosePoolAtExit;

// Hands out a pooled pose with exactly this bone count, or makes a new one. A reused pose still
// holds its former owner's matrices, so the caller must fill it, as Instantiate does.
vmdl::WorldPose* TakePose(uint32_t uBones)
{
  std::lock_guard<std::mutex> lock(g_PoolLock);
  for (size_t i = 0; i < g_Pool.size(); ++i)
    if (g_Pool[i]->Bones.size() == uBones) {
      vmdl::WorldPose* p = g_Pool[i];
      // The last entry moves into the gap, which avoids shifting the rest; the pool's order has no
      // meaning.
      g_Pool[i] = g_Pool.back();
      g_Pool.pop_back();
      return p;
    }
  g_uPoseBytes += 64 * uBones;
  return vmdl::NewWorldPose(uBones);
}

// Takes ownership of a pose, which must not be null. It is destroyed only when the total is above
// 131072 bytes (2048 bones) and the pool already holds one of that size, so the budget can be
// exceeded while sizes differ.
void GivePose(vmdl::WorldPose* p)
{
  std::lock_guard<std::mutex> lock(g_PoolLock);
  const uint32_t uBones = uint32_t(p->Bones.size());
  bool bHasSame = std::any_of(g_Pool.begin(), g_Pool.end(), [&](auto* q) { return q->Bones.size() == uBones; });
  if (g_uPoseBytes > 131072 && bHasSame) {
    g_uPoseBytes -= 64 * uBones;
    vmdl::FreeWorldPose(p);
    return;
  }
  g_Pool.push_back(p);
}

// Each thread samples into its own scratch pose.
vmdl::LocalPose& SharedLocalPose(uint32_t uBones)
{
  // Keeps the values of the previous sampling on this thread, whichever object that was for. The
  // reference is shared by all callers on the thread, so one pose must be finished before the next
  // is sampled.
  thread_local vmdl::LocalPose pose;
  if (pose.Bones.size() < std::max(uBones, kSharedPoseBones))
    pose.Bones.resize(std::max(uBones, kSharedPoseBones));
  return pose;
}

void Normalise(float (&q)[4])
{
  // A zero quaternion has no direction and is left as it is, which avoids a division by zero.
  float l = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  if (l > 0)
    for (float& v : q)
      v /= l;
}

// The override blend: a soft step around the middle of the blend, or with
// "vistra.LookatLerpLinear" a straight one along the shorter way.
void BlendOrientation(const float* a, const float* b, float f, float (&q)[4])
{
  if (Pelgin::Var::vistra::LookatLerpLinear != 0) {
    // q and -q are the same rotation. A negative dot product means b lies on the far side, so its
    // share is subtracted to blend along the shorter arc.
    const float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    const float g = d < 0 ? -f : f;
    for (int i = 0; i < 4; ++i)
      q[i] = a[i] * (1.0f - f) + b[i] * g;
  } else {
    // A logistic curve: f = 0 gives about 0.0025, 0.5 gives 0.5 and 1 gives about 0.9975. It never
    // quite reaches the end, so BuildWithOverrides copies the target itself once the blend time is
    // over.
    const float s = 1.0f / (1.0f + 1.0f / std::exp(12.0f * (f - 0.5f)));
    for (int i = 0; i < 4; ++i)
      q[i] = a[i] + (b[i] - a[i]) * s;
  }
  Normalise(q);
}

// Quaternion product with the scalar part last; the result turns by b first and then by a. q must
// not be a or b, because it is written while they are still being read.
void MulQuat(const float* a, const float* b, float (&q)[4])
{
  q[0] = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
  q[1] = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
  q[2] = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
  q[3] = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
}

// The axis may have any length, as it is divided out here. A zero axis gives no vector part, so
// with angle 0 the result is the identity.
void AxisAngle(const float* axis, float fAngle, float (&q)[4])
{
  float l = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
  float s = l > 0 ? std::sin(fAngle / 2) / l : 0.0f;
  q[0] = axis[0] * s, q[1] = axis[1] * s, q[2] = axis[2] * s, q[3] = std::cos(fAngle / 2);
}

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Right-handed, x cross y gives z. The output must not be one of the inputs, since it is written
// component by component.
void Cross3(const float* a, const float* b, float (&out)[3])
{
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

void Unit3(float (&v)[3])
{
  const float l = std::sqrt(Dot3(v, v));
  if (l > 0)
    for (float& c : v)
      c /= l;
}

// v turned about the unit axis by the angle.
void Turn3(const float* v, const float* axis, float fAngle, float (&out)[3])
{
  float c[3];
  Cross3(axis, v, c);
  // Rodrigues' formula: the part of v along the axis is kept and the rest turns. For axis z and a
  // quarter turn, x becomes y.
  const float fCos = std::cos(fAngle), fSin = std::sin(fAngle), fAlong = Dot3(axis, v) * (1.0f - fCos);
  for (int i = 0; i < 3; ++i)
    out[i] = v[i] * fCos + c[i] * fSin + axis[i] * fAlong;
}

vmdl::Matrix4 VmdlMatrixOf(const float* p)
{
  vmdl::Matrix4 m;
  std::copy(p, p + 16, &m.m[0][0]);
  return m;
}

} // namespace

// Copied without a lock while AlignToTerrain reads it on whichever thread builds a pose, so the
// hooks belong in place before poses are updated.
void SetAnimTerrainHooks(const AnimTerrainHooks& hooks) { g_Terrain = hooks; }

uint32_t GetPosePoolBytes()
{
  std::lock_guard<std::mutex> lock(g_PoolLock);
  return g_uPoseBytes;
}

// Frees only the poses waiting in the pool. Those still held by states stay counted, so the byte
// total need not fall to 0.
void ClearPosePool()
{
  std::lock_guard<std::mutex> lock(g_PoolLock);
  for (vmdl::WorldPose* p : g_Pool) {
    g_uPoseBytes -= 64 * uint32_t(p->Bones.size());
    vmdl::FreeWorldPose(p);
  }
  g_Pool.clear();
}

namespace AnimLod {

void Update(float fFovDegrees, float fViewWidth, float fViewHeight)
{
  // Flipped before the size check, so the two sides swap on each call even when there is no view.
  g_nParity.fetch_xor(1);
  if (fViewWidth <= 0 || fViewHeight <= 0)
    return;
  // Scales the tangent of the angle by height over width: 45 degrees in a 1600 by 900 view becomes
  // about 29.4 degrees.
  const float fAngle = std::atan(std::tan(fFovDegrees * 0.017453292f) * fViewHeight / fViewWidth);
  // The setting is in hundredths of a pixel, so 50 allows an error of half a pixel.
  const float fPixels = float(int32_t(Pelgin::Var::vistra::AnimLodPixelError)) / 100.0f;
  // Worked out for distance 1, which is why UpdatePose multiplies the stored value by the object's
  // distance.
  g_fLodError.store(vmdl::AllowedLODError(fPixels, fViewHeight, fAngle, 1.0f));
}

float GetError() { return g_fLodError.load(); }

// Below 0 means no SideScope is open on this thread. Being per thread, a scope does not affect
// what other threads read.
thread_local int t_nSideOverride = -1;

int GetSide()
{
  if (t_nSideOverride >= 0)
    return t_nSideOverride;
  const int p = g_nParity.load();
  // At parity 0 the render thread reads side 0 while other threads write side 1. After the flip
  // the render thread reads side 1, the one just written, and side 0 is free for writing.
  return IsQueueRenderThread() ? p : 1 - p;
}

// Remembers the earlier override so that scopes can nest. They must close in reverse order on the
// thread that opened them.
SideScope::SideScope(int nSide) : m_nSaved(t_nSideOverride) { t_nSideOverride = nSide & 1; }

SideScope::~SideScope() { t_nSideOverride = m_nSaved; }

void Reset()
{
  g_nParity.store(0);
  g_fLodError.store(0.0f);
}

} // namespace AnimLod

// Starts with Clear, so it may be called again for another mesh. It fails without a mesh, model or
// skeleton, or when no instance can be made; the bone count and poses then stay empty, and
// UpdatePose does nothing.
bool GrannyAnimState::Instantiate(GrannyMesh* pMesh)
{
  Clear();
  m_pMesh = pMesh;
  if (!pMesh || !pMesh->GetModel() || !pMesh->GetModel()->pSkeleton)
    return false;
  m_pInstance = vmdl::Instantiate(*pMesh->GetModel());
  if (!m_pInstance)
    return false;
  m_nBones = int32_t(vmdl::GetSkeleton(m_pInstance)->Bones.size());
  for (int s = 0; s < 2; ++s) {
    // Both sides are filled, since either may be read before its first UpdatePose and a pooled
    // pose holds old matrices.
    m_pWorld[s] = TakePose(uint32_t(m_nBones));
    std::fill(m_pWorld[s]->Bones.begin(), m_pWorld[s]->Bones.end(), vmdl::Matrix4{});
    m_Composites[s].assign(size_t(m_nBones) * 12, 0.0f);
    // A bone has three rows of four floats, so the diagonal lies at offsets 0, 5 and 10, and
    // setting those to 1 gives the identity.
    for (int32_t b = 0; b < m_nBones; ++b)
      for (int j = 0; j < 3; ++j)
        m_Composites[s][size_t(b) * 12 + size_t(j) * 5] = 1.0f;
  }
  return true;
}

// Releases what the channel owns but keeps its record. With pControl null, the next SetChannel
// that brings an animation builds a new control even if the record is unchanged.
void GrannyAnimState::FreeChannel(GrannyAnimChannel& c)
{
  vmdl::FreeControl(c.pControl);
  vmdl::FreeControl(c.pFading);
  vmdl::FreeTrackMask(c.pMask);
  c.pControl = c.pFading = nullptr;
  c.pMask = nullptr;
  c.nFadeLength = 0;
}

// Controls and masks go before the instance that the controls were built to drive. The poses
// return to the pool, and each pointer is nulled so that a second call, such as the one from the
// destructor, finds nothing left to free.
void GrannyAnimState::Clear()
{
  FreeChannel(m_Channel0);
  if (m_pExtra)
    for (int i = 0; i < kAnimChannels - 1; ++i)
      FreeChannel(m_pExtra[i]);
  for (int s = 0; s < 2; ++s) {
    if (m_pWorld[s])
      GivePose(m_pWorld[s]);
    m_pWorld[s] = nullptr;
    m_Composites[s].clear();
  }
  vmdl::FreeInstance(m_pInstance);
  m_pInstance = nullptr;
  m_pOverrides.reset();
  m_nActiveOverrides = 0;
  m_nBones = 0;
  m_nChannel0Group = -1;
  m_Chain.clear();
  m_pMesh = m_pControlMesh = nullptr;
}

const vmdl::Skeleton* GrannyAnimState::GetSkeleton() const
{
  return m_pInstance ? vmdl::GetSkeleton(m_pInstance) : nullptr;
}

// The eight extra channels are allocated together the first time one is needed, so an object that
// plays only channel 0 does not pay for them. The index is not checked here; SetChannel does that.
GrannyAnimChannel* GrannyAnimState::ChannelAt(int32_t i)
{
  if (i == 0)
    return &m_Channel0;
  if (!m_pExtra)
    m_pExtra = std::make_unique<GrannyAnimChannel[]>(kAnimChannels - 1);
  return &m_pExtra[i - 1];
}

const GrannyAnimChannel* GrannyAnimState::GetChannel(int32_t i) const
{
  if (i == 0)
    return &m_Channel0;
  // Never allocates. Once one of the channels 1 to 8 has been used, all eight are returned, and an
  // idle one shows by its record state of -1.
  return i > 0 && i < kAnimChannels && m_pExtra ? &m_pExtra[i - 1] : nullptr;
}

const GrannyBoneOverride* GrannyAnimState::GetOverride(int32_t nBone) const
{
  return m_pOverrides && nBone >= 0 && nBone < m_nBones ? &m_pOverrides[nBone] : nullptr;
}

const vmdl::WorldPose* GrannyAnimState::GetWorldPose() const { return m_pWorld[AnimLod::GetSide()]; }

const float* GrannyAnimState::GetComposites() const
{
  const std::vector<float>& c = m_Composites[AnimLod::GetSide()];
  return c.empty() ? nullptr : c.data();
}

// Rebuilds the channel's track mask when its definition appears or its
// inversion changes; answers whether the mask changed.
bool GrannyAnimState::UpdateMask(GrannyAnimChannel& c, const Pelgin::AnimState* pRecord)
{
  const Pelgin::Entity::AnimMask* pDef = pRecord->pMask;
  const vmdl::Skeleton* pSkel = GetSkeleton();
  if (!pDef || !pSkel) {
    bool bHad = c.pMask != nullptr;
    vmdl::FreeTrackMask(c.pMask);
    c.pMask = nullptr;
    return bHad;
  }
  const bool bInverted = (pRecord->flags & kInverted) != 0;
  // Compares with the record of the previous call, so UpdateMask has to run before SetChannel
  // overwrites c.record.
  if (c.pMask && c.bHasRecord && bInverted == ((c.record.flags & kInverted) != 0))
    return false;
  vmdl::FreeTrackMask(c.pMask);
  // Bones that the definition does not list get this weight: 0 normally, 1 when inverted.
  c.pMask = vmdl::NewTrackMask(bInverted ? 1.0f : 0.0f, uint32_t(pSkel->Bones.size()));
  for (const Pelgin::Entity::AnimMask::Bone& e : pDef->m_Bones) {
    int32_t nBone = -1;
    // The search does not stop at a match, so the last of several bones with the same name takes
    // the weight.
    for (size_t b = 0; b < pSkel->Bones.size(); ++b)
      if (e.name.c_str() && vmdl::NamesEqual(pSkel->Bones[b].Name, e.name.c_str()))
        nBone = int32_t(b);
    if (nBone < 0)
      continue; // a name of no bone here: never applied to some other bone
    // Weights are percentages: 30 gives 0.3, or 0.7 when the mask is inverted.
    const float w = float(e.nWeight) / 100.0f;
    vmdl::SetBoneWeight(*c.pMask, uint32_t(nBone), bInverted ? 1.0f - w : w);
  }
  return true;
}

// Binds the animation's track group for this mesh's model to the instance. The mask is attached
// here, so UpdateMask must have run first. Returns null, after a message, when no builder can be
// had or no group matches the model's name.
vmdl::Control* GrannyAnimState::CreateControl(GrannyAnim& anim, GrannyAnimChannel& c, bool bChannel0)
{
  const vmdl::Animation* pAnim = anim.GetAnimation();
  vmdl::ControlBuilder* b = pAnim ? vmdl::BeginControl(0.0f, *pAnim) : nullptr;
  if (!b) {
    CR_PRINT(Corvel::g_chGrRObj, "GrannyRenderObj::SetAnim: unable to create animation control for animation '%s'!",
             "");
    return nullptr;
  }
  uint32_t uGroup = 0;
  const char* pModel = m_pMesh && m_pMesh->GetModel() ? m_pMesh->GetModel()->Name : "";
  if (!vmdl::FindTrackGroup(*pAnim, pModel, uGroup)) {
    CR_PRINT(Corvel::g_chGrRObj,
             "GrannyRenderObj::SetAnim: unable to find the corresponding track group for model '%s' in animation '%s'!",
             pModel, "");
    vmdl::EndControl(b);
    return nullptr;
  }
  // Kept for UpdatePose, which takes the initial placement from this track group.
  if (bChannel0)
    m_nChannel0Group = int32_t(uGroup);
  vmdl::SetTarget(*b, uGroup, *m_pInstance);
  if (c.pMask)
    vmdl::SetMask(*b, c.pMask);
  vmdl::SetLOD(*b, true, 1.0f);
  if (Pelgin::Var::vistra::AnimRetargeting != 0 && anim.GetModel() && m_pMesh && m_pMesh->GetModel() &&
      m_pControlMesh != m_pMesh)
    vmdl::SetBasis(*b, *anim.GetModel(), *m_pMesh->GetModel());
  vmdl::Control* pControl = vmdl::EndControl(b);
  if (pControl)
    vmdl::SetLoopCount(*pControl, 0);
  return pControl;
}

// Stores the record, decides whether the channel needs a new control, and sets the control's
// clocks. Weights and speeds follow later in ApplyChannel. True means only that the channel number
// and record were accepted; a control that could not be made shows as record state -1.
bool GrannyAnimState::SetChannel(int32_t nChannel, Pelgin::AnimState* pRecord, GrannyAnim* pAnim, int32_t nNow,
                                 int32_t nFade, bool bStateChange)
{
  if (nChannel < 0 || nChannel >= kAnimChannels || !pRecord) {
    CR_PRINT(Corvel::g_chGrRObj, "GrannyRenderObj::SetAnim: no animation channel %d (0 to 8)", int(nChannel));
    return false;
  }
  GrannyAnimChannel& c = *ChannelAt(nChannel);
  // A plain pointer without a reference, read again by UpdatePose, so the caller must keep the
  // animation alive while it is on channel 0.
  if (nChannel == 0)
    m_pChannel0Anim = pAnim;
  const bool bMaskChanged = UpdateMask(c, pRecord);
  // The old record is saved before it is overwritten, because the tests below compare the two.
  const Pelgin::AnimState old = c.record;
  // Setting the same state again restarts it, unless the new record asks to keep running or the
  // previous one ruled out the next restart.
  const bool bRestart = !(pRecord->flags & kKeepRunning) && !(old.flags & kNoRestartNext);
  bool bChanged = bMaskChanged || pRecord->pMask != old.pMask ||
                  (bStateChange && (pRecord->state != old.state || bRestart));
  // A channel with nothing playing starts whenever it is given an animation.
  bChanged = bChanged || (pAnim && !c.pControl);
  c.record = *pRecord;
  c.bHasRecord = true;
  if (!pAnim)
    c.record.state = -1;
  if (bChanged) {
    // A channel holds at most one outgoing control, so a change in the middle of a fade drops the
    // older one at once.
    vmdl::FreeControl(c.pFading);
    c.pFading = nullptr;
    // The playing control is kept for a cross-fade only on a restart with a fade time. A mask
    // change cuts instead, because the old control was built with the mask that UpdateMask has
    // just freed.
    if (bRestart && nFade > 0 && !bMaskChanged && c.pControl && pRecord->state != -1) {
      c.pFading = c.pControl;
      c.nFadeStart = nNow;
      c.nFadeLength = nFade;
    } else {
      vmdl::FreeControl(c.pControl);
      c.nFadeLength = 0;
    }
    c.pControl = nullptr;
    // Written to the caller's record only; the copy in c.record was made earlier and keeps the
    // former value.
    pRecord->reserved = -1;
  }
  if (!pAnim || !m_pInstance)
    return true;
  const int32_t nDuration = pAnim->GetDuration();
  const bool bHold = (pRecord->flags & kHold) != 0;
  int32_t t = pRecord->GetPhase(nNow, nDuration, m_nSpeed);
  // The game reports a once channel past its end as its last millisecond;
  // the model shows the end itself, where its running control stops too.
  if (bHold && t == nDuration - 1)
    t = nDuration;
  // Reverse play counts from the end: with 1000 ms, phase 200 is shown at 800. A held channel at
  // 999 was moved to 1000 above and so ends exactly at 0.
  const int32_t nLocal = (pRecord->flags & kReverse) ? nDuration - t : t;
  if (bChanged) {
    c.pControl = CreateControl(*pAnim, c, nChannel == 0);
    m_pControlMesh = m_pMesh;
  }
  if (!c.pControl) {
    // State -1 makes UpdateControls skip an extra channel whose control could not be made.
    c.record.state = -1;
    return true;
  }
  // Set on every call, not just for a new control, so a control that plays on is brought back in
  // step with the record. The clocks take seconds, the record milliseconds.
  vmdl::SetClock(*c.pControl, float(nNow) / 1000.0f);
  vmdl::SetLocalClock(*c.pControl, float(nLocal) / 1000.0f);
  vmdl::SetLoopCount(*c.pControl, bHold ? 1 : 0);
  vmdl::SetClampedLooping(*c.pControl, bHold);
  return true;
}

void GrannyAnimState::ApplyChannel(GrannyAnimChannel& c, int32_t t)
{
  // Two percentages multiplied: 100 for the object and 150 for the channel give 1.5. In reverse
  // the sign flips, matching the local clock that SetChannel counted from the end.
  float fSpeed = float(m_nSpeed) * float(c.record.GetSpeed(t)) / 100.0f / 100.0f;
  if (c.record.flags & kReverse)
    fSpeed = -fSpeed;
  for (vmdl::Control* p : {c.pControl, c.pFading})
    if (p && vmdl::GetSpeed(*p) != fSpeed)
      vmdl::SetSpeed(*p, fSpeed);
  const float w = float(c.record.GetWeight(t)) / 100.0f;
  // The two weights add up to w throughout: 100 ms into a 400 ms fade with w = 0.8, the new
  // control gets 0.2 and the old one 0.6.
  if (c.nFadeLength > 0) {
    // A time before the start of the fade counts as its beginning, which keeps the weights from
    // going negative.
    const int32_t e = std::max(0, t - c.nFadeStart);
    if (e < c.nFadeLength) {
      const float f = float(e) / float(c.nFadeLength);
      if (c.pControl)
        vmdl::SetWeight(*c.pControl, f * w);
      if (c.pFading)
        vmdl::SetWeight(*c.pFading, (1.0f - f) * w);
      return;
    }
    vmdl::FreeControl(c.pFading);
    c.pFading = nullptr;
    c.nFadeLength = 0;
  }
  if (c.pControl)
    vmdl::SetWeight(*c.pControl, w);
}

void GrannyAnimState::UpdateControls(int32_t t)
{
  // Channel 0 is applied whatever its state, while the extra channels are passed over when their
  // state is -1.
  ApplyChannel(m_Channel0, t);
  if (m_pExtra)
    for (int i = 0; i < kAnimChannels - 1; ++i)
      if (m_pExtra[i].record.state != -1)
        ApplyChannel(m_pExtra[i], t);
}

// Brings controls and clocks to t, samples by one of three routes, then aligns the result to the
// terrain. It writes only the calling thread's side; BuildComposites must follow on the same side
// for the skinning matrices to match.
void GrannyAnimState::UpdatePose(int32_t t, const float* pWorld, float fDistance)
{
  const int nSide = AnimLod::GetSide();
  if (!m_pInstance || !m_pWorld[nSide])
    return;
  if (Pelgin::Var::vistra::LoopedAnimsOffByOneAtEnd != 0 && m_pChannel0Anim) {
    const int32_t nSince = t - m_Channel0.record.start, nDuration = m_pChannel0Anim->GetDuration();
    // At an exact multiple of the duration the phase wraps to the start. With 1000 ms and start 0,
    // time 2000 becomes 2001, while 1000 itself is left alone because nSince must exceed the
    // duration.
    if (nDuration > 0 && nSince > nDuration && nSince % nDuration == 0)
      ++t;
  }
  UpdateControls(t);
  vmdl::SetModelClock(*m_pInstance, float(t) / 1000.0f);
  // Without a channel 0 animation the controls have moved on, but this side's world pose stays as
  // it was last built.
  if (!m_pChannel0Anim)
    return;
  vmdl::Matrix4 offset;
  const vmdl::Animation* pAnim = m_pChannel0Anim->GetAnimation();
  // The animation's initial placement is applied only for a mesh without a root bone; the group
  // index is checked against this animation, as it was stored when the control was made.
  if (!m_pMesh->HasRootBone() && m_nChannel0Group >= 0 && pAnim && size_t(m_nChannel0Group) < pAnim->TrackGroups.size())
    offset = vmdl::Composite4x4(pAnim->TrackGroups[size_t(m_nChannel0Group)].InitialPlacement);
  const float fError = Pelgin::Var::vistra::GrannyUseLOD != 0 ? AnimLod::GetError() * fDistance : 0.0f;
  const uint32_t n = uint32_t(m_nBones);
  vmdl::LocalPose& local = SharedLocalPose(n);
  vmdl::WorldPose& world = *m_pWorld[nSide];
  // Overrides take precedence over a limited chain, because their bones may lie outside it; the
  // whole skeleton is then sampled.
  if (m_nActiveOverrides > 0) {
    vmdl::Sample(*m_pInstance, 0, n, local, fError);
    BuildWithOverrides(t, pWorld, offset, local, nSide);
  } else if (!m_Chain.empty()) {
    vmdl::SampleSparse(*m_pInstance, m_Chain, local, fError);
    vmdl::SparseExpand(*GetSkeleton(), m_Chain, local);
    vmdl::BuildWorldPose(*GetSkeleton(), 0, n, local, &offset, world);
  } else {
    vmdl::SampleAccelerated(*m_pInstance, n, &offset, local, world, fError);
  }
  // Changes the finished world matrices in place, so it has to come after whichever route built
  // them.
  AlignToTerrain(pWorld, nSide);
}

// World pose with the overridden bones turned: the bones before each one
// are built first, and the bone itself as animated, as its look-at needs
// its own placement this frame.
void GrannyAnimState::BuildWithOverrides(int32_t t, const float* pWorld, const vmdl::Matrix4& offset,
                                         vmdl::LocalPose& local, int nSide)
{
  const vmdl::Skeleton& skel = *GetSkeleton();
  vmdl::WorldPose& world = *m_pWorld[nSide];
  // Bones before this index are final. With overrides on bones 5 and 9 of 20, the builds cover 0
  // to 5, then 5 to 9, then 9 to 19, so children pick up each turned parent; this relies on
  // parents preceding children.
  uint32_t uBuilt = 0;
  for (uint32_t b = 0; b < uint32_t(m_nBones); ++b) {
    GrannyBoneOverride& o = m_pOverrides[b];
    if (!o.pTarget && o.nStartTime < 0)
      continue;
    vmdl::Transform& lt = local.Bones[b];
    lt.Flags |= vmdl::kHasOrientation;
    vmdl::BuildWorldPose(skel, uBuilt, b + 1 - uBuilt, local, &offset, world);
    uBuilt = b; // built again below once turned
    float target[4];
    std::copy(lt.Orientation, lt.Orientation + 4, target);
    if (o.pTarget) {
      // SetOverride leaves the blend length at -1, which marks the first frame. The blend then
      // starts from the orientation animated in this frame.
      const bool bFirst = o.nBlendLength < 0;
      if (bFirst) {
        std::copy(lt.Orientation, lt.Orientation + 4, o.qStart);
        o.nBlendLength = o.pTarget->nBlendLength;
      }
      if (o.pTarget->bLookAt)
        AimOverride(o, b, pWorld, nSide, t, bFirst, target);
    }
    // Negative before the start time, in which case the blend below is held at 0.
    const int32_t e = t - o.nStartTime;
    if (o.nBlendLength > 0 && e < o.nBlendLength)
      BlendOrientation(o.qStart, target, std::max(0.0f, float(e) / float(o.nBlendLength)), o.qCurrent);
    else
      std::copy(target, target + 4, o.qCurrent);
    std::copy(o.qCurrent, o.qCurrent + 4, lt.Orientation);
    // The release has finished blending back to the animation. When the count reaches 0,
    // UpdatePose returns to its routes without overrides.
    if (!o.pTarget && e >= o.nBlendLength) {
      o.nStartTime = o.nBlendLength = -1;
      m_nActiveOverrides = std::max(0, m_nActiveOverrides - 1);
    }
  }
  vmdl::BuildWorldPose(skel, uBuilt, uint32_t(m_nBones) - uBuilt, local, &offset, world);
}

// A target object that is not drawn holds the bone where it is; one that
// is going away also ends the override, which then blends back.
void GrannyAnimState::AimOverride(GrannyBoneOverride& o, uint32_t uBone, const float* pWorld, int nSide, int32_t t,
                                  bool bFirst, float (&q)[4])
{
  float aim[3];
  const LookAtAim eAim = o.pTarget->bHold ? LookAtAim::kKeep : ResolveLookAtPoint(*o.pTarget, aim);
  if (eAim == LookAtAim::kPoint && pWorld)
    return LookAtOrientation(o, uBone, pWorld, nSide, aim, q);
  // On the first frame qCurrent has not been worked out for this target yet, so q keeps the
  // animated orientation.
  if (!bFirst)
    std::copy(o.qCurrent, o.qCurrent + 4, q);
  // The blend back starts now from the orientation being shown and takes the blend length of the
  // override that ends.
  if (eAim == LookAtAim::kRelease) {
    std::copy(q, q + 4, o.qStart);
    o.nStartTime = t;
    o.pTarget.reset();
  }
}

// The animated orientation turned, in the bone's own space as animated this
// frame, about the first axis towards the target, then about the second
// axis (as the first turn left it) up or down to it, each within its limits.
void GrannyAnimState::LookAtOrientation(GrannyBoneOverride& o, uint32_t uBone, const float* pWorld, int nSide,
                                        const float (&aim)[3], float (&q)[4])
{
  const BoneController& d = *o.pTarget;
  // With row vectors, bone times object matrix leads from bone space to the world; its inverse
  // brings the target point into the bone's space.
  const vmdl::Matrix4 toBone = vmdl::Inverse(vmdl::Multiply(m_pWorld[nSide]->Bones[uBone], VmdlMatrixOf(pWorld)));
  float p[3];
  for (int i = 0; i < 3; ++i)
    p[i] = aim[0] * toBone.m[0][i] + aim[1] * toBone.m[1][i] + aim[2] * toBone.m[2][i] + toBone.m[3][i];
  float a1[3] = {d.fAxis1[0], d.fAxis1[1], d.fAxis1[2]}, a2[3] = {d.fAxis2[0], d.fAxis2[1], d.fAxis2[2]}, f[3];
  Unit3(a1);
  Unit3(a2);
  // With the default axes, y cross z gives x as the bone's forward direction.
  Cross3(a2, a1, f);
  Unit3(f);
  float flat[3], c[3];
  // Removing the part along the first axis leaves the direction in the plane of the first turn.
  const float fUp = Dot3(p, a1);
  for (int i = 0; i < 3; ++i)
    flat[i] = p[i] - a1[i] * fUp;
  Cross3(f, flat, c);
  // The cross product gives the sine part and the dot product the cosine part, hence a signed
  // angle. With the default axes, a target at (0, 1, 0) gives +90 degrees before the limits apply.
  const float fFirst = std::clamp(std::atan2(Dot3(c, a1), Dot3(f, flat)), d.fRange1[0], d.fRange1[1]);
  float f1[3], b2[3];
  Turn3(f, a1, fFirst, f1);
  Turn3(a2, a1, fFirst, b2);
  Cross3(f1, p, c);
  // Measured from the forward direction after the limited first turn. With the default axes, a
  // target at (1, 0, 1) needs no first turn and then -45 degrees about y.
  const float fSecond = std::clamp(std::atan2(Dot3(c, b2), Dot3(f1, p)), d.fRange2[0], d.fRange2[1]);
  float q1[4], q2[4], turn[4], animated[4];
  AxisAngle(a1, fFirst, q1);
  AxisAngle(b2, fSecond, q2);
  // The first turn acts before the second, whose axis has already been carried along by it.
  MulQuat(q2, q1, turn);
  std::copy(q, q + 4, animated);
  // The turn is applied in the bone's own space before the animated orientation, hence on the
  // right. The copy is needed because MulQuat writes q while reading its inputs.
  MulQuat(animated, turn, q);
  Normalise(q);
}

void GrannyAnimState::AlignToTerrain(const float* pWorld, int nSide)
{
  const uint16_t flags = m_Channel0.record.flags;
  if (!(flags & (kOnGround | kTilt)) || !g_Terrain.pfnHeight || !pWorld)
    return;
  // Metres to hundredths. The cast cuts off the fraction, and the added 0.1 lets a product of
  // 114.99 still give 115.
  auto units = [](float m) { return int32_t(m * 100.0f + 0.1f); };
  // Ground height under the object's origin; bones move only by the difference from it.
  const float h0 = g_Terrain.pfnHeight(units(pWorld[12]), units(pWorld[13]));
  for (vmdl::Matrix4& m : m_pWorld[nSide]->Bones) {
    float w[2];
    for (int i = 0; i < 2; ++i)
      w[i] = m.m[3][0] * pWorld[i] + m.m[3][1] * pWorld[4 + i] + m.m[3][2] * pWorld[8 + i] + pWorld[12 + i];
    const int32_t x = units(w[0]), y = units(w[1]);
    // With ground at 3.2 under the bone and 3.0 under the object, the bone rises by 0.2.
    if (flags & kOnGround)
      m.m[3][2] += g_Terrain.pfnHeight(x, y) - h0;
    float n[3] = {0, 0, 1};
    if (!(flags & kTilt) || !g_Terrain.pfnNormal)
      continue;
    g_Terrain.pfnNormal(x, y, n);
    // For a unit normal this skips slopes below about 1.8 degrees, where the tilt axis would be
    // almost zero.
    if (n[0] * n[0] + n[1] * n[1] <= 0.001f)
      continue;
    // Up cross normal, the horizontal axis about which up tips over to the normal.
    const float axis[3] = {-n[1], n[0], 0.0f};
    float r[4];
    // Rounding can push the component just past 1, where acos would give NaN, so it is clamped.
    AxisAngle(axis, std::acos(std::clamp(n[2], -1.0f, 1.0f)), r);
    vmdl::Transform tr;
    std::copy(r, r + 4, tr.Orientation);
    // The product goes into a copy because it still reads m. Only the 3x3 part changes, so the
    // bone tilts about its own position.
    vmdl::Matrix4 rot = vmdl::Composite4x4(tr), turned = m;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        turned.m[i][j] = m.m[i][0] * rot.m[0][j] + m.m[i][1] * rot.m[1][j] + m.m[i][2] * rot.m[2][j];
    m = turned;
  }
}

// Run after UpdatePose on the same side. With a limited chain it returns early and the matrices
// keep their previous values.
void GrannyAnimState::BuildComposites()
{
  const int nSide = AnimLod::GetSide();
  const vmdl::Skeleton* pSkel = GetSkeleton();
  if (!pSkel || !m_pWorld[nSide] || !m_Chain.empty())
    return;
  float* pOut = m_Composites[nSide].data();
  const vmdl::Matrix4* pWorld = m_pWorld[nSide]->Bones.data();
  for (int32_t b = 0; b < m_nBones; ++b, pOut += 12)
    CompositeRows(pSkel->Bones[size_t(b)].InverseWorld, pWorld[b], pOut);
}

// Starts or replaces the override of one bone; a bone number outside the skeleton is ignored. The
// override array, one entry a bone, is allocated on first use and kept until Clear.
void GrannyAnimState::SetOverride(const BoneController& desc)
{
  if (desc.nBone < 0 || desc.nBone >= m_nBones)
    return;
  if (!m_pOverrides)
    m_pOverrides = std::make_unique<GrannyBoneOverride[]>(size_t(m_nBones));
  GrannyBoneOverride& o = m_pOverrides[desc.nBone];
  if (!o.pTarget) {
    o.pTarget = std::make_unique<BoneController>(desc);
    // A bone still blending back from a release is already counted.
    if (o.nStartTime < 0)
      ++m_nActiveOverrides;
  } else {
    *o.pTarget = desc;
  }
  o.pTarget->bNew = 0;
  // Tells BuildWithOverrides to treat the next pose as the first frame and take the blend length
  // from the target.
  o.nBlendLength = -1;
  std::copy(o.qCurrent, o.qCurrent + 4, o.qStart);
  o.nStartTime = desc.nStartTime;
}

// Copies only what tells where to aim. Axes, limits and blend times stay, so a blend under way
// runs on undisturbed.
void GrannyAnimState::RetargetOverride(const BoneController& desc)
{
  if (!m_pOverrides || desc.nBone < 0 || desc.nBone >= m_nBones || !m_pOverrides[desc.nBone].pTarget)
    return;
  BoneController& target = *m_pOverrides[desc.nBone].pTarget;
  std::copy(desc.fPoint, desc.fPoint + 3, target.fPoint);
  target.hTarget = desc.hTarget;
  target.nTargetSpot = desc.nTargetSpot;
  target.bHold = desc.bHold;
}

// Blends back from the orientation shown now. The override stays counted as active until
// BuildWithOverrides sees the blend finish, since the bone still needs that route.
void GrannyAnimState::ReleaseOverride(int32_t nBone, int32_t nNow)
{
  if (!m_pOverrides || nBone < 0 || nBone >= m_nBones || !m_pOverrides[nBone].pTarget)
    return;
  GrannyBoneOverride& o = m_pOverrides[nBone];
  std::copy(o.qCurrent, o.qCurrent + 4, o.qStart);
  o.nStartTime = nNow;
  o.pTarget.reset();
}

// Bone 0 or a number outside the skeleton leaves the chain empty, which means sampling the whole
// skeleton. It needs the bone count, so it takes effect only after Instantiate, and Clear undoes
// it.
void GrannyAnimState::LimitToBone(int32_t nBone)
{
  m_Chain.clear();
  if (nBone >= 1 && nBone < m_nBones)
    m_Chain = vmdl::SparseSingleBone(*GetSkeleton(), uint32_t(nBone));
}

} // namespace Vistra
