// The UI draw list: rebuilds, invalidation, flush requests, renderer groups,
// the script table's state functions and the animated frames.
#include <gtest/gtest.h>

#include "tests/Vistra/ui/uiTestLayer.h"

using namespace Vistra;
using Vistra::Test::UILayerFixture;
using Vistra::Test::UILScriptFixture;

using UIList = UILScriptFixture;

// A rebuild needs both the invalid flag and invalidation switched on. It puts a kDisableMask
// command ahead of whatever the renderers add, so the one rectangle drawn here makes a list of
// two.
TEST_F(UIList, RebuildStartsWithDisableMaskAndKeepsTheFlagWhileOff)
{
  Run("function RenderUIL() UIL.DrawSolidRect(box(0, 0, 10, 10)) end");
  UIL::Invalidate();
  UIL::Update();
  auto commands = UIL::GetCommands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].m_nKind, UIL::kDisableMask);
  EXPECT_EQ(commands[1].m_nKind, UIL::kSolidRect);
  EXPECT_FALSE(UIL::IsInvalidated());

  // Off: the update leaves the list and the flag alone, however often it runs.
  Run("UIL.EnableInvalidate() UIL.Invalidate()");
  // EnableInvalidate without an argument switches rebuilding off, yet Invalidate still sets the
  // flag. Both updates therefore pass without a rebuild and the count stays at 1.
  UIL::Update();
  UIL::Update();
  EXPECT_EQ(UIL::GetRebuildCount(), 1u);
  EXPECT_TRUE(UIL::IsInvalidated());
  // The flag set while rebuilding was off is still pending, so switching it on is enough: the next
  // Update rebuilds without another Invalidate.
  Run("UIL.EnableInvalidate(true)");
  UIL::Update();
  EXPECT_EQ(UIL::GetRebuildCount(), 2u);
  EXPECT_FALSE(UIL::IsInvalidated());
}

// A script state that closes takes its "RenderUIL" renderer with it: the next
// rebuild draws nothing and calls into no freed state.
TEST_F(UIList, AClosedScriptStateLeavesNoRendererBehind)
{
  Run("function RenderUIL() UIL.DrawSolidRect(box(0, 0, 10, 10)) end");
  UIL::Invalidate();
  UIL::Update();
  ASSERT_EQ(UIL::GetCommands().size(), 2u);
  Pelgin::LuaCloseState();
  // The fixture closes a state of its own at the end.
  L = Pelgin::LuaCreateState();
  ASSERT_NE(L, nullptr);
  Pelgin::g_pLuaState = L;
  UIL::Invalidate();
  UIL::Update();
  EXPECT_EQ(UIL::GetCommands().size(), 1u) << "only the rebuild's own first command";
}

// RequestCacheFlush only leaves a request. RenderFrame draws the existing list and must not
// consume it; the rebuild inside Update does, once Invalidate has made one due.
TEST_F(UIList, FlushWaitsForTheNextRebuild)
{
  UIL::RequestCacheFlush();
  UIL::AddSolidRect(Corvel::Box({0, 0}, {4, 4}), 0xFFFFFFFFu, 0);
  UIL::RenderFrame(); // a frame without a device: no rebuild
  EXPECT_TRUE(UIL::IsCacheFlushRequested());
  UIL::Invalidate();
  UIL::Update();
  EXPECT_FALSE(UIL::IsCacheFlushRequested());
}

TEST_F(UIList, FailingRendererPrintsOneLinePerRebuildAndKeepsItsCommands)
{
  Run("function RenderUIL() UIL.DrawSolidRect(box(0, 0, 10, 10)) error('broken panel') end");
  for (int i = 0; i < 2; ++i) {
    // The second round shows that an error does not unregister the renderer: it is called and
    // reported again. Taking the lines also empties the console, so each round counts only its own
    // line.
    UIL::Invalidate();
    UIL::Update();
    std::vector<Pelgin::ConsoleLine> lines = Pelgin::TakeConsoleLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].bError);
    EXPECT_NE(lines[0].text.find("broken panel"), std::string::npos);
  }
  // The list holds the last rebuild only, not both rounds: the mask command, then the rectangle
  // the script drew before it raised its error.
  auto commands = UIL::GetCommands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[1].m_nKind, UIL::kSolidRect);
}

TEST_F(UIList, RegisterFillsGroupsInLayerOrder)
{
  // Only "RenderUIL"'s group 0 exists; a non-string name changes nothing.
  EXPECT_EQ(UIL::GetRendererGroupCount(), 1u);
  // select('#') counts returned values, so "0" means that Register returned nothing at all, which
  // a plain nil result would not show.
  EXPECT_EQ(Run("return select('#', UIL.Register(5))"), "0");
  EXPECT_EQ(UIL::GetRendererGroupCount(), 1u);
  Run("order = '' "
      "function RenderUIL() order = order .. 'R' end "
      "function f() order = order .. 'f' end "
      "function g0() order = order .. '0' end "
      "function g2() order = order .. '2' end "
      "function tail() order = order .. 't' end "
      "UIL.Register('f', 3) UIL.Register('g2', 2) UIL.Register('g0', 0) UIL.Register('tail')");
  // A script's layer n lands in group n + 1, because group 0 belongs to RenderUIL. Layer 3 is
  // group 4, which makes five groups, with the empty one for layer 1 counted. Without a layer,
  // 'tail' joins group 0 behind RenderUIL, hence "Rt02f" whatever the order of registration across
  // layers.
  EXPECT_EQ(UIL::GetRendererGroupCount(), 5u);
  UIL::Invalidate();
  UIL::Update();
  EXPECT_EQ(Run("return order"), "Rt02f");
}

// A layer number is a script's choice: far layers cost no more than near ones
// and still draw in order.
TEST_F(UIList, RegisterOnFarLayersDrawsInOrder)
{
  Run("order = '' "
      "function RenderUIL() order = order .. 'R' end "
      "function far() order = order .. 'F' end "
      "function last() order = order .. 'L' end "
      "function near() order = order .. 'n' end "
      "UIL.Register('last', 2147483647) UIL.Register('far', 2000000000) UIL.Register('near', 1)");
  // The count follows the highest layer, not the number of renderers: 2147483647 + 2 = 2147483649.
  // This no longer fits a signed 32-bit integer, so the sum has to be made in a wider or unsigned
  // type.
  EXPECT_EQ(UIL::GetRendererGroupCount(), 2147483649u);
  UIL::Invalidate();
  UIL::Update();
  EXPECT_EQ(Run("return order"), "RnFL");
}

// RenderUIL adds forty renderers to group 0 while that same group is being run, and all of them
// must still run in this rebuild. A walk that kept an iterator or reference into a growing list
// could break here. The n == 0 check stops a later rebuild from registering them again.
TEST_F(UIList, RendererRegisteredDuringARebuildIsSafe)
{
  Run("n = 0 function late() n = n + 1 end "
      "function RenderUIL() if n == 0 then for i = 1, 40 do UIL.Register('late') end end end");
  UIL::Invalidate();
  UIL::Update();
  EXPECT_EQ(Run("return n"), "40");
}

TEST_F(UIList, StateFunctions)
{
  // The chunks share one drawing state and run in order, so a row may see what an earlier one set.
  // Desaturation keeps the low byte: 300 - 256 = 44. Blend mode 0, an unknown name and a table
  // each leave the mode at 2.
  struct Case
  {
    const char* pChunk;
    const char* pResult;
  } kCases[] = {
      {"UIL.SetDesaturation(300) return UIL.GetDesaturation()", "44"},
      {"UIL.SetBlendMode('blendAdditive') return UIL.GetBlendMode()", "2"},
      {"UIL.SetBlendMode(2) UIL.SetBlendMode(0) UIL.SetBlendMode('other') UIL.SetBlendMode({}) return UIL.GetBlendMode()",
       "2"},
      {"UIL.SetBlendMode('2') UIL.SetBlendMode('blendNormal') return UIL.GetBlendMode()", "1"},
      {"UIL.SetColor(0xFF102030) return UIL.GetColor() == 0xFF102030", "true"},
      {"return UIL.DrawLine(point(1, 2))", "nil"},
      {"return UIL.SetColor('red')", "nil"},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(Run(c.pChunk), c.pResult) << c.pChunk;
  // The colour is still the one from the fifth row: SetColor('red') printed an error and returned
  // without touching it.
  EXPECT_EQ(UIL::State().uColor, 0xFF102030u);
  std::string console = ConsoleText();
  EXPECT_NE(console.find("Pelgin::l_uilDrawLine: Invalid number of arguments - 4 expected, got 1"), std::string::npos)
      << console;
  EXPECT_NE(console.find("Pelgin::l_uilSetColor: "), std::string::npos) << console;
}

TEST_F(UIList, ClipRectWithoutLimitAndScreenSize)
{
  // With a far corner of (-1, 9) both limits are lifted, so the valid 9 is dropped as well; the
  // near corner is kept.
  Run("UIL.SetClipRect(box(3, 4, -1, 9))");
  Corvel::Box clip = UIL::GetClipRect();
  EXPECT_EQ(clip.min, Corvel::Point(3, 4));
  EXPECT_EQ(clip.max.x, 10000000);
  EXPECT_EQ(clip.max.y, 10000000);
  Run("UIL.SetClipRect(box(1, 2, 30, 40))");
  EXPECT_EQ(UIL::GetClipRect().max, Corvel::Point(30, 40));
  EXPECT_EQ(Run("local b = UIL.GetScreenSize() return b == box(0, 0, 1280, 720)"), "true");
}

TEST_F(UIList, TableHasItsSeventyFiveNamesInOrder)
{
  size_t uCount = 0;
  const UIL::LuaEntry* pEntries = UIL::GetLuaEntries(uCount);
  ASSERT_EQ(uCount, 75u);
  EXPECT_STREQ(pEntries[0].pName, "l_dbgDraw");
  EXPECT_STREQ(pEntries[20].pName, "DrawSolidTriangle");
  EXPECT_STREQ(pEntries[74].pName, "GetTextCacheUsage");
  size_t uWorking = 0;
  for (size_t i = 0; i < uCount; ++i)
    uWorking += pEntries[i].fn ? 1 : 0;
  EXPECT_EQ(uWorking, 75u);
  // pairs visits each key once, so a name listed twice in the entries would make this count fall
  // below 75.
  EXPECT_EQ(Run("local n = 0 for k, v in pairs(UIL) do n = n + 1 end return n"), "75");
}

using UIState = UILayerFixture;

TEST_F(UIState, SolidShapesClearTheSecondTextureOthersKeepIt)
{
  std::snprintf(UIL::State().secondName, sizeof UIL::State().secondName, "%s", "mask");
  UIL::AddTexture(nullptr, -1, 0xFFFFFFFFu, 0, 0.0f, Corvel::Box({0, 0}, {4, 4}));
  EXPECT_STREQ(UIL::State().secondName, "mask");
  UIL::AddSolidRect(Corvel::Box({0, 0}, {4, 4}), 0xFFFFFFFFu, 0);
  EXPECT_STREQ(UIL::State().secondName, "");
}

// Each command takes its own copy of the blend mode and clip box when it is appended. A line has
// no box, so its two end points are stored as the min and max of m_dest.
TEST_F(UIState, AppendersCopyTheDrawingState)
{
  UIL::State().nBlend = 2;
  UIL::SetClipRect(Corvel::Box({1, 1}, {50, 50}));
  UIL::AddLine({1, 2}, {3, 4}, 0xFF00FF00u, 7);
  UIL::DrawMinimap(Corvel::Box({0, 0}, {8, 8}), 90.0f);
  auto commands = UIL::GetCommands();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].m_nBlend, 2);
  EXPECT_EQ(commands[0].m_clip.max, Corvel::Point(50, 50));
  EXPECT_EQ(commands[0].m_dest, Corvel::Box({1, 2}, {3, 4}));
  EXPECT_EQ(commands[0].m_nDesat, 7);
  EXPECT_EQ(commands[1].m_nTexture, -1);
  EXPECT_FLOAT_EQ(commands[1].m_fAngle, 90.0f);
}

// A 4 x 2 sheet at 8 frames a second, started at 0, stepped at the given times.
struct FrameCase
{
  const char* pWhat;
  uint16_t uFlags, uLoops;
  // One StepFrameAnimations call is made for each time, so a repeated time still counts as a call.
  std::vector<uint32_t> times;
  int16_t nExpected;
};

// Eight frames in 1000 ms give 125 ms a frame. 400 ms is 3.2 frames, so frame 3; 1125 ms is step
// 9, the second step of the backward cycle, so 7 - 1 = 6. Sequential animations ignore the elapsed
// time and move one frame a call.
TEST_F(UIState, AnimatedFramesStep)
{
  const FrameCase kCases[] = {
      {"at 400 ms", 0, 0, {400}, 3},
      {"wraps at 1000 ms", 0, 0, {1000}, 0},
      {"one loop stops on the last", 0, 1, {1000}, 7},
      {"reverse with two loops stops on the first", UIL::kFrameReverse, 2, {2000}, 0},
      {"reverse runs back in its odd cycle", UIL::kFrameReverse, 0, {1125}, 6},
      {"sequential takes one step", UIL::kFrameSequential, 0, {400}, 1},
      {"sequential again", UIL::kFrameSequential, 0, {400, 400}, 2},
  };
  for (const FrameCase& c : kCases) {
    // Drops the previous case's animation, so that index 0 below is the one added in this round.
    UIL::Done();
    UIL::FrameAnim anim;
    anim.m_nColumns = 4;
    anim.m_nRows = 2;
    anim.m_nIntervalFrames = 8;
    anim.m_nIntervalDuration = 1000;
    anim.m_uFlags = c.uFlags;
    anim.m_nLoops = c.uLoops;
    UIL::AddTexture(&anim, -1, 0xFFFFFFFFu, 0, 0.0f, Corvel::Box({0, 0}, {4, 4}));
    for (uint32_t t : c.times)
      UIL::StepFrameAnimations(t, t);
    EXPECT_EQ(UIL::GetFrameAnims().at(0).m_nFrame, c.nExpected) << c.pWhat;
  }
}

// Columns, rows, duration and frame count can all be zero, and stepping must neither divide by
// them nor leave frame 0.
TEST_F(UIState, ZeroSizedSheetsCountAsOneAndActiveFramesDirtyTheList)
{
  UIL::FrameAnim anim;
  anim.m_nColumns = anim.m_nRows = 0;
  anim.m_nIntervalDuration = 0;
  anim.m_nFrameCount = 0;
  UIL::AddTexture(&anim, -1, 0xFFFFFFFFu, 0, 0.0f, Corvel::Box({0, 0}, {4, 4}));
  UIL::StepFrameAnimations(500, 500);
  EXPECT_EQ(UIL::GetFrameAnims().at(0).m_nFrame, 0);

  UIL::Done();
  UIL::FrameAnim shown;
  shown.m_nColumns = 2;
  shown.m_nIntervalFrames = 2;
  shown.m_nActiveFrame = 1;
  UIL::AddTexture(&shown, -1, 0xFFFFFFFFu, 0, 0.0f, Corvel::Box({0, 0}, {4, 4}));
  // Building the vertices clears the dirty flag first; otherwise the last check could pass on a
  // flag left over from appending the texture.
  UIL::BuildVertices();
  ASSERT_FALSE(UIL::IsDirty());
  UIL::StepFrameAnimations(600, 600);
  EXPECT_TRUE(UIL::IsDirty());
}
