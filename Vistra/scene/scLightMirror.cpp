// Light objects into light owners, and the end-of-build light steps.
#include "Vistra/scene/scLightMirror.h"

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/frame/frSceneParams.h"
#include "Vistra/scene/scObjectWorld.h"
#include "Vistra/scene/scSceneFrame.h"
#include "Vistra/scene/scSceneObject.h"

namespace Vistra {

namespace {

bool ReadColor(const Pelgin::SceneParams& params, const char* pName, int32_t nTime, float* pOut)
{
  int nSlot = Pelgin::SceneParams::FindSlot(pName);
  Pelgin::SceneParams::SceneParam* pParam = nSlot >= 0 ? params.GetSlot(nSlot) : nullptr;
  if (!pParam)
    return false;
  pParam->GetColor(nTime, pOut, false);
  float fScale = float(int32_t(Pelgin::Var::vistra::LightOverbright)) / 100.0f;
  for (int i = 0; i < 4; ++i)
    pOut[i] *= fScale;
  return pOut[0] + pOut[1] + pOut[2] >= 0.05f;
}

} // namespace

// Game lock held. The slot and the positions are not the object's words:
// the registry and the caller keep them.
void FillLightOwner(Lights::LightOwner& owner, Pelgin::GameObject& object)
{
  for (int i = 0; i < 9; ++i)
    owner.words[i] = object.GetPackedWord(i);
  owner.axis = {float(object.m_axis[0]), float(object.m_axis[1]), float(object.m_axis[2])};
  owner.nAngle = object.GetAttachAngle();
  owner.bVisible = (object.GetEnumFlags() & 0x8) != 0;
  owner.bRealTime = (object.GetGameFlags() & Pelgin::gofRealTimeAnim) != 0;
  owner.maskTexture = object.GetUserString().c_str();
  owner.pObject = &object;
  owner.world = GetObjectWorldMatrix(object, true);
}

// Script thread, game lock held, while the object is being made: it is not
// placed yet, so its light stands at the origin until the next frame's
// refresh places it.
void OnLightObjectMade(Pelgin::GameObject* pObject)
{
  Lights::LightOwner initial;
  for (int i = 0; i < 9; ++i)
    initial.words[i] = pObject->GetPackedWord(i);
  // An owner under this address belonged to an object that went without
  // leaving the world (its realm was torn down): the new light starts afresh.
  Lights::ReleaseLightObject(pObject);
  std::shared_ptr<Lights::LightOwner> p = Lights::AddLightObject(pObject, initial);
  if (pObject->GetEx())
    pObject->m_pEx->m_cookie = p->nSlot;
}

void OnLightObjectGone(Pelgin::GameObject* pObject)
{
  Lights::ReleaseLightObject(pObject);
  if (pObject->OwnsEx())
    pObject->m_pEx->m_cookie = -1;
}

LightMirror::LightMirror() { Lights::Init(); }

LightMirror::~LightMirror()
{
  for (const void* pSource : m_Known)
    Lights::ReleaseLightObject(pSource);
}

void LightMirror::Sync(Pelgin::GameObject& object, const SceneObject& o)
{
  Lights::LightOwner fresh;
  std::shared_ptr<Lights::LightOwner> p = Lights::FindLightObject(&object);
  Lights::LightOwner& owner = p ? *p : fresh;
  FillLightOwner(owner, object);
  owner.pos = o.pos;
  owner.visualPos = o.visualPos;
  // Made while no renderer listened: a light shines for two light frames
  // from the first sight, seen or not.
  if (!p)
    p = Lights::AddLightObject(&object, fresh);
  m_Known.insert(&object);
  if (object.GetEx())
    object.m_pEx->m_cookie = p->nSlot;
}

void LightMirror::Drop(const void* pSource)
{
  if (m_Known.erase(pSource))
    Lights::ReleaseLightObject(pSource);
}

void LightMirror::EndBuild(Lights::LightFrame& frame, const SceneView& view, int32_t nGameTime, int32_t nRealTime)
{
  for (SceneObject* pObject : m_Seen)
    if (std::shared_ptr<Lights::LightOwner> p = Lights::FindLightObject(pObject->pSource))
      Lights::OnLightObjectVisible(*p, view.cullVolume);
  m_Seen.clear();
  if (!Pelgin::Var::vistra::UpdateLights)
    return;
  Lights::NextFrame();
  Lights::UpdateAll(nGameTime, nRealTime, ReadLightSceneColors(view.pParams, nGameTime));
  Lights::LightEye eye;
  eye.eye = view.eye;
  eye.viewProj = Corvel::Mat4Multiply(view.view, view.proj);
  eye.pVolume = &view.cullVolume;
  Lights::GatherVisibleLights(frame, eye);
  LogStatsChange();
}

// With "vistra.StatsLights" on, the statistics line goes to the log whenever it changes.
void LightMirror::LogStatsChange()
{
  char line[160];
  uint32_t n = Lights::PrintLightStats(false, line, sizeof(line));
  if (n == 0 || n >= sizeof(line)) {
    m_LastLogged.clear();
    return;
  }
  if (m_LastLogged == line)
    return;
  m_LastLogged = line;
  CR_PRINT(Corvel::g_chVistra, "%s", line);
}

Lights::SceneColors ReadLightSceneColors(const Pelgin::SceneParams* pParams, int32_t nTime)
{
  Lights::SceneColors c;
  if (!pParams)
    return c;
  c.bEnv1 = ReadColor(*pParams, "Env1Color", nTime, c.env1);
  c.bEnv2 = ReadColor(*pParams, "Env2Color", nTime, c.env2);
  float desat[4] = {};
  int nSlot = Pelgin::SceneParams::FindSlot("DiffuseDesat");
  if (Pelgin::SceneParams::SceneParam* pParam = nSlot >= 0 ? pParams->GetSlot(nSlot) : nullptr)
    pParam->GetColor(nTime, desat, false);
  for (int i = 0; i < 3; ++i)
    c.desat[i] = 2.0f * desat[i] - 1.0f;
  return c;
}

} // namespace Vistra
