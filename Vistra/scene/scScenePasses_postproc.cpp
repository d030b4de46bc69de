// Post-processing of the drawn world: the scripts' stages, rebuilt when the
// screen or a post-processing switch changes, run after the world and before
// the overlays; the colour lookup volume follows the frame's "Gamma".
#include <string>

#include "Corvel/fs/fsUtil.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/postproc/ppColourLookup.h"
#include "Vistra/postproc/ppDevice.h"
#include "Vistra/postproc/ppScriptLua.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scScenePasses.h"
#include "Vistra/shader/reStandardParams.h"

namespace Vistra {

namespace {

namespace PPVar = Pelgin::Var::vistra;

bool ReadStageEffect(const std::string& path, std::string& text)
{
  return !Corvel::FS::ReadFileToString(path.c_str(), text);
}

// The switches whose change rebuilds the stages; each flag is read and cleared.
bool TakeSwitchChanges()
{
  Pelgin::LuaInt* const switches[] = {&PPVar::EnablePostProcSSAO,     &PPVar::EnablePostProcHFAO,
                                      &PPVar::EnablePostProcAA,       &PPVar::EnablePostProcBloom,
                                      &PPVar::EnablePostProcSunBeams, &PPVar::EnablePostProcDOF,
                                      &PPVar::EnablePostProcLUT,      &PPVar::EnablePostProcDecolorization};
  bool bChanged = false;
  for (Pelgin::LuaInt* p : switches)
    bChanged |= p->changed.exchange(0) != 0;
  return bChanged;
}

} // namespace

struct ScenePostProc
{
  explicit ScenePostProc(RenderDevice& device)
    : targets(device), shaders(*RenderDevice::GetDevice(), ReadStageEffect), pp(script, targets, shaders),
      runner(device, targets, pp, shaders)
  {
    CreateColourLookup(*RenderDevice::GetDevice());
  }
  ~ScenePostProc()
  {
    pp.Done();
    ReleaseColourLookup();
  }

  RenderDeviceTargets targets;
  EffectShaders shaders;
  LuaPostProcScript script;
  PostProcess pp;
  DevicePostProcRunner runner;
  PostProcSwitches switches;
  bool bChangePending = false; // a switch changed while the game lock was busy
};

void ScenePostProcDeleter::operator()(ScenePostProc* p) const { delete p; }

void ScenePasses::RunPostProcess(SceneFrame& frame)
{
  RenderDevice* pDevice = m_Engine.GetDevice();
  if (!pDevice || !RenderDevice::GetDevice())
    return;
  if (!m_pPostProc)
    m_pPostProc.reset(new ScenePostProc(*pDevice));
  ScenePostProc& s = *m_pPostProc;
  s.switches.bEnabled = PPVar::EnablePostprocess != 0;
  s.switches.bWireframe = PPVar::Wireframe != 0;
  s.switches.bPhases = PPVar::PostProcPhases != 0;
  s.switches.bTestAllocationFailure = PPVar::TestPostProcAllocationFailure != 0;
  s.bChangePending |= TakeSwitchChanges();
  if (auto game = TakeGameLock(); game.owns_lock()) {
    s.pp.CheckRebuild(s.switches, s.bChangePending);
    s.bChangePending = false;
  }
  if (PPVar::TestPostProcAllocationFailure != 0 && !s.switches.bTestAllocationFailure)
    PPVar::TestPostProcAllocationFailure.Set(0);

  const Corvel::Vec4F& gamma = frame.stdParams.GetVector(kVecGamma);
  const float exponents[4] = {gamma.x, gamma.y, gamma.z, gamma.w};
  UpdateColourLookup(exponents);

  int32_t nColour = pDevice->GetBoundColorTarget(), nDepth = pDevice->GetBoundDepthTarget();
  int32_t nWidth = 0, nHeight = 0;
  s.targets.Size(s.targets.MainTarget(), nWidth, nHeight);
  const std::vector<vd3d::RECT> views{{0, 0, nWidth, nHeight}};
  s.runner.SetViews(views);
  // LEAD HOOK: the game clock, the view's scene parameters (depth of field)
  // and the sun in view space go into s.runner.Frame() here.
  s.pp.Run(0, s.runner, s.switches, views);
  s.pp.Run(1, s.runner, s.switches, views);
  if (nColour >= 0)
    pDevice->BindRenderTarget(nColour, 0x1);
  if (nDepth >= 0)
    pDevice->BindRenderTarget(nDepth, 0x2);
  if (nColour >= 0)
    pDevice->SetRenderTargetViewport(nColour);
}

} // namespace Vistra
