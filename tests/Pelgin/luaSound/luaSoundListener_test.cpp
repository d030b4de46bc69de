// The listener functions over a recording listener, and the restarts of the
// sound output into and out of the capture file.
#include <gtest/gtest.h>

#include <vector>

#include "luaSoundTestState.h"

using Corvel::StrID;

namespace {

// Drives the script functions for the listener against a fake that writes each command down as
// text. Tests run Lua, then compare the recorded calls, so order, defaults and left-out calls all
// show. The fixture links the fake into the sound links, and Calls empties the record when it is
// read. The recording test looks at the restarts instead, through replaced thread and library
// functions.
class FakeListener : public Pelgin::ISoundListener
{
public:
  float GetRadius() override { return 12.345f; }
  Corvel::SoundVec3 GetPosition() override { return {1.5f, -2.25f, 0.999f}; }
  uint32_t GetPauseFlags() override { return uFlags; }
  // Keeps the new flags as well as recording them, because the next pause or resume works from
  // what GetPauseFlags returns.
  void SetFlags(uint32_t uNew, bool bStop) override
  {
    calls.push_back("SetFlags " + std::to_string(uNew) + (bStop ? " stop" : ""));
    uFlags = uNew;
  }
  void StopAll() override { calls.push_back("StopAll"); }
  void Show() override { calls.push_back("Show"); }
  void ApplyConfig() override { calls.push_back("ApplyConfig"); }
  bool PlaySample(StrID type, const char* pFile, int32_t* pChannel, int32_t* pRemaining) override
  {
    calls.push_back(std::string("PlaySample ") + type.c_str() + " " + pFile);
    *pChannel = 5;
    *pRemaining = 250;
    return true;
  }
  void AttachSound(StrID name, float fRefHeight, float fRange, int32_t nDelay) override
  {
    calls.push_back(std::string("Attach ") + name.c_str() + " " + std::to_string(int(fRefHeight)) + " " +
                    std::to_string(int(fRange)) + " " + std::to_string(nDelay));
  }
  bool IsSoundAttached(StrID name) override { return name == StrID("Wind"); }
  // A missing file name arrives as null and is recorded as "-".
  void PlayAttachedSound(StrID name, const char* pFile) override
  {
    calls.push_back(std::string("PlayAttached ") + name.c_str() + " " + (pFile ? pFile : "-"));
  }
  void StopAttachedSound(StrID name, int32_t nFade) override
  {
    calls.push_back(std::string("StopAttached ") + name.c_str() + " " + std::to_string(nFade));
  }
  void SetAttachedSoundVolume(StrID name, int32_t nVolume) override
  {
    calls.push_back(std::string("AttachedVolume ") + name.c_str() + " " + std::to_string(nVolume));
  }
  // Answers true for any name, even one that IsSoundAttached denies, so the script result shows
  // that the two questions are asked separately.
  bool IsAttachedSoundPlaying(StrID) override { return true; }

  uint32_t uFlags = 0;
  std::vector<std::string> calls;
};

// Global because the thread functions are plain function pointers, made from lambdas that cannot
// capture the fixture.
std::vector<std::string> g_ThreadCalls;

class ListenerTest : public SoundScriptTest
{
protected:
  void SetUp() override
  {
    SoundScriptTest::SetUp();
    Pelgin::GetSoundLinks().pListener = &m_Listener;
  }
  // Takes the recorded calls and leaves the list empty, so each check sees only what came after
  // the last one.
  std::vector<std::string> Calls() { return std::exchange(m_Listener.calls, {}); }

  FakeListener m_Listener;
};

} // namespace

TEST_F(ListenerTest, PlaceAndSamples)
{
  Start(kSharedDescription);
  // Scripts see hundredths as whole numbers. The position matches adding a half and cutting toward
  // zero: 150.5 gives 150, -224.5 gives -224 and 100.4 gives 100. The radius 12.345 comes out as
  // 1234.
  EXPECT_EQ(Results("return GetListenerRadius(), tostring(GetListenerPos())"), "1234|(150, -224, 100)");
  EXPECT_EQ(Results("return PlaySample('a.wav', 'Ui')"), "5|250");
  Run("ShowListener() StopSoundChannels() ReloadSounds()");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"PlaySample Ui a.wav", "Show", "StopAll", "ApplyConfig"}));
}

TEST_F(ListenerTest, PauseAndResumeOnlyWhenTheGroupsChange)
{
  // The flags go 0, 3, 3, 7, 7, 2. Pausing 1 again and resuming 8, which was not paused, change
  // nothing and make no call; resuming 5 clears bits 4 and 1 of 7.
  Run("PauseSounds(3) PauseSounds(1) PauseSounds(4, true) ResumeSounds(8) ResumeSounds(5)");
  // Arguments of the wrong type are passed over without a message. Adding 16 to the remaining 2
  // gives 18, and 'y' does not count as the stop flag, since only a boolean does.
  Run("PauseSounds('x') PauseSounds(16, 'y') ResumeSounds()");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"SetFlags 3", "SetFlags 7 stop", "SetFlags 2", "SetFlags 18"}));
  EXPECT_EQ(ConsoleText(), "");
}

TEST_F(ListenerTest, AttachedSounds)
{
  Run("AttachSound('Wind', 10, 20, 3000) PlayAttachedSound('Wind') PlayAttachedSound('Wind', 'gust.wav')");
  // Without a fade time the stop uses 5000, as the expected calls show.
  Run("StopAttachedSound('Wind') StopAttachedSound('Wind', 250) SetAttachedSoundVolume('Wind', 40)");
  EXPECT_EQ(Calls(), (std::vector<std::string>{"Attach Wind 10 20 3000", "PlayAttached Wind -",
                                               "PlayAttached Wind gust.wav", "StopAttached Wind 5000",
                                               "StopAttached Wind 250", "AttachedVolume Wind 40"}));
  EXPECT_EQ(Results("return IsSoundAttached('Wind'), IsSoundAttached('Rain'), IsAttachedSoundPlaying('Rain')"),
            "true|false|true");
  // With arguments missing, neither function reaches the listener; they differ in what they
  // return, and AttachSound also writes a message to the console.
  EXPECT_EQ(Results("return AttachSound('Wind', 1), SetAttachedSoundVolume('Wind')"), "nil|false");
  EXPECT_NE(ConsoleText().find("Pelgin::l_AttachSound: Invalid number of arguments - 4 expected, got 2"),
            std::string::npos);
}

TEST_F(ListenerTest, RecordingRestartsTheThreadAroundANewSystem)
{
  Start(kSharedDescription);
  // The list outlives a single test, so it is cleared before use.
  g_ThreadCalls.clear();
  Pelgin::SoundLinks& links = Pelgin::GetSoundLinks();
  links.pfnStopSoundThread = [] { g_ThreadCalls.push_back("stop"); };
  // Notes the mode of the library current at that moment, which proves the new library is in place
  // before the thread starts again.
  links.pfnStartSoundThread = [] {
    g_ThreadCalls.push_back(std::string("start ") + (CurrentLib()->bRecording ? "recording" : "live"));
  };
  links.pfnCreateSoundLib = [] { return static_cast<Corvel::ISoundLib*>(new Corvel::Test::RecordingSoundLib); };
  Run("SoundRecordingBegin()");
  // The test puts the capture file there itself, for SoundRecordingEnd to move to the name it is
  // given.
  WriteDisk("Write/fmod_capture.wav", "RIFF....WAVE");
  Run("SoundRecordingEnd('Write/take1.wav')");
  EXPECT_EQ(g_ThreadCalls, (std::vector<std::string>{"stop", "start recording", "stop", "start live"}));
  EXPECT_TRUE(std::filesystem::exists(m_Dir / "Write/take1.wav"));
  EXPECT_FALSE(std::filesystem::exists(m_Dir / "Write/fmod_capture.wav"));
  // Theme still plays after two changes of library, so the sound descriptions are available in the
  // new system.
  EXPECT_EQ(Results("return PlaySound('Theme')"), "0|1000");

  Run("SoundRecordingEnd('Write/take2.wav')"); // no capture: nothing to hand over
  EXPECT_FALSE(std::filesystem::exists(m_Dir / "Write/take2.wav"));
  EXPECT_EQ(Results("return SoundRecordingEnd()"), "nil");
}
