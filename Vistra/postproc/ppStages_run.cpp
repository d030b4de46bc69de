// Post-processing targets (pooled, re-made around resets) and the runs of
// the two phases.
#include <algorithm>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/postproc/ppStages.h"

namespace Vistra {

using namespace vd3d;

// Maps a view rectangle from a W x H surface to a w x h one, then widens it outward to multiples
// of 8, so the result covers the scaled view. Right and bottom are held to the target's size,
// because rounding up could pass its edge: a height of 180 would become 184. W and H must not be
// zero. With W x H 1280x720 and w x h 320x180, left 100 scales to 25 and becomes 24, and right 740
// scales to 185 and becomes 192.
RECT ScalePostProcRect(const RECT& view, int32_t W, int32_t H, int32_t w, int32_t h)
{
  RECT r;
  r.left = int32_t(view.left * w / W) & ~7;
  r.top = int32_t(view.top * h / H) & ~7;
  r.right = std::min<int32_t>((int32_t(view.right * w / W) + 7) & ~7, w);
  r.bottom = std::min<int32_t>((int32_t(view.bottom * h / H) + 7) & ~7, h);
  return r;
}

// Reuses a pooled target of the same size and colour format before creating one. The result can be
// negative when creation fails, which AllocTargets checks for.
int32_t PostProcess::AcquireTarget(int32_t w, int32_t h, const PostProcFormat& format)
{
  for (size_t i = m_Pool.size(); i-- > 0;) {
    int32_t n = m_Pool[i], pw = 0, ph = 0;
    m_Targets.Size(n, pw, ph);
    if (pw == w && ph == h && m_Targets.Format(n) == format.color) {
      // The last entry fills the gap, so removal shifts nothing; the pool's order carries no
      // meaning.
      m_Pool[i] = m_Pool.back();
      m_Pool.pop_back();
      return n;
    }
  }
  RenderTargetDesc desc;
  desc.uWidth = uint32_t(w);
  desc.uHeight = uint32_t(h);
  desc.uColorKind = 1;
  desc.uDepthKind = 0;
  desc.secondFormat = format.second;
  desc.colorFormat = format.color;
  desc.depthFormat = D3DFMT_D16;
  desc.nIndex = m_Targets.MainTarget(); // the linked target
  return m_Targets.Create(desc);
}

// Leaves 0 x 0 for a target register that has no target yet. Target number 0 stands for the main
// target, whose real number has to be asked for.
void PostProcess::InputSize(int32_t nRegister, int32_t& w, int32_t& h) const
{
  w = h = 0;
  const PostProcRegister& r = m_Registers.at(size_t(nRegister));
  if (r.nKind == PostProcRegister::kTexture)
    m_Targets.TextureSize(r.nTexture, w, h);
  else if (r.nTarget >= 0)
    m_Targets.Size(r.nTarget == 0 ? m_Targets.MainTarget() : r.nTarget, w, h);
}

void PostProcess::AllocTargets()
{
  int32_t W = 0, H = 0;
  m_Targets.Size(m_Targets.MainTarget(), W, H);
  // Register 0 is passed over: as a stage output it means the main target, which is not allocated
  // here.
  for (size_t i = 1; i < m_Registers.size(); ++i) {
    PostProcRegister& r = m_Registers[i];
    // Only -1 marks a target still to be made, so a repeated call fills the gaps and tries failed
    // ones again.
    if (r.nKind != PostProcRegister::kTarget || r.nTarget != -1)
      continue;
    // A divisor wins over the fractional size: on a main width of 1280, divisor 4 gives 320, and
    // without a divisor a size of 0.5 gives 640. The clamp to 1 below keeps a large divisor from
    // asking for an empty target.
    int32_t w = r.nDivisor != 0 ? W / r.nDivisor : int32_t(float(W) * r.fSize);
    int32_t h = r.nDivisor != 0 ? H / r.nDivisor : int32_t(float(H) * r.fSize);
    r.nTarget = AcquireTarget(std::max(w, 1), std::max(h, 1), r.format);
    if (r.nTarget >= 0)
      m_Targets.Rename(r.nTarget, r.targetName.c_str());
    else
      CR_PRINT_ERROR(Corvel::g_chVistra, "Post processing: RT allocation failed for '%s'\n", r.targetName.c_str());
  }
}

// The pooled targets are deleted here too: forgetting them would leave them
// registered with the device, re-made at every reset and never used.
void PostProcess::ReleaseTargets()
{
  for (size_t i = 1; i < m_Registers.size(); ++i) {
    if (m_Registers[i].nTarget > 0)
      m_Targets.Delete(m_Registers[i].nTarget);
    // Number 0 stays, since it refers to the main target; the rest return to -1 so that
    // AllocTargets makes them again.
    if (m_Registers[i].nTarget != 0)
      m_Registers[i].nTarget = -1;
  }
  for (int32_t n : m_Pool)
    m_Targets.Delete(n);
  m_Pool.clear();
}

void PostProcess::Done()
{
  // Must come before the registers are cleared, because they hold the numbers of the targets to
  // delete.
  ReleaseTargets();
  m_Registers.clear();
  m_Stages.clear();
}

void PostProcess::Run(int32_t nPhase, IPostProcRunner& runner, const PostProcSwitches& switches,
                      const std::vector<RECT>& views, bool bStereo)
{
  if (!switches.bEnabled || switches.bWireframe || m_Registers.empty() || m_Stages.empty())
    return;
  size_t uBegin = 0, uEnd = m_Stages.size();
  // With phases on, a split of 3 in 8 stages gives stages 0-2 to phase 0 and 3-7 to the other.
  // With phases off, phase 0 runs nothing and the other phase runs the whole list.
  if (switches.bPhases)
    (nPhase == 0 ? uEnd : uBegin) = size_t(m_nPhaseSplit);
  else if (nPhase == 0)
    uEnd = 0;
  if (uBegin >= uEnd)
    return;
  // Placed after the early returns, so a pending clear waits for a phase that has stages to run.
  if (m_bClearPending) {
    m_bClearPending = false;
    for (const PostProcRegister& r : m_Registers)
      if (r.nTarget > 0)
        runner.ClearTarget(r.nTarget);
  }
  runner.BeginPhase(nPhase, m_Registers[1].nTarget);
  // Read once, so that a change from elsewhere cannot split the phase between two masks.
  uint32_t uMask = m_uPredicateMask.load();
  m_nShaderInUse = -1;
  for (size_t i = uBegin; i < uEnd; ++i) {
    const PostProcStage& stage = m_Stages[i];
    // One shared predicate bit is enough: predicates 6 run under mask 4 but not under mask 1. A
    // stage without predicates is not filtered by the mask.
    if ((bStereo && (stage.uFlags & PostProcStage::kNoStereo)) || (stage.uFlags & PostProcStage::kUnread) ||
        (stage.uPredicates != 0 && (stage.uPredicates & uMask) == 0))
      continue;
    // Neighbouring stages with the same shader share one UseShader/EndShader pair. Skipped stages
    // do not break such a run.
    if (stage.nShader != m_nShaderInUse) {
      if (m_nShaderInUse >= 0)
        runner.EndShader();
      // A shader that fails to start leaves -1, so no EndShader is sent for it and the next stage
      // tries its own shader afresh.
      m_nShaderInUse = stage.nShader >= 0 && runner.UseShader(stage.nShader) ? stage.nShader : -1;
    }
    if (m_nShaderInUse < 0)
      continue;
    RunStage(stage, runner, nPhase, views);
  }
  if (m_nShaderInUse >= 0)
    runner.EndShader();
  m_nShaderInUse = -1;
}

void PostProcess::RunStage(const PostProcStage& stage, IPostProcRunner& runner, int32_t nPhase,
                           const std::vector<RECT>& views)
{
  int32_t nMain = m_Targets.MainTarget(), W = 0, H = 0;
  m_Targets.Size(nMain, W, H);
  // With no output the copy scales to the main size; its target is the bound one.
  int32_t nOut = stage.nOutput < 0 ? -1 : stage.nOutput == 0 ? nMain : m_Registers[size_t(stage.nOutput)].nTarget;
  int32_t w = W, h = H;
  if (stage.nOutput >= 0) {
    if (nOut < 0)
      return; // its target could not be made
    runner.DrawStage(stage, nOut, nPhase);
    m_Targets.Size(nOut, w, h);
  }
  // A stage that names no resolve register resolves its own output in place.
  int32_t nCopy = stage.nResolve >= 0 ? m_Registers[size_t(stage.nResolve)].nTarget : nOut;
  if (nCopy < 0)
    return; // nothing drawn and nothing named, or a target that could not be made
  if (nCopy != nOut && (stage.uFlags & PostProcStage::kSceneCopyUnread))
    return;
  for (const RECT& view : views) {
    // The rectangle is scaled to the size of the stage's output, or stays at main size when the
    // stage has no output.
    RECT r = ScalePostProcRect(view, W, H, w, h);
    if (nCopy == nOut)
      runner.Resolve(nCopy, r);
    else
      runner.Copy(nCopy, r);
  }
}

} // namespace Vistra
