// The sound system: start-up and its library, types and their channel
// ranges, starts on the silent back end, volumes, tags, mute and reloads.
#include "sndTestFixture.h"

#include "Corvel/core/crStaticStrIDs.h"
#include "Corvel/snd/sndNullLib.h"

using namespace Corvel;
using namespace SndTest;
using Test::RecordingSoundLib;

namespace {

// Drives the sound system through its public functions and checks both what they return and what
// reaches the library underneath. A test fills `m_Script` with types and entities, starts the
// system, plays something and then reads the recording library's channels or its call list, which
// `Take` returns and empties. Types own consecutive channel ranges in script order, so the channel
// numbers expected below follow from the channel counts of the types listed before. The start
// helpers bundle the result code with the two output values, so that one comparison covers a whole
// start.
struct StartResult
{
  int32_t nResult, nChannel, nRemaining;
  // Compares all three members, which lets the tests check a start with a single `EXPECT_EQ`.
  bool operator==(const StartResult&) const = default;
};

// GoogleTest finds this operator through the argument's namespace and prints the three numbers
// when a comparison fails, instead of raw bytes.
[[maybe_unused]] std::ostream& operator<<(std::ostream& out, const StartResult& r)
{
  return out << "{" << r.nResult << ", " << r.nChannel << ", " << r.nRemaining << "}";
}

// Plays a registered entity with neither loop points, expected length, position nor tag. The
// record starts zeroed, so a channel of -1 in a result was written by the call itself.
StartResult PlayEntity(const char* pName, int32_t nOffset = 0)
{
  StartResult r{};
  r.nResult = PlayFreeSound(StrID(pName), nOffset, &r.nChannel, &r.nRemaining, -1, -1, -1, nullptr);
  return r;
}

// Plays a file by its path on the channels of the given type, without any entity; volume and
// minimum distance then come from the type alone.
StartResult PlayFile(const char* pFile, const char* pType)
{
  StartResult r{};
  r.nResult = PlaySample(pFile, StrID(pType), 0, &r.nChannel, &r.nRemaining, -1, -1, nullptr);
  return r;
}

} // namespace

// The library must be initialised before it is set up. The 32 channels, the rolloff and the four
// compressor values come from the fixture's settings, the 1 from the recording argument. The
// script is run once and finished once per start.
TEST_F(SoundSystemTest, StartUpInitialisesTheLibraryThenSetsItUp)
{
  m_Script.types = {Type("Music", 2)};
  RecordingSoundLib* pLib = Start(true);
  EXPECT_EQ(pLib->Take(), (std::vector<std::string>{"Init 32 1 -1", "Setup"}));
  EXPECT_FLOAT_EQ(pLib->fRolloff, 1.5f);
  EXPECT_EQ(pLib->compressor, (std::vector<float>{-10.0f, 20.0f, 30.0f, 2.0f}));
  EXPECT_EQ(m_Script.runs, std::vector<std::string>{"Game/Sound/sound.lua"});
  EXPECT_EQ(m_Script.nFinished, 1);
  EXPECT_EQ(CurrentLib(), pLib);
}

TEST_F(SoundSystemTest, FailedLibraryGivesWayToTheSilentBackEnd)
{
  auto* pLib = new RecordingSoundLib;
  pLib->bInitResult = false;
  // The failed library is gone after this call, so `pLib` must not be used any more. Passing no
  // library at all ends in the same silent back end.
  InitSoundSystem(pLib, nullptr, false); // deletes pLib
  EXPECT_NE(dynamic_cast<NullSoundLib*>(CurrentLib()), nullptr);
  InitSoundSystem(nullptr, nullptr, false);
  EXPECT_NE(dynamic_cast<NullSoundLib*>(CurrentLib()), nullptr);
  EXPECT_EQ(CurrentLib()->GetChannelCount(), 32);
}

// Ranges are handed out in order: Loud gets channels 0 to 2, Far 3 and 4, and None, with its count
// of -5 taken as 0, an empty range at 5. Volumes are clamped to 0 to 100, so 250 reads as 100 and
// -4 as 0.
TEST_F(SoundSystemTest, TypesTakeConsecutiveRangesWithClampedValues)
{
  SoundTypeDesc loud = Type("Loud", 3, 250);
  loud.nMinDistance = 5;
  loud.nPauseFlags = 6;
  loud.bReverb = loud.bCompressor = true;
  SoundTypeDesc far = Type("Far", 2, -4);
  far.nMinDistance = 50000;
  SoundTypeDesc none = Type("None", -5);
  // The type with the empty name ends the list, so the one behind it is never registered and
  // answers like an unknown type: first channel -1, count and volume 0, pause flags 1.
  m_Script.types = {loud, far, none, Type("", 4), Type("AfterTheEnd", 1)};
  Start();
  EXPECT_EQ(GetSoundTypes(), (std::vector<StrID>{StrID("Loud"), StrID("Far"), StrID("None")}));
  struct Case
  {
    const char* pType;
    int32_t nFirst;
    uint32_t uCount;
    int32_t nVolume, nPause;
    bool bReverb;
  } cases[] = {
      {"Loud", 0, 3, 100, 6, true}, {"Far", 3, 2, 0, 1, false},      {"None", 5, 0, 100, 1, false},
      {"AfterTheEnd", -1, 0, 0, 1, false}, {"Unknown", -1, 0, 0, 1, false},
  };
  for (const Case& c : cases) {
    StrID type(c.pType);
    EXPECT_EQ(GetSoundTypeFirstChannel(type), c.nFirst) << c.pType;
    EXPECT_EQ(GetSoundTypeChannelCount(type), c.uCount) << c.pType;
    EXPECT_EQ(GetSoundTypeVolume(type), c.nVolume) << c.pType;
    EXPECT_EQ(GetSoundTypeDefaultVolume(type), c.nVolume) << c.pType;
    EXPECT_EQ(GetSoundTypePauseFlags(type), c.nPause) << c.pType;
    EXPECT_EQ(GetSoundTypeReverb(type), c.bReverb) << c.pType;
  }
  EXPECT_TRUE(GetSoundTypeCompressor(StrID("Loud")));
}

// Two limits are met one after the other: 64 types and 128 channels. T0 and T1 take 60 channels
// each and the others none, so T63 starts at 120 and the 65th type is the first one refused.
TEST_F(SoundSystemTest, TypesPastTheTablesAreRefusedWithOneMessage)
{
  Corvel::Test::LogCapture log;
  for (int i = 0; i < 65; ++i)
    m_Script.types.push_back(Type(("T" + std::to_string(i)).c_str(), i < 2 ? 60 : 0));
  // More than the tables hold; the count is cut to 128.
  m_Script.settings.nMaxChannels = 500;
  Start();
  EXPECT_EQ(GetSoundTypes().size(), 64u);
  EXPECT_EQ(GetSoundTypeFirstChannel(StrID("T63")), 120);
  EXPECT_EQ(GetSoundTypeFirstChannel(StrID("T64")), -1);
  EXPECT_EQ(GetSoundMaxChannels(), 128u);

  // A and B together need 129 channels, one too many. C would still fit, but is refused as well,
  // because the list ends at the first type that does not.
  m_Script.types = {Type("A", 100), Type("B", 29), Type("C", 1)};
  ReloadSounds();
  EXPECT_EQ(GetSoundTypes(), std::vector<StrID>{StrID("A")});
  EXPECT_EQ(log.Count("sound type T64 and the 0 after it are ignored"), 1u);
  EXPECT_EQ(log.Count("sound type B and the 1 after it are ignored"), 1u);
}

TEST_F(SoundSystemTest, ChannelsOutsideTheTablesAreIgnored)
{
  m_Script.types = {Type("Fx", 2)};
  m_Script.entities = {Entity("Click", "Fx", {{"click.wav", 1}})};
  Start();
  // 128 is the first index past the tables, 500 lies far beyond them, and the negative values
  // include the -1 that a failed start reports as its channel. A caller may thus pass on that
  // result unchecked.
  for (int32_t nChannel : {500, -7, 128, -1}) {
    SetChannelVolume(nChannel, 50);
    FadeChannelVolume(nChannel, 10, 100, true);
    FadeChannelVolume(nChannel, 10, 0, true);
    StopChannel(nChannel);
    PauseSound(nChannel, true);
    StopChannelLooping(nChannel);
    SetChannelPosition(nChannel, SoundVec3{1, 2, 3});
    // Tells an ignored channel from an idle one, which would read 100.
    EXPECT_EQ(GetChannelVolume(nChannel), 0) << nChannel;
    EXPECT_FALSE(IsChannelPlaying(nChannel)) << nChannel;
    StrID name;
    uint32_t uTag = 0;
    EXPECT_FALSE(GetChannelTag(nChannel, &name, &uTag)) << nChannel;
  }
  // Steps the fades, so one wrongly recorded for a bad channel would show here.
  UpdateSoundSystem(1000);
}

// Fixes the result codes: 0 for a start or a deliberate silence, 1 for no free channel, 2 for no
// system, 3 for a type or system switched off, 4 for an unknown entity or type. Callers have to
// look at the channel as well, because silence and an entity without files give 0 with channel -1.
TEST_F(SoundSystemTest, StartsOnTheSilentBackEnd)
{
  SoundTypeDesc empty = Type("Empty", 0);
  SoundTypeDesc emptyReplacing = Type("EmptyReplacing", 0);
  emptyReplacing.bReplace = true;
  SoundTypeDesc off = Type("Off", 2);
  off.bEnable = false;
  m_Script.types = {Type("Music", 2), empty, emptyReplacing, Type("Sfx", 4), off};
  m_Script.entities = {Entity("Theme", "Music", {{"theme.ogg", 1}}),
                       Entity("Quiet", "Empty", {{"q.wav", 1}}),
                       Entity("Again", "EmptyReplacing", {{"a.wav", 1}}),
                       Entity("Mute", "Off", {{"m.wav", 1}}),
                       Entity("Lost", "NoSuchType", {{"l.wav", 1}}),
                       Entity("Nothing", "Sfx", {})};
  // Called directly, since the fixture's `Start` would bring in a recording library. The silent
  // one gives every file here a length of 1000, so a start at 300 leaves 700.
  InitSoundSystem(CreateNullSoundLib(), nullptr, false);
  struct Case
  {
    const char* pName;
    int32_t nOffset;
    StartResult expected;
  } cases[] = {
      {"Theme", 0, {0, 0, 1000}},  {"Theme", 300, {0, 0, 700}}, {"Quiet", 0, {1, -1, 0}},
      {"Again", 0, {0, 2, 1000}},  {"silence", 0, {0, -1, 0}},  {"Mute", 0, {3, -1, 0}},
      {"Unknown", 0, {4, -1, 0}},  {"Lost", 0, {4, -1, 0}},     {"Nothing", 0, {0, -1, 0}},
  };
  // The cases share one system, yet "Theme" gets channel 0 twice, because channels of the silent
  // back end do not stay busy. "Again" lands on 2, where its empty range begins behind Music's two
  // channels.
  for (const Case& c : cases)
    EXPECT_EQ(PlayEntity(c.pName, c.nOffset), c.expected) << c.pName;
  EXPECT_EQ(PlayFile("raw.wav", "Sfx"), (StartResult{0, 2, 1000}));

  // Changing the record alone does nothing; the reload reads the settings again, and from then on
  // every start is answered with 3.
  m_Script.settings.bEnable = false;
  ReloadSounds();
  EXPECT_EQ(PlayEntity("Theme"), (StartResult{3, -1, 0}));
  DoneSoundSystem();
  EXPECT_EQ(PlayEntity("Theme"), (StartResult{2, -1, 0}));
  EXPECT_EQ(PlayFile("raw.wav", "Sfx"), (StartResult{2, -1, 0}));
}

// Fx owns channels 0 and 1, Voice 2 and 3. A start takes the first channel of its range that is
// not playing; if there is none, it is refused with 1 unless the type allows replacing.
TEST_F(SoundSystemTest, BusyChannelsAreSkippedAndReplacedOnlyWhenAllowed)
{
  SoundTypeDesc voice = Type("Voice", 2);
  voice.bReplace = true;
  m_Script.types = {Type("Fx", 2), voice};
  RecordingSoundLib* pLib = Start();
  EXPECT_EQ(PlayFile("a.wav", "Fx").nChannel, 0);
  EXPECT_EQ(PlayFile("b.wav", "Fx").nChannel, 1);
  EXPECT_EQ(PlayFile("c.wav", "Fx"), (StartResult{1, -1, 0}));
  // Plays the part of a sound that has run out, which makes channel 0 available again.
  pLib->channels[0].bPlaying = false;
  EXPECT_EQ(PlayFile("d.wav", "Fx").nChannel, 0);

  // The first two fill channels 2 and 3. The third finds both busy and takes over channel 2, so v1
  // is lost and v2 plays on.
  for (const char* pFile : {"v1.wav", "v2.wav", "v3.wav"})
    PlayFile(pFile, "Voice");
  EXPECT_EQ(pLib->channels[2].file, "v3.wav");
  EXPECT_EQ(pLib->channels[3].file, "v2.wav");
}

TEST_F(SoundSystemTest, PlayPassesFlagsDistanceAndVolume)
{
  SoundTypeDesc world = Type("World", 1, 80);
  world.bPositional = true;
  world.bStereo = false;
  world.nMinDistance = 700;
  m_Script.types = {Type("Ui", 1), world};
  SoundEntityDesc loop = Entity("Loop", "Ui", {{"loop.wav", 1}});
  loop.bLooping = true;
  loop.nVolume = 50;
  // As in a directly built entity, 0 stands for unset, so the library is handed 1000.
  loop.nMinDistance = 0;
  m_Script.entities = {loop, Entity("Step", "World", {{"step.wav", 1}})};
  RecordingSoundLib* pLib = Start();
  pLib->lengths["loop.wav"] = 2500;

  int32_t nChannel = -1, nRemaining = 0;
  // Remaining time is the file's length less the offset, 2500 - 500 = 2000. The expected length of
  // 3000 is passed on to the library but does not enter into it.
  EXPECT_EQ(PlayFreeSound(StrID("Loop"), 500, &nChannel, &nRemaining, 100, 900, 3000, nullptr), 0);
  EXPECT_EQ(nRemaining, 2000);
  const RecordingSoundLib::Channel& ui = pLib->channels[0];
  EXPECT_EQ(ui.uFlags, kSoundStereo | kSoundLoop);
  EXPECT_EQ(ui.nMinDistance, 1000);
  EXPECT_EQ(ui.nVolume, 50);
  EXPECT_EQ(std::make_tuple(ui.nOffset, ui.nLoopStart, ui.nLoopEnd, ui.nExpectedLength),
            std::make_tuple(500, 100, 900, 3000));

  SoundVec3 pos{1, 2, 3};
  PlayFile("x.wav", "Ui");
  // Ui has a single channel and may not replace, so without this stop the next start would be
  // refused.
  StopChannel(0);
  // Ui is not positional; giving a position is enough to set the flag for this one start.
  EXPECT_EQ(PlaySample("x.wav", StrID("Ui"), 0, &nChannel, &nRemaining, -1, -1, &pos), 0);
  EXPECT_EQ(pLib->channels[0].uFlags, kSoundPositional | kSoundStereo);
  // No position is given here: the type alone makes the start positional, and its missing stereo
  // setting drops that flag. The distance is the entity's default of 1000, not the type's 700.
  PlayEntity("Step"); // the entity's own minimum distance
  EXPECT_EQ(pLib->channels[1].uFlags, kSoundPositional);
  EXPECT_EQ(pLib->channels[1].nMinDistance, 1000);
  EXPECT_EQ(pLib->channels[1].nVolume, 80);
  StopChannel(1);
  PlayFile("y.wav", "World"); // a file takes the type's
  EXPECT_EQ(pLib->channels[1].nMinDistance, 700);
}

// All three factors are percentages, so Click starts at 80 x 100 x 100 = 80. Halving the channel
// gives 40, and lowering the type to 60 then gives 30 on the channel already playing. The type's
// default stays at 80 whatever is set later.
TEST_F(SoundSystemTest, EffectiveVolumeIsTypeTimesEntityTimesChannel)
{
  m_Script.types = {Type("Fx", 1, 80)};
  m_Script.entities = {Entity("Click", "Fx", {{"click.wav", 1}})};
  RecordingSoundLib* pLib = Start();
  EXPECT_EQ(GetChannelVolume(0), 100);
  PlayEntity("Click");
  EXPECT_EQ(pLib->channels[0].nVolume, 80);
  SetChannelVolume(0, 50);
  EXPECT_EQ(pLib->channels[0].nVolume, 40);
  SetSoundTypeVolume(StrID("Fx"), 60);
  EXPECT_EQ(pLib->channels[0].nVolume, 30);
  EXPECT_EQ(GetSoundTypeVolume(StrID("Fx")), 60);
  EXPECT_EQ(GetSoundTypeDefaultVolume(StrID("Fx")), 80);
  SetChannelVolume(0, 250);
  EXPECT_EQ(GetChannelVolume(0), 100);

  // Every percentage reads back as it was set, and a type change keeps it.
  for (int32_t v = 0; v <= 100; ++v) {
    // The order matters: the type change after it makes the system work out the volume anew, and
    // the channel's own share must survive that without rounding away. With type and entity at 100
    // the library has to receive exactly v.
    SetChannelVolume(0, v);
    SetSoundTypeVolume(StrID("Fx"), 100);
    ASSERT_EQ(GetChannelVolume(0), v);
    ASSERT_EQ(pLib->channels[0].nVolume, v);
  }
}

TEST_F(SoundSystemTest, StopResetsTheChannelAndStopTypeStopsItsRange)
{
  m_Script.types = {Type("Fx", 2), Type("Music", 1)};
  RecordingSoundLib* pLib = Start();
  PlayFile("a.wav", "Fx");
  PlayFile("b.wav", "Fx");
  PlayFile("m.ogg", "Music");
  SetChannelVolume(0, 30);
  // Stopping also puts the channel's volume back to 100, so the next sound on it does not inherit
  // the 30.
  StopChannel(0);
  EXPECT_EQ(GetChannelVolume(0), 100);
  // Empties the call list, so that the checks below see only the calls after this point.
  pLib->Take();
  StopSoundType(StrID("Fx"));
  // Channel 0 was stopped already and is stopped again: the whole range is covered, playing or
  // not, and Music on channel 2 is left alone.
  EXPECT_EQ(pLib->Take(), (std::vector<std::string>{"Stop 0", "Stop 1"}));
  EXPECT_TRUE(IsChannelPlaying(2));
  StopChannelLooping(2);
  // Looping ends by setting both loop points to -1; the channel itself is not stopped.
  EXPECT_EQ(pLib->Take(), std::vector<std::string>{"SetLoop 2 -1 -1"});
}

TEST_F(SoundSystemTest, TagsFollowTheFreeSoundsThatSetThem)
{
  m_Script.types = {Type("Fx", 4)};
  m_Script.entities = {Entity("Click", "Fx", {{"click.wav", 1}})};
  Start();
  int32_t nChannels[3] = {-1, -1, -1}, nRemaining = 0;
  PlayFreeSound(StrID("Click"), 0, &nChannels[0], &nRemaining, -1, -1, -1, nullptr, 77u);
  PlayFreeSound(StrID("Click"), 0, &nChannels[1], &nRemaining, -1, -1, -1, nullptr, 78u);
  // A start without a tag leaves its channel untagged, so the query for it returns false.
  PlayFreeSound(StrID("Click"), 0, &nChannels[2], &nRemaining, -1, -1, -1, nullptr);
  StrID name;
  uint32_t uTag = 0;
  ASSERT_TRUE(GetChannelTag(nChannels[0], &name, &uTag));
  EXPECT_EQ(name, StrID("Click"));
  EXPECT_EQ(uTag, 77u);
  EXPECT_FALSE(GetChannelTag(nChannels[2], &name, &uTag));

  StopChannel(nChannels[0]);
  EXPECT_FALSE(GetChannelTag(nChannels[0], &name, &uTag));
  EXPECT_TRUE(GetChannelTag(nChannels[1], &name, &uTag));
  // A reload drops the tags of all channels, including the one that was not stopped by hand.
  ReloadSounds();
  EXPECT_FALSE(GetChannelTag(nChannels[1], &name, &uTag));
  PlayFreeSound(StrID("Click"), 0, &nChannels[0], &nRemaining, -1, -1, -1, nullptr, 5u);
  // Replaces the running system while channel 0 carries tag 5; the new one must begin without it.
  Start();
  EXPECT_FALSE(GetChannelTag(nChannels[0], &name, &uTag));
}

TEST_F(SoundSystemTest, MuteRequestIsAppliedOnceByTheNextStart)
{
  Start();
  // The request only waits in the global flag while a system is running. The next start applies it
  // to its library and clears it, so the start after that comes up unmuted.
  g_bSoundMuteRequest = true;
  RecordingSoundLib* pLib = Start();
  EXPECT_TRUE(pLib->bMute);
  EXPECT_FALSE(g_bSoundMuteRequest);
  pLib = Start();
  EXPECT_FALSE(pLib->bMute);
  // Returns whether there was a system to take the setting, not the mute state.
  EXPECT_TRUE(SetSoundMute(true));
  DoneSoundSystem();
  EXPECT_FALSE(SetSoundMute(true));
}

// A reload reads the script again but keeps the library object. Every one of the 3 channels is
// stopped, even the idle ones, and only then is the library told to reload. Channel volumes go
// back to 100, and new types and rolloff take effect.
TEST_F(SoundSystemTest, ReloadStopsTheChannelsAndKeepsTheLibrary)
{
  m_Script.settings.nMaxChannels = 3;
  m_Script.types = {Type("Fx", 2), Type("Extra", 2)};
  RecordingSoundLib* pLib = Start();
  PlayFile("a.wav", "Fx");
  SetChannelVolume(1, 20);
  // Fades channel 0 to 0 over 1000. If the fade outlived the reload, the update by 500 further
  // down would catch it halfway.
  FadeChannelVolume(0, 0, 1000, false);
  pLib->Take();
  m_Script.types = {Type("Music", 1)};
  m_Script.settings.fRolloff = 3.0f;
  ReloadSounds();
  EXPECT_EQ(pLib->Take(), (std::vector<std::string>{"Stop 0", "Stop 1", "Stop 2", "Reload"}));
  EXPECT_EQ(CurrentLib(), pLib);
  EXPECT_EQ(GetChannelVolume(1), 100);
  EXPECT_FLOAT_EQ(pLib->fRolloff, 3.0f);
  EXPECT_EQ(GetSoundTypes(), std::vector<StrID>{StrID("Music")});
  UpdateSoundSystem(500);
  EXPECT_EQ(GetChannelVolume(0), 100); // the fade went with the reload
}

TEST_F(SoundSystemTest, PassThroughsAndFallbacks)
{
  SoundTypeDesc world = Type("World", 1);
  world.bPositional = true;
  m_Script.types = {world};
  RecordingSoundLib* pLib = Start();
  pLib->Take();
  float reverb[kSoundReverbParamCount] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  SetSoundReverb(reverb);
  EXPECT_EQ(pLib->reverb.size(), 15u);
  EXPECT_FLOAT_EQ(pLib->reverb[14], 15.0f);
  SetSoundListener(SoundVec3{1, 2, 3}, SoundVec3{4, 5, 6});
  EXPECT_FLOAT_EQ(pLib->listenerTarget.z, 6.0f);
  EXPECT_EQ(StartPreloadSound("a.ogg", StrID("World")), kPreloadLoading);
  // An unknown type fails before the library is asked, which is why the call list below holds a
  // single preload.
  EXPECT_EQ(StartPreloadSound("a.ogg", StrID("Nope")), kPreloadFailed);
  FreePreloadedSound("a.ogg");
  LoadSoundLengthTables("packs/sndlen.dat", nullptr);
  EXPECT_EQ(pLib->Take(), (std::vector<std::string>{"StartPreload a.ogg 3", "FreePreload a.ogg",
                                                    "LoadLengthTables packs/sndlen.dat -"}));
  // From here on each function has to give its fallback without a system: preloads fail, counts
  // are 0, lists are empty, pause flags are 1, an update still reports true and a registration
  // returns a message.
  DoneSoundSystem();
  EXPECT_EQ(GetPreloadSoundState("a.ogg"), kPreloadFailed);
  EXPECT_EQ(StartPreloadSound("a.ogg", StrID("World")), kPreloadFailed);
  EXPECT_EQ(GetSoundMaxChannels(), 0u);
  EXPECT_EQ(GetSoundTypes(), std::vector<StrID>{});
  EXPECT_EQ(GetSoundTypePauseFlags(StrID("World")), 1);
  EXPECT_TRUE(UpdateSoundSystem(10));
  EXPECT_NE(RegisterLuaSound(1), nullptr);
}
