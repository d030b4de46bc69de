// A trail's render object: activation on its parent's numbered spots, the
// sampling ring with its catch-up after pauses, the fade by length, and the
// op that draws the rows in use.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/engine/enFrameWork.h"
#include "Vistra/particles/parRenderer.h"
#include "Vistra/particles/parTrail.h"
#include "Vistra/queue/rqFrameSlot.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reBuffers.h"
#include "Vistra/shader/reMaterialRecord.h"
#include "Vistra/shader/reShader.h"

namespace Vistra {

using namespace vd3d;

namespace {

// Seconds between the engine frames that sampled, for the fade's rate.
struct TrailClock
{
  int32_t nFrame = -1;
  uint32_t uLast = 0; // 1/100000 s
  float fDelta = 0.0f;
};
TrailClock s_Clock;

// The count wraps after about twelve hours. StepClock subtracts in uint32_t, so one wrap between
// two steps still gives the right difference.
uint32_t TrailClockNow()
{
  auto t = std::chrono::steady_clock::now().time_since_epoch();
  return uint32_t(std::chrono::duration_cast<std::chrono::microseconds>(t).count() / 10);
}

// The clock is shared by all trails: only the first call with a new frame number moves it, and
// later calls in that frame leave fDelta as it is. The first step of all has no earlier time and
// gives 0.
void StepClock(int32_t nFrame)
{
  if (nFrame == s_Clock.nFrame)
    return;
  uint32_t uNow = TrailClockNow();
  s_Clock.fDelta = s_Clock.nFrame < 0 ? 0.0f : float(uNow - s_Clock.uLast) * 0.00001f;
  s_Clock.uLast = uNow;
  s_Clock.nFrame = nFrame;
}

// Strips the trailing digits so that Activate can number the spots itself from 1: "tip12" becomes
// "tip".
std::string SpotStem(const std::string& name)
{
  size_t n = name.size();
  while (n > 0 && name[n - 1] >= '0' && name[n - 1] <= '9')
    --n;
  return name.substr(0, n);
}

} // namespace

TrailRenderOp::TrailRenderOp(TrailRenderObj& owner) : m_Owner(owner)
{
  m_uPassFlags &= ~kOpDepthWrite;
  m_uStateWords[0] = 0;
  m_uStateWords[1] = 0x104000;
  m_uStateWords[2] = 0x104000;
}

TrailRenderObj::TrailRenderObj() : m_Op(*this)
{
  int32_t nLength = std::max(2, Trails::GetLength());
  m_Segments.assign(size_t(nLength), 0.0f);
  SetOps(&m_Op, 1, sizeof(TrailRenderOp));
}

TrailRenderObj::~TrailRenderObj()
{
  if (m_nSlot >= 0)
    Trails::FreeSlot(m_nSlot);
}

// The slot, spots and ring storage are kept, so a trail that turns active again does not go back
// through Activate. The zero last time makes the next active Update only note the time, and a tail
// of -1 steps to row 0 at the first dropped sample.
void TrailRenderObj::Reset()
{
  m_fTotalLength = 0.0f;
  m_uSamples = 0;
  m_uHead = 0;
  m_bHasPrev = false;
  m_fFade = 1.0f;
  m_nTail = -1;
  m_nLastTime = 0;
}

bool TrailRenderObj::Activate(const TrailInput& in)
{
  if (Trails::GetCount() <= 0 || !in.pParent || !in.pClass)
    return false;
  std::string stem = SpotStem(in.attachSpot);
  m_uWidth = 0;
  if (in.pClass->texture.empty()) {
    CR_PRINT_ERROR(Corvel::g_chRender, "No texture specified for trail object of class '%s'!", in.pClass->name.c_str());
    return false;
  }
  for (int32_t k = 1; m_uWidth < uint32_t(kTrailMaxSpots); ++k) {
    int32_t nSpot = in.pParent->FindSpot((stem + std::to_string(k)).c_str());
    if (nSpot < 0)
      break;
    m_Spots[m_uWidth++] = nSpot;
  }
  // A slot is taken only once two spots are found, since WriteRow divides by the width minus one.
  // On failure m_nSlot stays negative, so the next active Update tries again.
  if (m_uWidth < 2 || (m_nSlot = Trails::TakeSlot()) < 0) {
    m_uWidth = 0;
    return false;
  }
  int32_t nLength = Trails::GetLength();
  m_uMaxSamples = uint32_t(std::clamp(in.pClass->nSampleLength, 2, nLength));
  m_Segments.assign(size_t(nLength), 0.0f);
  m_Ring.assign(size_t(nLength) * m_uWidth, TrailVertex{});
  if (Shader* pShader = Trails::GetShader())
    m_Op.SetPassShader(0, pShader, nullptr);
  m_nTexture = ParticleTextureHandle(in.pClass->texture.c_str());
  m_uSamples = m_uHead = 0;
  m_Params[0] = 0.0f;
  // Scaled by 0.01 like the spot positions in WriteRow, so that both compare with m_fTotalLength:
  // 200 and 500 give a start of 2 and a range of 3.
  m_fFadeStart = float(in.pClass->nFadeStart) * 0.01f;
  m_fFadeRange = float(in.pClass->nFadeEnd) * 0.01f - m_fFadeStart;
  return true;
}

void TrailRenderObj::Update(const TrailInput& in, int32_t nTime, int32_t nFrame)
{
  if (!in.bActive) {
    Reset();
    return;
  }
  if (m_nSlot < 0 && !Activate(in))
    return;
  if (!in.pParent)
    return;
  Corvel::Vec3F c = in.pParent->GetCentre();
  m_Box[0] = m_Box[3] = c.x;
  m_Box[1] = m_Box[4] = c.y;
  m_Box[2] = m_Box[5] = c.z;
  if (m_nLastTime == 0 || in.bRestart) {
    m_nLastTime = nTime;
    m_nLastFrame = nFrame;
    return;
  }
  int32_t nPeriod = std::max<int32_t>(1, Pelgin::Var::vistra::TrailSamplingTime);
  // Waits only while neither the period nor ten frames have passed.
  if (m_nLastTime + nPeriod > nTime && m_nLastFrame + 10 > nFrame)
    return;
  // Set before sampling, because UpdateFade steps the clock with this frame number.
  m_nLastFrame = nFrame;
  // Within a period only the newest row, head + samples - 1, is rewritten. It keeps the coordinate
  // that Sample left in m_Params[0]. The ring length is added first so that the unsigned sum
  // cannot drop below zero.
  if (m_nLastTime + nPeriod <= nTime)
    CatchUp(*in.pParent, nTime);
  else
    WriteRow(*in.pParent, (m_uHead + m_uSamples + uint32_t(Trails::GetLength()) - 1) % uint32_t(Trails::GetLength()),
             nTime);
  const float* p = &in.position.x;
  for (int i = 0; i < 6; ++i)
    m_Box[i] -= p[i % 3];
  for (int i = 0; i < 3; ++i)
    m_Sphere[i] = (m_Box[i] + m_Box[i + 3]) * 0.5f;
  float dx = m_Box[3] - m_Sphere[0], dy = m_Box[4] - m_Sphere[1], dz = m_Box[5] - m_Sphere[2];
  m_Sphere[3] = std::sqrt(dx * dx + dy * dy + dz * dz);
}

// One sample per period up to now, each with the parent posed at its time.
// Samples older than a full ring would be dropped at once, so a long pause
// starts where the ring can still hold them.
void TrailRenderObj::CatchUp(ITrailParent& parent, int32_t nTime)
{
  int32_t nPeriod = std::max<int32_t>(1, Pelgin::Var::vistra::TrailSamplingTime);
  // With a period of 50 and at most 20 samples, 1000 is kept: a trail last sampled at 100 and
  // updated at 5000 restarts from 4000 and takes 20 samples, from 4050 to 5000.
  int64_t nKeep = int64_t(m_uMaxSamples) * nPeriod;
  if (int64_t(nTime) - m_nLastTime > nKeep)
    m_nLastTime = int32_t(nTime - nKeep);
  do {
    m_nLastTime = std::min(m_nLastTime + nPeriod, nTime);
    Sample(parent, m_nLastTime);
  } while (m_nLastTime < nTime);
}

void TrailRenderObj::WriteRow(ITrailParent& parent, uint32_t uRow, int32_t nTime)
{
  TrailVertex* pRow = &m_Ring[size_t(uRow) * m_uWidth];
  for (uint32_t j = 0; j < m_uWidth; ++j) {
    Corvel::Vec3F p = Corvel::Vec3Scale(parent.GetSpotPos(m_Spots[j], nTime), 0.01f);
    const float q[3] = {p.x, p.y, p.z};
    for (int a = 0; a < 3; ++a) {
      m_Box[a] = std::min(m_Box[a], q[a]);
      m_Box[a + 3] = std::max(m_Box[a + 3], q[a]);
    }
    // Both texture coordinates are fixed point with 2048 as 1.0; three spots get 0, 1024 and 2048
    // across the row. For a new row m_Params[0] must be set before the call.
    pRow[j] = TrailVertex{{p.x, p.y, p.z}, int16_t(int32_t(m_Params[0] * 2048.0f)),
                          int16_t(int32_t(j * 2048u / (m_uWidth - 1)))};
  }
  VertexBuffer& vb = Trails::GetVertexBuffer();
  // Without a device buffer the row is kept in m_Ring alone. The offset must agree with
  // GetVertexBuffer: a slot spans eight vertices per ring row, but its rows are packed at the
  // trail's own width.
  if (vb.GetDeviceBuffer())
    QueueBufferUpload(&vb, m_nSlot * Trails::GetLength() * 8 + int32_t(m_uWidth * uRow), 2, int32_t(m_uWidth), pRow,
                      kUploadCopy, IsQueueRenderThread());
}

void TrailRenderObj::Sample(ITrailParent& parent, int32_t nTime)
{
  uint32_t uLength = uint32_t(Trails::GetLength());
  uint32_t uRow = (m_uSamples + m_uHead) % uLength;
  m_Params[0] = float(uRow) / float(uLength - 1);
  WriteRow(parent, uRow, nTime);
  const float* last = m_Ring[size_t(uRow) * m_uWidth + m_uWidth - 1].Pos;
  Corvel::Vec3F point{last[0], last[1], last[2]};
  float d = m_bHasPrev ? std::sqrt(Corvel::Vec3Dot(Corvel::Vec3Sub(point, m_PrevPoint),
                                                   Corvel::Vec3Sub(point, m_PrevPoint)))
                       : 0.0f;
  m_bHasPrev = true;
  m_fTotalLength += d;
  m_PrevPoint = point;
  if (m_uSamples < m_uMaxSamples) {
    ++m_uSamples;
  } else {
    // A full trail drops its oldest row: the tail moves onto it, the head moves past it, and the
    // distance stored with it leaves the total.
    m_nTail = int32_t((uint32_t(m_nTail + 1)) % uLength);
    m_uHead = (m_uHead + 1) % uLength;
    m_fTotalLength -= m_Segments[size_t(m_nTail)];
  }
  // Stored after the drop, because when the trail may fill the whole ring, uRow is the dropped row
  // and its old distance would be lost.
  m_Segments[uRow] = d;
  UpdateFade();
  m_Params[1] = float(uLength - 1) * 0.8f / float(m_uSamples - 1);
}

void TrailRenderObj::UpdateFade()
{
  StepClock(int32_t(m_nLastFrame));
  // With a start of 2 and a range of 3, a length of 3.5 gives a target of 0.5. A zero range
  // switches at the start instead of dividing.
  float fTarget = m_fFadeRange != 0.0f ? std::clamp((m_fTotalLength - m_fFadeStart) / m_fFadeRange, 0.0f, 1.0f)
                                       : (m_fTotalLength >= m_fFadeStart ? 1.0f : 0.0f);
  float fStep = 0.5f * s_Clock.fDelta;
  // Closes a tenth of the gap, capped by fStep: from 1.0 towards 0.5 with fDelta at 0.016, the
  // change of -0.05 is cut to -0.008.
  m_fFade += std::clamp((fTarget - m_fFade) * 0.1f, -fStep, fStep);
}

bool TrailRenderObj::Render(IRenderQueue* pQueue, uint32_t uFlags, float fOpacity, uint32_t uView)
{
  if (Pelgin::Var::vistra::RenderTrails == 0 || m_uSamples < 2 || !pQueue)
    return false;
  pQueue->Add(&m_Op, uFlags, fOpacity, true, uView);
  return true;
}

void TrailRenderOp::SetupShader(Shader* pShader, int, uint32_t uViewSlot)
{
  if (!pShader || !pShader->HasEffect())
    return;
  float fOpacity = GetOpacity(int((uViewSlot & 1) * 2 + GetFrameSlot())) * m_Owner.m_fFade;
  pShader->SetObjectParams(Corvel::Mat4Identity(), nullptr, m_uRenderFlags, nullptr, fOpacity);
  static const MaterialRecord kPlain;
  pShader->SetTextureWithRemap(m_Owner.m_nTexture, pShader->GetParameterHandle("DiffuseMap"),
                               pShader->GetParameterHandle("DiffuseRemap"), kPlain);
  if (auto h = pShader->GetParameterHandle("Opacity"))
    pShader->GetEffect()->SetFloat(h, fOpacity);
  if (auto h = pShader->GetParameterHandle("Params")) {
    Corvel::Vec4F v{m_Owner.m_Params[0], m_Owner.m_Params[1], m_Owner.m_Params[2], m_Owner.m_Params[3]};
    pShader->GetEffect()->SetVector(h, &v);
  }
}

void TrailRenderOp::GetGeometry(Geometry& out)
{
  uint32_t w = m_Owner.m_uWidth;
  out.uVertexCount = w * uint32_t(Trails::GetLength());
  out.pIndices = Trails::GetIndexBuffer(int32_t(w));
  // Two neighbouring rows are joined by w - 1 quads of six indices. With three spots, head 4 and
  // 10 samples, drawing starts at index 48 and takes 9 * 2 * 6 = 108.
  out.uStartIndex = (w - 1) * m_Owner.m_uHead * 6;
  out.uIndexCount = m_Owner.m_uSamples >= 1 ? (m_Owner.m_uSamples - 1) * (w - 1) * 6 : 0;
  out.ePrimitive = D3DPT_TRIANGLELIST;
}

void TrailRenderOp::GetVertexBuffer(VertexBuffer*& pBuffer, uint32_t& uFirstVertex)
{
  pBuffer = &Trails::GetVertexBuffer();
  uFirstVertex = uint32_t(std::max(0, m_Owner.m_nSlot)) * uint32_t(Trails::GetLength()) * 8u;
}

IDirect3DVertexDeclaration9* TrailRenderOp::GetVertexDeclaration(int, bool) { return Trails::GetDeclaration(); }

} // namespace Vistra
