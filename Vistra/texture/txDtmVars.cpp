// Streaming settings from the "DTM." variables.
#include "Vistra/texture/txDtmVars.h"

#include <atomic>

#include "Pelgin/luaVars/luaVarsDtm.h"
#include "Pelgin/luaVars/luaVarsHooks.h"
#include "Vistra/texture/txDynamicTextureManager.h"

namespace Vistra {

namespace {

// Moves the "DTM." variables into the settings and the count of active loads back out, and turns a
// changed sizing variable into a reset request. The hook is handed only the variable, so it finds
// the manager through this pointer, which is atomic so that a change can arrive while the target
// is being replaced.
std::atomic<CDynamicTextureManager*> g_pHookTarget{nullptr};

void OnDtmSettingChanged(Pelgin::LuaVar*)
{
  // Loaded once, so the test and the call see the same manager. RequestReset only raises a flag;
  // the pool is not rebuilt inside the hook.
  if (CDynamicTextureManager* p = g_pHookTarget.load())
    p->RequestReset();
}

} // namespace

void LoadDtmSettings(DtmSettings& s)
{
  namespace V = Pelgin::Var::DTM;
  s.nMaxSlotSize = V::MaxSlotSize;
  s.nMinSlotSize = V::MinSlotSize;
  s.nVideoMemory = V::VideoMemory;
  s.nDxt1Percent = V::Dxt1Percent;
  s.nMaxActiveLoads = V::MaxActiveLoads;
  s.nSuspend = V::Suspend;
  s.nForceFallbacks = V::ForceFallbacks;
  s.nForceErrorTextures = V::ForceErrorTextures;
  s.nReloadDelayMs = V::ReloadDelayMs;
  s.fDecayFactor = V::DecayFactor;
  s.nOverridePriorityThreshold = V::OverridePriorityThreshold;
  s.nUseManagedPool = V::UseManagedPool;
  const int caps[DtmSettings::kKinds] = {V::CapDiffuse, V::CapNormal, V::CapGloss,   V::CapColorization, V::CapEnvMask,
                                         V::CapAO,      V::CapSI,     V::CapMTMask, V::CapSSMask};
  // The order is fixed by Reset, which takes 4096 >> i as the edge of entry i: entry 0 is 4096,
  // entry 5 is 128.
  const int weights[DtmSettings::kLevels] = {V::SlotWeight_4096, V::SlotWeight_2048, V::SlotWeight_1024,
                                             V::SlotWeight_512,  V::SlotWeight_256,  V::SlotWeight_128};
  const int shares[DtmSettings::kLevels] = {V::Dxt1PerLevel_4096, V::Dxt1PerLevel_2048, V::Dxt1PerLevel_1024,
                                            V::Dxt1PerLevel_512,  V::Dxt1PerLevel_256,  V::Dxt1PerLevel_128};
  for (int i = 0; i < DtmSettings::kKinds; ++i)
    s.caps[i] = caps[i];
  for (int i = 0; i < DtmSettings::kLevels; ++i) {
    s.slotWeights[i] = weights[i];
    s.dxt1PerLevel[i] = shares[i];
  }
}

void StoreDtmActiveLoads(const DtmSettings& settings)
{
  if (int(Pelgin::Var::DTM::NumActiveLoads) != settings.nNumActiveLoads)
    Pelgin::Var::DTM::NumActiveLoads.Set(settings.nNumActiveLoads);
}

void SetDtmHookTarget(CDynamicTextureManager* pDtm)
{
  // Stored before the hook goes in, so its first call finds the target. The hook stays installed
  // when the target becomes null, so pass null before the manager is destroyed.
  g_pHookTarget = pDtm;
  if (pDtm && !Pelgin::GetVarHook(Pelgin::VarHook::DtmSetting))
    Pelgin::SetVarHook(Pelgin::VarHook::DtmSetting, &OnDtmSettingChanged);
}

} // namespace Vistra
