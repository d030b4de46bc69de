// The script side of UI transitions: interpolation and animation tables as
// the readers store them, their errors, and the UIL transition functions.
#include <gtest/gtest.h>

#include <functional>

#include "Vistra/ui/uiLuaParams.h"
#include "Vistra/ui/uiTransition.h"
#include "tests/Vistra/ui/uiTestLayer.h"

using namespace Vistra;
using UILuaTransitions = Vistra::Test::UILScriptFixture;

namespace {

// Lua chunks run in the fixture's script state, and the checks then look at what the C++ side
// holds: transition records found through the id a chunk returns, the current transition in the
// layer's state, or the text of a raised error. Scripts define RealTime themselves, so start times
// come out as exact numbers. Animation tables reach the reader through a small Lua function
// registered here, which leaves its result in this global for the test to read. Later chunks in a
// test build on globals, ids and slots left by earlier ones, so their order matters.
UIL::FrameAnim g_ReadAnim;

int ReadAnimArg(lua_State* L)
{
  // Starts from a fresh record, so a field the table leaves out cannot keep the value of the case
  // before.
  g_ReadAnim = UIL::FrameAnim();
  UIL::ReadAnimationTable(L, 1, g_ReadAnim);
  return 0;
}

} // namespace

// Each table goes through UIL.CreateTransition, and the id it returns leads back to the stored
// record.
TEST_F(UILuaTransitions, InterpolationTablesFillTheRecord)
{
  // The clock stands at 10000, so a delay of 200 must give a start of exactly 10200. The boxes are
  // Lua globals because the tables below run in later chunks of the same state.
  Run("function RealTime() return 10000 end a = box(0, 0, 10, 10) b = box(5, 5, 20, 20) c = box(100, 100, 110, 110)");
  struct Case
  {
    const char* pTable;
    std::function<void(const UILTransition&)> check;
  } kCases[] = {
      {"{delay = 200}",
       [](const UILTransition& t) {
         for (uint32_t u : t.m_uStart)
           EXPECT_EQ(u, 10200u);
       }},
      {"{time = 500, alphaTime = 100, rectDelay = 7}",
       [](const UILTransition& t) {
         // alphaTime overrides time for alpha alone; the other parts keep 500. In the same way
         // rectDelay moves just the rectangle's start, to 10000 + 7.
         for (int32_t i = 0; i < kTiCount; ++i)
           EXPECT_EQ(t.m_uDuration[i], i == kTiAlpha ? 100u : 500u) << i;
         EXPECT_EQ(t.m_uStart[kTiRect], 10007u);
         EXPECT_EQ(t.m_uStart[kTiColor], 10000u);
       }},
      {"{fadeIn = true, alpha = 10, srcalpha = 20}",
       [](const UILTransition& t) {
         // fadeIn wins over the alpha and srcalpha given beside it: the fade runs 0 to 255, not 20
         // to 10, with both alpha flags set.
         EXPECT_EQ(t.m_nAlphaFrom, 0);
         EXPECT_EQ(t.m_nAlphaTo, 255);
         EXPECT_EQ(t.m_uFlags, uint32_t(kTrAlpha | kTrSrcAlpha));
       }},
      {"{fadeIn = true, fadeOut = true}", [](const UILTransition& t) { EXPECT_EQ(t.m_nAlphaTo, 255); }},
      {"{fadeOut = true}",
       [](const UILTransition& t) {
         EXPECT_EQ(t.m_nAlphaFrom, 255);
         EXPECT_EQ(t.m_nAlphaTo, 0);
       }},
      {"{transrect = a, srcrect = b, rect = c}",
       [](const UILTransition& t) {
         // transrect lands in the reference rectangle and srcrect in the source one, with a flag
         // for each. When srcrect is missing, as in the next case, the source takes the reference
         // rectangle.
         EXPECT_EQ(t.m_transRect, Vistra::Test::Rect(0, 0, 10, 10));
         EXPECT_EQ(t.m_srcRect, Vistra::Test::Rect(5, 5, 20, 20));
         EXPECT_EQ(t.m_uFlags, uint32_t(kTrRect | kTrMapRect | kTrSrcRect));
       }},
      {"{transrect = a, rect = c}", [](const UILTransition& t) { EXPECT_EQ(t.m_srcRect, t.m_transRect); }},
      {"{angle = 70000, srcangle = -30, color = 0xFF102030, desat = 300}",
       [](const UILTransition& t) {
         // Angles are kept in 16 bits, so 70000 wraps to 70000 - 65536 = 4464.
         EXPECT_EQ(t.m_nAngleTo, int16_t(70000 & 0xFFFF));
         EXPECT_EQ(t.m_nAngleFrom, -30);
         EXPECT_EQ(t.m_uColorTo, 0xFF102030u);
         // Just the low byte is kept: 300 becomes 44.
         EXPECT_EQ(t.m_nDesatTo, 300 & 0xFF);
         EXPECT_EQ(t.m_uFlags, uint32_t(kTrAngle | kTrSrcAngle | kTrColor | kTrDesat));
       }},
      {"{alphaRevert = true, angle2Reverse = true, rectRevert = 1, keeprender = true, alpha = 'x'}",
       [](const UILTransition& t) { EXPECT_EQ(t.m_uFlags, 0x100000u | 0x20000000u | kTrKeepApplied); }},
  };
  // In the last row rectRevert = 1 adds no flag, since a number does not stand in for true, and
  // alpha = 'x' is ignored without an error.
  for (const Case& c : kCases) {
    // Run gives back the id as text, or the error text if the chunk raised; the assertion prints
    // it to tell the two apart.
    std::string id = Run(std::string("return UIL.CreateTransition(") + c.pTable + ")");
    const UILTransition* t = UIL::GetTransition(std::atoi(id.c_str()));
    ASSERT_NE(t, nullptr) << c.pTable << " " << id;
    // The checks do not know which table they belong to, so the trace adds it to their failures.
    SCOPED_TRACE(c.pTable);
    c.check(*t);
  }
}

TEST_F(UILuaTransitions, BadTablesRaiseAndKeepNothing)
{
  Run("b = box(0, 0, 10, 10)");
  struct Case
  {
    const char* pChunk;
    const char* pError;
  } kCases[] = {
      {"UIL.CreateTransition{transrect = b}", "'transrect' without 'rect'"},
      {"UIL.CreateTransition{srcrect = b}", "'srcrect' without 'rect'"},
      {"UIL.CreateTransition{transrect2 = b}", "'rect2' without 'destrect2'"},
      {"UIL.CreateTransition{srcrect2 = b}", "'srcrect2' without 'destrect2'"},
      {"UIL.CreateTransition{rect = 5}", "'box' expected"},
      {"UIL.CreateTransition{cliprect = 'x'}", "'box' expected"},
      {"UIL.CreateTransition()", "table with interpolation parameters expected."},
      {"UIL.ChangeTransition(1, 5)", "table with interpolation parameters expected."},
  };
  for (const Case& c : kCases) {
    std::string result = Run(c.pChunk);
    // The raised error comes back as the chunk's result, so a part of the message is looked for
    // there.
    EXPECT_NE(result.find(c.pError), std::string::npos) << c.pChunk << " gave " << result;
  }
  // The box is a table field, not an argument of the call, so the message names it by a stack
  // index counted from the top.
  EXPECT_NE(Run("return UIL.CreateTransition{rect = 5}").find("bad argument #-1"), std::string::npos);
  // With nothing stored the free count is already one below the slot count, and the first id
  // handed out below is 1.
  EXPECT_EQ(UIL::CountFreeTransitions(), UIL::kTransitionSlots - 1) << "a failed read stores nothing";
  // A change may name a reference rectangle alone.
  EXPECT_EQ(Run("local id = UIL.CreateTransition{alpha = 0, time = 10} UIL.ChangeTransition(id, {transrect = b}) "
                "return id"),
            "1");
  // The changed record is looked at after an update has run.
  UIL::UpdateTransitions(0);
  EXPECT_TRUE(UIL::GetTransition(1)->m_uFlags & kTrMapRect);
}

TEST_F(UILuaTransitions, AnimationTablesFillTheFrameRecord)
{
  lua_register(L, "ReadAnim", ReadAnimArg);
  struct Case
  {
    const char* pTable;
    uint16_t nFrames, nDuration, nStart, nRows, nColumns, nLoops, uFlags;
  } kCases[] = {
      {"{}", 24, 1000, 1, 1, 1, 0, 0},
      {"{framesPerSecond = 10}", 10, 1000, 1, 1, 1, 0, 0},
      {"{framesPerSecond = 10, intervalFrames = 5}", 5, 1000, 1, 1, 1, 0, 0},
      {"{intervalDuration = 70000}", 24, 4464, 1, 1, 1, 0, 0},
      {"{rows = 2, columns = '3', loops = 4, startFrame = 0}", 24, 1000, 0, 2, 3, 4, 0},
      {"{realtime = 1, reverse = true, sequential = true}", 24, 1000, 1, 1, 1, 0,
       UIL::kFrameReverse | UIL::kFrameSequential},
  };
  for (const Case& c : kCases) {
    // ReadAnimArg returns no values, so any text here is a raised error, and the record would not
    // be worth comparing.
    ASSERT_EQ(Run(std::string("ReadAnim(") + c.pTable + ")"), "") << c.pTable;
    const UIL::FrameAnim& a = g_ReadAnim;
    EXPECT_EQ(a.m_nIntervalFrames, c.nFrames) << c.pTable;
    // The duration is 16 bits wide: 70000 is stored as 4464. intervalFrames = 5 beats the 10
    // frames that framesPerSecond alone would give, and the duration stays 1000.
    EXPECT_EQ(a.m_nIntervalDuration, c.nDuration) << c.pTable;
    EXPECT_EQ(a.m_nStartFrame, c.nStart) << c.pTable;
    EXPECT_EQ(a.m_nRows, c.nRows) << c.pTable;
    EXPECT_EQ(a.m_nColumns, c.nColumns) << c.pTable;
    EXPECT_EQ(a.m_nLoops, c.nLoops) << c.pTable;
    // The whole word is compared, which shows that realtime = 1 sets no flag while reverse = true
    // does.
    EXPECT_EQ(a.m_uFlags, c.uFlags) << c.pTable;
    EXPECT_EQ(a.m_nActiveFrame, -1) << c.pTable;
  }
  Run("ReadAnim{startTime = 1234}");
  EXPECT_EQ(g_ReadAnim.m_uStartTime, 1234u);
  EXPECT_NE(Run("ReadAnim(5)").find("table expected"), std::string::npos);
}

TEST_F(UILuaTransitions, ScriptFunctionsTakeIdsAsTheyShould)
{
  Run("function RealTime() return 1000 end");
  // Grows from an empty box to 100 x 100 over 1000, starting at the clock's 1000. At 1500 it is
  // half done, hence the 50 x 50 box below; without a time the clock is used and the box is still
  // empty.
  ASSERT_EQ(Run("return UIL.CreateTransition{rect = box(0, 0, 100, 100), srcrect = box(0, 0, 0, 0), time = 1000}"),
            "1");
  struct Case
  {
    const char* pChunk;
    const char* pResult;
  } kCases[] = {
      {"return UIL.GetTransitionRect(1, 1500) == box(0, 0, 50, 50)", "true"},
      {"return UIL.GetTransitionRect(1) == box(0, 0, 0, 0)", "true"},
      {"return UIL.GetTransitionRect('x')", "false"},
      {"return UIL.GetTransitionRect(-1)", ""},
      {"return UIL.GetTransitionRect(2, 0) == box(0, 0, 0, 0)", "true"},
      {"return UIL.IsTransitionFinished(0)", ""},
      {"return UIL.IsTransitionFinished(1)", "false"},
      {"return UIL.IsTransitionFinished(2)", "false"},
      {"return UIL.IsTransitionFinished(5000)", "false"},
      {"return UIL.CountFreeTransitions()", "2046"},
      {"return UIL.CreateTransition{}", "2"},
      {"return UIL.CreateTransition{}", "3"},
  };
  // The rows run in order: the free count is taken while one transition exists, and the two
  // creations after it make ids 2 and 3, which the cancel below needs.
  for (const Case& c : kCases)
    EXPECT_EQ(Run(c.pChunk), c.pResult) << c.pChunk;
  EXPECT_NE(ConsoleText().find("Pelgin::l_uilGetTransitionRect: "), std::string::npos);

  // SetTransition: none without a number or with 0; a negative id keeps the current one.
  Run("UIL.SetTransition(1)");
  EXPECT_EQ(UIL::State().pTransition, UIL::GetTransition(1));
  Run("UIL.SetTransition(-1) UIL.SetTransition(9000)");
  EXPECT_EQ(UIL::State().pTransition, UIL::GetTransition(1));
  for (const char* pChunk : {"UIL.SetTransition()", "UIL.SetTransition(0)", "UIL.SetTransition('x')"}) {
    // Sets a transition again before each chunk, or the null left by the previous one would pass
    // for this one's result.
    Run("UIL.SetTransition(1)");
    Run(pChunk);
    EXPECT_EQ(UIL::State().pTransition, nullptr) << pChunk;
  }

  // The cancel takes its id from the last argument.
  Run("UIL.CancelTransition(1, 3) UIL.CancelTransition(0) UIL.CancelTransition('x')");
  // Transition 1 runs from 1000 to 2000, so this update cannot end it by time; of the two, just 3
  // may be gone.
  UIL::UpdateTransitions(1000);
  EXPECT_NE(UIL::GetTransition(1), nullptr);
  EXPECT_EQ(UIL::GetTransition(3), nullptr);

  // Pause and resume read the script's clock.
  Run("UIL.PauseTransition(1)");
  EXPECT_EQ(UIL::GetTransition(1)->m_nPauseTime, 1000);
  // The pause lasted from 1000 to 4000, so the start moves by the same 3000, from 1000 to 4000,
  // and the progress made before the pause is kept.
  Run("function RealTime() return 4000 end UIL.ResumeTransition(1)");
  EXPECT_EQ(UIL::GetTransition(1)->m_nPauseTime, -1);
  EXPECT_EQ(UIL::GetTransition(1)->m_uStart[kTiRect], 4000u);
}
