// The light registry on three threads: the script thread registers new
// lights (growing the table) and changes flags by slot while the build
// thread updates, gathers and copies records; light objects are made and
// leave on the script thread while the build thread refreshes their owners.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "Vistra/scene/scLightGather.h"

namespace {

using namespace Vistra::Lights;

LightOwner MakeLampOwner()
{
  LightOwner o;
  o.words[0] = o.words[1] = 100u << 24 | 0xffffff;
  o.words[4] = 500;
  o.words[5] = o.words[6] = uint32_t(-1);
  return o;
}

TEST(LightRegistryThreads, RegistrationsBesideUpdatesAndGathering)
{
  ResetForTest();
  Init();
  std::deque<LightOwner> early(64, MakeLampOwner());
  for (LightOwner& o : early)
    RegisterLight(o);
  std::atomic<bool> bStop{false};
  std::deque<LightOwner> late(1000, MakeLampOwner());
  std::thread script([&] {
    for (LightOwner& o : late)
      RegisterLight(o);
    for (int i = 0; i < 2000; ++i)
      SetFlagsOfSlot(i % 64, eLightTypeSpot | elfSeen | (i & 1 ? elfHasSpecular : 0u));
    bStop = true;
  });
  std::thread readers([&] {
    LightRecord r;
    uint32_t uFlags = 0;
    while (!bStop) {
      GetRecord(5, r);
      GetFlagsOfSlot(7, uFlags);
    }
  });
  LightFrame frame;
  LightEye eye;
  SceneColors colors;
  int nFrames = 0;
  while (!bStop || nFrames < 10) {
    NextFrame();
    UpdateAll(nFrames * 16, nFrames * 16, colors);
    GatherVisibleLights(frame, eye);
    EXPECT_LE(frame.nCount, LightFrame::kMaxEntries);
    ++nFrames;
  }
  script.join();
  readers.join();
  EXPECT_EQ(GetTableSize(), 1064);
  ResetForTest();
}

// As in the engine, making, releasing and refreshing owners hold the game
// lock; the update and the gathering run outside it.
TEST(LightRegistryThreads, LightObjectsMadeAndReleasedBesideFrames)
{
  ResetForTest();
  Init();
  std::recursive_mutex game;
  int objects[256] = {};
  std::atomic<bool> bStop{false};
  std::thread script([&] {
    for (int nRound = 0; nRound < 20; ++nRound) {
      for (int& o : objects) {
        std::lock_guard<std::recursive_mutex> hold(game);
        if (nRound % 2 == 0)
          AddLightObject(&o, MakeLampOwner());
        else
          ReleaseLightObject(&o);
      }
    }
    bStop = true;
  });
  LightFrame frame;
  LightEye eye;
  SceneColors colors;
  int nFrames = 0;
  while (!bStop || nFrames < 10) {
    {
      std::lock_guard<std::recursive_mutex> hold(game);
      for (int& o : objects)
        if (std::shared_ptr<LightOwner> p = FindLightObject(&o))
          p->words[4] = uint32_t(500 + nFrames % 7);
    }
    NextFrame();
    UpdateAll(nFrames * 16, nFrames * 16, colors);
    GatherVisibleLights(frame, eye);
    ++nFrames;
  }
  script.join();
  for (int& o : objects)
    EXPECT_EQ(FindLightObject(&o), nullptr);
  EXPECT_EQ(GetTableSize(), 512) << "released slots are taken again";
  ResetForTest();
}

} // namespace
