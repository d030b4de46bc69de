// The demo's sound description and scenario from the boot pack folder, on
// the silent back end the shell starts with.
#include <gtest/gtest.h>

#include "Corvel/snd/sndNullLib.h"
#include "Pelgin/luaBase/luaCall.h"
#include "common/testLogCapture.h"
#include "luaSoundTestState.h"

using Corvel::StrID;

// Runs the demo's own sound description and scenario script against the null sound library. The
// pack folder is mounted first because both are read from it, and the log capture stands before
// the sound system starts so that it catches the back end's line.
TEST_F(SoundScriptTest, DemoScenarioOnTheSilentBackEnd)
{
  MountRoot(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d");
  Corvel::Test::LogCapture log;
  Corvel::InitSoundSystem(Corvel::CreateNullSoundLib(), nullptr, false);
  EXPECT_EQ(Corvel::GetSoundTypes(), (std::vector<StrID>{StrID("Music"), StrID("SFX"), StrID("UI")}));
  EXPECT_TRUE(Corvel::GetSoundTypeReverb(StrID("SFX")));
  EXPECT_TRUE(Corvel::GetSoundTypeCompressor(StrID("SFX")));
  for (const char* pName : {"Click", "Step", "Ambient", "Theme"})
    EXPECT_TRUE(Corvel::IsSoundValid(StrID(pName))) << pName;
  EXPECT_TRUE(Corvel::IsSoundLooping(StrID("Ambient")));

  ASSERT_TRUE(Pelgin::LuaRunFile("Game/Sound/sound_demo.lua", true));
  // Compares the whole console text, so an extra warning fails the test too. The 1000 ms lengths
  // come from the silent back end, not from the sound files.
  EXPECT_EQ(ConsoleText(), "demo sound: Step start 1: channel 2, 1000 ms\n"
                           "demo sound: Step start 2: channel 2, 1000 ms\n"
                           "demo sound: Step start 3: channel 2, 1000 ms\n"
                           "demo sound: Music volume 60 (default 80)\n"
                           "demo sound: IsTypePlaying(\"SFX\") = true\n"
                           "demo sound: Theme length 1000 ms\n");
  EXPECT_EQ(log.Count("[SND] silent back end, 32 channels"), 1u);
}
