// Post-processing stages built from scripted tables: registers and their
// pooled targets, phases, automatic copies, predicates, resets and rebuilds.
#include <gtest/gtest.h>

#include "Vistra/postproc/ppStages.h"
#include "common/testLogCapture.h"
#include "ppTestFakes.h"

using namespace Vistra;
using namespace Vistra::Test;
using Vistra::vd3d::RECT;

namespace {

FakeStage Marker(const std::string& phase)
{
  FakeStage s;
  s.props = {{"phase_marker", phase}};
  return s;
}

struct StagesTest : ::testing::Test
{
  FakeScript script;
  FakeTargets targets;
  FakeShaders shaders;
  PostProcSwitches switches;
  PostProcess pp{script, targets, shaders};
  std::vector<RECT> views{{0, 0, 1280, 720}};

  StagesTest()
  {
    // With an id the engine may fetch "half" itself: the stages writing it
    // run though no stage reads it (UnreadWorkIsSkipped).
    script.regs = {{{"name", "half"}, {"size", "0.5"}, {"format", "a8r8g8b8"}, {"id", "half"}}};
    script.stages = {Stage("first", "half", {"#screen"}, {{"shader", "pp_copy"}})};
  }
  std::vector<std::string> RunDraws(int32_t nPhase)
  {
    RecordingRunner runner;
    pp.Run(nPhase, runner, switches, views);
    return runner.Draws();
  }
};

TEST_F(StagesTest, NoStagesLeavesNothingAndPoolsTheOldTargets)
{
  pp.Rebuild(switches);
  ASSERT_EQ(pp.Registers().size(), 7u);
  script.stages.clear();
  pp.Rebuild(switches);
  EXPECT_TRUE(pp.Registers().empty());
  EXPECT_TRUE(pp.Stages().empty());
  EXPECT_EQ(pp.Pool().size(), 2u); // "#scene" and "half"
  for (int32_t n : pp.Pool())
    EXPECT_EQ(targets.targets[size_t(n)].name, "pp_postproc");
  RecordingRunner runner;
  pp.Run(0, runner, switches, views);
  pp.Run(1, runner, switches, views);
  EXPECT_TRUE(runner.events.empty());
}

// Counts a script claims are bounded before anything is read or allocated.
TEST_F(StagesTest, ChainsLongerThanAnyRealOneAreRefused)
{
  struct Case { int32_t nStages, nRegs; bool bBuilt; };
  for (const Case& c : {Case{1025, -1, false}, Case{-1, 1'000'000'000, false}, Case{-1, 1, true}}) {
    script.nStageCount = c.nStages;
    script.nRegCount = c.nRegs;
    Corvel::Test::ScopedLogCapture log;
    pp.Rebuild(switches);
    EXPECT_EQ(!pp.Stages().empty(), c.bBuilt) << c.nStages << " " << c.nRegs;
    EXPECT_EQ(log.Count("registers asked for"), c.bBuilt ? 0u : 1u);
  }
}

TEST_F(StagesTest, PhaseMarkersSplitTheStages)
{
  struct Case
  {
    std::vector<FakeStage> stages;
    bool bPhases;
    std::vector<std::string> phase0, phase1;
  };
  const FakeStage a = Stage("a", "half", {}, {{"shader", "pp_copy"}}), b = Stage("b", "half"), c = Stage("c", "half");
  const Case cases[] = {
    {{a, Marker("solid"), b, c}, true, {"a"}, {"b", "c"}},
    {{a, Marker("solid"), b, Marker("solid"), c}, true, {"a", "b"}, {"c"}},
    {{a, b, c}, true, {}, {"a", "b", "c"}},
    {{a, Marker("solid"), b, c}, false, {}, {"a", "b", "c"}},
    {{a, Marker("later"), b}, true, {"a"}, {"b"}}, // unsupported, still splits
  };
  for (const Case& k : cases) {
    script.stages = k.stages;
    switches.bPhases = k.bPhases;
    pp.Rebuild(switches);
    EXPECT_EQ(RunDraws(0), k.phase0);
    EXPECT_EQ(RunDraws(1), k.phase1);
  }
}

TEST_F(StagesTest, StagesInheritShadersAndDropThoseWithoutOutput)
{
  script.stages = {Stage("a", "half", {}, {{"shader", "pp_grade"}}), Stage("gone", ""), Stage("b", "half"),
                   Stage("c", "half", {}, {{"shader", "pp_blur"}, {"pass", "blur_v"}})};
  pp.Rebuild(switches);
  ASSERT_EQ(pp.Stages().size(), 3u);
  EXPECT_EQ(pp.Stages()[1].name, "b");
  EXPECT_EQ(pp.Stages()[1].nShader, 1);
  EXPECT_EQ(pp.Stages()[2].nShader, 2);
  EXPECT_EQ(pp.Stages()[2].nPass, 3);
}

TEST_F(StagesTest, CopiesIntoTheSceneRegister)
{
  script.regs.push_back({{"name", "other"}, {"size_div", "2"}});
  script.stages = {
    Stage("s1", "#screen", {}, {{"shader", "pp_copy"}}),
    Stage("s2", "#screen", {}, {{"resolve", "#none"}}),
    Stage("r", "half", {"#scene"}),
    Stage("none", "#none", {}, {{"resolve", "other"}}),
    Stage("last", "half", {}, {{"resolve", "other"}}),
  };
  pp.Rebuild(switches);
  const auto& st = pp.Stages();
  ASSERT_EQ(st.size(), 5u);
  EXPECT_EQ(st[0].nResolve, 1);
  EXPECT_EQ(st[1].nResolve, PostProcStage::kNone);
  EXPECT_EQ(st[2].nResolve, -1);
  EXPECT_EQ(st[4].nResolve, 1); // the last one always feeds "#scene"

  // No solid stage reads "#scene": the last copy into it is left out, as
  // the next final phase copies the frame over it before any stage reads it.
  RecordingRunner runner;
  pp.Run(1, runner, switches, views);
  int32_t scene = pp.Registers()[1].nTarget, other = pp.Registers()[7].nTarget;
  const std::vector<std::string> expect = {"draw s1", "copy " + std::to_string(scene), "draw s2", "resolve 0", "draw r",
                                           "resolve " + std::to_string(pp.Registers()[6].nTarget),
                                           "copy " + std::to_string(other), "draw last"};
  std::vector<std::string> events(runner.events.begin(), runner.events.end());
  std::erase_if(events, [](const std::string& e) { return e.rfind("clear", 0) == 0 || e.rfind("begin", 0) == 0; });
  EXPECT_EQ(events, expect);
}

// Stages only the chain reads: one whose output no counted stage reads (the
// blur pair below), and so on backwards, is not drawn; a reader anywhere in
// the list counts, also one gated off by a predicate or one standing before
// the writer (it reads last frame's), and so does a register's id.
TEST_F(StagesTest, UnreadWorkIsSkipped)
{
  script.regs.clear();
  for (const char* pName : {"graded", "across", "blurred", "prev", "glow"})
    script.regs.push_back({{"name", pName}, {"size_div", "2"}});
  script.regs.push_back({{"name", "lum"}, {"size_div", "4"}, {"id", "scenelum"}});
  script.stages = {Stage("grade", "graded", {"#scene"}, {{"shader", "pp_copy"}}),
                   Stage("blur across", "across", {"graded"}),
                   Stage("blur down", "blurred", {"across"}),
                   Stage("echo", "#screen", {"prev"}),
                   Stage("glow source", "glow", {"graded"}),
                   Stage("glow", "#screen", {"glow"}, {{"predicates", "glow"}}),
                   Stage("luminance", "lum", {"graded"}),
                   Stage("keep", "prev", {"graded"}),
                   Stage("copy", "#screen", {"graded"})};
  pp.Rebuild(switches);
  std::vector<std::string> unread;
  for (const PostProcStage& s : pp.Stages())
    if (s.uFlags & PostProcStage::kUnread)
      unread.push_back(s.name);
  EXPECT_EQ(unread, (std::vector<std::string>{"blur across", "blur down"}));
  EXPECT_EQ(RunDraws(1), (std::vector<std::string>{"grade", "echo", "glow source", "luminance", "keep", "copy"}));
  pp.SetPredicate("glow", true);
  EXPECT_EQ(RunDraws(1),
            (std::vector<std::string>{"grade", "echo", "glow source", "glow", "luminance", "keep", "copy"}));
}

// The last stage's copy into "#scene" is made only where a stage reads it
// before the next final phase copies the frame over it: in the solid phase,
// or when every stage is solid and no final phase copies at all.
TEST_F(StagesTest, TheLastCopyIntoTheSceneIsMadeWhenSomethingReadsIt)
{
  struct Case
  {
    std::vector<FakeStage> stages;
    int32_t nPhase;
    bool bCopied;
  };
  const FakeStage first = Stage("first", "half", {}, {{"shader", "pp_copy"}}), last = Stage("last", "#screen");
  const FakeStage readsScene = Stage("reads", "half", {"#scene"}, {{"shader", "pp_copy"}});
  const Case cases[] = {
    {{first, last}, 1, false},
    {{first, Marker("solid"), last}, 1, false},
    {{readsScene, Marker("solid"), last}, 1, true},
    {{readsScene, last}, 1, false}, // read in the final phase, after its own copy of the frame
    {{first, last, Marker("solid")}, 0, true},
  };
  for (const Case& k : cases) {
    script.stages = k.stages;
    pp.Rebuild(switches);
    RecordingRunner runner;
    pp.Run(k.nPhase, runner, switches, views);
    const std::string copy = "copy " + std::to_string(pp.Registers()[1].nTarget);
    EXPECT_EQ(runner.events.back() == copy, k.bCopied) << runner.events.back();
  }
}

// The last stage always copies into "#scene", but that copy alone does not
// make its work read: a blur pair at the end of the list whose result no
// stage reads is skipped unless a solid-phase stage reads the copy.
TEST_F(StagesTest, TheLastStageIsDrawnOnlyWhenItsOutputOrItsSceneCopyIsRead)
{
  script.regs = {{{"name", "across"}, {"size_div", "2"}}, {{"name", "blurred"}, {"size_div", "2"}}};
  const FakeStage grade = Stage("grade", "#screen", {"#scene"}, {{"shader", "pp_copy"}});
  const FakeStage across = Stage("blur across", "across", {"#screen"});
  const FakeStage down = Stage("blur down", "blurred", {"across"});
  const FakeStage readsScene = Stage("reads", "#screen", {"#scene"}, {{"shader", "pp_copy"}});
  struct Case
  {
    std::vector<FakeStage> stages;
    std::vector<std::string> drawn;
  };
  const Case cases[] = {
    {{grade, across, down}, {"grade"}},
    {{readsScene, Marker("solid"), grade, across, down}, {"grade", "blur across", "blur down"}},
  };
  for (const Case& k : cases) {
    script.stages = k.stages;
    pp.Rebuild(switches);
    EXPECT_EQ(RunDraws(1), k.drawn);
  }
}

TEST_F(StagesTest, RegisterSizesFormatsAndTextures)
{
  targets.targets[0].format = vd3d::D3DFMT_X8R8G8B8;
  script.regs = {
    {{"name", "quarter"}, {"size", "0.5"}, {"size_div", "4"}},
    {{"name", "dot"}, {"size", "0"}, {"format", "l8"}},
    {{"name", "upper"}, {"size", "1"}, {"format", "A8R8G8B8"}},
    {{"name", "small"}, {"size", "0.25"}, {"format", "r5g6b5"}},
    {{"name", "tex"}, {"texture", ""}},
    {{"name", "noise"}, {"id", "sincosnoise"}},
    {{"name", std::string(300, 'n')}, {"size_div", "1"}},
  };
  pp.Rebuild(switches);
  auto target = [&](size_t i) { return targets.targets[size_t(pp.Registers()[i].nTarget)]; };
  EXPECT_EQ(target(6).w, 320);
  EXPECT_EQ(target(6).h, 180);
  EXPECT_EQ(target(7).w, 1);
  EXPECT_EQ(target(7).h, 1);
  EXPECT_EQ(target(7).format, vd3d::D3DFMT_A8R8G8B8);
  EXPECT_EQ(target(8).format, vd3d::D3DFMT_X8R8G8B8);
  EXPECT_EQ(target(9).format, vd3d::D3DFMT_R5G6B5);
  EXPECT_EQ(target(9).name, "pp_small");
  EXPECT_EQ(target(9).nLinked, 0);
  EXPECT_EQ(pp.Registers()[10].nKind, PostProcRegister::kTexture);
  EXPECT_EQ(pp.Registers()[10].nTexture, -1);
  EXPECT_EQ(pp.Registers()[11].nKind, PostProcRegister::kRotation);
  EXPECT_EQ(target(12).name, "pp_" + std::string(300, 'n')); // long names are kept whole
  EXPECT_EQ(pp.FindRegister(std::string(300, 'n')), 12);
}

TEST_F(StagesTest, PredicatesGateStagesAndStopAt32Names)
{
  std::string names;
  for (int i = 0; i < 32; ++i)
    names += "p" + std::to_string(i) + ",";
  script.stages = {Stage("many", "half", {}, {{"shader", "pp_copy"}, {"predicates", names + "extra"}}),
                   Stage("blank", "half", {}, {{"predicates", "p0, p1"}})};
  pp.Rebuild(switches);
  EXPECT_EQ(pp.Stages()[0].uPredicates, 0xFFFFFFFFu);
  EXPECT_EQ(pp.PredicateBit("extra"), -1);
  pp.SetPredicate("extra", true);
  EXPECT_FALSE(pp.GetPredicate("extra"));
  // " p1" is a name of its own and gets no bit either: "blank" keys on p0 alone.
  EXPECT_EQ(pp.Stages()[1].uPredicates, 1u);
  EXPECT_EQ(RunDraws(1), std::vector<std::string>{});
  pp.SetPredicate("p1", true);
  EXPECT_EQ(RunDraws(1), std::vector<std::string>{"many"});
  pp.SetPredicate("p0", true);
  EXPECT_EQ(RunDraws(1), (std::vector<std::string>{"many", "blank"}));
  pp.SetPredicate("p0", false);
  pp.SetPredicate("p1", false);
  EXPECT_TRUE(RunDraws(1).empty());
}

TEST_F(StagesTest, ResetDeletesAndRemakesEveryTarget)
{
  pp.Rebuild(switches);
  script.regs.push_back({{"name", "extra"}, {"size_div", "8"}});
  pp.Rebuild(switches); // "half" and "#scene" come back from the pool
  script.regs.pop_back();
  pp.Rebuild(switches); // "extra" is left in the pool
  ASSERT_EQ(pp.Pool().size(), 1u);
  pp.ReleaseTargets();
  EXPECT_EQ(targets.Alive(), 0u); // the pooled one too
  EXPECT_TRUE(pp.Pool().empty());
  pp.AllocTargets();
  EXPECT_EQ(targets.Alive(), 2u);
  const auto& half = targets.targets[size_t(pp.Registers()[6].nTarget)];
  EXPECT_TRUE(half.bAlive);
  EXPECT_EQ(half.w, 640);
  EXPECT_EQ(half.h, 360);
  EXPECT_EQ(half.name, "pp_half");
  EXPECT_TRUE(targets.targets[size_t(pp.Registers()[1].nTarget)].bAlive);

  Corvel::Test::ScopedLogCapture log;
  pp.ReleaseTargets();
  targets.nFailAfter = targets.nCreated + 1;
  pp.AllocTargets();
  EXPECT_EQ(pp.Registers()[6].nTarget, -1);
  EXPECT_EQ(log.Count("RT allocation failed for 'pp_half'"), 1u);
}

TEST_F(StagesTest, RebuildsOnSwitchesAndSizeAndReusesTargets)
{
  Corvel::Test::ScopedLogCapture log;
  EXPECT_TRUE(pp.CheckRebuild(switches, false));
  EXPECT_FALSE(pp.CheckRebuild(switches, false));
  EXPECT_EQ(log.Count("Post-processing reloaded!"), 0u);
  EXPECT_TRUE(pp.CheckRebuild(switches, true)); // "vistra.EnablePostProcBloom" changed
  EXPECT_FALSE(pp.CheckRebuild(switches, false));
  EXPECT_EQ(log.Count("Post-processing reloaded!"), 1u);
  EXPECT_EQ(script.nRebuilds, 2);
  targets.targets[0].w = 800;
  EXPECT_TRUE(pp.CheckRebuild(switches, false));
  switches.bEnabled = false;
  EXPECT_FALSE(pp.CheckRebuild(switches, true));

  script.regs.clear();
  script.stages.clear();
  for (int i = 0; i < 30; ++i) {
    script.regs.push_back({{"name", "r" + std::to_string(i)}, {"size_div", std::to_string(1 + i % 4)}});
    script.stages.push_back(Stage("s" + std::to_string(i), "r" + std::to_string(i), {}, {{"shader", "pp_copy"}}));
  }
  pp.Rebuild(switches);
  int32_t nCreated = targets.nCreated;
  pp.Rebuild(switches);
  EXPECT_EQ(targets.nCreated, nCreated);
}

TEST_F(StagesTest, BadStagesAreReportedAndSurvived)
{
  Corvel::Test::ScopedLogCapture log;
  script.stages = {Stage("x", "nowhere", {"#GBufferNormal", "missing"}, {{"shader", "nope"}}),
                   Stage("f", "half", {}, {{"shader", "foreign"}}),
                   Stage("p", "half", {}, {{"shader", "pp_copy"}, {"pass", "nopass"}}),
                   Stage("q", "half", {}, {{"pass", ""}})};
  pp.Rebuild(switches);
  ASSERT_EQ(pp.Stages().size(), 3u); // the one with a foreign parameter block is skipped
  EXPECT_EQ(pp.Stages()[0].nShader, -1);
  EXPECT_EQ(pp.Stages()[0].nOutput, -1);
  EXPECT_EQ(pp.Stages()[0].inputs[0], 3);
  EXPECT_EQ(pp.Stages()[0].inputs[1], -1);
  EXPECT_EQ(pp.Stages()[1].nPass, -1);
  EXPECT_EQ(log.Count("Invalid shader in stage 1 - nope!"), 1u);
  EXPECT_EQ(log.Count("no shader active for a pass 1"), 1u);
  EXPECT_EQ(log.Count("Unknown post-processing register nowhere!"), 1u);
  EXPECT_EQ(log.Count("Unknown post-processing register missing!"), 1u);
  EXPECT_EQ(log.Count("carries another parameter block"), 1u);
  EXPECT_EQ(log.Count("unknown pass name for stage 3 for shader pp_copy - nopass!"), 1u);
  EXPECT_EQ(log.Count("a stage without a shader pass name!"), 1u);
  EXPECT_EQ(RunDraws(1), (std::vector<std::string>{"p", "q"}));
}

TEST_F(StagesTest, FailedSceneTargetLeavesNoStages)
{
  Corvel::Test::ScopedLogCapture log;
  switches.bTestAllocationFailure = true;
  pp.Rebuild(switches);
  EXPECT_TRUE(pp.Stages().empty());
  EXPECT_FALSE(switches.bTestAllocationFailure);
  EXPECT_EQ(targets.nFailures, 1);
  EXPECT_EQ(log.Count("allocation of render target for the scene 'pp_scene' failed for resolution 1280 x 720"), 1u);
  pp.Rebuild(switches);
  EXPECT_EQ(pp.Stages().size(), 1u);
}

TEST(PostProcRect, ViewRectanglesScaleToMultiplesOfEight)
{
  struct Case
  {
    RECT view;
    int32_t w, h;
    RECT expect;
  } cases[] = {
    {{0, 0, 1280, 720}, 1280, 720, {0, 0, 1280, 720}},
    {{0, 0, 1280, 720}, 321, 181, {0, 0, 321, 181}},
    {{640, 0, 1280, 360}, 320, 180, {160, 0, 320, 96}},
    {{100, 100, 700, 500}, 640, 360, {48, 48, 352, 256}},
  };
  for (const Case& k : cases) {
    RECT r = ScalePostProcRect(k.view, 1280, 720, k.w, k.h);
    EXPECT_EQ(r.left, k.expect.left);
    EXPECT_EQ(r.top, k.expect.top);
    EXPECT_EQ(r.right, k.expect.right);
    EXPECT_EQ(r.bottom, k.expect.bottom);
  }
}

} // namespace
