// Post-processing of the drawn world: the scripts' stages, rebuilt when the
// screen or a post-processing switch changes, run after the world and before
// the overlays; the colour lookup volume follows the frame's "Gamma".
#include <string>

#include "Corvel/fs/fsUtil.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/engine/enRendererLua.h"
#include "Vistra/postproc/ppColourLookup.h"
#include "Vistra/postproc/ppDevice.h"
#include "Vistra/postproc/ppScriptLua.h"
#include "Vistra/postproc/ppVolumeBake.h"
#include "Vistra/postproc/ppVolumeBakeLua.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scScenePasses.h"
#include "Vistra/shader/reShaderKey.h"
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

// A script's bake request starts here; each drawn world then reads the
// "scenelum" register once for the cell being baked.
void StepVolumeBake(ScenePostProc& s, RenderDevice& device);

} // namespace

void FillPostSceneValues(PostStageValues& v, SceneFrame& frame, int32_t nGameTime)
{
  v.uGameTime = uint32_t(nGameTime);
  const Pelgin::SceneParams& params = frame.params;
  v.nNearDefocusDistance = params.GetParam("NearDefocusDistance", 0, nGameTime);
  v.nNearFocusDistance = params.GetParam("NearFocusDistance", 0, nGameTime);
  v.nFarDefocusDistance = params.GetParam("FarDefocusDistance", 0, nGameTime);
  v.nFarFocusDistance = params.GetParam("FarFocusDistance", 0, nGameTime);
  v.nNearDefocusStrength = params.GetParam("NearDefocusStrength", 0, nGameTime);
  v.nFarDefocusStrength = params.GetParam("FarDefocusStrength", 0, nGameTime);
  // The sun turned into the main view's space with the view's rotation only.
  const Corvel::Vec4F& sun = frame.stdParams.GetVector(kVecSunDirWorld);
  const Corvel::Mat4F& m = frame.mainView.view;
  for (int c = 0; c < 3; ++c)
    v.sunViewDir[c] = sun.x * m.m[0][c] + sun.y * m.m[1][c] + sun.z * m.m[2][c];
  v.sunViewDir[3] = 0.0f;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      v.projection[r * 4 + c] = frame.mainView.proj.m[r][c];
  v.fSunBeamStrength = frame.stdParams.GetFloat(kScSunBeamsStrength);
  v.nFxaaSharpness = PPVar::FxaaSharpness;
  v.nDecolorize = PPVar::PostProcDecolorize;
  // Height-field occlusion reads zeros while its stage is off.
  const bool bHfao = PPVar::EnablePostProcHFAO != 0;
  v.hfao[0] = bHfao ? float(params.GetParam("HFAOStrength", 0, nGameTime)) * 0.01f : 0.0f;
  v.hfao[1] = bHfao ? float(params.GetParam("HFAORadius", 0, nGameTime)) * 0.01f : 0.0f;
  v.hfao[2] = v.hfao[3] = 0.0f;
}

struct ScenePostProc
{
  explicit ScenePostProc(RenderDevice& device)
    : targets(device), shaders(*RenderDevice::GetDevice(), ReadStageEffect), pp(script, targets, shaders),
      runner(device, targets, pp, shaders), bake(*RenderDevice::GetDevice())
  {
    CreateColourLookup(*RenderDevice::GetDevice());
  }
  ~ScenePostProc()
  {
    if (bScriptHooks)
      DisconnectPostProcess();
    pp.Done();
    ReleaseColourLookup();
  }

  RenderDeviceTargets targets;
  EffectShaders shaders;
  LuaPostProcScript script;
  PostProcess pp;
  DevicePostProcRunner runner;
  PostProcSwitches switches;
  VolumeBake bake;
  bool bChangePending = false; // a switch changed while the game lock was busy
  bool bScriptHooks = false;   // the scripts' predicates reach pp
};

namespace {

void StepVolumeBake(ScenePostProc& s, RenderDevice& device)
{
  VolumeBakeRequest request;
  if (TakeVolumeBakeRequest(request))
    s.bake.Start(request.a, request.b, request.nSize, request.nDepth);
  if (!s.bake.IsBaking())
    return;
  const int32_t nTarget = s.pp.RegisterTarget("scenelum");
  s.bake.Step(nTarget >= 0 ? device.GetRenderTargetSurface(nTarget) : nullptr);
}

} // namespace

void ScenePostProcDeleter::operator()(ScenePostProc* p) const { delete p; }

// The stages and their switches as the settings and scripts leave them;
// null without a device.
ScenePostProc* ScenePasses::PreparePostProcess(SceneFrame& frame)
{
  RenderDevice* pDevice = m_Engine.GetDevice();
  if (!pDevice || !RenderDevice::GetDevice())
    return nullptr;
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
    if (!s.bScriptHooks)
      ConnectPostProcess(s.pp);
    s.bScriptHooks = true;
  }
  if (TakePostProcClearRequest())
    s.pp.RequestClear();
  if (PPVar::TestPostProcAllocationFailure != 0 && !s.switches.bTestAllocationFailure)
    PPVar::TestPostProcAllocationFailure.Set(0);
  const Corvel::Vec4F& gamma = frame.stdParams.GetVector(kVecGamma);
  const float exponents[4] = {gamma.x, gamma.y, gamma.z, gamma.w};
  UpdateColourLookup(exponents);
  return &s;
}

// Phase 0 (the "solid" stages) runs over the frame's box once the opaque
// world and the water are drawn, phase 1 over the whole target after the
// rest; the stages are checked for a rebuild once a frame, before the first
// phase that runs. The bound targets and the viewport come back after each.
void ScenePasses::RunPostProcess(SceneFrame& frame, int32_t nPhase)
{
  ScenePostProc* pState = nPhase == 0 || !m_bPostPrepared ? PreparePostProcess(frame) : m_pPostProc.get();
  m_bPostPrepared = nPhase == 0;
  RenderDevice* pDevice = m_Engine.GetDevice();
  if (!pState || !pDevice)
    return;
  ScenePostProc& s = *pState;
  int32_t nColour = pDevice->GetBoundColorTarget(), nDepth = pDevice->GetBoundDepthTarget();
  vd3d::D3DVIEWPORT9 viewport;
  pDevice->GetViewport(viewport);
  int32_t nWidth = 0, nHeight = 0;
  s.targets.Size(s.targets.MainTarget(), nWidth, nHeight);
  const SceneViewport& box = frame.viewport;
  const std::vector<vd3d::RECT> views{nPhase == 0 ? vd3d::RECT{int32_t(box.x), int32_t(box.y), int32_t(box.x + box.width),
                                                               int32_t(box.y + box.height)}
                                                  : vd3d::RECT{0, 0, nWidth, nHeight}};
  s.runner.SetViews(views);
  // The depth the world was drawn against, and the G-buffer of the deferred
  // type in effect (none while forward).
  const bool bDeferred = GetActiveDeferredType() != 0 && PPVar::RenderDeferred != 0;
  s.runner.SetSceneTextures(ForwardDepth(), bDeferred ? m_DeferredTargets.nNormal : -1,
                            bDeferred ? m_DeferredTargets.nDiffuse : -1,
                            m_Engine.GetRotationTexture(RenderDevice::GetDevice()));
  FillPostSceneValues(s.runner.Frame(), frame, m_nRenderGameTime);
  s.pp.Run(nPhase, s.runner, s.switches, views);
  if (nPhase == 1)
    StepVolumeBake(s, *pDevice);
  if (nColour >= 0)
    pDevice->BindRenderTarget(nColour, 0x1);
  if (nDepth >= 0)
    pDevice->BindRenderTarget(nDepth, 0x2);
  pDevice->SetViewport(viewport);
}

} // namespace Vistra
