// The list of variable families and the arrays read by index.
#include "Pelgin/luaVars/luaVarsCatalog.h"

#include <iterator>

namespace Pelgin::Var {

// Gathers the separately defined families into one list and groups related variables into pointer
// arrays, so that code can loop or index instead of naming each variable.
const VarFamily* const g_VarFamilies[] = {
  &g_VarsVistra, &g_VarsConst, &g_VarsConfig, &g_VarsDtm, &g_VarsEditorState,
  &g_VarsSound,  &g_VarsGridStats, &g_VarsOther,
};
// The header declares the array without a bound, so other files need this count to walk it.
const size_t g_uVarFamilyCount = std::size(g_VarFamilies);

size_t CatalogSize()
{
  size_t uCount = 0;
  for (const VarFamily* pFamily : g_VarFamilies)
    uCount += pFamily->uCount;
  return uCount;
}

namespace vistra {
// Index i stands for LOD 2 << i: 0 is LOD 2, 3 is LOD 16.
LuaFloat* const g_LODDistance[4] = {&LOD2Distance, &LOD4Distance, &LOD8Distance, &LOD16Distance};
}

namespace DTM {
LuaInt* const g_Cap[9] = {&CapDiffuse, &CapNormal, &CapGloss, &CapColorization, &CapEnvMask,
                          &CapAO,      &CapSI,     &CapMTMask, &CapSSMask};
// Index i stands for slot size 4096 >> i, so 5 is 128; g_Dxt1PerLevel uses the same index.
LuaInt* const g_SlotWeight[6] = {&SlotWeight_4096, &SlotWeight_2048, &SlotWeight_1024,
                                 &SlotWeight_512,  &SlotWeight_256,  &SlotWeight_128};
LuaInt* const g_Dxt1PerLevel[6] = {&Dxt1PerLevel_4096, &Dxt1PerLevel_2048, &Dxt1PerLevel_1024,
                                   &Dxt1PerLevel_512,  &Dxt1PerLevel_256,  &Dxt1PerLevel_128};
}

} // namespace Pelgin::Var
