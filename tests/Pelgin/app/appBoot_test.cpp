// Boot steps that can be run on their own.
#include <gtest/gtest.h>

#include <string>

#include "Corvel/core/crDebug.h"
#include "Pelgin/app/appBoot.h"
#include "Pelgin/luaVars/luaVarsConfig.h"

TEST(AppBoot, CrashFolderSettingReachesTheCrashReport)
{
  std::string old = Corvel::Debug::GetCrashFolder();
  Corvel::Debug::SetCrashFolder("first/");
  Pelgin::ApplyCrashFolderSetting();  // empty setting: the folder stays
  EXPECT_STREQ(Corvel::Debug::GetCrashFolder(), "first/");
  Pelgin::Var::config::CrashFolder.SetValue("/tmp/verdano-crashes/");
  Pelgin::ApplyCrashFolderSetting();
  EXPECT_STREQ(Corvel::Debug::GetCrashFolder(), "/tmp/verdano-crashes/");
  Pelgin::Var::config::CrashFolder.SetValue("");
  Corvel::Debug::SetCrashFolder(old.c_str());
}
