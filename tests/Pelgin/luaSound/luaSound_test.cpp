// The script sound functions: registration, types and channels, starts with
// and without a position, lengths and loads, mute, reloads and the listener.
#include <gtest/gtest.h>

#include <cmath>

#include "luaSoundTestState.h"

using Corvel::StrID;
using Corvel::Test::RecordingSoundLib;

namespace {

// A script chunk and the text expected from it, with the returned values joined by "|".
struct ScriptCase
{
  const char* pChunk;
  const char* pExpected;
};

class SoundApiTest : public SoundScriptTest
{
protected:
  // Cases run in order on one script state and one sound system, so a later case can depend on
  // what an earlier one started, stopped or set.
  void Check(std::initializer_list<ScriptCase> cases)
  {
    for (const ScriptCase& c : cases)
      EXPECT_EQ(Results(c.pChunk), c.pExpected) << c.pChunk;
  }
};

// One camera at (0, 0) for the positional starts.
int32_t DistanceToOrigin(const Corvel::Point& pt)
{
  // Only x and y count, so a height does not make a sound farther away. The products are taken as
  // doubles because 100000 squared is past the range of 32 bits. The result is cut to a whole
  // number.
  return int32_t(std::sqrt(double(pt.x) * pt.x + double(pt.y) * pt.y));
}

} // namespace

TEST_F(SoundApiTest, RegistersFortyFunctionsAndTwoConstants)
{
  const char* names[] = {
      "GetMaxChannels", "GetListenerRadius", "GetListenerPos", "ShowListener", "StopSoundChannels", "PauseSounds",
      "ResumeSounds", "GetSoundTypes", "GetTypeVolume", "GetTypeDefaultVolume", "SetTypeVolume", "StopType",
      "IsTypePlaying", "SetChannelVolume", "GetChannelVolume", "StopChannel", "IsChannelPlaying",
      "FadeChannelVolume", "SetMute", "PlaySound", "PlaySoundAsync", "PlaySample", "PlaySampleAsync", "TestSound",
      "IsSoundValid", "IsSoundLooping", "GetSoundLength", "GetSampleLength", "StartPreloadSound",
      "GetPreloadSoundState", "FreePreloadedSound", "ReloadSounds", "AttachSound", "IsSoundAttached",
      "PlayAttachedSound", "StopAttachedSound", "SetAttachedSoundVolume", "IsAttachedSoundPlaying",
      "SoundRecordingBegin", "SoundRecordingEnd"};
  // Guards the list itself, so that a name dropped from it by mistake is noticed.
  EXPECT_EQ(std::size(names), 40u);
  for (const char* pName : names) {
    lua_getglobal(L, pName);
    EXPECT_TRUE(lua_isfunction(L, -1)) << pName;
    // Each lookup pushes one value, which is popped to keep the stack level over the loop.
    lua_pop(L, 1);
  }
  EXPECT_EQ(Results("return const.SoundMaxVolume, const.MAX_SOUND_MOMENTS"), "100|12");
}

TEST_F(SoundApiTest, WithoutASystemEveryFunctionAnswersItsFallback)
{
  // Start is not called here, so no system exists. Starts answer channel -1 with 0 remaining,
  // loads answer "failed", and IsTypePlaying answers true, as it also does for an idle type.
  Check({
      {"return GetMaxChannels(), #GetSoundTypes(), GetTypeVolume('Music')", "0|0|0"},
      {"return IsTypePlaying('Music'), IsChannelPlaying(0), GetChannelVolume(0)", "true|false|0"},
      {"return PlaySound('Theme')", "-1|0"},
      {"return PlaySound('Theme', point(5, 5, 0))", "-1|0"},
      {"return PlaySample('a.wav', 'Music')", "-1|0"},
      {"return PlaySampleAsync('a.wav', 'Music')", "-1|0"},
      {"return IsSoundValid('silence'), GetSoundLength('Theme'), GetSampleLength('a.wav')", "false|0|0"},
      {"return StartPreloadSound('a.wav', 'Music'), GetPreloadSoundState('a.wav')", "failed|failed"},
      {"return SetMute(false), GetListenerRadius(), tostring(GetListenerPos())", "false|0|(0, 0, 0)"},
      {"return IsSoundAttached('Wind'), IsAttachedSoundPlaying('Wind')", "false|false"},
  });
}

TEST_F(SoundApiTest, TypesAndChannels)
{
  RecordingSoundLib* pLib = Start(kSharedDescription);
  // IsTypePlaying gives true while no channel of the type plays, also for the unknown Nope, and
  // false while one does. A channel's own volume outlasts StopType, still 50, but StopChannel puts
  // it back to 100.
  Check({
      {"local t = GetSoundTypes() return #t, t[1], t[3]", "3|Music|Ui"},
      {"SetTypeVolume('Music', 60) return GetTypeVolume('Music'), GetTypeDefaultVolume('Music')", "60|80"},
      {"return GetMaxChannels(), IsTypePlaying('Music'), IsTypePlaying('Nope')", "8|true|true"},
      {"return PlaySound('Theme')", "0|1000"},
      {"return IsTypePlaying('Music'), IsTypePlaying('Sfx'), IsChannelPlaying(0)", "false|true|true"},
      {"SetChannelVolume(0, 50) return GetChannelVolume(0)", "50"},
      {"StopType('Music') return IsTypePlaying('Music'), GetChannelVolume(0)", "true|50"},
      {"StopChannel(0) return GetChannelVolume(0)", "100"},
  });
  // That is 60 × 1.00 × 0.50 = 30. The recorded channel keeps this last value after it was
  // stopped.
  EXPECT_EQ(pLib->channels[0].nVolume, 30); // type 60 × entity 100 % × channel 50 %
  // Channels past the configured 8 (and past the tables) act as -1.
  pLib->channels[9].bPlaying = true;
  Check({
      {"SetChannelVolume(9, 5) SetChannelVolume(500, 5) SetChannelVolume(-7, 5) return GetChannelVolume(9)", "0"},
      {"return IsChannelPlaying(9), IsChannelPlaying(-7), GetChannelVolume(-1)", "false|false|0"},
      {"StopChannel(9) FadeChannelVolume(9, 0, 100, true) return 1", "1"},
  });
  // StopChannel(9) never got to the library, so the channel still plays.
  EXPECT_TRUE(pLib->channels[9].bPlaying);
  // Channel numbers out of range are ignored quietly; none of these cases writes to the console.
  EXPECT_EQ(Console().size(), 0u);
}

TEST_F(SoundApiTest, BadArgumentsAreReportedWithTheEngineName)
{
  Start(kSharedDescription);
  // After an argument error some functions return nil and others false, so a script can't tell a
  // failed IsTypePlaying call from a real false.
  Check({
      {"return PlaySound('Theme', point(1, 1), 3)", "nil"},
      {"return IsTypePlaying()", "false"},
      {"return GetTypeVolume(3, 4)", "nil"},
      {"return SetChannelVolume('x', 1)", "false"},
  });
  std::string console = ConsoleText();
  // Reports carry the engine function's name, not the script's: PlaySound appears as
  // l_PlayFreeSound. For l_SetVolume only the beginning is compared, as its argument has the wrong
  // type rather than the wrong count.
  for (const char* pText : {"Pelgin::l_PlayFreeSound: Invalid number of arguments - 2 expected, got 3",
                            "Pelgin::l_TypePlaying: Invalid number of arguments - 1 expected, got 0",
                            "Pelgin::l_GetTypeVolume: Invalid number of arguments - 1 expected, got 2",
                            "Pelgin::l_SetVolume:"})
    EXPECT_NE(console.find(pText), std::string::npos) << pText << "\n" << console;
}

TEST_F(SoundApiTest, PositionalStartsNeedACameraNearby)
{
  RecordingSoundLib* pLib = Start(kSharedDescription);
  // Music owns channels 0 and 1, so the first one of Sfx is 2.
  EXPECT_EQ(Results("return PlaySound('Step', point(100000, 0, 0))"), "2|1000"); // no views: always
  // From here a distance is available, and starts with a position are measured against it.
  Pelgin::GetSoundLinks().pfnNearestViewDistance = &DistanceToOrigin;
  // The limit itself is already too far: 3000 is refused and 2999 accepted. Step's own 300 counts,
  // not the 500 of its type, which would allow 5000. Refused starts take no channel, so the last
  // case gets 3, next to the sound still playing on 2.
  Check({
      {"return PlaySound('Step', point(3000, 0, 0))", "-1|0"}, // 10 × mindistance 300
      {"return PlaySoundAsync('Step', point(0, 3000, 0))", "-1|0"},
      {"return PlaySound('silence', point(0, 0, 0))", "-1|0"},
      {"return PlaySound('Step', point(2999, 0, 250))", "3|1000"},
  });
  // The library receives script units divided by 100: 2999 becomes 29.99 and the height 250
  // becomes 2.5.
  EXPECT_FLOAT_EQ(pLib->channels[3].pos.x, 29.99f);
  EXPECT_FLOAT_EQ(pLib->channels[3].pos.z, 2.5f);
  // Ui follows the two Music and four Sfx channels, so its single channel is 6.
  EXPECT_EQ(Results("return PlaySoundAsync('Click')"), "6|1000");
  EXPECT_TRUE(pLib->channels[6].bAsync);
  // Ui sets no volume and so has the default 100; Click's own 50 decides.
  EXPECT_EQ(pLib->channels[6].nVolume, 50);
}

TEST_F(SoundApiTest, SamplesLengthsAndLoads)
{
  RecordingSoundLib* pLib = Start(kSharedDescription);
  // Only these two files get a length of their own; other sounds that play report 1000 in these
  // tests.
  pLib->lengths = {{"Sounds/step2.wav", 640}, {"Voice/a.ogg", 2300}};
  // The second sample fails because the only Ui channel is still taken by the first. A name that
  // is no entity, such as Voice/a.ogg, is measured as a file. Loading needs a known type, so Nope
  // fails even for a file already loaded.
  Check({
      {"return PlaySample('Sounds/x.wav', 'Ui')", "6|1000"},
      {"return PlaySampleAsync('Sounds/y.wav', 'Ui')", "-1|0"},
      {"TestSound('Music/t.ogg') return IsChannelPlaying(0)", "true"},
      {"return GetSoundLength('Step'), GetSoundLength('Voice/a.ogg'), GetSoundLength('silence')", "1000|2300|0"},
      {"return GetSampleLength('Sounds/step2.wav'), IsSoundValid('Step'), IsSoundLooping('Theme')", "640|true|true"},
      {"return StartPreloadSound('Voice/a.ogg', 'Sfx'), GetPreloadSoundState('Voice/a.ogg')", "loading|loaded"},
      {"return StartPreloadSound('Voice/a.ogg', 'Nope')", "failed"},
      {"FreePreloadedSound('Voice/a.ogg') return 1", "1"},
  });
  EXPECT_EQ(pLib->channels[0].file, "Music/t.ogg");
  EXPECT_EQ(pLib->channels[6].file, "Sounds/x.wav");
  EXPECT_EQ(pLib->Take().back(), "FreePreload Voice/a.ogg");
}

TEST_F(SoundApiTest, ReloadDropsTagsAndReadsTheDescriptionAgain)
{
  Start(kSharedDescription);
  int32_t nChannel = -1, nRemaining = 0;
  // The last argument, 9, is the tag stored with the channel, which the reload must drop.
  Corvel::PlayFreeSound(StrID("Click"), 0, &nChannel, &nRemaining, -1, -1, -1, nullptr, 9u);
  StrID name;
  uint32_t uTag = 0;
  // Without a tag at this point the final check would prove nothing, so the test stops here if it
  // is missing.
  ASSERT_TRUE(Corvel::GetChannelTag(nChannel, &name, &uTag));
  // The shared description adds 1 to cleared on each call: once for the start and once for the
  // reload. The count survives because both use the same script state.
  EXPECT_EQ(Results("ReloadSounds() return cleared"), "2");
  EXPECT_FALSE(Corvel::GetChannelTag(nChannel, &name, &uTag));
}

TEST_F(SoundApiTest, MuteIsAppliedNowAndOnceMoreByTheNextStart)
{
  RecordingSoundLib* pLib = Start(kSharedDescription);
  // Without an argument SetMute mutes, and the answer is the new state.
  EXPECT_EQ(Results("return SetMute()"), "true");
  EXPECT_TRUE(pLib->bMute);
  // Beginning and ending a recording each bring up a new library, made by this hook, so later
  // checks go through CurrentLib and not pLib.
  Pelgin::GetSoundLinks().pfnCreateSoundLib = [] { return static_cast<Corvel::ISoundLib*>(new RecordingSoundLib); };
  Run("SoundRecordingBegin()");
  ASSERT_NE(CurrentLib(), nullptr);
  // The mute request is carried over to the library that the recording starts with.
  EXPECT_TRUE(CurrentLib()->bMute);
  EXPECT_TRUE(CurrentLib()->bRecording);
  Run("SoundRecordingEnd('Write/out.wav')");
  // The request was used up by the first restart, so the second library starts unmuted.
  EXPECT_FALSE(CurrentLib()->bMute);
  EXPECT_FALSE(CurrentLib()->bRecording);
}
