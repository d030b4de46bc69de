// The mixer back end in manual mode: files and their fallbacks, offsets and
// loops, routing, levels through the capture, distance, reverb, background
// loads, the memory budget, movie audio and repeatable output.
#include "sndMixerFixture.h"

#include "Corvel/core/crStaticStrIDs.h"
#include "Corvel/snd/sndEffects.h"
#include "Corvel/snd/sndMovieStream.h"

using namespace Corvel;
using namespace SndTest;

namespace {

// A ramp whose sample i is i / uFrames: the value tells where playback is.
std::vector<float> Ramp(size_t uFrames)
{
  std::vector<float> out(uFrames);
  for (size_t i = 0; i < uFrames; ++i)
    out[i] = float(i) / float(uFrames);
  return out;
}

// The value a WAV file of 16-bit samples gives back for v.
float Quantised(float v)
{
  // The file stores v * 32767 rounded and reading divides by 32768, so 1.0 comes back as 32767 /
  // 32768. Exact comparisons need this loss included.
  return float(int16_t(std::lrint(v * 32767.0f))) / 32768.0f;
}

int32_t Sample(const char* pFile, const char* pType, int32_t nOffset = 0, const SoundVec3* pPos = nullptr)
{
  int32_t nChannel = -1, nRemaining = 0;
  int32_t nResult = PlaySample(pFile, StrID(pType), nOffset, &nChannel, &nRemaining, -1, -1, pPos);
  // Failures are moved below -10 so they cannot be mistaken for a channel number or -1: result 4
  // comes out as -14.
  return nResult == 0 ? nChannel : -10 - nResult;
}

} // namespace

TEST_F(MixerTest, MissingNamesFallBackToOggThenWav)
{
  // The three lengths differ, so the result tells which file answered for the missing .mp3 name.
  WriteOgg("Sounds/x.ogg", Tone(440, 1.0));
  WriteWav("Sounds/x.wav", Tone(440, 0.5));
  WriteWav("Sounds/y.wav", Tone(440, 0.25));
  StartMixer();
  EXPECT_EQ(GetSoundFileLength("Sounds/x.mp3"), 1000); // the Ogg file before the WAV file
  EXPECT_EQ(GetSoundFileLength("Sounds/y.mp3"), 250);
  EXPECT_EQ(GetSoundFileLength("Sounds/z.mp3"), -1);
}

TEST_F(MixerTest, FailedFilesAreNotTriedAgainUntilReload)
{
  Corvel::Test::LogCapture log;
  m_Script.types = {Type("Fx", 2)};
  StartMixer();
  const char* pMessage = "[FMOD] CreateSound failed for file Sounds/nope.wav: FMOD_ERR_FILE_BAD";
  EXPECT_EQ(Sample("Sounds/nope.wav", "Fx"), -14);
  // The second request fails with the same result but logs nothing, since the failure is
  // remembered. After the reload the file is tried and logged again.
  EXPECT_EQ(Sample("Sounds/nope.wav", "Fx"), -14);
  EXPECT_EQ(log.Count(pMessage), 1u);
  ReloadSounds();
  EXPECT_EQ(Sample("Sounds/nope.wav", "Fx"), -14);
  EXPECT_EQ(log.Count(pMessage), 2u);
  EXPECT_EQ(log.Count("[SND] reload"), 1u);
}

TEST_F(MixerTest, OffsetsWrapLoopsEndSoundsAndForgiveShortFiles)
{
  WriteWav("loop1000.wav", Ramp(48000));
  WriteWav("once2000.wav", Ramp(96000));
  SoundEntityDesc loop = Entity("Loop", "Fx", {{"loop1000.wav", 1}});
  loop.bLooping = true;
  m_Script.types = {Type("Fx", 4)};
  m_Script.entities = {loop, Entity("Once", "Fx", {{"once2000.wav", 1}})};
  SdlSoundLib* pLib = StartMixer();
  int32_t nChannel = -1, nRemaining = 0;
  EXPECT_EQ(PlayFreeSound(StrID("Loop"), 2500, &nChannel, &nRemaining, -1, -1, -1, nullptr), 0);
  // The offset lies beyond the 2000 ms of a sound that does not loop, so it is not started.
  EXPECT_EQ(PlayFreeSound(StrID("Once"), 2500, &nChannel, &nRemaining, -1, -1, -1, nullptr), kSoundPastEnd);
  std::vector<float> out = Side(Render(pLib, 0.01), 0);
  EXPECT_NEAR(out[0], 0.5f, 1e-4f); // 2500 ms on a 1000 ms loop starts at 500 ms
  StopChannel(0);
  // The caller expects 3000 ms but the file has 2000, so the offset is dropped; honouring it would
  // make the first sample 0.75.
  EXPECT_EQ(PlayFreeSound(StrID("Once"), 1500, &nChannel, &nRemaining, -1, -1, 3000, nullptr), 0);
  out = Side(Render(pLib, 0.01), 0);
  EXPECT_NEAR(out[0], 0.0f, 1e-4f); // shorter than expected: from the start
}

TEST_F(MixerTest, LoopPointsAreSampleExactAndLoopingCanEnd)
{
  WriteWav("ramp.wav", Ramp(960)); // 20 ms
  m_Script.types = {Type("Fx", 1)};
  SdlSoundLib* pLib = StartMixer();
  int32_t nChannel = -1, nRemaining = 0;
  ASSERT_EQ(PlaySample("ramp.wav", StrID("Fx"), 0, &nChannel, &nRemaining, 5, 10, nullptr), 0);
  std::vector<float> out = Side(Render(pLib, 0.05), 0);
  // The loop from 5 to 10 ms covers frames 240 to 479, the end being exclusive: output frame 480
  // is source frame 240 again, and so is 720.
  for (size_t i = 0; i < 2400; ++i) {
    size_t uFrame = i < 480 ? i : 240 + (i - 480) % 240;
    ASSERT_EQ(out[i], Quantised(float(uFrame) / 960.0f)) << i;
  }
  // The frames prepared ahead still loop; then the sound plays out to its end.
  StopChannelLooping(0);
  EXPECT_TRUE(IsChannelPlaying(0));
  // Long enough for the looped frames already prepared and the last 10 ms of the file to play out.
  Render(pLib, 0.6);
  EXPECT_FALSE(IsChannelPlaying(0));
}

TEST_F(MixerTest, TypesRouteToTheirGroups)
{
  SoundTypeDesc music = Type("MUSIC", 1);
  music.bReverb = music.bCompressor = true;
  SoundTypeDesc squeezed = Type("Squeezed", 1);
  squeezed.bCompressor = true;
  SoundTypeDesc hall = Type("Hall", 1);
  hall.bReverb = true;
  SoundTypeDesc both = Type("Both", 1);
  both.bReverb = both.bCompressor = true;
  m_Script.types = {music, squeezed, hall, both, Type("Plain", 1)};
  SdlSoundLib* pLib = StartMixer();
  // Each type has one channel, so channel c belongs to the type at index c. Music keeps its own
  // group although both effect flags are set, and a compressor without reverb leaves a type in the
  // master group.
  SoundGroup expected[] = {kGroupMusic, kGroupMaster, kGroupReverb, kGroupReverbCompressor, kGroupMaster};
  for (int c = 0; c < 5; ++c)
    EXPECT_EQ(pLib->GetChannelGroup(c), expected[c]) << c;
}

TEST_F(MixerTest, CaptureHoldsTheToneAtItsLevel)
{
  WriteWav("tone.wav", Tone(1000, 2.0));
  m_Script.types = {Type("Fx", 2)};
  SdlSoundLib* pLib = StartMixer(true);
  ASSERT_EQ(Sample("tone.wav", "Fx"), 0);
  // Cut to whole blocks, 2.5 s becomes 2496 ms. The tone fills 2000 of them, which lowers the
  // -3.01 dB of a full-scale sine by about 0.96 dB, to the -3.9 looked for in the log.
  pLib->RenderBlocks(int(2.5 * 48000 / SdlSoundLib::kBlockFrames));
  Corvel::Test::LogCapture log;
  // Shutting down logs the capture's summary, so the log is watched from just before this call and
  // the file is read after it.
  DoneSoundSystem();
  EXPECT_EQ(log.Count("[SND] capture Write/fmod_capture.wav: 2496 ms, RMS -3.9"), 1u) << log.Text();

  std::vector<uint8_t> file = ReadBytes("Write/fmod_capture.wav");
  SoundSource source(file.data(), file.size());
  WavFormat format;
  ASSERT_TRUE(ReadWavFormat(source, format));
  EXPECT_EQ(format.nChannels, 2);
  EXPECT_EQ(format.nRate, 48000);
  std::vector<float> frames(size_t(format.GetFrames()) * 2);
  WavToFloat(file.data() + format.uDataOffset, format, size_t(format.GetFrames()), frames.data());
  for (int nSide : {0, 1}) {
    std::vector<float> side = Side(frames, nSide);
    // Measuring the audible span alone leaves out the silence after the tone, so the plain level
    // of a sine is expected again.
    auto [uFirst, uEnd] = Span(side);
    EXPECT_NEAR(double(uEnd - uFirst), 96000.0, SdlSoundLib::kBlockFrames);
    EXPECT_NEAR(RmsDb(side, uFirst, uEnd), -3.01, 0.1);
  }
}

TEST_F(MixerTest, VolumeAndDistanceLowerTheLevel)
{
  WriteWav("tone.wav", Tone(1000, 0.5));
  SoundTypeDesc world = Type("World", 2);
  world.bPositional = true;
  world.nMinDistance = 1000; // 10 m
  m_Script.types = {Type("Fx", 2), world};
  m_Script.settings.fRolloff = 1.0f;
  SdlSoundLib* pLib = StartMixer();
  SetSoundListener(SoundVec3{0, 0, 0}, SoundVec3{0, 1, 0});
  // Measures the left side from 100 to 300 ms, clear of the start, then stops the channel so that
  // it cannot sound in the next measurement.
  auto level = [&](const char* pType, const SoundVec3* pPos, int32_t nVolume) {
    int32_t nChannel = Sample("tone.wav", pType, 0, pPos);
    SetChannelVolume(nChannel, nVolume);
    std::vector<float> left = Side(Render(pLib, 0.4), 0);
    StopChannel(nChannel);
    return RmsDb(left, 4800, 14400);
  };
  double dFull = level("Fx", nullptr, 100);
  EXPECT_NEAR(dFull, -3.01, 0.1);
  EXPECT_NEAR(dFull - level("Fx", nullptr, 50), 6.02, 0.1);
  // The listener looks along y. At 10 m, the minimum distance, nothing is lost to distance yet; at
  // 20 m the amplitude is halved, which is 20 * log10(2) = 6.02 dB.
  SoundVec3 near{0, 10, 0}, far{0, 20, 0};
  double dNear = level("World", &near, 100);
  EXPECT_NEAR(dNear, -6.02, 0.1); // straight ahead: half the power on each side
  EXPECT_NEAR(dNear - level("World", &far, 100), 6.02, 0.1);
  SoundVec3 right{10, 0, 0};
  int32_t nChannel = Sample("tone.wav", "World", 0, &right);
  std::vector<float> frames = Render(pLib, 0.2);
  StopChannel(nChannel);
  EXPECT_LT(RmsDb(Side(frames, 0), 2400, 7200), -60.0);
  EXPECT_NEAR(RmsDb(Side(frames, 1), 2400, 7200), -3.01, 0.1);
}

TEST_F(MixerTest, ReverbTailFallsSixtyDecibelsOverTheDecayTime)
{
  std::vector<float> burst(4800);
  // Noise from a fixed seed, the same on each run. Shifting off 8 bits leaves a signed 24-bit
  // value, so the division gives -1 to 1 and the burst stays within half scale.
  uint32_t uSeed = 1;
  for (float& f : burst) {
    uSeed = uSeed * 1664525u + 1013904223u;
    f = float(int32_t(uSeed) >> 8) / 8388608.0f * 0.5f;
  }
  WriteWav("burst.wav", burst);
  SoundTypeDesc hall = Type("Hall", 1);
  hall.bReverb = true;
  m_Script.types = {hall};
  SdlSoundLib* pLib = StartMixer();
  float params[kSoundReverbParamCount] = {-10000, 0, 0, 0, 1.5f, 1.0f, -10000, 0.02f, 0, 0.04f, 100, 100, 5000, 0, 250};
  SetSoundReverb(params);
  Sample("burst.wav", "Hall");
  std::vector<float> left = Side(Render(pLib, 2.5), 0);
  auto window = [&](size_t uAt) { return RmsDb(left, uAt, uAt + 480); };
  // The search starts at frame 4800, where the burst ends, and takes the loudest 10 ms window of
  // the next 200 ms.
  size_t uPeak = 4800;
  for (size_t uAt = 4800; uAt < 4800 + 9600; uAt += 480)
    if (window(uAt) > window(uPeak))
      uPeak = uAt;
  // Walks on from the peak to the first window at least 60 dB below it, stopping at the end of the
  // samples. The check accepts 1.125 to 1.875 s.
  size_t uQuiet = uPeak;
  while (uQuiet + 480 < left.size() && window(uQuiet) > window(uPeak) - 60.0)
    uQuiet += 480;
  EXPECT_NEAR(double(uQuiet - uPeak) / 48000.0, 1.5, 1.5 * 0.25);
}

TEST_F(MixerTest, TheSameSceneRendersTheSameSamples)
{
  WriteWav("tone.wav", Tone(330, 0.4));
  WriteOgg("noise.ogg", Tone(1234, 0.6, 22050, 2, 0.3f), 2, 22050);
  SoundTypeDesc hall = Type("Hall", 2);
  hall.bReverb = hall.bCompressor = hall.bPositional = true;
  m_Script.types = {Type("Fx", 2), hall};
  // Each run starts and shuts down the whole system, so the second begins afresh and has to match
  // the first bit for bit.
  auto scene = [&] {
    SdlSoundLib* pLib = StartMixer();
    SoundVec3 pos{3, 8, 0};
    Sample("tone.wav", "Fx");
    Sample("noise.ogg", "Hall", 0, &pos);
    Sample("tone.wav", "Hall", 100, &pos);
    std::vector<float> out = Render(pLib, 1.0);
    DoneSoundSystem();
    return out;
  };
  std::vector<float> first = scene();
  // Two silent runs would be equal as well, so the scene must first prove audible.
  EXPECT_GT(RmsDb(first, 0, first.size()), -40.0);
  EXPECT_EQ(first, scene());
}

TEST_F(MixerTest, BackgroundLoadsAndAsynchronousStarts)
{
  WriteWav("a.wav", Tone(500, 0.3));
  m_Script.types = {Type("Fx", 2)};
  SdlSoundLib* pLib = StartMixer();
  EXPECT_EQ(StartPreloadSound("a.wav", StrID("Fx")), kPreloadLoading);
  // A name that was not preloaded reads as failed, not as loading.
  EXPECT_EQ(GetPreloadSoundState("never.wav"), kPreloadFailed);
  pLib->RenderBlocks(1); // the streamer finishes the open
  EXPECT_EQ(GetPreloadSoundState("a.wav"), kPreloadLoaded);

  int32_t nChannel = -1, nRemaining = 0;
  ASSERT_EQ(PlaySampleAsync("a.wav", StrID("Fx"), &nChannel, &nRemaining), 0);
  EXPECT_TRUE(IsChannelPlaying(nChannel)); // queued counts as playing
  // The pause is set while the start is still queued and has to carry over to the sound once its
  // file is open.
  PauseSound(nChannel, true);
  UpdateSoundSystem(0); // begins the open
  pLib->RenderBlocks(1);
  UpdateSoundSystem(0); // starts it, paused
  EXPECT_LT(RmsDb(Render(pLib, 0.05), 0, 4800), -100.0);
  PauseSound(nChannel, false);
  EXPECT_NEAR(RmsDb(Render(pLib, 0.05), 0, 4800), -3.01, 0.2);

  // The call succeeds because the file is opened later; the failure shows only when the channel
  // stops counting as playing.
  ASSERT_EQ(PlaySampleAsync("broken.wav", StrID("Fx"), &nChannel, &nRemaining), 0);
  UpdateSoundSystem(0);
  pLib->RenderBlocks(1);
  UpdateSoundSystem(0);
  EXPECT_FALSE(IsChannelPlaying(nChannel));
}

TEST_F(MixerTest, TheMemoryBudgetRefusesStartsAndCountsThem)
{
  WriteWav("a.wav", Tone(500, 0.3));
  m_Script.types = {Type("Fx", 4)};
  SdlSoundLib* pLib = StartMixer(false, 200000);
  // The budget has room for one such stream. The type has four channels, so the second start is
  // refused for memory, not for want of a channel.
  EXPECT_GE(Sample("a.wav", "Fx"), 0);
  EXPECT_EQ(Sample("a.wav", "Fx"), -14);
  EXPECT_EQ(pLib->GetOutOfMemoryCount(), 1);
  StopChannel(0);
  pLib->RenderBlocks(2); // the mixer lets the stopped stream go, then the streamer drops it
  EXPECT_GE(Sample("a.wav", "Fx"), 0);
}

TEST_F(MixerTest, MovieAudioPlaysBesideTheChannels)
{
  SdlSoundLib* pLib = StartMixer();
  RCPtr<ISoundStream> movie = OpenMovieSoundStream(1, 24000);
  ASSERT_TRUE(movie);
  std::vector<int16_t> pcm(2400);
  for (size_t i = 0; i < pcm.size(); ++i)
    pcm[i] = int16_t(16000.0 * std::sin(double(i) * 0.2));
  EXPECT_EQ(movie->Queue(pcm.data(), 2400), 2400);
  movie->SetVolume(50);
  std::vector<float> out = Render(pLib, 0.05);
  // From a sine's -3.01 dB, volume 50 takes 6.02 and a peak of 16000 in 32768 about 6.2. The range
  // ends at about 42 ms, well within the 100 ms queued.
  EXPECT_NEAR(RmsDb(out, 480, 4000), -3.01 - 6.02 - 6.25, 0.3);
  movie->Close();
  Render(pLib, 0.02);
  // A closed stream takes no more frames, though the caller still holds it.
  EXPECT_EQ(movie->Queue(pcm.data(), 10), 0);
  EXPECT_FALSE(OpenMovieSoundStream(9, 24000));
}
