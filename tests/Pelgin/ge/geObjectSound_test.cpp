// Object sounds: the scripts' sound methods of objects and the manager that
// gives audible objects channels, over a recording sound library.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Corvel/snd/sndFacade.h"
#include "Corvel/snd/sndScript.h"
#include "Corvel/snd/sndSystem.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/ge/geObjectSound.h"
#include "Pelgin/ge/geObjectSoundInternal.h"
#include "Pelgin/luaSound/luaSound.h"
#include "Pelgin/luaVars/luaVarsApi.h"
#include "Pelgin/luaVars/luaVarsSound.h"
#include "common/testObjectWorld.h"
#include "common/testSoundLib.h"

namespace {

using Corvel::StrID;
using Pelgin::GameObject;
using Pelgin::ObjectSound;

// Nothing here tells the two classes apart: SetUp gives only Worker cfAudible, so Tree serves as
// the object whose sound calls must have no effect.
constexpr char kSoundScripts[] = R"(
class("Worker", {"CObject"}, {})
class("Tree", {"CObject"}, {})
FinishObjectClasses()
)";

// Sfx: positional, 4 channels; Step 300 units, Near 10 units; Music and Ui
// pause with groups 2 and 4.
constexpr char kDescription[] = R"(
SetVar("sound.config.enable", true)
SetVar("sound.config.max_channels", 8)
sound = { types = {
  { id = "Music", channels = 2, enable = true, pause_flags = 2 },
  { id = "Sfx", channels = 4, volume = 100, positional = true, enable = true, pause_flags = 1 },
  { id = "Ui", channels = 1, enable = true, pause_flags = 4 },
} }
DataInstances = { Sound = {
  { name = "Step", type = "Sfx", mindistance = 300, { file = "Sounds/step.wav", frequency = 1 } },
  { name = "Near", type = "Sfx", mindistance = 10, { file = "Sounds/near.wav", frequency = 1 } },
  { name = "Hum", type = "Sfx", looping = true, { file = "Sounds/hum.wav", frequency = 1 } },
} }
function Sound_ClearAllSoundInstances() end
)";

// One view whose eye and anchor stand at a point, looking north.
class OneView : public Pelgin::ISoundViews
{
public:
  // A single view suffices because each test changes the listener by writing the public view
  // member. GetView returns a copy, so a change reaches the manager when it next asks, which the
  // tests bring about with Tick.
  int GetViewCount() override { return 1; }
  int GetCurrentView() override { return 0; }
  Pelgin::SoundView GetView(int) override { return view; }

  Pelgin::SoundView view;
};

// Wires scripts, manager and recording library together. Scripts write an object's sound record,
// Tick lets the manager turn records into channels, and the tests read the result from the
// library's channel map. A test that checks Playing right after a script call therefore sees the
// state before the manager acted.
class ObjectSoundTest : public ObjectWorldTest<GameAppTest>
{
protected:
  void SetUp() override
  {
    GameAppTest::SetUp();
    OpenWorld();
    Pelgin::RegisterDefaultStates();
    // Class flags are set before any object is created, so w and t below are made from classes
    // whose audibility is already settled.
    Pelgin::Test::ObjectPools::Class("CObject")->m_uClassFlags = Pelgin::cfLuaObject;
    Pelgin::Test::ObjectPools::Class("Worker")->m_uClassFlags = Pelgin::cfLuaObject | Pelgin::cfAudible;
    Pelgin::Test::ObjectPools::Class("Tree")->m_uClassFlags = Pelgin::cfLuaObject;
    Pelgin::RegisterVarFunctions(L);
    Pelgin::RegisterSoundLua(L);
    RegisterObjectScripts(kSoundScripts);
    WriteDisk("Game/Sound/sound.lua", kDescription);
    m_pLib = new Corvel::Test::RecordingSoundLib;
    // The length that PlaySound is expected to return for Step, 800. The other files have no entry
    // here.
    m_pLib->lengths["Sounds/step.wav"] = 800;
    Corvel::InitSoundSystem(m_pLib, nullptr, false);
    // View coordinates are a hundredth of script units: the eye at (10, 10) stands over the script
    // point (1000, 1000). The worker created below at (1000, 1200) is thus 2 m away on the ground.
    m_Views.view.camera = m_Views.view.anchor = {10.0f, 10.0f, 20.0f};
    m_Views.view.fDir1 = 1.0f;
    m_Views.view.orientation = {0.0f, 1.0f, 0.0f};
    m_pManager = std::make_unique<ObjectSound>(&m_Views);
    Pelgin::SetObjectSound(m_pManager.get());
    Run("w = Worker:new() w:SetPos(point(1000, 1200)) t = Tree:new() t:SetPos(point(1200, 1000))");
  }

  void TearDown() override
  {
    // The manager goes first, while the world and the sound system it works with still exist.
    m_pManager.reset();
    CloseWorld();
    Corvel::DoneSoundSystem();
    Corvel::SetSoundScript(nullptr);
    namespace Cfg = Pelgin::Var::sound::config;
    // The config variables are globals that outlive the fixture. The description script switched
    // them on, so they are put back here, together with the heights and radii that the radius test
    // changes, to keep one test from altering the next.
    Cfg::enable.Set(false);
    Cfg::max_channels.Set(0);
    for (Pelgin::LuaFloat* pVar : {&Cfg::camera_distance, &Cfg::height1, &Cfg::height2, &Cfg::radius1, &Cfg::radius2})
      pVar->Set(0.0f);
    GameAppTest::TearDown();
  }

  // The manager's next tick: past its update interval.
  void Tick()
  {
    // The clock moves before the update, so each Tick also ages running sounds and animations by
    // 20 ms. Tests that expect exact offsets have to count these steps.
    Advance(20);
    m_pManager->Update();
  }

  // Library channels that play the file.
  int Playing(const std::string& file)
  {
    // The count holds the sound system's lock for the whole walk over the map, which is keyed by
    // channel number. An entry stays in the map after its sound ends, so bPlaying has to be
    // checked as well as the file.
    std::lock_guard<std::recursive_mutex> lock(Corvel::GetSoundLock());
    return int(std::count_if(m_pLib->channels.begin(), m_pLib->channels.end(),
                             [&](const auto& entry) { return entry.second.bPlaying && entry.second.file == file; }));
  }

  Corvel::Test::RecordingSoundLib* m_pLib = nullptr;
  OneView m_Views;
  std::unique_ptr<ObjectSound> m_pManager;
};

TEST_F(ObjectSoundTest, ScriptMethodsKeepTheObjectsSoundRecord)
{
  EXPECT_EQ(Eval("t:PlaySound('Step'), t:PlayingSound(), t:GetSoundChannel()"), "0|silence|-1");
  // OwnsEx is asked first, so that Ex() is reached only for an object that has its own extra data.
  EXPECT_FALSE(Obj("t")->OwnsEx() && Obj("t")->Ex().m_pSoundState) << "a class that is not audible gets no record";
  EXPECT_EQ(Eval("w:PlaySound('Step'), w:PlayingSound()"), "800|Step");
  EXPECT_TRUE(Obj("w")->GetEnumFlags() & Pelgin::efAudible);
  EXPECT_TRUE(Obj("w")->GetGameFlags() & Pelgin::gofKeepSoundOnAnim);
  Run("w:SetSoundLoopPoints(100, 700)");
  EXPECT_EQ(Eval("w:GetSoundLoopPoints()"), "100|700");
  Run("w:PlaySound('Step')");
  EXPECT_EQ(Eval("w:GetSoundLoopPoints()"), "-1|-1") << "every start resets the loop points";
  // The third argument: a number is the start time, a string the second name.
  Run("w:PlaySound('Step', 4321)");
  EXPECT_EQ(Obj("w")->Ex().m_pSoundState->nStart, 4321);
  EXPECT_TRUE(Obj("w")->Ex().m_pSoundState->type.IsEmpty());
  Run("w:PlaySound('Step', 'Ui')");
  EXPECT_STREQ(Obj("w")->Ex().m_pSoundState->type.c_str(), "Ui");
  // With a name as third argument the start time falls back to the object's current time, so the
  // 4321 of the earlier call does not linger.
  EXPECT_EQ(Obj("w")->Ex().m_pSoundState->nStart, Obj("w")->GetTime());
  Run("w:PlaySound('Step', 'Ui', 77)");
  EXPECT_EQ(Obj("w")->Ex().m_pSoundState->nStart, 77);
  // A file that is no sound: the library's length, -1 when it cannot tell.
  m_pLib->lengths["missing.wav"] = -1;
  // A length of -1 passes through to the script unchanged, while other.wav, which has no entry in
  // the lengths, is expected to answer 1000.
  EXPECT_EQ(Eval("w:PlaySound('missing.wav'), w:PlaySound('other.wav')"), "-1|1000");
  Run("w:StopSound()");
  EXPECT_EQ(Eval("w:PlayingSound(), w:GetSoundChannel(), w:GetSoundLoopPoints()"), "silence|-1|-1|-1");
  // The three answers are the sound name, its start time and the index of the animation moment.
  // With no sound the time is the object's current one and the index is -1.
  EXPECT_EQ(Eval("w:PlayingSoundMoment()"), "silence|" + std::to_string(Obj("w")->GetTime()) + "|-1");
  EXPECT_EQ(Eval("w:PlaySound()"), "nil");
}

// Follows one looping sound through its life: the script call only changes the record, and the
// next tick starts, moves or stops the channel.
TEST_F(ObjectSoundTest, TheManagerStartsMovesAndStopsObjectChannels)
{
  Run("w:PlaySound('Hum')");
  Tick();
  EXPECT_EQ(Playing("Sounds/hum.wav"), 1);
  // The number the script gets is both the index into the manager's channel list and the key in
  // the library's map, so the same value is used for both below.
  int32_t nChannel = std::stoi(Eval("w:GetSoundChannel()"));
  ASSERT_GE(nChannel, 0);
  EXPECT_EQ(m_pManager->GetChannels()[size_t(nChannel)].pObject, Obj("w"));
  EXPECT_TRUE(m_pManager->GetChannels()[size_t(nChannel)].bLooping);
  Run("w:SetPos(point(1500, 1200))");
  Tick();
  EXPECT_EQ(Playing("Sounds/hum.wav"), 1) << "a playing channel is not started again";
  // Script x 1500 becomes 15.0 in the library, which shows that the existing channel was moved.
  EXPECT_NEAR(m_pLib->channels[nChannel].pos.x, 15.0f, 0.01f);
  Run("w:StopSound()");
  EXPECT_EQ(Playing("Sounds/hum.wav"), 1) << "queued until the next tick";
  Tick();
  EXPECT_EQ(Playing("Sounds/hum.wav"), 0);
  // Stopping clears the slot's object but leaves the slot in the list, so channel numbers stay
  // valid as indexes.
  EXPECT_EQ(m_pManager->GetChannels()[size_t(nChannel)].pObject, nullptr);
  // Start and stop both happen before the tick, so the manager must end up with no hum playing at
  // all.
  Run("w:PlaySound('Hum') w:StopSound(true)");
  Tick();
  EXPECT_EQ(Playing("Sounds/hum.wav"), 0);
}

// A sound record whose channel word is negative answers the manager's first
// channel of the object, and -1 when the manager has none or there is none.
TEST_F(ObjectSoundTest, ANegativeChannelWordIsLookedUpInTheManager)
{
  Run("w:PlaySound('Hum')");
  EXPECT_EQ(Eval("w:GetSoundChannel()"), "-1") << "not started, and no channel of the object";
  Tick();
  int32_t nChannel = std::stoi(Eval("w:GetSoundChannel()"));
  ASSERT_GE(nChannel, 0);
  // Overwrites only the object's side of the link. The manager still lists the object under
  // nChannel, so the lookup has something to find.
  Obj("w")->Ex().m_pSoundState->nChannel = -1;
  EXPECT_EQ(Eval("w:GetSoundChannel()"), std::to_string(nChannel));
  Pelgin::SetObjectSound(nullptr);
  EXPECT_EQ(Eval("w:GetSoundChannel()"), "-1") << "no manager";
  Pelgin::SetObjectSound(m_pManager.get());
  m_pManager->StopChannel(nChannel);
  EXPECT_EQ(Eval("w:GetSoundChannel()"), "-1") << "the channel no longer belongs to the object";
}

TEST_F(ObjectSoundTest, HearingRadiusAndDistances)
{
  namespace Cfg = Pelgin::Var::sound::config;
  // Equal heights leave no slope to compute, since (90 - 30) / (10 - 10) would divide by zero. The
  // radius is then expected to be 50 whatever the listener's height, hence the two heights 5 and
  // 200.
  Cfg::height1.Set(10.0f);
  Cfg::height2.Set(10.0f);
  Cfg::radius1.Set(30.0f);
  Cfg::radius2.Set(90.0f);
  m_pManager->ApplyConfig();
  for (float fHeight : {5.0f, 200.0f}) {
    m_Views.view.camera.z = m_Views.view.anchor.z = fHeight;
    Tick();
    EXPECT_FLOAT_EQ(m_pManager->GetRadius(), 50.0f) << fHeight;
  }
  Cfg::height2.Set(110.0f);
  m_pManager->ApplyConfig();
  Tick();
  // Taken with the listener still at height 200 from the loop, which is above height2. Only the
  // difference to the radius at 100 is checked, so any constant part cancels out. The expected 0.6
  // x 100 = 60 also shows that the line runs on past height2: a radius capped there would differ
  // far less.
  float fHigh = m_pManager->GetRadius();
  m_Views.view.camera.z = m_Views.view.anchor.z = 100.0f;
  Tick();
  EXPECT_NEAR(fHigh - m_pManager->GetRadius(), 0.6f * 100.0f, 0.01f) << "slope (90 - 30) / (110 - 10)";
  // A free sound farther than 20 x its minimum distance (2 m for Near) is not started.
  m_Views.view.camera.z = m_Views.view.anchor.z = 20.0f;
  Cfg::height2.Set(10.0f);
  m_pManager->ApplyConfig();
  // Puts the worker 5 m from the listener on the ground, beyond the 2 m limit for Near.
  Run("w:SetPos(point(1000, 1500)) w:PlaySound('Near')");
  Tick();
  EXPECT_EQ(Playing("Sounds/near.wav"), 0);
  // PlaySound is not called again. The record outlives the tick that refused it, and a later tick
  // starts the sound once the object has come close enough.
  Run("w:SetPos(point(1000, 1000))");
  Tick();
  EXPECT_EQ(Playing("Sounds/near.wav"), 1);
}

TEST_F(ObjectSoundTest, ASoundOverAtItsOffsetIsDropped)
{
  // The library now answers the start with "already over". The manager has to drop the record and
  // its flag, otherwise the object would go on claiming a sound that no channel plays.
  m_pLib->playResults["Sounds/step.wav"] = Corvel::kSoundPastEnd;
  Run("w:PlaySound('Step')");
  Tick();
  EXPECT_EQ(Eval("w:PlayingSound()"), "silence");
  EXPECT_FALSE(Obj("w")->GetGameFlags() & Pelgin::gofKeepSoundOnAnim);
  // A new start plays as usual.
  m_pLib->playResults.clear();
  Run("w:PlaySound('Step')");
  Tick();
  EXPECT_EQ(Playing("Sounds/step.wav"), 1);
}

TEST_F(ObjectSoundTest, PauseGroupsAndTheEndOfARealm)
{
  // Both Music samples of this test fit because the type has two channels. The groups are bit
  // masks: flag 2 meets Music's pause_flags of 2 but not the 4 of Ui.
  int32_t nMusic = -1, nUi = -1, nMusic2 = -1;
  ASSERT_TRUE(m_pManager->PlaySample(StrID("Music"), "Music/a.ogg", &nMusic, nullptr));
  ASSERT_TRUE(m_pManager->PlaySample(StrID("Ui"), "Sounds/ui.wav", &nUi, nullptr));
  // With the bool the playing channels of the groups pause; resuming clears them.
  m_pManager->SetFlags(2, true);
  EXPECT_TRUE(m_pLib->channels[nMusic].bPaused);
  EXPECT_FALSE(m_pLib->channels[nUi].bPaused);
  m_pManager->SetFlags(0, false);
  EXPECT_FALSE(m_pLib->channels[nMusic].bPaused);
  // Without it a one-shot object sound plays out and the object forgets it.
  Run("w:PlaySound('Step')");
  Tick();
  ASSERT_EQ(Playing("Sounds/step.wav"), 1);
  m_pManager->SetFlags(1, false);
  EXPECT_EQ(Playing("Sounds/step.wav"), 1);
  EXPECT_EQ(Eval("w:PlayingSound()"), "silence");
  m_pManager->SetFlags(0, false);
  // "Music" outlives the realm unless queued to stop.
  ASSERT_TRUE(m_pManager->PlaySample(StrID("Music"), "Music/b.ogg", &nMusic2, nullptr));
  // Only a request is queued here. StopOnRealmEnd then has to tell apart two channels of the same
  // type, keeping the first and ending the queued one.
  m_pManager->QueueStop(nMusic2, false);
  m_pManager->StopOnRealmEnd();
  EXPECT_TRUE(m_pLib->channels[nMusic].bPlaying);
  EXPECT_FALSE(m_pLib->channels[nMusic2].bPlaying);
  EXPECT_FALSE(m_pLib->channels[nUi].bPlaying);
}

TEST_F(ObjectSoundTest, AttachedSoundsFollowTheListenersHeight)
{
  // The listener's height counts from the ground under it.
  float fGround = 0.01f * float(Pelgin::SurfaceHeight(Corvel::Point(1000, 1000, 0)));
  m_Views.view.camera.z = m_Views.view.anchor.z = fGround + 20.0f;
  // The arguments 20 and 10 are the reference height and the range over which the volume falls.
  // Five metres off the reference leaves 1 - 5 / 10 of the volume, the 50 expected below.
  m_pManager->AttachSound(StrID("Hum"), 20.0f, 10.0f, 0);
  Tick();
  ASSERT_EQ(Playing("Sounds/hum.wav"), 1);
  int32_t nChannel = m_pManager->GetAttached()[0].nChannel;
  EXPECT_EQ(Corvel::GetChannelVolume(nChannel), 100) << "at the reference height";
  m_Views.view.camera.z = m_Views.view.anchor.z = fGround + 25.0f;
  Tick();
  EXPECT_EQ(Corvel::GetChannelVolume(nChannel), 50);
  EXPECT_TRUE(m_pManager->IsAttachedSoundPlaying(StrID("Hum")));
  // No tick follows: an attached sound stops within the call, unlike an object's sound, which
  // waits for the next update.
  m_pManager->StopAttachedSound(StrID("Hum"), 0);
  EXPECT_FALSE(m_pManager->IsAttachedSoundPlaying(StrID("Hum")));
  EXPECT_EQ(Playing("Sounds/hum.wav"), 0);
}

// A Worker entity whose "work" plays once for 1000 ms with the sound
// moments Step at 200 ms and Near at 700 ms.
class ObjectMomentSoundTest : public ObjectSoundTest
{
protected:
  // The order matters: the entity file and the AnimMoments table are in place before they are
  // loaded, and the class gets its entity before m is created, so that SetAnim can find "work". m
  // stands under the listener, which keeps Near within its 2 m limit.
  void SetUp() override
  {
    ObjectSoundTest::SetUp();
    WriteDisk("ents/Worker.ent.xml", R"(<?xml version="1.0"?>
<entity path="ents">
  <state id="idle"><mesh file="w.gr2"/><anim file="idle.gr2" duration="1000" looping="1"/></state>
  <state id="work"><mesh file="w.gr2"/><anim file="work.gr2" duration="1000" looping="0"/></state>
</entity>)");
    Run("AnimMoments = { Worker = { work = { { time = 200, sound = 'Step' }, { time = 700, sound = 'Near' } } } }");
    bool bFailed = false;
    Pelgin::Entity::LoadEntity(StrID("Worker"), "t/ents/Worker.ent.xml", &bFailed);
    ASSERT_FALSE(bFailed);
    Pelgin::Entity::ResolveAll();
    Pelgin::Entity::RebuildStateNames();
    Pelgin::Entity::Find(StrID("Worker"))->LoadAnimMoments();
    Pelgin::PublishEntityTables(L);
    Pelgin::InstallEntityLinks();
    Pelgin::Test::ObjectPools::Class("Worker")->m_pEntity = Pelgin::Entity::Find(StrID("Worker"));
    Run("m = Worker:new() m:SetPos(point(1000, 1000)) m:SetAnim(1, 'work')");
  }
};

// The clock is traced from SetAnim at 0: the first Tick reaches 20 ms, Advance(230) and the next
// Tick reach 270, the third Tick 290, and the last step 810, past the moment at 700.
TEST_F(ObjectMomentSoundTest, EachPassedMomentPlaysItsSoundOnce)
{
  ASSERT_TRUE(Obj("m")->OwnsEx());
  ASSERT_EQ(Obj("m")->Ex().m_nStateSounds, 2);
  Tick();
  EXPECT_EQ(Playing("Sounds/step.wav"), 0);
  Advance(230);
  Tick();
  EXPECT_EQ(Playing("Sounds/step.wav"), 1) << "the moment at 200 ms has passed";
  // At 270 ms the moment at 200 lies 70 ms back, so the sound counts as started then and the
  // library is told to begin at offset 70. The final 0 is the index of the first moment.
  EXPECT_EQ(Eval("m:PlayingSoundMoment()"), "Step|" + std::to_string(Obj("m")->GetTime() - 70) + "|0");
  int32_t nChannel = -1;
  for (size_t i = 0; i < m_pManager->GetChannels().size(); ++i)
    if (m_pManager->GetChannels()[i].pObject == Obj("m"))
      nChannel = int32_t(i);
  ASSERT_GE(nChannel, 0);
  EXPECT_TRUE(m_pManager->GetChannels()[size_t(nChannel)].bMoment);
  EXPECT_EQ(m_pLib->channels[nChannel].nOffset, 70);
  // Ends the sound by hand, as if the library had finished it. Without this the next check could
  // not tell a sound still running from one started again.
  m_pLib->channels[nChannel].bPlaying = false;
  Tick();
  EXPECT_EQ(Playing("Sounds/step.wav"), 0) << "a moment is played once";
  Advance(500);
  Tick();
  EXPECT_EQ(Playing("Sounds/near.wav"), 1);
  EXPECT_EQ(Playing("Sounds/step.wav"), 0);
}

TEST_F(ObjectSoundTest, TheListenerMarkerLeavesTheWorldAtOnce)
{
  // The class has to exist before Show, whose marker belongs to it. The repeated collections then
  // give the map time to free the marker, so that a cell still listing it would show up in the
  // search.
  Pelgin::Test::ObjectPools::Class("ParSystem");
  m_pManager->Show();
  for (int i = 0; i < 5; ++i)
    m_pRealm->GetMap()->RunGC();
  Pelgin::ObjectVector found;
  m_pRealm->GetMap()->GetObjects(found, 0, 0xffffffffu);
  for (GameObject* pObject : found)
    EXPECT_NE(pObject->m_pClass->m_Name, StrID("ParSystem")) << "no map cell lists the freed marker";
}

} // namespace
