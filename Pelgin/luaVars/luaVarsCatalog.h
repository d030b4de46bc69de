// The whole catalogue of configuration variables: every family header, the
// list of families and the arrays that engine code reads by index.
// Engine code reads a setting as Pelgin::Var::<family>::<name>, the script
// name with its dots as namespaces ("const." is const_, "sound.config." is
// sound::config): for example Pelgin::Var::config::XInput.
// Corvel does not link Pelgin: a Corvel switch mirrored by a variable gets
// its value through the variable's change callback (see luaVarsHooks.h).
#pragma once

#include <cstddef>

#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/luaVars/luaVarsConst.h"
#include "Pelgin/luaVars/luaVarsDecl.h"
#include "Pelgin/luaVars/luaVarsDtm.h"
#include "Pelgin/luaVars/luaVarsEditorState.h"
#include "Pelgin/luaVars/luaVarsGridStats.h"
#include "Pelgin/luaVars/luaVarsOther.h"
#include "Pelgin/luaVars/luaVarsSound.h"
#include "Pelgin/luaVars/luaVarsVistra.h"

namespace Pelgin::Var {

// Every family, the ones without a prefix last.
extern const VarFamily* const g_VarFamilies[];
extern const size_t g_uVarFamilyCount;
// Number of variables over all families.
size_t CatalogSize();

namespace vistra {
// Terrain LOD switch distances for LOD 2, 4, 8 and 16.
extern LuaFloat* const g_LODDistance[4];
}

namespace DTM {
// Capability caps by texture kind: diffuse, normal, gloss, colorization,
// environment mask, AO, SI, MT mask, SS mask.
extern LuaInt* const g_Cap[9];
// By slot size from 4096 down to 128.
extern LuaInt* const g_SlotWeight[6];
extern LuaInt* const g_Dxt1PerLevel[6];
}

} // namespace Pelgin::Var
