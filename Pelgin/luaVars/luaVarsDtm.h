// Texture-streaming settings, family "DTM.".
// One table, in declaration order: kind, name after the prefix, default,
// change callback. Engine code reads Pelgin::Var::DTM::<name> directly.
#pragma once

#include "Pelgin/luaVars/luaVarsDecl.h"

// Supplies the texture-streaming variables from one table of rows. Those for slot sizes, video
// memory, DXT1 shares and slot weights run the DtmSetting hook when changed; the rest, such as the
// Cap rows, have no callback. The default weights match the default size limits: 256 to 2048 get
// 100, while 4096 and 128 get 0. The index arrays in luaVarsCatalog.cpp name their variables, so
// reordering rows here doesn't shift them.
#define PELGIN_VARS_DTM(X) \
  /* Texture streaming */ \
  X(Int, MaxSlotSize, 2048, RunVarHook<VarHook::DtmSetting>) \
  X(Int, MinSlotSize, 256, RunVarHook<VarHook::DtmSetting>) \
  X(Int, VideoMemory, 100, RunVarHook<VarHook::DtmSetting>) \
  X(Int, DefaultDxt1Percent, 50, RunVarHook<VarHook::DtmSetting>) \
  X(Int, Dxt1Percent, 50, RunVarHook<VarHook::DtmSetting>) \
  X(Int, MaxActiveLoads, 2, nullptr) \
  X(Int, NumActiveLoads, 0, nullptr) \
  X(Int, Suspend, 0, nullptr) \
  X(Int, EnableStatsRecord, 0, nullptr) \
  X(Int, ForceFallbacks, 0, nullptr) \
  X(Int, ForceErrorTextures, 0, nullptr) \
  X(Int, ReloadDelayMs, 10000, nullptr) \
  X(Float, DecayFactor, 0.95f, nullptr) \
  X(Int, OverridePriorityThreshold, 40, nullptr) \
  X(Int, CapDiffuse, 0, nullptr) \
  X(Int, CapNormal, 0, nullptr) \
  X(Int, CapGloss, 0, nullptr) \
  X(Int, CapColorization, 0, nullptr) \
  X(Int, CapEnvMask, 0, nullptr) \
  X(Int, CapAO, 0, nullptr) \
  X(Int, CapSI, 0, nullptr) \
  X(Int, CapMTMask, 0, nullptr) \
  X(Int, CapSSMask, 0, nullptr) \
  X(Int, SlotWeight_4096, 0, RunVarHook<VarHook::DtmSetting>) \
  X(Int, SlotWeight_2048, 100, RunVarHook<VarHook::DtmSetting>) \
  X(Int, SlotWeight_1024, 100, RunVarHook<VarHook::DtmSetting>) \
  X(Int, SlotWeight_512, 100, RunVarHook<VarHook::DtmSetting>) \
  X(Int, SlotWeight_256, 100, RunVarHook<VarHook::DtmSetting>) \
  X(Int, SlotWeight_128, 0, RunVarHook<VarHook::DtmSetting>) \
  X(Int, Dxt1PerLevel_4096, -1, RunVarHook<VarHook::DtmSetting>) \
  X(Int, Dxt1PerLevel_2048, -1, RunVarHook<VarHook::DtmSetting>) \
  X(Int, Dxt1PerLevel_1024, -1, RunVarHook<VarHook::DtmSetting>) \
  X(Int, Dxt1PerLevel_512, -1, RunVarHook<VarHook::DtmSetting>) \
  X(Int, Dxt1PerLevel_256, -1, RunVarHook<VarHook::DtmSetting>) \
  X(Int, Dxt1PerLevel_128, -1, RunVarHook<VarHook::DtmSetting>) \
  X(Int, UseManagedPool, 1, nullptr)

namespace Pelgin::Var::DTM {
// The extern form drops the callback argument, so this header compiles without luaVarsHooks.h;
// luaVarsDtm.cpp includes it because the definitions do use the hook.
PELGIN_VARS_DTM(PELGIN_VAR_EXTERN)
} // namespace Pelgin::Var::DTM

namespace Pelgin::Var {
// Gives the catalogue access to the address table, which is private to luaVarsDtm.cpp.
extern const VarFamily g_VarsDtm;
} // namespace Pelgin::Var
