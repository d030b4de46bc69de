// Recording restarts replace the system while the "Sound" thread steps it,
// scripts play on the script thread and object sounds use the facade.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "Corvel/snd/sndSdlLib.h"
#include "Corvel/snd/sndThread.h"
#include "Corvel/snd/sndWav.h"
#include "luaSoundTestState.h"

using Corvel::StrID;

namespace {

// The link hooks below are lambdas without captures, so they can reach the test's thread object
// only through a global.
Corvel::CSoundThread* g_pThread = nullptr;

} // namespace

namespace {

// The scene below, on whichever back end a restart makes.
void RestartWhilePlaying(Corvel::CSoundThread& thread)
{
  // Set before the hooks are installed and the thread starts, since both hooks dereference it. The
  // thread object belongs to the test, which stops it and clears this pointer before it goes out
  // of scope.
  g_pThread = &thread;
  Pelgin::SoundLinks& links = Pelgin::GetSoundLinks();
  links.pfnStopSoundThread = [] { g_pThread->Stop(); };
  links.pfnStartSoundThread = [] { g_pThread->Start(); };
  thread.Start();
}

} // namespace

TEST_F(SoundScriptTest, RecordingRestartsWhileTheThreadStepsAndScriptsPlay)
{
  Start(kSharedDescription);
  Corvel::CSoundThread thread(1);
  // Restarts get a new recording library from this hook, so the one returned by Start is not kept
  // for later checks.
  Pelgin::GetSoundLinks().pfnCreateSoundLib = [] {
    return static_cast<Corvel::ISoundLib*>(new Corvel::Test::RecordingSoundLib);
  };
  RestartWhilePlaying(thread);

  std::atomic<bool> bDone{false};
  std::atomic<int> nStarts{0};
  std::thread objects([&] {
    StrID step("Step");
    while (!bDone.load()) {
      // The channel begins at -1, so when no start succeeds the calls below also try numbers such
      // as -1 and 0.
      int32_t nChannel = -1, nRemaining = 0;
      if (Corvel::PlayFreeSound(step, 0, &nChannel, &nRemaining, -1, -1, -1, nullptr, 7u) == 0 && nChannel >= 0)
        ++nStarts;
      Corvel::FadeChannelVolume(nChannel, 0, 3, true);
      Corvel::SetChannelVolume(nChannel + 1, 40);
      Corvel::IsChannelPlaying(nChannel);
      std::this_thread::yield();
    }
  });
  Run(R"(
    for i = 1, 20 do
      for j = 1, 5 do
        PlaySound("Step")
        FadeChannelVolume(j, 10, 5, j % 2 == 0)
      end
      SoundRecordingBegin()
      PlaySound("Theme")
      SetTypeVolume("Music", 50 + i)
      SoundRecordingEnd("Write/take.wav")
    end
  )");
  // The flag must be set before the join, because the object thread loops until it sees it.
  bDone = true;
  objects.join();
  thread.Stop();
  g_pThread = nullptr;
  // Shows that the object thread really started sounds during the run, so the test can't pass with
  // that loop idle.
  EXPECT_GT(nStarts.load(), 0);
  // The script's last SetTypeVolume asked for 50 + 20 = 70.
  EXPECT_EQ(Corvel::GetSoundTypeVolume(StrID("Music")), 80); // each restart reloads the description
  EXPECT_EQ(Results("return PlaySound('Theme')"), "0|1000");
}

TEST_F(SoundScriptTest, RecordingRestartsOnTheMixerBackEnd)
{
  // SDL's dummy driver needs no audio device; the variable has to be set before the library is
  // created.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // 4800 mono samples at 48000 per second make a tone of 0.1 s.
  std::vector<float> tone(4800);
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = 0.5f * float(std::sin(double(i) * 0.1));
  std::vector<uint8_t> wav = Corvel::MakeWavFile(tone.data(), tone.size(), 1, 48000);
  for (const char* pName : {"Music/theme.ogg", "Sounds/step1.wav", "Sounds/step2.wav", "Sounds/step3.wav"})
    WriteDisk(pName, std::string(wav.begin(), wav.end())); // a WAV under an Ogg name still decodes
  std::filesystem::create_directories(m_Dir / "Write");
  // The description is written by hand because Start would bring in a recording library instead of
  // the SDL one.
  WriteDisk("Game/Sound/sound.lua", kSharedDescription);
  Corvel::InitSoundSystem(Corvel::CreateSdlSoundLib(0), nullptr, false);
  Corvel::CSoundThread thread(2);
  RestartWhilePlaying(thread);
  Run(R"(
    for i = 1, 6 do
      PlaySound("Step") PlaySound("Theme") FadeChannelVolume(0, 20, 50, false)
      SoundRecordingBegin()
      PlaySound("Step") SetTypeVolume("Sfx", 70)
      SoundRecordingEnd("Write/take.wav")
    end
  )");
  thread.Stop();
  g_pThread = nullptr;
  // The environment belongs to the whole process, so the setting is removed for the tests that
  // follow, after the sound thread has stopped.
  unsetenv("SDL_AUDIODRIVER");
  EXPECT_TRUE(std::filesystem::exists(m_Dir / "Write/take.wav"));
  EXPECT_EQ(Results("return IsSoundValid('Step')"), "true");
}
