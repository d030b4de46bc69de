// The mixer back end on a device: SDL's dummy driver plays at real-time
// pace through the audio callback; without a device the silent back end
// takes over.
#include "sndMixerFixture.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Corvel/snd/sndNullLib.h"

using namespace Corvel;
using namespace SndTest;

namespace {

class DeviceTest : public MixerTest
{
protected:
  void SetUp() override
  {
    MixerTest::SetUp();
    const char* pDriver = getenv("SDL_AUDIODRIVER");
    m_bHadDriver = pDriver != nullptr;
    m_SavedDriver = pDriver ? pDriver : "";
  }
  void TearDown() override
  {
    MixerTest::TearDown();
    if (m_bHadDriver)
      setenv("SDL_AUDIODRIVER", m_SavedDriver.c_str(), 1);
    else
      unsetenv("SDL_AUDIODRIVER");
  }

  bool m_bHadDriver = false;
  std::string m_SavedDriver;
};

} // namespace

TEST_F(DeviceTest, DummyDriverPlaysThroughTheCallback)
{
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  WriteWav("short.wav", Tone(800, 0.08));
  m_Script.types = {Type("Fx", 2)};
  InitSoundSystem(CreateSdlSoundLib(0), nullptr, false);
  ASSERT_NE(dynamic_cast<SdlSoundLib*>(CurrentLib()), nullptr);
  int32_t nChannel = -1, nRemaining = 0;
  ASSERT_EQ(PlaySample("short.wav", StrID("Fx"), 0, &nChannel, &nRemaining, -1, -1, nullptr), 0);
  EXPECT_EQ(nRemaining, 80);
  EXPECT_TRUE(IsChannelPlaying(nChannel));
  bool bEnded = false;
  for (int i = 0; i < 300 && !bEnded; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    bEnded = !IsChannelPlaying(nChannel);
  }
  EXPECT_TRUE(bEnded);
}

TEST_F(DeviceTest, WithoutADeviceTheSilentBackEndTakesOver)
{
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  m_Script.types = {Type("Fx", 2)};
  WriteWav("short.wav", Tone(800, 0.25));
  InitSoundSystem(CreateSdlSoundLib(0), nullptr, false);
  EXPECT_NE(dynamic_cast<NullSoundLib*>(CurrentLib()), nullptr);
  // Files it can read keep their real length (asked with another extension
  // too); a file it cannot open counts as 1000 ms.
  int32_t nChannel = -1, nRemaining = 0;
  ASSERT_EQ(PlaySample("short.wav", StrID("Fx"), 100, &nChannel, &nRemaining, -1, -1, nullptr), 0);
  EXPECT_EQ(nRemaining, 150);
  EXPECT_EQ(GetSoundFileLength("short.ogg"), 250);
  EXPECT_EQ(GetSoundFileLength("missing.wav"), 1000);
}

TEST_F(DeviceTest, RecordingNeedsNoDevice)
{
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  WriteWav("tone.wav", Tone(1000, 0.2));
  m_Script.types = {Type("Fx", 2)};
  InitSoundSystem(CreateSdlSoundLib(0), nullptr, true);
  ASSERT_NE(dynamic_cast<SdlSoundLib*>(CurrentLib()), nullptr);
  int32_t nChannel = -1, nRemaining = 0;
  PlaySample("tone.wav", StrID("Fx"), 0, &nChannel, &nRemaining, -1, -1, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  DoneSoundSystem();
  std::vector<uint8_t> file = ReadBytes("Write/fmod_capture.wav");
  SoundSource source(file.data(), file.size());
  WavFormat format;
  ASSERT_TRUE(ReadWavFormat(source, format));
  EXPECT_GT(format.GetFrames(), 48000 * 3 / 10); // paced by the clock, not by a device
  EXPECT_LT(format.GetFrames(), 48000 * 2);
}
