// Animation channels of game objects through the script interface, on a
// running game clock: ramps and phases, carried phases, the speed modifier,
// masks, the debug line, moments and the times scripts wait for, step
// lengths and vectors, and the sound calls a new base animation makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geObjectSoundCalls.h"
#include "common/testLogCapture.h"
#include "common/testObjectWorld.h"

namespace {

using Corvel::Point;
using Corvel::StrID;
using Pelgin::GameObject;

// idle loops for 1000 ms; walk loops for 1000 ms and steps 200 along y; work
// plays once for 1000 ms with two hits and a swing; slow loops for 2000 ms.
constexpr char kWalker[] = R"(<?xml version="1.0"?>
<entity path="ents">
  <state id="idle"><mesh file="w.gr2"/><anim file="idle.gr2" duration="1000" looping="1"/></state>
  <state id="walk">
    <mesh file="w.gr2"/><anim file="walk.gr2" duration="1000" looping="1"/>
    <step length="200" vector="0,200,0"/>
  </state>
  <state id="work">
    <mesh file="w.gr2"/><anim file="work.gr2" duration="1000" looping="0" action_moment="400"/>
    <moment id="hit" time="200"/><moment id="swing" time="500"/><moment id="hit" time="800"/>
  </state>
  <state id="slow"><mesh file="w.gr2"/><anim file="slow.gr2" duration="2000" looping="1"/></state>
  <anim_mask id="upper"><bone id="Spine" weight="100"/></anim_mask>
  <anim_mask id="empty"></anim_mask>
</entity>)";

// Both classes derive from CObject, but SetUp gives only Walker an entity, so Rock objects show
// what the functions answer without one. The helper xyz unpacks a point into three values, and
// State turns a state name into its number from EntityStates.
constexpr char kScripts[] = R"(
class("Walker", {"CObject"}, {})
class("Rock", {"CObject"}, {})
FinishObjectClasses()
function xyz(p) return p:x(), p:y(), p:z() end
function State(name) return EntityStates[name] end
)";

// Each test starts with a Walker in the script global w. Scripts count channels from 1, with 1 as
// the base animation, while the C++ SetAnim counts from 0 and m_pChannels leaves the base out, so
// script channel 2 is m_pChannels[0].
class ObjectAnimTest : public ObjectWorldTest<GameAppTest>
{
protected:
  // The order matters: the entity file is on disk before it is loaded, the entity is loaded before
  // its tables are published to Lua, and the classes have their flags and entity before w is
  // created.
  void SetUp() override
  {
    GameAppTest::SetUp();
    OpenWorld();
    WriteDisk("ents/Walker.ent.xml", kWalker);
    Pelgin::RegisterDefaultStates();
    bool bFailed = false;
    Pelgin::Entity::LoadEntity(StrID("Walker"), "t/ents/Walker.ent.xml", &bFailed);
    ASSERT_FALSE(bFailed);
    Pelgin::Entity::ResolveAll();
    Pelgin::Entity::RebuildStateNames();
    Pelgin::PublishEntityTables(L);
    for (const char* pName : {"CObject", "Walker", "Rock"})
      Pelgin::Test::ObjectPools::Class(pName, Pelgin::efVisible)->m_uClassFlags = Pelgin::cfLuaObject;
    // Rock is left out on purpose; several tests need an object whose class has no entity.
    Pelgin::Test::ObjectPools::Class("Walker")->m_pEntity = Entity();
    Pelgin::InstallEntityLinks();
    RegisterObjectScripts(kScripts);
    Run("w = Walker:new() w:SetPos(point(1000, 1000))");
  }

  // The world opened on top of the base fixture is closed before that fixture goes down, the
  // reverse of SetUp.
  void TearDown() override
  {
    CloseWorld();
    GameAppTest::TearDown();
  }

  // The game clock moves at most a second a step: longer waits go in steps.
  void Wait(int32_t nMs)
  {
    // The last step takes only what remains: Wait(700) advances 500 and then 200. Zero or a
    // negative time advances nothing.
    for (; nMs > 0; nMs -= 500)
      Advance(uint32_t(std::min(nMs, 500)));
  }

  static Pelgin::Entity* Entity() { return Pelgin::Entity::Find(StrID("Walker")); }
  // The number comes from the script table, so this works only after SetUp has published it.
  // std::stoi throws if the answer does not start with a number, so the name must be a known
  // state.
  int32_t State(const char* pName) { return std::stoi(Eval(std::string("State('") + pName + "')")); }
};

TEST_F(ObjectAnimTest, SpeedRampCoversTheDistanceUnderItsLine)
{
  // The animation time covered is the area under the speed line, not the elapsed time multiplied
  // by the current speed.
  Run("w:SetAnim(2, 'slow') w:SetAnimSpeed(2, 200, 1000)");
  EXPECT_EQ(Eval("w:GetAnimSpeed(2)"), "100") << "a ramp starts at the current speed";
  Wait(500);
  // (100 + 150) x 500 / 200 = 625 of animation time.
  EXPECT_EQ(Eval("w:GetAnimSpeed(2), w:GetAnimPhase(2)"), "150|625");
  Wait(1500);
  // (150 x 1000 + 200 x 1000) / 100 = 3500, in a 2000 ms cycle.
  EXPECT_EQ(Eval("w:GetAnimSpeed(2), w:GetAnimPhase(2)"), "200|1500");
  // Without a time the new speed applies at once. The phase stays at 1500, and the next 200 ms at
  // speed 50 add 100, which gives 1600.
  Run("w:SetAnimSpeed(2, 50)");
  EXPECT_EQ(Eval("w:GetAnimSpeed(2), w:GetAnimPhase(2)"), "50|1500") << "a new speed does not jump";
  Wait(200);
  EXPECT_EQ(Eval("w:GetAnimPhase(2)"), "1600");
  // The first call has a bad speed and the second a bad time. Either one makes the whole call
  // void, so the valid 80 is not taken over either.
  Run("w:SetAnimSpeed(2, -5) w:SetAnimSpeed(2, 80, -1)");
  EXPECT_EQ(Eval("w:GetAnimSpeed(2)"), "50") << "negative speeds and times are refused";
}

TEST_F(ObjectAnimTest, OneShotStatesHoldTheirLastFrameAndLoopsWrap)
{
  Run("w:SetAnim(2, 'work') w:SetAnim(3, 'idle')");
  Wait(1500);
  // After 1500 ms the one-shot state stands at its duration less one, 999, while the loop has
  // wrapped to 1500 - 1000 = 500.
  EXPECT_EQ(Eval("w:GetAnimPhase(2), w:GetAnimPhase(3)"), "999|500");
  // The 2048 is there although SetAnim was given no flags, so the flags read back can hold more
  // than the caller passed.
  EXPECT_EQ(Eval("w:IsAnimLooping(2), w:IsAnimLooping(3), w:GetAnimFlags(2)"), "false|true|2048");
  Run("w:SetAnim(4, 'work', const.eReverse)");
  // 999 - 300 = 699: playing in reverse starts at the last frame, not at the full duration.
  Wait(300);
  EXPECT_EQ(Eval("w:GetAnimPhase(4)"), "699") << "a reversed one-shot state counts down from its end";
}

TEST_F(ObjectAnimTest, KeepPhaseCarriesThePhaseOverScaledAndMirrored)
{
  Run("w:SetAnim(2, 'idle')");
  Wait(250);
  // The phase is carried as a share of the cycle: 250 of 1000 ms becomes 500 of 2000 ms.
  Run("w:SetAnim(2, 'slow', const.eKeepPhase)");
  EXPECT_EQ(Eval("w:GetAnimPhase(2)"), "500");
  Run("w:SetAnim(2, 'idle', const.eKeepPhase + const.eReverse)");
  // The raw phase 500 of 2000 is 250 of 1000, mirrored to 749; played backwards that reads 251.
  EXPECT_EQ(Eval("w:GetAnimPhase(2)"), "251");
  Run("w:SetAnim(3, 'idle', const.eKeepPhase)");
  EXPECT_EQ(Eval("w:GetAnimPhase(3)"), "0") << "nothing to carry over from an empty channel";
}

TEST_F(ObjectAnimTest, KeepSpeedContinuesTheRunningRamp)
{
  // The ramp runs from 100 to 300 in 1000 ms, so it is at 200 when the state changes halfway. The
  // new state takes over the rest of the ramp and reaches 300 after another 500 ms.
  Run("w:SetAnim(2, 'slow') w:SetAnimSpeed(2, 300, 1000)");
  Wait(500);
  Run("w:SetAnim(2, 'idle', const.eKeepSpeed)");
  EXPECT_EQ(Eval("w:GetAnimSpeed(2)"), "200");
  Wait(500);
  EXPECT_EQ(Eval("w:GetAnimSpeed(2)"), "300");
  Wait(1000);
  Run("w:SetAnim(2, 'slow', const.eKeepSpeed)");
  EXPECT_EQ(Eval("w:GetAnimSpeed(2)"), "300") << "a finished ramp keeps its end speed";
  Wait(100);
  // Only the speed was kept, so the phase began again at 0: 100 ms at speed 300 gives 300.
  EXPECT_EQ(Eval("w:GetAnimSpeed(2), w:GetAnimPhase(2)"), "300|300");
}

TEST_F(ObjectAnimTest, SpeedModifierKeepsThePhaseThenScalesIt)
{
  Run("w:SetAnim(1, 'slow')");
  Wait(400);
  // The modifier must not be applied to time already played, or the phase would jump from 400 to
  // 800. Only the next 100 ms count double, giving 600.
  Run("w:SetAnimSpeedModifier(200)");
  EXPECT_EQ(Eval("w:GetAnimPhase(1)"), "400");
  Wait(100);
  EXPECT_EQ(Eval("w:GetAnimPhase(1)"), "600");
  struct Case
  {
    int nGiven;
    const char* pStored;
  } cases[] = {{300, "255"}, {-5, "0"}, {100, "100"}};
  // The stored modifier is clamped to 0..255 rather than refused, unlike a negative channel speed.
  for (const Case& c : cases) {
    Run(("w:SetAnimSpeedModifier(" + std::to_string(c.nGiven) + ")").c_str());
    EXPECT_EQ(Eval("w:GetAnimSpeedModifier()"), c.pStored) << c.nGiven;
  }
}

TEST_F(ObjectAnimTest, ChannelsOutOfRangeAndAbsentChannels)
{
  // The capture has to exist before the first bad call, since the messages are counted below.
  Corvel::Test::ScopedLogCapture log;
  GameObject* pWalker = Obj("w");
  Run("w:SetAnim(1, 'idle', 0, 90)");
  EXPECT_EQ(Eval("w:GetAnim(2), w:GetAnimWeight(2), w:GetAnimFlags(2)"), "-1|0|-1");
  // Three calls give two values: GetAnimDebug stands last and adds nothing to the list for an
  // absent channel.
  EXPECT_EQ(Eval("w:GetAnim(1), w:GetAnim(10), w:GetAnimDebug(2)"), "0|-1");
  Run("w:SetAnim(10, 'walk')");
  EXPECT_EQ(pWalker->Ex().m_pChannels, nullptr) << "channel 10 does not exist";
  EXPECT_EQ(log.Count("object::SetAnim: channel out of range"), 1u);
  // The base channel cannot be cleared and logs a message. Clearing the absent channel 4 is
  // silent, and neither call creates the channel array.
  Run("w:ClearAnim(1) w:ClearAnim(4)");
  EXPECT_EQ(log.Count("object::ClearAnim() can be used on channels > 0 only!"), 1u);
  EXPECT_EQ(pWalker->Ex().m_pChannels, nullptr);
  Run("w:SetAnim(3, 'walk', 0, 120, 40)");
  // FindAnimChannel answers the script channel number, with 0 for a state that is not playing.
  // That is unambiguous because script channels start at 1.
  EXPECT_EQ(Eval("w:GetAnim(3), w:FindAnimChannel('walk'), w:HasAnim('work'), w:FindAnimChannel('work')"),
            "1|3|false|0");
  EXPECT_EQ(Eval("w:GetAnimSpeed(3), w:GetAnimWeight(3)"), "120|40");
  // The weight ramps like the speed: from 40 to 0 in 1000 ms, a quarter of the way is 40 - 10 =
  // 30.
  Run("w:SetAnimWeight(3, 0, 1000)");
  Wait(250);
  EXPECT_EQ(Eval("w:GetAnimWeight(3)"), "30");
  Run("w:ClearAnim(3)");
  EXPECT_EQ(Eval("w:GetAnim(3), w:HasAnim('walk')"), "-1|false");
  Run("w:SetAnim(2, 'walk', 0, -5, -1)");
  EXPECT_EQ(Eval("w:GetAnimSpeed(2), w:GetAnimWeight(2)"), "100|100") << "negatives become the default";
  Run("w:SetAnim(2)");
  EXPECT_EQ(log.Count("object:SetAnim - wrong number of parameters"), 1u);
  // Channel 2 still plays walk, state 1, from the call before; a failed name lookup does not clear
  // it.
  Run("w:SetAnim(2, 'nap')");
  EXPECT_EQ(Eval("w:GetAnim(2)"), "1") << "an unknown state name changes nothing";
}

TEST_F(ObjectAnimTest, ObjectsWithoutOwnRecordAnswerDefaultsAndStayShared)
{
  // These values equal the defaults in the shared record. A setter that made an own record
  // regardless would cost every such object memory for nothing.
  Run("r = Walker:new() r:SetAnimPhase(1, 0) r:SetAnimStartTime(1, 0) r:SetAnimSpeed(1, 100) "
      "r:SetAnimWeight(1, 100)");
  EXPECT_FALSE(Obj("r")->OwnsEx()) << "what the shared record holds needs no record";
  // On the shared record an absent channel reads as state 0, whereas w in the previous test
  // answers -1 after its speed was set to 90.
  EXPECT_EQ(Eval("r:GetAnimPhase(), r:GetAnimSpeed(), r:GetAnimWeight(), r:GetAnimFlags(), r:GetAnim(5)"),
            "0|100|100|0|0");
  // Both calls are dropped without an entity, so not even the changed speed creates a record.
  Run("k = Rock:new() k:SetAnim(2, 7) k:SetAnimSpeed(1, 50)");
  EXPECT_FALSE(Obj("k")->OwnsEx()) << "an object without entity keeps no channels";
  EXPECT_EQ(Eval("k:GetAnimPhase(), IsStaticAnim(k), w:IsStaticAnim(), IsStaticAnim('Walker', 1)"),
            "0|true|false|false");
}

TEST_F(ObjectAnimTest, DebugLineNamesStateMaskAndFlags)
{
  Run("w:SetAnim(1, 'idle', const.eReverse)");
  std::string line = Eval("w:GetAnimDebug()");
  EXPECT_EQ(line.substr(0, 14), "s(0,idle) m() ");
  // The flag field has nine fixed places between its brackets, with an underscore for each flag
  // not set, so its 12 characters can be cut from the end of the line.
  EXPECT_EQ(line.substr(line.size() - 12), "f(R________)");
  Run("w:SetAnim(2, 'walk', const.eKeepSpeed + const.eDontCrossfadeNext) w:SetAnimMaskInverse(2, 'upper')");
  line = Eval("w:GetAnimDebug(2)");
  EXPECT_NE(line.find("m(upper) v(100) w(100)"), std::string::npos) << line;
  EXPECT_EQ(line.substr(line.size() - 12), "f(_____S_IN)") << line;
}

TEST_F(ObjectAnimTest, MasksByNameOrBoolean)
{
  GameObject* pWalker = Obj("w");
  // A mask that lists no bones counts as absent, just like an unknown name.
  EXPECT_EQ(Eval("w:HasAnimMask('upper'), w:HasAnimMask('empty'), w:HasAnimMask('none')"), "true|false|false");
  // Without a channel number the call works on the base channel.
  Run("w:SetAnimMask('upper')");
  ASSERT_NE(pWalker->Ex().m_BaseChannel.pMask, nullptr);
  Run("w:SetAnimMask(true)");
  EXPECT_NE(pWalker->Ex().m_BaseChannel.pMask, nullptr) << "true keeps the mask";
  Run("w:SetAnimMask(false)");
  EXPECT_EQ(pWalker->Ex().m_BaseChannel.pMask, nullptr);
  // An unknown name is not ignored here: it removes the mask the channel already had, as well as
  // printing the message.
  Run("w:SetAnimMask(2, 'upper') w:SetAnimMask(2, 'nose')");
  EXPECT_EQ(pWalker->Ex().m_pChannels[0].pMask, nullptr);
  EXPECT_NE(ConsoleText().find("object:SetAnimMask[Inverse] - Unknown mask \"nose\""), std::string::npos);
}

TEST_F(ObjectAnimTest, StaticFrameFreezesTheStateAtThePhase)
{
  // The phase is taken into the 2000 ms cycle, 2600 - 2000 = 600, and the speed becomes 0, so the
  // wait below does not move it.
  Run("w:SetStaticFrame(State('slow'), 2600)");
  Wait(700);
  EXPECT_EQ(Eval("w:GetAnimPhase(), w:GetAnimSpeed(), w:GetState()"),
            "600|0|" + std::to_string(State("slow")));
  Run("w:SetAnimPhase(1, -100)");
  EXPECT_EQ(Eval("w:GetAnimPhase()"), "1900") << "a negative phase counts back from the end";
}

TEST_F(ObjectAnimTest, TimesToTheEndOfAnAnimation)
{
  Run("w:SetAnim(1, 'idle', 0, 300)");
  // 999 ms of animation time is 3330 ms away; then 1 ms of it at speed 300 rounds to 0.
  Wait(333);
  EXPECT_EQ(Eval("w:GetAnimPhase(), w:TimeToAnimEnd()"), "999|1") << "a loop never ends in 0 ms";
  Run("w:SetAnim(1, 'work', 0, 200)");
  Wait(100);
  // After 100 ms at speed 200 the phase is 200. The remaining 800 ms of animation take 400 ms,
  // while the time from the start is in real time, 100.
  EXPECT_EQ(Eval("w:TimeToAnimEnd(), w:TimeFromAnimStart()"), "400|100");
  // Without an entity there is no duration to work from; the answer is a fixed 1000 and a console
  // message.
  Run("k = Rock:new()");
  EXPECT_EQ(Eval("k:TimeToAnimEnd()"), "1000");
  EXPECT_NE(ConsoleText().find("GetTimeToAnimEnd called for object of class Rock with no entity"),
            std::string::npos);
  // Asking through the object divides by its current speed of 200, even for a state it is not
  // playing: 2000 becomes 1000. Asking by class name gives the plain duration.
  EXPECT_EQ(Eval("w:GetAnimDuration(), GetAnimDuration('Walker', 'slow'), w:GetAnimDuration(State('slow'))"),
            "500|2000|1000");
}

TEST_F(ObjectAnimTest, MomentsAndTheTimesUntilThem)
{
  Entity()->SetStateRate(State("work"), 200);
  // Stored times stay raw; the effective times are halved at rate 200.
  EXPECT_EQ(Eval("GetStateMoments('Walker', 'work')[3].time, GetAnimMoment('Walker', 'work', 'hit', 2)"),
            "800|400");
  EXPECT_EQ(Eval("GetAnimMomentsCount('Walker', 'work'), GetAnimMomentsCount('Walker', 'work', 'hit')"), "3|2");
  EXPECT_EQ(Eval("GetAnimMoment(w, 'work', 'hit', 3), GetAnimMoment('Walker', 'work', 'kick')"), "false|false");
  // The rate belongs to the entity, not to w, so it is put back before the times below are worked
  // out at normal speed.
  Entity()->SetStateRate(State("work"), 100);
  Run("w:SetAnim(1, 'work')");
  Wait(300);
  // At phase 300 the hit at 200 has passed. Index 1, the default, is the swing at 500, index 2 the
  // hit at 800, and index 0 the last moment passed.
  EXPECT_EQ(Eval("w:TypeOfMoment(1), w:TypeOfMoment(1, 2), w:TypeOfMoment(1, 0)"), "swing|hit|hit");
  // The next hit is at 800, so 500 ms away. There is no second one ahead, as a one-shot state does
  // not come round to its first hit again.
  EXPECT_EQ(Eval("w:TimeToMoment(1, 'hit'), w:TimeToMoment(1, 'hit', 2), w:TimeToMoment(1, 'kick')"), "500|false|false");
  EXPECT_EQ(Eval("w:TimeToMoment(1, 'hit', 0)"), "100") << "index 0 looks back";
  Run("w:SetAnimSpeed(1, 50)");
  // The 500 ms of animation time still to go take twice as long at speed 50.
  EXPECT_EQ(Eval("w:TimeToMoment(1, 'hit')"), "1000");
  // With modifier 0 the animation stands still and a moment ahead is never reached, so a very
  // large time is answered instead of dividing by zero.
  Run("w:SetAnimSpeedModifier(0)");
  EXPECT_EQ(Eval("w:TimeToMoment(1, 'hit'), w:TimeToActionMoment()"), "999999999|999999999");
}

// The scripts' sound moments of a state are read again on request: only
// for an own state whose table exists.
TEST_F(ObjectAnimTest, SoundMomentsOfAStateAreReadAgainOnRequest)
{
  // The moments are copied into text on each call, so no pointer into the entity's list is held
  // across a reload.
  auto Sounds = [&](const char* pState) {
    const Pelgin::SoundMoment* pFirst = nullptr;
    int32_t n = Entity()->GetStateSoundMoments(State(pState), &pFirst);
    std::string text;
    for (int32_t i = 0; i < n; ++i)
      text += std::to_string(pFirst[i].nTime) + ":" + pFirst[i].sound.c_str() + " ";
    return text;
  };
  Run("AnimMoments = { Walker = { work = { [1] = { time = 200, sound = 'thud' } } } }");
  EXPECT_EQ(Eval("ReloadStateMoments('Walker', 'work')"), "true");
  EXPECT_EQ(Sounds("work"), "200:thud ");
  Run("AnimMoments.Walker.work[2] = { time = 700, sound = 'clang' }");
  EXPECT_EQ(Sounds("work"), "200:thud ") << "nothing is read before the call";
  EXPECT_EQ(Eval("ReloadStateMoments(w, 'work')"), "true");
  EXPECT_EQ(Sounds("work"), "200:thud 700:clang ");
  // The state idle exists but has no table, and sleep is no state of the entity; both answer
  // false.
  EXPECT_EQ(Eval("ReloadStateMoments('Walker', 'idle'), ReloadStateMoments('Walker', 'sleep')"), "false|false");
  EXPECT_EQ(Sounds("idle"), "");
  EXPECT_EQ(Eval("ReloadStateMoments('Walker')"), "false");
  EXPECT_NE(ConsoleText().find("Pelgin::l_ReloadStateMoments: "), std::string::npos);
  Run("AnimMoments.Walker.work = {} ReloadStateMoments('Walker', 'work')"); // the store is process-wide
  EXPECT_EQ(Sounds("work"), "");
}

TEST_F(ObjectAnimTest, StepLengthsAndVectorsFollowScaleAndAngle)
{
  EXPECT_EQ(Eval("GetStepLength('Walker', State('walk')), GetStepLength('Nobody', 1)"), "200|0");
  Run("w:SetScale(150)");
  EXPECT_EQ(Eval("w:GetStepLength(State('walk')), w:GetStepLength(State('slow'))"), "300|0");
  // The step (0, 200) scaled by 150 is (0, 300), and the angle 5400 is a quarter turn, which gives
  // (-300, 0).
  EXPECT_EQ(Eval("xyz(w:GetStepVector(State('walk'), 5400))"), "-300|0|0");
  EXPECT_EQ(Eval("xyz(GetEntityStepVector('Walker', State('walk')))"), "0|200|0");
  // The last argument limits the step to part of the cycle: 500 of 1000 ms covers half of 200.
  EXPECT_EQ(Eval("xyz(GetEntityStepVector('Walker', State('walk'), 0, 500))"), "0|100|0");
  // Lua cuts a call that is not last in a list to one value, so the first xyz gives one zero and
  // the second gives three.
  EXPECT_EQ(Eval("xyz(GetEntityStepVector('Walker', 99)), xyz(GetEntityStepVector('Walker'))"), "0|0|0|0");
  // The object itself counts as the first argument. The error result is a plain 0 and not a point,
  // so xyz cannot be used on it.
  EXPECT_EQ(Eval("w:GetStepVector(1, 0, 0)"), "0") << "four arguments fail";
  // States by name read as by number; an unknown name is a state the entity lacks.
  Console();
  // An unknown state name gives -1, unlike the 0 for an unknown entity or a state without a step.
  EXPECT_EQ(Eval("GetStepLength('Walker', 'walk'), w:GetStepLength('walk'), GetStepLength('Walker', 'nosuch')"),
            "200|300|-1");
  EXPECT_EQ(Eval("xyz(w:GetStepVector('walk', 5400))"), "-300|0|0");
  EXPECT_EQ(Eval("xyz(GetEntityStepVector('Walker', 'walk', 0, 500))"), "0|100|0");
  EXPECT_EQ(ConsoleText(), "");
  EXPECT_EQ(Eval("GetStepLength('Walker', {})"), "0");
  EXPECT_NE(ConsoleText().find("Pelgin::l_GetStepLength"), std::string::npos);
}

TEST_F(ObjectAnimTest, SyncStatePassesChannelsToSynchronisedChildren)
{
  // Both objects get the flag below. State, speed and phase set on the parent then reach the
  // child, and so does clearing a channel.
  Run("c = Walker:new() w:Attach(c, -1)");
  Obj("w")->SetFlags(Pelgin::gofSyncState);
  Obj("c")->SetFlags(Pelgin::gofSyncState);
  Run("w:SetAnim(2, 'walk', 0, 150) w:SetAnimPhase(2, 300)");
  EXPECT_EQ(Eval("c:GetAnim(2), c:GetAnimSpeed(2), c:GetAnimPhase(2)"), "1|150|300");
  // This flag keeps a single call to the parent alone, though both objects are still synchronised.
  Run("w:SetAnim(3, 'idle', const.eIgnoreSyncState)");
  EXPECT_EQ(Eval("c:GetAnim(3)"), "-1");
  Run("w:ClearAnim(2)");
  EXPECT_EQ(Eval("c:GetAnim(2)"), "-1");
}

TEST_F(ObjectAnimTest, BaseAnimationStopsOrStartsTheObjectSound)
{
  Pelgin::ObjectSoundRecorder recorder;
  Pelgin::SetObjectSoundCalls(&recorder);
  GameObject* pWalker = Obj("w");
  // Four calls, two sounds calls expected: a named sound starts, and a null one stops it. The
  // empty name would stop it too but for the keep flag, and channel 1 is not the base channel.
  pWalker->SetAnim(0, State("walk"), 0, 100, 100, "steps");
  pWalker->SetAnim(0, State("idle"), 0, 100, 100, nullptr);
  pWalker->SetFlags(Pelgin::gofKeepSoundOnAnim);
  pWalker->SetAnim(0, State("walk"), 0, 100, 100, "");
  pWalker->SetAnim(1, State("walk"), 0, 100, 100, "other");
  // The recorder lives on the stack, so it is unhooked before the ASSERT below can leave the
  // function early.
  Pelgin::SetObjectSoundCalls(nullptr);
  ASSERT_EQ(recorder.m_Calls.size(), 2u) << "only the base channel, and a kept sound is not stopped";
  EXPECT_STREQ(recorder.m_Calls[0].sound.c_str(), "steps");
  EXPECT_TRUE(recorder.m_Calls[1].bStop);
  EXPECT_EQ(pWalker->m_state, State("walk"));
}

TEST_F(ObjectAnimTest, SettersKeepTheRampsAndMarkTheChangedChannels)
{
  Run("w:SetAnim(2, 'slow', const.eReverse, 150, 60) w:SetAnimSpeed(2, 200, 500)");
  // The reference points into the channel array of w, so it is taken after the setters have run.
  const Pelgin::AnimState& a = Obj("w")->Ex().m_pChannels[0];
  EXPECT_EQ(a.state, State("slow"));
  EXPECT_EQ(a.flags, Pelgin::eReverse);
  EXPECT_EQ(a.speed[0], 150);
  // A ramp is stored as a start and a change, not as a start and an end: 200 - 150 = 50.
  EXPECT_EQ(a.speed[1], 50);
  EXPECT_EQ(a.tSpeed[1], 500);
  EXPECT_EQ(a.weight[0], 60);
  // C++ channel 1 has two bits in the mask, 1 and 1 + 16 = 17, and both must be set. Other bits
  // are not looked at.
  EXPECT_EQ(Obj("w")->Ex().m_ChannelMask & (1u << 17 | 1u << 1), 1u << 17 | 1u << 1);
}

// The state lists of an entity, named or through an object, in ascending
// global state index; errors answer each function's own error result.
TEST_F(ObjectAnimTest, StateListsOfAnEntity)
{
  std::vector<std::pair<int32_t, std::string>> states;
  for (const char* pName : {"idle", "walk", "work", "slow"})
    states.emplace_back(State(pName), pName);
  // Pairs sort by their number first, so the expected lists do not depend on the order in which
  // the states were registered.
  std::sort(states.begin(), states.end());
  std::string indices, names;
  for (const auto& [nIndex, name] : states) {
    indices += (indices.empty() ? "" : ",") + std::to_string(nIndex);
    names += (names.empty() ? "" : ",") + name;
  }
  Run("r = Rock:new() r:SetPos(point(2000, 1000))");
  struct Case
  {
    std::string call, expected;
  } cases[] = {
      {"table.concat(GetStates('Walker'), ',')", names},
      {"table.concat(GetStates(w), ',')", names},
      {"table.concat(EnumValidStates('Walker'), ',')", indices},
      {"GetNumStates('Walker'), GetNumStates(w)", "4|4"},
      {"HasState('Walker', 'work'), HasState(w, State('slow')), w:HasState('idle')", "true|true|true"},
      {"HasState('Walker', 'nope'), HasState(w, -1), HasState(w, 100000)", "false|false|false"},
      {"IsEntityAnimLooping('Walker', 'idle'), IsEntityAnimLooping('Walker', 'work')", "true|false"},
      {"IsEntityAnimLooping('Nobody', 'idle'), IsEntityAnimLooping('', 'idle')", "false|false"},
      {"IsEntityAnimLooping('Walker', 'nope')", "false"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Eval(c.call), c.expected) << c.call;
  // This has to be checked before the failing calls below, which print such lines.
  EXPECT_EQ(ConsoleText().find("Pelgin::l_"), std::string::npos) << "unknown names and states are no errors";
  // Errors: a wrong count, or an object without an entity.
  EXPECT_EQ(Eval("GetNumStates('Walker', 1), #EnumValidStates(), #GetStates(r)"), "0|0|0");
  // A wrong argument count makes IsEntityAnimLooping answer -1, so a script can tell it from the
  // false for an unknown entity or state.
  EXPECT_EQ(Eval("HasState(r, 'idle'), IsEntityAnimLooping('Walker')"), "false|-1");
  std::string console = ConsoleText();
  for (const char* pName : {"l_GetNumStates", "l_EnumValidStates", "l_GetStates", "l_HasState", "l_IsEntityAnimLooping"})
    EXPECT_NE(console.find(std::string("Pelgin::") + pName + ": "), std::string::npos) << pName;
}

} // namespace
