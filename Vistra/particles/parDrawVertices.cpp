// Particle vertex building: each op writes its group's particles of its
// kind as quads of 20-byte vertices into the current parity's CPU array,
// positions quantised to 16 bits inside the op's box. Billboard corners are
// size offsets the vertex shader turns towards the camera; oriented quads
// get real corners and a packed normal. Particle render lock held.
#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/particles/parBillboards.h"
#include "Vistra/particles/parDrawObj.h"
#include "Vistra/particles/parEmitter.h"
#include "Vistra/particles/parHandOver.h"
#include "Vistra/particles/parManager.h"
#include "Vistra/particles/parRenderObj.h"
#include "Vistra/particles/parRenderer.h"
#include "Vistra/render/reDynVBStack.h"

namespace Vistra {

using Corvel::Mat4F;
using Corvel::Vec3F;
using Particles::Particle;

namespace {

struct FrameCell
{
  float fShrink, fInvColumns, fInvRows;
};

struct QuadContext
{
  Vec3F centre, extent;
  float k = 1.0f, fMax = 0.0f;
  Vec3F camDir, camUp;
};

bool Selected(const Particle& p, uint32_t uGroup, uint8_t uKind)
{
  return p.uCreatorBin == uGroup && ((uKind == 0) == (p.uFacingFlags == 0));
}

uint8_t NormalByte(float c) { return uint8_t(int32_t((c + 1.0f) * 127.5f)); }

Vec3F SafeNormalize(const Vec3F& v)
{
  float f = Corvel::Vec3Dot(v, v);
  return f <= 1e-9f ? Vec3F{} : Corvel::Vec3Scale(v, 1.0f / std::sqrt(f));
}

void TexCoords(const Particle& p, const FrameCell& cell, uint8_t (&u)[2], uint8_t (&v)[2])
{
  float c = float(p.nFrameColumn), r = float(p.nFrameRow);
  u[0] = TexCoordByte(c * cell.fInvColumns + cell.fShrink);
  u[1] = TexCoordByte((c + 1.0f) * cell.fInvColumns - cell.fShrink);
  v[0] = TexCoordByte(r * cell.fInvRows + cell.fShrink);
  v[1] = TexCoordByte((r + 1.0f) * cell.fInvRows - cell.fShrink);
}

void Quantise(ParticleVertex& out, const Vec3F& p, const QuadContext& q)
{
  out.Pos[0] = QuantiseAxis(p.x, q.centre.x, q.extent.x);
  out.Pos[1] = QuantiseAxis(p.y, q.centre.y, q.extent.y);
  out.Pos[2] = QuantiseAxis(p.z, q.centre.z, q.extent.z);
}

// The quad's two axes: B across, A along.
void OrientedAxes(const Particle& p, const QuadContext& q, Vec3F& a, Vec3F& b)
{
  const Vec3F& n = p.facing;
  if (!(p.uFacingFlags & 2)) {
    Vec3F base = std::fabs(std::fabs(n.z) - 1.0f) <= 0.01f ? Vec3F{1, 0, 0} : SafeNormalize({-n.y, n.x, 0});
    Vec3F e = Corvel::Vec3Cross(n, base);
    Mat4F r = Corvel::Mat4RotationAxis(n, p.fAngle * 3.14159265f / 180.0f);
    b = Corvel::Vec3TransformNormal(base, r);
    a = Corvel::Vec3TransformNormal(e, r);
    return;
  }
  a = SafeNormalize(p.velocity);
  if (p.uFacingFlags & 1)
    b = SafeNormalize(Corvel::Vec3Cross(a, n));
  else if (1.0f - std::fabs(Corvel::Vec3Dot(a, q.camDir)) > 0.001f)
    b = SafeNormalize(Corvel::Vec3Cross(a, q.camDir));
  else
    b = q.camUp;
}

void WriteOriented(ParticleVertex* pOut, const Particle& p, const FrameCell& cell, const QuadContext& q)
{
  uint8_t u[2], v[2];
  TexCoords(p, cell, u, v);
  Vec3F a, b;
  OrientedAxes(p, q, a, b);
  b = Corvel::Vec3Scale(b, p.afSize[0] * q.k);
  a = Corvel::Vec3Scale(a, p.afSize[1] * q.k);
  Vec3F c0 = Corvel::Vec3Sub(p.position, Corvel::Vec3Scale(Corvel::Vec3Add(a, b), 0.5f));
  const Vec3F corners[4] = {c0, Corvel::Vec3Add(c0, b), Corvel::Vec3Add(Corvel::Vec3Add(c0, a), b),
                            Corvel::Vec3Add(c0, a)};
  static const int kUV[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
  for (int i = 0; i < 4; ++i) {
    ParticleVertex& o = pOut[i];
    Quantise(o, corners[i], q);
    o.W = NormalByte(p.facing.z);
    o.Color = p.uColor;
    o.Tex[0] = u[kUV[i][0]];
    o.Tex[1] = v[kUV[i][1]];
    o.Tex[2] = NormalByte(p.facing.x);
    o.Tex[3] = NormalByte(p.facing.y);
    o.Rot[0] = o.Rot[1] = 0;
  }
}

void TransformBox(float (&box)[6], const Mat4F& m)
{
  Vec3F lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
  for (int i = 0; i < 8; ++i) {
    Vec3F c{box[(i & 1) ? 3 : 0], box[(i & 2) ? 4 : 1], box[(i & 4) ? 5 : 2]};
    Vec3F t = Corvel::Vec3TransformCoord(c, m);
    lo = {std::min(lo.x, t.x), std::min(lo.y, t.y), std::min(lo.z, t.z)};
    hi = {std::max(hi.x, t.x), std::max(hi.y, t.y), std::max(hi.z, t.z)};
  }
  const float out[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
  std::copy_n(out, 6, box);
}

// What an op draws: its particles in drawing order, at most uCount of them.
// pOrder, when given, orders the first uOrdered particles of the list; the
// ones behind them (a list longer than the sort array) follow in list order.
struct Selection
{
  Particles::IRenderObj& instance;
  const int32_t* pOrder;
  uint32_t uOrdered, uTotal, uCount;
  uint32_t uGroup;
  uint8_t uKind;
  float fShrink;
};

FrameCell CreatorCell(const Selection& sel, int32_t nCreator)
{
  Particles::Behavior* pCreator = sel.instance.GetBehavior(nCreator);
  Particles::RenderSettings* pRs = pCreator ? pCreator->GetRenderSettings() : nullptr;
  int32_t nCols = pRs && pRs->nFrameColumns > 0 ? pRs->nFrameColumns : 1;
  int32_t nRows = pRs && pRs->nFrameRows > 0 ? pRs->nFrameRows : 1;
  return {sel.fShrink, 1.0f / float(nCols), 1.0f / float(nRows)};
}

size_t DrawIndex(const Selection& sel, uint32_t j)
{
  assert(j >= sel.uOrdered || uint32_t(sel.pOrder[j]) < sel.uTotal);
  return j < sel.uOrdered ? size_t(sel.pOrder[j]) : j;
}

// Calls visit(particle, frame cell, whether the cell is new) for the
// selection; the cell is looked up again only when the emitter changes.
// Returns how many particles were visited.
template <typename Visit>
uint32_t ForEachSelected(const Selection& sel, Visit&& visit)
{
  const Particles::ParticleList& list = sel.instance.GetParticles();
  int32_t nLastCreator = -1000;
  FrameCell cell{sel.fShrink, 1.0f, 1.0f};
  uint32_t uSeen = 0;
  for (uint32_t j = 0; j < sel.uTotal && uSeen < sel.uCount; ++j) {
    const Particle& p = list[DrawIndex(sel, j)];
    if (!Selected(p, sel.uGroup, sel.uKind))
      continue;
    const bool bNewCell = p.nCreator != nLastCreator;
    if (bNewCell) {
      nLastCreator = p.nCreator;
      cell = CreatorCell(sel, p.nCreator);
    }
    visit(p, cell, bNewCell);
    ++uSeen;
  }
  return uSeen;
}

// The emitter, group and frame bytes of a particle, read as one word.
static_assert(offsetof(Particle, uCreatorBin) == offsetof(Particle, nCreator) + 1 &&
              offsetof(Particle, nFrameColumn) == offsetof(Particle, nCreator) + 2 &&
              offsetof(Particle, nFrameRow) == offsetof(Particle, nCreator) + 3);

// The billboards go out in runs: the particles and their frame bytes are
// gathered first, so that the writer can take them four at a time.
// Neighbouring particles mostly share emitter and frame: the frame bytes
// are worked out again only when that word changes. Returns how many
// particles were written.
template <bool bOrdered>
uint32_t WriteBillboardSelection(ParticleVertex* pOut, const Selection& sel, const BillboardShared& shared)
{
  const Particles::ParticleList& list = sel.instance.GetParticles();
  constexpr uint32_t kRun = 64;
  const Particle* apRun[kRun];
  uint32_t auTex[kRun];
  uint32_t uRun = 0, uSeen = 0, uTex = 0;
  // No selected particle has this word: its group byte is not the op's.
  uint32_t uLastKey = (~sel.uGroup & 0xFF) << 8;
  int32_t nLastCreator = -1000;
  FrameCell cell{sel.fShrink, 1.0f, 1.0f};
  for (uint32_t j = 0; j < sel.uTotal && uSeen < sel.uCount; ++j) {
    const Particle& p = list[bOrdered ? DrawIndex(sel, j) : j];
    if (p.uCreatorBin != sel.uGroup || p.uFacingFlags != 0)
      continue;
    ++uSeen;
    uint32_t uKey;
    std::memcpy(&uKey, &p.nCreator, 4);
    if (uKey != uLastKey) {
      uLastKey = uKey;
      if (p.nCreator != nLastCreator) {
        nLastCreator = p.nCreator;
        cell = CreatorCell(sel, p.nCreator);
      }
      uint8_t u[2], v[2];
      TexCoords(p, cell, u, v);
      uTex = PackTexBytes(u, v);
    }
    apRun[uRun] = &p;
    auTex[uRun] = uTex;
    if (++uRun == kRun) {
      WriteBillboards(pOut, apRun, auTex, kRun, shared);
      pOut += 4 * kRun;
      uRun = 0;
    }
  }
  WriteBillboards(pOut, apRun, auTex, uRun, shared);
  return uSeen;
}

} // namespace

// The group's selected particles: their box, their largest size, their
// count. The bounds stay in registers over the loop; min and max keep the
// first operand's order of std::min and std::max, so NaNs fare alike.
static uint32_t MeasureSelection(const Particles::ParticleList& list, uint32_t uGroup, uint8_t uKind, float (&box)[6],
                                 float& fMax)
{
  auto it = std::find_if(list.begin(), list.end(), [&](const Particle& p) { return Selected(p, uGroup, uKind); });
  fMax = 0.0f;
  if (it == list.end())
    return 0;
  uint32_t n = 0;
#if defined(__SSE2__)
  // Lane 3 carries the facing's x along and is never read.
  __m128 lo = _mm_loadu_ps(&it->position.x), hi = lo;
  __m128 size = _mm_setzero_ps(); // lanes 0 and 1: the largest of each size
  for (; it != list.end(); ++it) {
    const Particle& p = *it;
    if (!Selected(p, uGroup, uKind))
      continue;
    const __m128 v = _mm_loadu_ps(&p.position.x);
    lo = _mm_min_ps(v, lo);
    hi = _mm_max_ps(v, hi);
    size = _mm_max_ps(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.afSize))), size);
    ++n;
  }
  alignas(16) float aLo[4], aHi[4], aSize[4];
  _mm_store_ps(aLo, lo);
  _mm_store_ps(aHi, hi);
  _mm_store_ps(aSize, size);
  const float out[6] = {aLo[0], aLo[1], aLo[2], aHi[0], aHi[1], aHi[2]};
  fMax = std::max(aSize[0], aSize[1]);
#else
  Vec3F lo = it->position, hi = lo;
  for (; it != list.end(); ++it) {
    const Particle& p = *it;
    if (!Selected(p, uGroup, uKind))
      continue;
    const Vec3F& v = p.position;
    lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
    hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
    fMax = std::max({fMax, p.afSize[0], p.afSize[1]});
    ++n;
  }
  const float out[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
#endif
  std::copy_n(out, 6, box);
  return n;
}

void ParRenderOp::FillVertices(Particles::IRenderObj& instance, const Mat4F& world, const int32_t* pOrder,
                               uint32_t uOrderCount)
{
  std::fill_n(Box, 6, 0.0f);
  ParRenderer* pRenderer = GetParRenderer();
  Particles::ParticleList& list = instance.GetParticles();
  if (list.empty() || !pRenderer || pRenderer->GetBudget() == 0)
    return;
  float fMax = 0.0f;
  float box[6] = {};
  uint32_t uCount = MeasureSelection(list, uGroup, uKind, box, fMax);
  if (uCount == 0) {
    Back.uCount = 0;
    return;
  }
  QuadContext q;
  if (bScaleWithObject) {
    float f = world.m[0][0] * world.m[0][0] + world.m[1][0] * world.m[1][0] + world.m[2][0] * world.m[2][0];
    q.k = f > 0.0f ? std::sqrt(f) : 0.0f;
  }
  q.fMax = fMax;
  Back.uCount = uCount;
  Back.fMaxSize = q.k * fMax;
  float e = 0.75f * q.k * fMax;
  for (int a = 0; a < 3; ++a) {
    box[a] -= e;
    box[a + 3] += e;
  }
  q.centre = {(box[0] + box[3]) * 0.5f, (box[1] + box[4]) * 0.5f, (box[2] + box[5]) * 0.5f};
  q.extent = {box[3] - q.centre.x, box[4] - q.centre.y, box[5] - q.centre.z};
  Back.Centre = q.centre;
  Back.Extent = q.extent;
  Mat4F inverse;
  if (!Corvel::Mat4Inverse(world, inverse))
    inverse = Corvel::Mat4Identity();
  if (bWorldSpace)
    TransformBox(box, inverse);
  std::copy_n(box, 6, Box);
  // A rebuild in the same frame gives the earlier range back first.
  if (IVBManager* pManager = BackVB.GetManager())
    pManager->ReleaseRange(BackVB);
  BackVB.Release();
  int nParity = Particles::GetParticleParity();
  IDynVbStack* pStack = pRenderer->GetStack(nParity);
  if (!pStack || !pStack->Allocate(BackVB, 4 * uCount, kParticleVertexSize)) {
    Back.uCount = 0;
    return;
  }
  auto* pOut = reinterpret_cast<ParticleVertex*>(pRenderer->GetCpuArray(nParity) + BackVB.GetOffset());
  Mat4F cam = Particles::GetManager() ? Particles::GetManager()->GetCameraMatrix() : Corvel::Mat4Identity();
  q.camDir = {cam.m[0][2], cam.m[1][2], cam.m[2][2]};
  q.camUp = {cam.m[0][1], cam.m[1][1], cam.m[2][1]};
  if (!bWorldSpace) {
    q.camDir = SafeNormalize(Corvel::Vec3TransformNormal(q.camDir, inverse));
    q.camUp = SafeNormalize(Corvel::Vec3TransformNormal(q.camUp, inverse));
  }
  const float fShrink = float(Pelgin::Var::vistra::ParticleTexCoordsShrink) * 0.001f;
  const uint32_t uOrdered = pOrder ? std::min(uOrderCount, uint32_t(list.size())) : 0;
  const Selection sel{instance, pOrder, uOrdered, uint32_t(list.size()), uCount, uGroup, uKind, fShrink};
  uint32_t uWritten;
  if (uKind == 0) {
    const BillboardShared shared(q.centre, q.extent, q.k, q.k * q.fMax);
    if (pOrder)
      uWritten = WriteBillboardSelection<true>(pOut, sel, shared);
    else
      uWritten = WriteBillboardSelection<false>(pOut, sel, shared);
  } else {
    ParticleVertex* pNext = pOut;
    uWritten = ForEachSelected(sel, [&](const Particle& p, const FrameCell& cell, bool) {
      WriteOriented(pNext, p, cell, q);
      pNext += 4;
    });
  }
  // An order that misses a selected particle draws fewer quads, never ones
  // left unwritten this frame.
  Back.uCount = uWritten;
}

void SortParticleDepths(const Particles::ParticleList& list, const Vec3F& d,
                        std::vector<ParRenderer::SortEntry>& sort)
{
  size_t n = std::min(list.size(), sort.size());
  for (size_t i = 0; i < n; ++i)
    sort[i] = {Corvel::Vec3Dot(list[i].position, d), int32_t(i)};
  std::sort(sort.begin(), sort.begin() + std::ptrdiff_t(n),
            [](const ParRenderer::SortEntry& a, const ParRenderer::SortEntry& b) { return a.fKey > b.fKey; });
}

void ParRenderObj::SortParticles(const Mat4F& view)
{
  ParRenderer* pRenderer = GetParRenderer();
  if (!pRenderer || !m_pInstance)
    return;
  // The view's forward axis: the farthest particle first.
  const Vec3F d{view.m[0][2], view.m[1][2], view.m[2][2]};
  SortParticleDepths(m_pInstance->GetParticles(), d, pRenderer->GetSortArray());
}

void ParRenderObj::BuildVertices(const Mat4F& view)
{
  if (!m_pInstance)
    return;
  Mat4F world = WorldMatrix();
  std::vector<int32_t> order;
  const int32_t* pOrder = nullptr;
  uint32_t uOrder = 0;
  ParRenderer* pRenderer = GetParRenderer();
  if (m_bNeedsSorting && pRenderer) {
    SortParticles(view);
    uOrder = uint32_t(std::min(m_pInstance->GetParticles().size(), pRenderer->GetSortArray().size()));
    order.resize(uOrder);
    for (uint32_t i = 0; i < uOrder; ++i)
      order[i] = pRenderer->GetSortArray()[i].nIndex;
    pOrder = order.data();
  }
  ParRenderOp* pOps = RecordOps();
  for (uint32_t i = 0; i < m_uOps; ++i) {
    pOps[i].FillVertices(*m_pInstance, world, pOrder, uOrder);
    const float* b = pOps[i].Box;
    for (int a = 0; a < 3; ++a) {
      m_BackBox[a] = i ? std::min(m_BackBox[a], b[a]) : b[a];
      m_BackBox[a + 3] = i ? std::max(m_BackBox[a + 3], b[a + 3]) : b[a + 3];
    }
  }
  Vec3F c{(m_BackBox[0] + m_BackBox[3]) * 0.5f, (m_BackBox[1] + m_BackBox[4]) * 0.5f,
          (m_BackBox[2] + m_BackBox[5]) * 0.5f};
  Vec3F h{m_BackBox[3] - c.x, m_BackBox[4] - c.y, m_BackBox[5] - c.z};
  const float sphere[4] = {c.x, c.y, c.z, std::sqrt(Corvel::Vec3Dot(h, h))};
  std::copy_n(sphere, 4, m_BackSphere);
  m_nBuiltStep = m_pInstance->GetLastStepTime();
  m_nBuiltPrevStep = m_pInstance->GetPrevStepTime();
  m_bBuilt = true;
}

} // namespace Vistra
