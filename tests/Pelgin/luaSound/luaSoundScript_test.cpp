// The sound description read from the script: settings, types with their
// converting readers and defaults, entities with their files.
#include <gtest/gtest.h>

#include "Corvel/snd/sndSystem.h"
#include "luaSoundTestState.h"

using Corvel::StrID;

namespace {

// The entity's files and weights under the sound lock.
std::string Files(const char* pName)
{
  // The entity's fields are read directly here, not through the facade, so the lock is held until
  // the whole text is built.
  std::lock_guard<std::recursive_mutex> lock(Corvel::GetSoundLock());
  Corvel::RCPtr<Corvel::CSound> entity = Corvel::g_pSoundSystem.load()->FindSound(StrID(pName));
  // An unknown name gives "none", which differs from an entity without files: that one still gives
  // its numbers, as "100:2500:0" does for Far below.
  if (!entity)
    return "none";
  // Volume, minimum distance and total weight come first, joined by colons; the files follow as
  // name=weight.
  std::string text = std::to_string(entity->m_nVolume) + ":" + std::to_string(entity->m_nMinDistance) + ":" +
                     std::to_string(entity->m_nTotalWeight);
  for (size_t i = 0; i < entity->m_Files.size(); ++i)
    text += " " + entity->m_Files[i] + "=" + std::to_string(entity->m_Weights[i]);
  return text;
}

} // namespace

// Settings and type fields may be written as numbers, strings or booleans; each reader converts
// what it can and otherwise falls back to a default.
TEST_F(SoundScriptTest, SettingsAndTypesConvertAndDefault)
{
  Corvel::Test::RecordingSoundLib* pLib = Start(R"(
    SetVar("sound.config.enable", 1)
    SetVar("sound.config.max_channels", "12")
    SetVar("sound.config.rolloff_factor", "0.5")
    SetVar("sound.config.gainMakeup", 3)
    sound = { types = {
      { id = "A", channels = "3", volume = 120, mindistance = "0x20", enable = 1, reverb = "yes", pause_flags = "0x6" },
      { id = "B", channels = true, stereo = false, replace = 0, enable = true, volume = {} },
      { channels = 5 },
      { id = "D", channels = 2 },
    } }
  )");
  EXPECT_EQ(pLib->uInitChannels, 12u);
  EXPECT_FLOAT_EQ(pLib->fRolloff, 0.5f);
  // Of the compressor values the script sets just gainMakeup, which arrives at index 3.
  EXPECT_FLOAT_EQ(pLib->compressor[3], 3.0f);
  // Neither the entry without an id nor D, which does not set enable, is listed; the order is that
  // of the script.
  EXPECT_EQ(Corvel::GetSoundTypes(), (std::vector<StrID>{StrID("A"), StrID("B")}));
  StrID a("A"), b("B");
  EXPECT_EQ(Corvel::GetSoundTypeChannelCount(a), 3u);
  // The script asks for 120, and the volume is capped at 100.
  EXPECT_EQ(Corvel::GetSoundTypeVolume(a), 100);
  EXPECT_EQ(Corvel::GetSoundTypePauseFlags(a), 6);
  EXPECT_TRUE(Corvel::GetSoundTypeReverb(a));
  // Types take consecutive channels: A has "3", so 0 to 2, and B begins at 3.
  EXPECT_EQ(Corvel::GetSoundTypeFirstChannel(b), 3);
  // B writes channels = true, which counts as 1.
  EXPECT_EQ(Corvel::GetSoundTypeChannelCount(b), 1u);
  // A table is no volume, so the default of 100 is used.
  EXPECT_EQ(Corvel::GetSoundTypeVolume(b), 100);
  EXPECT_EQ(Corvel::GetSoundTypePauseFlags(b), 1);
  EXPECT_EQ(Corvel::StartPreloadSound("x.wav", a), Corvel::kPreloadLoading);
  EXPECT_EQ(Corvel::StartPreloadSound("y.wav", b), Corvel::kPreloadLoading);
  EXPECT_EQ(pLib->Take().back(), "StartPreload y.wav 0"); // stereo false, not positional
  // A load needs a listed type, so D fails although its id appears in the script.
  EXPECT_EQ(Corvel::StartPreloadSound("x.wav", StrID("D")), Corvel::kPreloadFailed);
}

TEST_F(SoundScriptTest, EntitiesReadTheirFilesAndDefaults)
{
  Start(R"(
    SetVar("sound.config.enable", true)
    sound = { types = { { id = "Fx", channels = 1, enable = true } } }
    DataInstances = { Sound = {
      { name = "Plain", type = "Fx", { file = "a.wav" }, { file = "b.wav", frequency = 3 }, { file = "c.wav" } },
      { name = "Odd", type = "Fx", volume = 40, mindistance = 0, silence_frequency = 2,
        { file = "a.wav", frequency = "x" }, { file = "", frequency = 9 }, { file = "b.wav", frequency = -1 },
        "not a table", { file = "c.wav", frequency = 1 } },
      { name = "Far", type = "Fx", mindistance = 2500, offset = "100", looping = 1 },
      42,
    } }
    function Sound_ClearAllSoundInstances() cleared = #DataInstances.Sound end
  )");
  // A file without a frequency takes the one before it, starting from 0: a gets 0, b has 3, c
  // repeats 3, and the total is 6.
  EXPECT_EQ(Files("Plain"), "100:1000:6 a.wav=0 b.wav=3 c.wav=3");
  // The empty name, the negative frequency and the plain string add no file. The total also counts
  // silence_frequency: 2 + 0 + 1 = 3. A mindistance of 0 becomes the default 1000.
  EXPECT_EQ(Files("Odd"), "40:1000:3 a.wav=0 c.wav=1");
  EXPECT_EQ(Files("Far"), "100:2500:0");
  EXPECT_TRUE(Corvel::IsSoundLooping(StrID("Far")));
  EXPECT_EQ(Corvel::GetSoundOffset(StrID("Far")), 100);
  // The script's clearing function ran during the start with the table in place; its length of 4
  // includes the stray 42.
  EXPECT_EQ(Results("return cleared"), "4");
}

TEST_F(SoundScriptTest, ScriptFailuresAreReportedAndLoadingGoesOn)
{
  // The tables are assigned before the error is raised, so they stay set and Click is still
  // registered. Leaving out Sound_ClearAllSoundInstances causes the second report.
  Start(R"(
    SetVar("sound.config.enable", true)
    sound = { types = { { id = "Fx", channels = 1, enable = true } } }
    DataInstances = { Sound = { { name = "Click", type = "Fx", { file = "c.wav", frequency = 1 } } } }
    error("broken description")
  )");
  EXPECT_TRUE(Corvel::IsSoundValid(StrID("Click")));
  std::string console = ConsoleText();
  EXPECT_NE(console.find("broken description"), std::string::npos) << console;
  EXPECT_NE(console.find("Sound_ClearAllSoundInstances error"), std::string::npos) << console;

  // A second start replaces the description. Values of the wrong kind where tables are expected
  // leave the type list empty instead of stopping the start.
  Start("sound = 5 DataInstances = { Sound = 'x' }");
  EXPECT_EQ(Corvel::GetSoundTypes().size(), 0u);
  // Neither script sets max_channels, so it keeps the 0 given by ResetSoundVars.
  EXPECT_EQ(Corvel::GetSoundMaxChannels(), 0u);
}

TEST_F(SoundScriptTest, RegisteringOneEntryOfTheScriptTable)
{
  Start(kSharedDescription);
  Run(R"(DataInstances.Sound[4] = { name = "Late", type = "Ui", looping = true,
                                    { file = "late.wav", frequency = 1 } })");
  // Adding to the script table alone registers nothing; the entry has to be passed on by its
  // index.
  EXPECT_FALSE(Corvel::IsSoundValid(StrID("Late")));
  // The index is the script's own, counted from 1: the shared description holds three entities, so
  // Late is 4. Null means success, and a failure returns something else, as for -1 and for 5,
  // where the table has no entry.
  EXPECT_EQ(Corvel::RegisterLuaSound(4), nullptr);
  EXPECT_TRUE(Corvel::IsSoundLooping(StrID("Late")));
  EXPECT_NE(Corvel::RegisterLuaSound(-1), nullptr);
  EXPECT_NE(Corvel::RegisterLuaSound(5), nullptr);
}
