// Animation resources over model files or in-place images.
#include "Vistra/granny/grnAnim.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <string>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crTiming.h"
#include "Corvel/fs/fsFileSystem.h"
#include "Vistra/granny/grnReader.h"
#include "Vistra/vmdl/vmdlFile.h"
#include "Vistra/vmdl/vmdlRuntime.h"

namespace Vistra {

namespace {

// Takes a model file from an in-place image or a block and answers how far its root bone moves
// over a span of time. Both loaders drop the old file, set the new one and its info, and end in
// Load, which picks the animation, model and root track. These point into the file's data, so
// DropFile clears them together with it. Without a root track the motion is zero.
Corvel::TimingHook s_LoadInplaceHook("GrannyAnim :: LoadInplace");
thread_local int32_t t_nLoadInplaceNesting = 0;

// Adds the time of the outermost nesting level to the hook.
class HookScope
{
public:
  HookScope() : m_Start(std::chrono::steady_clock::now()) { ++t_nLoadInplaceNesting; }
  ~HookScope()
  {
    // A nested load on the same thread runs within the outer one's time, so only the last scope to
    // end adds it. The hook gets tens of microseconds: 1234 us adds 123.
    if (--t_nLoadInplaceNesting == 0) {
      auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_Start);
      s_LoadInplaceHook.Add(uint32_t(us.count() / 10));
    }
  }

private:
  std::chrono::steady_clock::time_point m_Start;
};

bool IsRootBoneName(const char* pName)
{
  std::string lower(pName);
  // The cast keeps a byte above 127 from reaching tolower as a negative value, which is undefined.
  for (char& c : lower)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("grannyrootbone") != std::string::npos;
}

} // namespace

GrannyAnim::~GrannyAnim() { DropFile(); }

void GrannyAnim::DropFile()
{
  vmdl::FreeFile(m_pFile);
  m_pFile = nullptr;
  m_pInfo = nullptr;
  m_pAnimation = nullptr;
  m_pModel = nullptr;
  m_pRootTrack = nullptr;
}

bool GrannyAnim::Load(const char* pName)
{
  if (!m_pInfo || m_pInfo->Animations.empty()) {
    DropFile();
    return false;
  }
  // More than one animation is only reported; the first is used.
  if (m_pInfo->Animations.size() > 1)
    Corvel::Debug::Print(Corvel::g_chGrAnim, "GrannyAnim::Load: Multiple or zero animations found in %s\n", pName);
  m_pAnimation = &m_pInfo->Animations[0];
  // The duration is cut to whole milliseconds in the data itself, so that
  // the controls loop at the same point as the resource counts.
  float fMs = std::floor(m_pAnimation->Duration * 1000.0f);
  m_pAnimation->SetDuration(fMs / 1000.0f);  // the float nearest the whole ms
  m_pModel = m_pInfo->Models.empty() ? nullptr : &m_pInfo->Models[0];
  // The cut value holds a whole number of ms: rounding avoids 1233.9999 -> 1233.
  m_nDuration = int32_t(std::lround(m_pAnimation->Duration * 1000.0));
  m_pRootTrack = nullptr;
  // Only the first track group is searched, and its first matching track wins.
  if (!m_pAnimation->TrackGroups.empty())
    for (const vmdl::TransformTrack& t : m_pAnimation->TrackGroups[0].Tracks)
      if (IsRootBoneName(t.Name)) {
        m_pRootTrack = &t;
        break;
      }
  return true;
}

bool GrannyAnim::LoadInplace(void* pImage, uint32_t uLength)
{
  HookScope hook;
  DropFile();
  std::string error;
  m_pFile = vmdl::Rebase(pImage, uLength, &error);
  if (!m_pFile) {
    Corvel::Debug::Print(Corvel::g_chGrAnim, "GrannyAnim::LoadInplace: %s\n", error.c_str());
    return false;
  }
  m_pInfo = vmdl::GetFileInfo(m_pFile);
  return Load("inplace");
}

bool GrannyAnim::LoadFromBlock(Corvel::RCPtr<Corvel::IBlock> block, const char* pName)
{
  DropFile();
  std::string error;
  m_pFile = ReadModelFile(std::move(block), &error);
  if (!m_pFile) {
    Corvel::Debug::Print(Corvel::g_chGrAnim, "GrannyAnim: %s: %s\n", pName, error.c_str());
    return false;
  }
  m_pInfo = vmdl::GetFileInfo(m_pFile);
  return Load(pName);
}

void GrannyAnim::GetRootPosition(int32_t nTime, float* pOut) const
{
  pOut[0] = pOut[1] = pOut[2] = 0;
  if (!m_pRootTrack || vmdl::IsIdentity(m_pRootTrack->Position))
    return;
  const vmdl::Curve& c = m_pRootTrack->Position;
  float t = float(nTime) * 0.001f, d = m_pAnimation->Duration;
  if (vmdl::IsKeyframed(c)) {
    // Rounds t / d to a whole knot: with d = 2 s, 1000 ms gives 0.99 and so knot 0, 1100 ms gives
    // 1.04 and so knot 1. A zero duration or a negative time gives knot 0, and the cap keeps the
    // conversion to unsigned in range.
    float fKnot = d > 0 ? std::floor(t / d + 0.49f) : 0;
    uint32_t uKnot = fKnot > 0 ? uint32_t(std::min(fKnot, 1e6f)) : 0;
    vmdl::ExtractKnot(c, uKnot, vmdl::IdentityPosition(), pOut);
    return;
  }
  vmdl::EvaluateAt(c, t, d, pOut);
}

void GrannyAnim::GetRootMotion(Corvel::Point& out, int32_t nTime, int32_t nDelta) const
{
  out = Corvel::Point(0, 0, Corvel::InvalidZ);
  float p0[3], p1[3];
  GetRootPosition(nTime, p0);
  GetRootPosition(nTime + nDelta, p1);
  // Scaled by 100 and cut to a whole number; the 0.1 makes a move of 0.29 that computes as
  // 28.99999 come out as 29, not 28.
  out.x = int32_t((p1[0] - p0[0]) * 100 + 0.1f);
  out.y = int32_t((p1[1] - p0[1]) * 100 + 0.1f);
  out.z = int32_t((p1[2] - p0[2]) * 100 + 0.1f);
}

} // namespace Vistra
