// The variable catalogue: counts per family and kind, registration by name,
// defaults and the change callbacks that live with the variables.
#include <cstring>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "Corvel/core/crCrash.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crXInput.h"
#include "Corvel/mem/memAlloc.h"
#include "Corvel/mem/memFixedSize.h"
#include "Corvel/os/osAssertDialog.h"
#include "Pelgin/luaVars/luaVarsCatalog.h"
#include "Pelgin/luaVars/luaVarsHooks.h"

namespace Pelgin {
namespace {

// Checks the script variable catalogue from C++: what its families contain, the declared defaults,
// and what happens when a variable with a change callback is written. The tests work on the live
// global variables, not on copies, so a value left changed could upset DefaultsAsDeclared if that
// ran later in the same process. The callback tests write through Set or SetValue and then look
// for the effect in another variable, a Corvel getter, an output text or a call counter.
TEST(LuaVarsCatalog, FamiliesHoldTheirCountsAndEveryVariableIsRegistered)
{
  const std::map<std::string, size_t> expected = {
    {"vistra.", 547}, {"const.", 126}, {"config.", 38},     {"DTM.", 36},
    {"EditorState.", 23}, {"sound.config.", 12}, {"GridStats.", 3}, {"", 9},
  };
  std::map<std::string, size_t> kinds;
  std::set<std::string> names;
  for (size_t i = 0; i < Var::g_uVarFamilyCount; ++i) {
    const Var::VarFamily& family = *Var::g_VarFamilies[i];
    // A prefix missing from the table makes at() throw, which fails the test, so a new family
    // needs an entry here as well as new totals below.
    EXPECT_EQ(expected.at(family.pPrefix), family.uCount) << family.pPrefix;
    for (size_t j = 0; j < family.uCount; ++j) {
      LuaVar* pVar = family.ppVars[j];
      EXPECT_EQ(0, strncmp(pVar->name, family.pPrefix, strlen(family.pPrefix))) << pVar->name;
      // Comparing pointers shows that the lookup finds this very object and not another one
      // registered under the same name.
      EXPECT_EQ(pVar, LuaVar::Find(pVar->name)) << pVar->name;
      EXPECT_TRUE(names.insert(pVar->name).second) << "declared twice: " << pVar->name;
      ++kinds[pVar->TypeName()];
    }
  }
  // The family counts add up to this total: 547 + 126 + 38 + 36 + 23 + 12 + 3 + 9 = 794. Adding a
  // variable means changing its family count, both totals and its kind count.
  EXPECT_EQ(794u, Var::CatalogSize());
  EXPECT_EQ(794u, names.size());
  // The extra parentheses keep the commas of the braced list from being read as macro arguments. A
  // kind outside these four would add a key and break the equality.
  EXPECT_EQ((std::map<std::string, size_t>{{"int", 671}, {"float", 78}, {"bool", 16}, {"str", 29}}), kinds);
}

TEST(LuaVarsCatalog, DefaultsAsDeclared)
{
  EXPECT_EQ(1500, Var::vistra::MaxRoadElements);
  EXPECT_FLOAT_EQ(100.0f, Var::vistra::FlyCameraSpeed);
  EXPECT_FLOAT_EQ(0.0001f, Var::vistra::LightShadowBiasFactor);
  EXPECT_EQ("High", *Var::vistra::TextureSet.Get());
  EXPECT_EQ("ShaderCache/full.qpk", *Var::vistra::ShaderCachePath.Get());
  EXPECT_EQ("1,1,1,1", *Var::vistra::ShadowCSMCascades.Get());
  EXPECT_EQ("droid, 10, bold, aa", *Var::vistra::ProfilerHUDFont.Get());
  // The colour has its top bit set, so the signed variable holds it as -2147483648; the cast gives
  // the expected side the same type.
  EXPECT_EQ(int32_t(0x80000000u), Var::vistra::ProfilerHUDBackgroundColor);
  EXPECT_EQ(-1, Var::vistra::DeferredRenderingType);
  EXPECT_EQ(200000, Var::config::MaxGameObjectCount);
  EXPECT_TRUE(Var::config::OutputDebugString);
  EXPECT_FALSE(Var::config::Developer);
  EXPECT_EQ(-15, Var::const_::CameraMinPitch);
  EXPECT_EQ(2000, Var::const_::FSChangeNotifyTimeMs);
  EXPECT_EQ(int32_t(0xFF0000BFu), Var::const_::ZAxisColor);
  EXPECT_FLOAT_EQ(0.95f, Var::DTM::DecayFactor);
  EXPECT_EQ(100, *Var::DTM::g_SlotWeight[1]);
  // The g_ tables hold pointers to the variables, so this entry is compared by address, while the
  // weight above and the distance below are read through theirs.
  EXPECT_EQ(&Var::DTM::CapSSMask, Var::DTM::g_Cap[8]);
  EXPECT_FLOAT_EQ(1000.0f, *Var::vistra::g_LODDistance[3]);
  EXPECT_STREQ("sound.config.gainMakeup", Var::sound::config::gainMakeup.name);
  // This name and the next differ only in a dot against an underscore, and they belong to two
  // separate variables.
  EXPECT_STREQ("editor.sBrushesIgnoreClasses", Var::editor::sBrushesIgnoreClasses.name);
  EXPECT_STREQ("editor_sBrushesIgnoreClasses", Var::editor_sBrushesIgnoreClasses.name);
  // Misspelt names are the names scripts use.
  EXPECT_NE(nullptr, LuaVar::Find("const.PlaceBlockedToleranceEntrnaces"));
  EXPECT_NE(nullptr, LuaVar::Find("vistra.PostProcSubdivison"));
  EXPECT_NE(nullptr, LuaVar::Find("const.CameraCharSpeedTreshold"));
}

TEST(LuaVarsCatalog, ShowRTSwitchesTheDisplayOn)
{
  LuaInt& enable = Var::vistra::ShowRTEnable;
  int32_t nOld = enable;
  enable.Set(0);
  // Cleared after the Set above, so that the 1 expected below comes from the write to ShowRT and
  // not from this preparation.
  enable.changed = 0;
  Var::vistra::ShowRT.SetValue("shadowmap");
  EXPECT_EQ(1, enable);
  EXPECT_EQ(1, enable.changed);
  // ShowRT goes back first because writing it can change ShowRTEnable, which would undo the
  // restored value.
  Var::vistra::ShowRT.SetValue("");
  enable.Set(nOld);
}

TEST(LuaVarsCatalog, FlagVariablesDriveTheirCorvelSwitches)
{
  Var::config::OutputDebugString.Set(false);
  EXPECT_FALSE(Corvel::Debug::GetDebuggerOutput());
  Var::config::OutputDebugString.Set(true);
  EXPECT_TRUE(Corvel::Debug::GetDebuggerOutput());

  // Static storage lets the lambda count without a capture, and a lambda without captures can
  // convert to a plain function pointer.
  static int s_nDialogs = 0;
  Corvel::Debug::SetAssertDialog([](const char*, const char*) {
    ++s_nDialogs;
    return Corvel::OS::AssertButton::Ignore;
  });
  // With the variable off, the failed assertion must not reach the dialog handler; once it is on,
  // the same call must reach it exactly once.
  Var::config::LuaErrorMessage.Set(false);
  Corvel::Debug::AssertFailed("catalogue test", "");
  EXPECT_EQ(0, s_nDialogs);
  Var::config::LuaErrorMessage.Set(true);
  Corvel::Debug::AssertFailed("catalogue test", "");
  EXPECT_EQ(1, s_nDialogs);
  Corvel::Debug::SetAssertDialog(nullptr);

  void* pMemory = nullptr;
  // The pool hands its backing memory back through pMemory, so the two are released separately at
  // the end, the pool before its memory.
  Corvel::FixedSizeAllocator* pPool = Corvel::CreateFixedSizeAllocator(16, 2, &pMemory, "catalogue", 16);
  ASSERT_NE(nullptr, pPool);
  char line[64];
  EXPECT_EQ(0u, pPool->PrintStats(0, 0, 0, line, sizeof(line)));
  Var::vistra::StatsPools.Set(1);
  // The comma expression runs PrintStats first and then yields the filled buffer for the
  // comparison. The 2 in the text is the block count given at creation.
  EXPECT_STREQ("catalogue: 0/2 (max 0)\n", (pPool->PrintStats(0, 0, 0, line, sizeof(line)), line));
  Var::vistra::StatsPools.Set(0);
  EXPECT_EQ(0u, pPool->PrintStats(0, 0, 0, line, sizeof(line)));
  delete pPool;
  Corvel::MemFree(pMemory);

  struct Mirror { LuaInt* pVar; int32_t (*pfnGet)(); };
  const Mirror mirrors[] = {
    {&Var::config::XInput, Corvel::GetXInputSetting},
    {&Var::config::Vibration, Corvel::GetVibrationSetting},
    {&Var::config::XInputRefreshTime, Corvel::GetXInputRefreshTime},
  };
  // The first comparison proves that the Corvel side already agrees before any write; the later
  // ones prove that a change and its reversal are both passed on.
  for (const Mirror& m : mirrors) {
    const int32_t nOld = *m.pVar;
    EXPECT_EQ(nOld, m.pfnGet()) << m.pVar->name;
    m.pVar->Set(17);
    EXPECT_EQ(17, m.pfnGet()) << m.pVar->name;
    m.pVar->Set(nOld);
    EXPECT_EQ(nOld, m.pfnGet()) << m.pVar->name;
  }
}

// The hook is a plain function pointer that receives only the variable, so the count has to live
// outside the test body.
int s_nHookCalls = 0;
void CountHook(LuaVar*) { ++s_nHookCalls; }

TEST(LuaVarsCatalog, HooksRunOnAcceptedChangesOnly)
{
  s_nHookCalls = 0;
  LuaVar::ChangeCallback pfnOld = SetVarHook(VarHook::DtmSetting, CountHook);
  int32_t nOld = Var::DTM::MaxSlotSize;
  Var::DTM::MaxSlotSize.Set(nOld);
  // Writing the value a variable already holds is not a change, so the hook stays silent.
  EXPECT_EQ(0, s_nHookCalls);
  Var::DTM::MaxSlotSize.Set(1024);
  Var::DTM::Dxt1PerLevel_128.Set(5);
  // Two different variables were changed and both report to the DtmSetting hook, which gives one
  // call each.
  EXPECT_EQ(2, s_nHookCalls);
  Var::DTM::MaxActiveLoads.Set(7);  // no callback declared
  EXPECT_EQ(2, s_nHookCalls);
  // SetVarHook returns the hook it replaces. Swapping before the values are restored keeps those
  // writes out of the count, which therefore stays at 2.
  EXPECT_EQ(CountHook, SetVarHook(VarHook::DtmSetting, pfnOld));
  Var::DTM::MaxSlotSize.Set(nOld);
  Var::DTM::Dxt1PerLevel_128.Set(-1);
  Var::DTM::MaxActiveLoads.Set(2);
  EXPECT_EQ(2, s_nHookCalls);
}

} // namespace
} // namespace Pelgin
