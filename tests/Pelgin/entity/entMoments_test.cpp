// Animation moments: the sound moments of the scripts and the search for the
// next or last moment, over sound moments and description moments.
#include "entScriptFixture.h"

using namespace Pelgin;
using Corvel::StrID;

namespace {

// The entity is built by hand and has no state table, so index 0 is the one index that finds a
// state. Its name and the state's name must match the keys AnimMoments.House.work used in the
// scripts.
class Moments : public EntityScriptTest
{
protected:
  void SetUp() override
  {
    EntityScriptTest::SetUp();
    m_Entity.m_Name = StrID("House");
    // The state has to exist before State() is called, because that takes element 0 unchecked.
    m_Entity.m_States.emplace_back();
    State().m_Name = StrID("work");
    State().m_nDuration = 1000;
    State().m_bLooping = true;
  }
  Entity::State& State() { return m_Entity.m_States[0]; }

  Entity m_Entity; // one state, answered for the idle index 0
};

} // namespace

// Times in the answers are distances from t, not positions in the cycle. From 300, the next moment
// at 700 is 400 away. Skipping one lands on 200 in the next cycle: 200 + 1000 - 300 = 900.
// Backward, skipping one reaches 700 of the cycle before: 300 + 1000 - 700 = 600. A moment exactly
// at t counts, with distance 0.
TEST_F(Moments, SearchForwardAndBackwardOverLoopsAndEnds)
{
  Run("AnimMoments = { House = { work = { { time = 200, sound = 'hit' }, { time = 700, sound = 'step' } } } }");
  m_Entity.LoadAnimMoments();
  const struct
  {
    int32_t t, nSkip;
    bool bBackward, bLooping;
    int32_t nTime;
    const char* pSound;
    int32_t nIndex;
  } cases[] = {
      {300, 0, false, true, 400, "step", 1},  {300, 1, false, true, 900, "hit", 0},
      {300, 1, false, false, -1, "", -1},     {300, 0, true, true, 100, "hit", 0},
      {300, 1, true, true, 600, "step", 1},   {700, 0, false, true, 0, "step", 1},
      {2300, 0, false, true, 400, "step", 1}, {2300, 0, false, false, -1, "", -1},
      {300, 4, false, true, 2400, "step", 1}, {-1700, 0, true, true, 100, "hit", 0},
  };
  for (const auto& c : cases) {
    State().m_bLooping = c.bLooping;
    // A value no search returns, so that the -1 of a failed search is seen to be written.
    int32_t nIndex = 99;
    AnimMomentHit hit = m_Entity.FindAnimMoment(0, c.t, c.bBackward, c.nSkip, &nIndex);
    EXPECT_EQ(hit.nTime, c.nTime) << c.t << " skip " << c.nSkip << (c.bBackward ? " back" : "");
    EXPECT_STREQ(hit.name.c_str(), c.pSound) << c.t;
    EXPECT_EQ(nIndex, c.nIndex) << c.t;
  }
  State().m_bLooping = true;
  EXPECT_EQ(m_Entity.FindAnimMoment(0, 2000000000, false, 0).nTime, 200) << "far times wrap at once";
  AnimMomentHit far = m_Entity.FindAnimMoment(0, 300, false, 1000001);
  // Two moments per cycle: 1000000 skips are 500000 cycles, or 500000000, and the one skip left
  // over adds the 900 from the table above.
  EXPECT_EQ(far.nTime, 500000900) << "whole cycles of skipped moments are counted off at once";
  EXPECT_STREQ(far.name.c_str(), "hit");
  State().m_nDuration = 0;
  m_Entity.FindAnimMoment(0, 300, false, 0);
  EXPECT_FALSE(m_Entity.FindAnimMoment(0, 300, false, 0).Found());
  // The message is repeated for each call, unlike the one for invalid spots, which appears once
  // per entity name.
  EXPECT_EQ(Count("House:work with zero duration"), 2u);
}

TEST_F(Moments, ScriptTablesFillTheStoreByMomentNumber)
{
  Run("AnimMoments = { House = { work = { [2] = { time = '0x190', sound = 'door', other = 5 },"
      " ['0'] = { time = 1 }, x = { time = 2 }, [5] = 'not a table' } } }");
  SoundMomentList moments;
  ASSERT_TRUE(Entity::ReadAnimMoments("House", "work", moments));
  // Number 2 is the highest usable entry, so the list has two elements and the first stays blank.
  // The entries '0', x and 5 are dropped: moments count from 1, and each must be a table. The text
  // '0x190' is read as hexadecimal, which is 400.
  ASSERT_EQ(moments.size(), 2u);
  EXPECT_EQ(moments[1].nTime, 400);
  EXPECT_STREQ(moments[1].sound.c_str(), "door");
  EXPECT_TRUE(moments[0].sound.IsEmpty());
  EXPECT_FALSE(Entity::ReadAnimMoments("House", "idle", moments));
  EXPECT_EQ(moments.size(), 2u) << "a missing table leaves the list";
  // Reading must leave the Lua stack balanced, also when the table is not there.
  EXPECT_EQ(lua_gettop(L), 0);

  Run("local t = {} for i = 1, 13 do t[i] = { time = i, sound = 's' } end AnimMoments.House.many = t "
      "local u = {} for i = 1, 13 do u[i] = { time = i, sound = i < 13 and 's' or '' } end AnimMoments.House.fine = u");
  ASSERT_TRUE(Entity::ReadAnimMoments("House", "many", moments));
  // Going over the limit draws a message but cuts nothing off. The table "fine" differs only in
  // its last sound and draws none.
  EXPECT_EQ(moments.size(), 13u);
  ASSERT_TRUE(Entity::ReadAnimMoments("House", "fine", moments));
  EXPECT_EQ(Count("too many moments, increase MAX_SOUND_MOMENTS"), 1u);
}

TEST_F(Moments, TheStoreKeepsMomentsWhenTheTablesAreGone)
{
  Run("AnimMoments = { House = { work = { { time = 200, sound = 'hit' } } } }");
  m_Entity.LoadAnimMoments();
  Run("AnimMoments = nil");
  m_Entity.LoadAnimMoments();
  const SoundMoment* pFirst = nullptr;
  EXPECT_EQ(m_Entity.GetStateSoundMoments(0, &pFirst), 1);
  EXPECT_FALSE(m_Entity.ReloadStateMoments(StrID("work"))) << "no table to read";
  EXPECT_FALSE(m_Entity.ReloadStateMoments(StrID("sleep"))) << "no such state";
  // A failed reload must not empty the store: the moment read by the first load is still there.
  EXPECT_EQ(m_Entity.GetStateSoundMoments(0, &pFirst), 1);
}

TEST_F(Moments, DescriptionMomentsScaleByTheStateRate)
{
  State().m_nRate = 200;
  State().m_Moments = {{StrID("a"), 100}, {StrID("hit"), 600}};
  // A rate of 200 halves the times: 600 becomes 300, which is 200 after the start at 100. The
  // moment at 100 becomes 50 and has already passed.
  EXPECT_EQ(m_Entity.GetAnimMomentTime(0, 100, false, 0, StrID("hit")), 200);
  EXPECT_STREQ(m_Entity.GetAnimMomentName(0, 100, false, 0).c_str(), "hit");
  // A name that matches nothing has to end the search, although the state loops and could be
  // walked for ever.
  EXPECT_EQ(m_Entity.GetAnimMomentTime(0, 100, false, 0, StrID("none")), -1);
  EXPECT_EQ(m_Entity.CountStateMoments(0, StrID("hit")), 1);
  State().m_nDuration = 0;
  EXPECT_EQ(m_Entity.GetAnimMomentTime(0, 100, false, 0, StrID("none")), -1) << "no cycle to walk";
}
