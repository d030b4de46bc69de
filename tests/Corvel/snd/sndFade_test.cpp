// Channel fades stepped by the "Sound" thread, and the thread itself.
#include "sndTestFixture.h"

#include <chrono>
#include <thread>

#include "Corvel/snd/sndThread.h"

using namespace Corvel;
using namespace SndTest;
using Test::RecordingSoundLib;

namespace {

class SoundFadeTest : public SoundSystemTest
{
protected:
  void SetUp() override
  {
    SoundSystemTest::SetUp();
    m_Script.types = {Type("Fx", 2, 80)};
    m_pLib = Start();
    // A fade counts from the time of the last step, so the clock is set to 10000 before any fade
    // begins.
    UpdateSoundSystem(10000);
    int32_t nChannel = -1, nRemaining = 0;
    PlaySample("a.wav", StrID("Fx"), 0, &nChannel, &nRemaining, -1, -1, nullptr);
    ASSERT_EQ(nChannel, 0);
  }

  RecordingSoundLib* m_pLib = nullptr;
};

} // namespace

TEST_F(SoundFadeTest, FadeMovesTheVolumeLinearlyAndEnds)
{
  SetChannelVolume(0, 0);
  FadeChannelVolume(0, 100, 1000, false);
  // The type's volume of 80 scales what reaches the back end, rounded down: 99 on the channel
  // gives 99 * 80 / 100 = 79.
  struct Step
  {
    uint32_t uNow;
    int32_t nVolume, nLibVolume;
  } steps[] = {{10000, 0, 0}, {10500, 50, 40}, {10999, 99, 79}, {11000, 100, 80}, {20000, 100, 80}};
  for (const Step& s : steps) {
    UpdateSoundSystem(s.uNow);
    EXPECT_EQ(GetChannelVolume(0), s.nVolume) << s.uNow;
    EXPECT_EQ(m_pLib->channels[0].nVolume, s.nLibVolume) << s.uNow;
  }
  SetChannelVolume(0, 30);
  UpdateSoundSystem(20500);
  EXPECT_EQ(GetChannelVolume(0), 30); // the fade ended with its duration
}

TEST_F(SoundFadeTest, ChannelEndingEarlyEndsTheFade)
{
  // Halfway from 100 to 20 is 60. When the sound then ends by itself, the stop-at-end flag still
  // sends a stop and puts the volume back to 100.
  FadeChannelVolume(0, 20, 1000, true);
  UpdateSoundSystem(10500);
  EXPECT_EQ(GetChannelVolume(0), 60);
  m_pLib->channels[0].bPlaying = false;
  m_pLib->Take();
  UpdateSoundSystem(10600);
  EXPECT_EQ(GetChannelVolume(0), 100);
  EXPECT_EQ(m_pLib->Take(), std::vector<std::string>{"Stop 0"});

  SetChannelVolume(1, 70);
  // The channel has to be playing when the fade is requested, or none would start. From 70 to 0
  // over 1000 ms, the step 100 ms later reaches 63.
  m_pLib->channels[1].bPlaying = true;
  FadeChannelVolume(1, 0, 1000, false);
  m_pLib->channels[1].bPlaying = false;
  UpdateSoundSystem(10700);
  UpdateSoundSystem(10900);
  EXPECT_EQ(GetChannelVolume(1), 63); // without stopAtEnd the reached volume stays
}

TEST_F(SoundFadeTest, WhatStartsNoFade)
{
  FadeChannelVolume(0, 100, 1000, false); // already at 100
  FadeChannelVolume(1, 0, 1000, false);   // not playing
  UpdateSoundSystem(10500);
  EXPECT_EQ(GetChannelVolume(0), 100);
  EXPECT_EQ(GetChannelVolume(1), 100);

  FadeChannelVolume(0, 0, 1000, false);
  UpdateSoundSystem(10500);
  EXPECT_EQ(GetChannelVolume(0), 100); // the fade began at the last step, 10500
  FadeChannelVolume(0, 40, 0, false);  // duration 0: at once, and no fade left
  UpdateSoundSystem(11000);
  EXPECT_EQ(GetChannelVolume(0), 40);

  FadeChannelVolume(0, 0, 1000, false);
  // An equal target is ignored only when nothing is fading. Here it has to replace the running
  // fade, which would have reached 36 at 11100.
  FadeChannelVolume(0, 40, 200, false); // same volume while fading: a flat fade
  UpdateSoundSystem(11100);
  EXPECT_EQ(GetChannelVolume(0), 40);
  FadeChannelVolume(0, 10, -5, false);
  EXPECT_EQ(GetChannelVolume(0), 10);
}

TEST_F(SoundFadeTest, StopAllFadesStopsTheirChannels)
{
  m_pLib->channels[1].bPlaying = true;
  FadeChannelVolume(0, 10, 1000, false);
  FadeChannelVolume(1, 10, 1000, false);
  UpdateSoundSystem(10500);
  m_pLib->Take();
  // Both channels are stopped and return to full volume, although their fades were started without
  // stopAtEnd.
  StopAllFades();
  EXPECT_EQ(m_pLib->Take(), (std::vector<std::string>{"Stop 0", "Stop 1"}));
  EXPECT_EQ(GetChannelVolume(0), 100);
  UpdateSoundSystem(10600);
  EXPECT_EQ(GetChannelVolume(1), 100);
}

TEST_F(SoundFadeTest, TickCountWrapKeepsTheFadeGoing)
{
  UpdateSoundSystem(0xFFFFFF00u);
  FadeChannelVolume(0, 0, 1000, false);
  // Unsigned subtraction gives 0xF4 - 0xFFFFFF00 = 500, half of the duration.
  UpdateSoundSystem(0x000000F4u); // 500 ms later, past the wrap
  EXPECT_EQ(GetChannelVolume(0), 50);
}

TEST_F(SoundFadeTest, SoundThreadStepsUntilStoppedThenEndsTheFades)
{
  CSoundThread thread(1);
  thread.Start();
  auto waitForUpdates = [this](int nCount) {
    for (int i = 0; i < 2000; ++i) {
      {
        // The lock is held just for the look at the counter; sleeping with it would keep the
        // thread from stepping.
        std::lock_guard<std::recursive_mutex> lock(GetSoundLock());
        if (m_pLib->nUpdates >= nCount)
          return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  ASSERT_TRUE(waitForUpdates(3));
  // Ten minutes is far beyond the waits in this test, so the stop seen below comes from ending the
  // thread, not from the fade running out.
  FadeChannelVolume(0, 0, 600000, false); // starts at the thread's last step
  ASSERT_TRUE(waitForUpdates(6));
  {
    std::lock_guard<std::recursive_mutex> lock(GetSoundLock());
    m_pLib->Take();
  }
  thread.Stop();
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(m_pLib->Take(), std::vector<std::string>{"Stop 0"});
  EXPECT_FALSE(IsChannelPlaying(0));
}
