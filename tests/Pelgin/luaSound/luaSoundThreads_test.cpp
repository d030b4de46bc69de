// Recording restarts replace the system while the "Sound" thread steps it,
// scripts play on the script thread and object sounds use the facade.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Corvel/snd/sndThread.h"
#include "luaSoundTestState.h"

using Corvel::StrID;

namespace {

Corvel::CSoundThread* g_pThread = nullptr;

} // namespace

TEST_F(SoundScriptTest, RecordingRestartsWhileTheThreadStepsAndScriptsPlay)
{
  Start(kSharedDescription);
  Corvel::CSoundThread thread(1);
  g_pThread = &thread;
  Pelgin::SoundLinks& links = Pelgin::GetSoundLinks();
  links.pfnStopSoundThread = [] { g_pThread->Stop(); };
  links.pfnStartSoundThread = [] { g_pThread->Start(); };
  links.pfnCreateSoundLib = [] { return static_cast<Corvel::ISoundLib*>(new Corvel::Test::RecordingSoundLib); };
  thread.Start();

  std::atomic<bool> bDone{false};
  std::atomic<int> nStarts{0};
  std::thread objects([&] {
    StrID step("Step");
    while (!bDone.load()) {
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
  bDone = true;
  objects.join();
  thread.Stop();
  g_pThread = nullptr;
  EXPECT_GT(nStarts.load(), 0);
  EXPECT_EQ(Corvel::GetSoundTypeVolume(StrID("Music")), 80); // each restart reloads the description
  EXPECT_EQ(Results("return PlaySound('Theme')"), "0|1000");
}
