// Loading descriptions into prototypes, reloads that keep or rebuild live
// instances, the simulation pass's schedule and the "Particles" clock rule.
#include <gtest/gtest.h>

#include "common/testLogCapture.h"
#include "common/testLuaRun.h"
#include "common/testParticles.h"
#include "Vistra/particles/parEmitter.h"

using namespace Vistra::Particles;

namespace {

// The description most tests here start from. Its rate is in hundredths, so 2000 is 20 particles
// per second, and 20 steps per second make a step 50 ms long. The time_stop of -1000 makes the
// emitter endless.
constexpr char kFountain[] = R"({ { name = "fountain", behaviors = {
    { class = "ParticleEmitter", bins = "A", parts_per_sec = 2000, max_live_count = 500, simul_fps = 20,
      texture = "drop.dds", time_stop = -1000 },
    { class = "Rename", bins = "A", life_time = 500, add_bins = "B" } } } })";

class ManagerTest : public ParticleScriptTest
{
protected:
  // The Lua side keeps the count of cleanup calls in a global; the text it returns must be a
  // number, as stoi throws on anything else.
  int CleanupCalls() { return std::stoi(Pelgin::Test::LuaRunText(L, "return CleanupCalls")); }
};

TEST_F(ManagerTest, LoadsPrototypesAndReportsWhatItCannotRead)
{
  Corvel::Test::ScopedLogCapture log;
  Describe(R"({
    { name = "rain_x", behaviors = { { class = "ParticleEmitter" } } },
    { name = "Rain", behaviors = { { class = "ParticleEmitter" } } },
    { name = "odd", behaviors = { { class = "NoSuchClass" }, { class = 5 }, { bins = "A" },
                                  { class = "Rename" } } },
    { name = "broken", count = "many", behaviors = {} } })");
  Manager& manager = Load();
  EXPECT_EQ(manager.GetPrototypeCount(), 4);
  // The prefix decides, and case matters: "rain_x" counts as rain, "Rain" does not.
  EXPECT_TRUE(manager.GetPrototype(Corvel::StrID("rain_x"))->IsRain());
  EXPECT_FALSE(manager.GetPrototype(Corvel::StrID("Rain"))->IsRain());
  // The unknown class goes silently; 5 reads as the class name "5"; a
  // missing class is reported.
  EXPECT_EQ(manager.GetPrototype(Corvel::StrID("odd"))->GetBehaviorCount(), 1);
  EXPECT_EQ(log.Count("can't read class for behavior 3 on system odd"), 1u);
  EXPECT_EQ(log.Count("NoSuchClass"), 0u);
  // A failed behaviour count costs the system its behaviours but not its prototype, which still
  // counts among the four.
  EXPECT_EQ(manager.GetPrototype(Corvel::StrID("broken"))->GetBehaviorCount(), 0);
  EXPECT_EQ(log.Count("ParticleSystemGetCount failed for system broken"), 1u);
  EXPECT_EQ(CleanupCalls(), 1);
}

TEST_F(ManagerTest, CleanupRunsAfterEveryLoadUnlessDeveloperAndAFailedCountChangesNothing)
{
  Describe("{}");
  EXPECT_EQ(Load().GetPrototypeCount(), 0);
  EXPECT_EQ(CleanupCalls(), 1);
  Pelgin::Var::config::Developer.value = true;
  Load();
  // The developer load skipped the cleanup, so the count stays at 1 from the first load.
  EXPECT_EQ(CleanupCalls(), 1);
  // Switched back before the next load, which is expected to clean up and bring the count to 2.
  Pelgin::Var::config::Developer.value = false;
  Describe(kFountain);
  Load();
  Run("ParticleSystemGetCount = function() error('no list') end");
  Load();
  // The load gives up when the system count fails: the fountain from the load before is still
  // there and cleanup is not called again.
  EXPECT_EQ(GetManager()->GetPrototypeCount(), 1);
  EXPECT_EQ(CleanupCalls(), 2);
}

TEST_F(ManagerTest, BehaviorsPastEightyAreSkippedWithOneMessage)
{
  Corvel::Test::ScopedLogCapture log;
  Run(R"(
    local list = {}
    for i = 1, 81 do list[i] = { class = "Rename", bins = "A" } end
    Systems = { { name = "many", behaviors = list } })");
  EXPECT_EQ(Prototype("many")->GetBehaviorCount(), 80);
  EXPECT_EQ(log.Count("behaviors past 80 skipped"), 1u);
}

TEST_F(ManagerTest, UnchangedReloadKeepsPrototypesInstancesAndParticles)
{
  Describe(kFountain);
  Manager& manager = Load();
  IRenderObj* pProto = manager.GetPrototype(Corvel::StrID("fountain"));
  RenderObj* pInstance = PlaceAtOrigin("fountain");
  for (int i = 1; i <= 10; ++i)
    ASSERT_TRUE(StepNext(*pInstance, 50 * i));
  int nParticles = pInstance->GetParticleCount();
  ASSERT_GT(nParticles, 0);
  // Kept to compare addresses later: a reload that changes only values must write into the live
  // behaviour and not replace it.
  Behavior* pEmitter = pInstance->GetBehavior(0);
  Run("Systems[1].behaviors[1].parts_per_sec = 4000");
  Load();
  EXPECT_EQ(manager.GetPrototype(Corvel::StrID("fountain")), pProto);
  EXPECT_EQ(pInstance->GetBehavior(0), pEmitter);
  EXPECT_EQ(pInstance->GetParticleCount(), nParticles);
  EXPECT_EQ(pInstance->GetChangeState(), kChangeValues);
  // The running instance itself gets the new rate, 4000 hundredths, without a restart.
  EXPECT_EQ(static_cast<PlainEmitter*>(pEmitter)->m_PartsPerSec.Get(), 40.0f);
}

TEST_F(ManagerTest, NewLayoutRebuildsInstanceAndDropsParticles)
{
  struct Case
  {
    const char* pChange;
  };
  // Three changes of layout: another bin, another texture and one behaviour fewer. Unlike a new
  // rate, none can be written into the running instance.
  const Case cases[] = {{"Systems[1].behaviors[2].bins = 'C'"},
                        {"Systems[1].behaviors[1].texture = 'spark.dds'"},
                        {"table.remove(Systems[1].behaviors, 2)"}};
  for (const Case& c : cases) {
    // Every case starts from the unchanged description, so the changes do not add up.
    Describe(kFountain);
    Load();
    RenderObj* pInstance = PlaceAtOrigin("fountain");
    ASSERT_TRUE(StepNext(*pInstance, 50));
    ASSERT_GT(pInstance->GetParticleCount(), 0);
    Run(c.pChange);
    Load();
    EXPECT_EQ(pInstance->GetParticleCount(), 0) << c.pChange;
    EXPECT_EQ(pInstance->GetChangeState(), kChangeRebuilt) << c.pChange;
    // The new behaviours must belong to the live instance; a pointer to the prototype would have
    // them act on the wrong system.
    EXPECT_EQ(pInstance->GetBehavior(0)->m_pSystem, pInstance) << c.pChange;
    pInstance->Release();
  }
}

TEST_F(ManagerTest, EndlessEmitterGivesLivenessTwoAndStopEndsIt)
{
  Describe(kFountain);
  Load();
  RenderObj* pInstance = PlaceAtOrigin("fountain");
  EXPECT_TRUE(pInstance->IsEndless());
  ASSERT_TRUE(StepNext(*pInstance, 50));
  EXPECT_EQ(pInstance->GetLiveness(), kEndless);
  pInstance->StopEmitting(false);
  ASSERT_TRUE(StepNext(*pInstance, 100));
  EXPECT_EQ(pInstance->GetLiveness(), kFinished) << "stopped: its ageless particles died at once";
  // Being negative is not enough: -1000 makes an emitter endless, -1 does not.
  Run("Systems[1].behaviors[1].time_stop = -1");
  RenderObj* pProto = Prototype("fountain");
  EXPECT_FALSE(pProto->IsEndless());
}

TEST_F(ManagerTest, SimulateStepsOnScheduleRetriesWithoutTransformAndRestartsOnGaps)
{
  Describe(kFountain);
  Manager& manager = Load();
  IRenderObj* pInstance = manager.Place(Corvel::StrID("fountain"));
  manager.Simulate(1000, 1000);
  EXPECT_EQ(pInstance->GetStepsDone(), 0) << "no transform yet: nothing stepped";
  pInstance->SetTransform(Corvel::Mat4Identity(), Corvel::Mat4Identity(), Corvel::Mat4Identity());
  manager.Simulate(1000, 1000);
  // Steps fall every 50 ms, so the clock at 1000 calls for 20. The pass without a transform used
  // none of them up.
  EXPECT_EQ(pInstance->GetStepsDone(), 20) << "the retried step keeps its number, then catches up";
  EXPECT_EQ(pInstance->GetLastStepTime(), 1000);
  manager.Simulate(1120, 1120);
  EXPECT_EQ(pInstance->GetStepsDone(), 22);
  // 1120 / 50 is 22 whole steps; the last one carries its scheduled time, 1100, and not the
  // clock's.
  EXPECT_EQ(pInstance->GetLastStepTime(), 1100);
  // The next step, number 23, was due at 1150, so the gap is 9950 ms and just inside the limit.
  // All 200 missing steps run: 11100 / 50 = 222.
  manager.Simulate(11100, 11100); // within 10 s of the next step: caught up
  EXPECT_EQ(pInstance->GetStepsDone(), 222);
  manager.Simulate(30000, 30000); // more than 10 s behind: restarted at the clock
  EXPECT_EQ(pInstance->GetStepsDone(), 0);
  // A restart takes the clock's step number as its base, 30000 / 50 = 600, and begins again with
  // no steps and no particles.
  EXPECT_EQ(pInstance->GetBaseStep(), 600);
  EXPECT_EQ(pInstance->GetParticleCount(), 0);
  // The schedule stands about 6 s ahead of the new clock, so it is restarted at 24000 / 50 = 480.
  manager.Simulate(24000, 24000); // the next step lies more than 5 s ahead
  EXPECT_EQ(pInstance->GetBaseStep(), 480);
  manager.Simulate(23000, 23000); // 1 s ahead: waits
  EXPECT_EQ(pInstance->GetBaseStep(), 480);
  EXPECT_EQ(pInstance->GetStepsDone(), 0);
  pInstance->Release();
}

TEST_F(ManagerTest, ReleasedInstancesAreStillSteppedThenDestroyedByTheNextPass)
{
  Describe(kFountain);
  Manager& manager = Load();
  RenderObj* pInstance = PlaceAtOrigin("fountain");
  manager.Simulate(100, 100);
  EXPECT_EQ(manager.GetInstanceCount(), 1);
  // The release does not destroy the instance on the spot; it goes in the simulation pass that
  // follows.
  pInstance->Release();
  manager.Simulate(200, 200);
  EXPECT_EQ(manager.GetInstanceCount(), 0);
}

TEST_F(ManagerTest, ThreadStepAdoptsABackwardClockAndHonoursTheSwitches)
{
  Describe(kFountain);
  Manager& manager = Load();
  RenderObj* pInstance = PlaceAtOrigin("fountain");
  ThreadClock clock;
  // The second argument is the real clock and the third the game clock. By default the real one
  // leads: 500 / 50 = 10 steps.
  ThreadStep(clock, 500, 0);
  EXPECT_EQ(pInstance->GetStepsDone(), 10);
  ThreadStep(clock, 300, 0); // went back: adopted without a pass
  EXPECT_EQ(clock.nLastSimulated, 300);
  EXPECT_EQ(pInstance->GetStepsDone(), 10);
  // With simulation off the clock may move on to 800, yet no step is made.
  Pelgin::Var::vistra::SimulateParticles.value = 0;
  ThreadStep(clock, 800, 0);
  EXPECT_EQ(pInstance->GetStepsDone(), 10);
  Pelgin::Var::vistra::SimulateParticles.value = 1;
  Pelgin::Var::vistra::ParticlesGameTime.value = 1;
  ThreadStep(clock, 5000, 1000); // the game clock now leads
  // The game clock at 1000 gives 20 steps in all; the real one at 5000 would have given 100.
  EXPECT_EQ(pInstance->GetStepsDone(), 20);
  EXPECT_EQ(manager.GetInstanceCount(), 1);
}

TEST_F(ManagerTest, PlaceStartsAtTheLastClockAndResetReleasesFreeInstances)
{
  Describe(kFountain);
  Manager& manager = Load();
  EXPECT_EQ(manager.Place(Corvel::StrID("nothing")), nullptr);
  manager.Simulate(3000, 0);
  IRenderObj* pInstance = manager.Place(Corvel::StrID("fountain"));
  // A new instance does not catch up from 0: its base is the last simulated clock, 3000 / 50 = 60.
  EXPECT_EQ(pInstance->GetBaseStep(), 60);
  // Released here so that the next pass removes it and the count below is the free instance's
  // alone.
  pInstance->Release();
  // The caller gets only a success flag and no pointer, so it has nothing to release; the manager
  // has to do that.
  ASSERT_TRUE(manager.PlaceFree(Corvel::StrID("fountain"), {12.0f, 9.0f, 0.0f}));
  EXPECT_FALSE(manager.PlaceFree(Corvel::StrID("nothing"), {}));
  manager.Simulate(3100, 0);
  EXPECT_EQ(manager.GetInstanceCount(), 1) << "a placed instance has its transform and steps";
  EXPECT_GT(manager.GetParticleCount(), 0);
  // Initialising again releases the free instances, but they are gone only after another pass.
  InitManager();
  manager.Simulate(3200, 0);
  EXPECT_EQ(manager.GetInstanceCount(), 0);
  // Without this the next instance would start from the last clock, 3200, with a base of 64.
  ClearWorldClocks();
  IRenderObj* pFresh = manager.Place(Corvel::StrID("fountain"));
  EXPECT_EQ(pFresh->GetBaseStep(), 0) << "a new world's instance starts at its clock 0";
  pFresh->Release();
}

} // namespace
