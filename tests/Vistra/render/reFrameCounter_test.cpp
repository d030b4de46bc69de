// The frame-time counter's digits over the recorder: which glyphs are drawn
// where, in which mode and corner, and the numbers the frame time turns into.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "Corvel/fs/fsFacade.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/device/vdTrace.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/render/reFrameCounter.h"
#include "Vistra/render/reRenderDevice.h"
#include "tests/Vistra/render/reCounterVars.h"
#include "tests/Vistra/render/reEffectFolder.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

// Checks the frame counter by the draws it leaves in the device trace, not by pixels. The fixture
// starts a 320 x 240 traced device with the counter's effects mounted, and its reader hands back
// only draws made since it was last called, so tests call it once to discard earlier output and
// again to check. Glyphs are told apart by triangle count alone, so digits with equal counts, such
// as 2, 3 and 5, look the same here. The console variables are global and are put back after each
// test.
struct CounterFixture : Vistra::Test::TracedEffectFixture
{
  // The order matters: the shader cache opens over the mounted folder and compiles on the started
  // device.
  void SetUp() override
  {
    Corvel::FS::ClearDecoders();
    ASSERT_NO_FATAL_FAILURE(Vistra::Test::MountEffectFolder(dir, "counter_fx", Vistra::Test::CounterEffects()));
    Vistra::Test::ShowCounter(1);
    Start(320, 240);
    OpenShaderCache();
  }
  void TearDown() override
  {
    Finish();
    Vistra::Test::RestoreCounterVars();
  }
  // Triangles of each glyph drawn since the last call, in order.
  std::vector<std::string> Drawn()
  {
    // The whole trace is parsed on each call; the draws already reported are then cut from the
    // front.
    std::vector<std::string> out;
    for (const TraceRecord& r : Trace::Parse(pTracer->Text()).Draws())
      out.push_back(r.args.size() >= 2 ? r.args[0] + " " + r.args[1] : r.text);
    out.erase(out.begin(), out.begin() + std::min(out.size(), m_uSeen));
    // After the cut, out holds only new draws, so adding its size brings the count up to the
    // trace's total.
    m_uSeen += out.size();
    return out;
  }
  size_t m_uSeen = 0;
};

// "TRIANGLELIST n" for a glyph's triangle count.
std::string Tris(int32_t nGlyph) { return "TRIANGLELIST " + std::to_string(CounterGlyphIndices(nGlyph).size() / 3); }

} // namespace

TEST(CounterGlyphs, IndexCountsFollowTheSegments)
{
  // Six indices make one quad: 8 lights all seven segments (42), 1 lights two (12), and glyph 10,
  // the point, is a single quad (6).
  const size_t counts[11] = {36, 12, 30, 30, 24, 30, 36, 24, 42, 36, 6};
  for (int32_t g = 0; g <= 10; ++g)
    EXPECT_EQ(CounterGlyphIndices(g).size(), counts[g]) << g;
  // The top segment's quad 0, 4, 7, 3 as (0, 4, 7), (0, 7, 3).
  EXPECT_EQ(std::vector<uint16_t>(CounterGlyphIndices(7).begin(), CounterGlyphIndices(7).begin() + 6),
            (std::vector<uint16_t>{0, 4, 7, 0, 7, 3}));
}

TEST_F(CounterFixture, DigitsGoToTheColumnsAfterTheGivenOneOutlineFirst)
{
  Drawn();
  DrawCounterNumber(2, 0, 0, 0, 0xFF00FF00u);
  EXPECT_EQ(Drawn(), (std::vector<std::string>{Tris(0), Tris(0)})) << "0 draws one digit, outline then face";

  DrawCounterNumber(2, 1, 1234, 0, 0xFF00FF00u);
  // Digits come out lowest first, so 1234 gives 4, 3, 2, 1, once for the outline and once for the
  // face.
  EXPECT_EQ(Drawn(), (std::vector<std::string>{Tris(4), Tris(3), Tris(2), Tris(1), Tris(4), Tris(3), Tris(2),
                                               Tris(1)}));
  // Column c starts at c x 17 + 0.5 - 51, row r at r x 30 + 2.5.
  float x = 0, y = 0;
  CounterGlyphOrigin(6, 1, x, y);
  // 102 + 0.5 - 51 = 51.5.
  EXPECT_FLOAT_EQ(x, 6 * 17 + 0.5f - 51);
  EXPECT_FLOAT_EQ(y, 32.5f);

  DrawCounterNumber(2, 0, -5, 0, 0xFF00FF00u);
  EXPECT_TRUE(Drawn().empty()) << "a negative value has no digits";
}

TEST_F(CounterFixture, CornerAndModeAndDeveloperSwitch)
{
  Pelgin::Var::vistra::FpsCounterPos.Set(3);
  float x = 0, y = 0;
  CounterGlyphOrigin(3, 0, x, y);
  // On the 320 wide screen this is 0.5 + 250 = 250.5.
  EXPECT_FLOAT_EQ(x, 3 * 17 + 0.5f - 51 + 320 - 70) << "right side";
  EXPECT_FLOAT_EQ(y, 2.5f + 240 - 30) << "bottom";
  Pelgin::Var::vistra::FpsCounterPos.Set(1);
  CounterGlyphOrigin(3, 0, x, y);
  EXPECT_FLOAT_EQ(y, 2.5f) << "right side, top";
  Drawn();

  Pelgin::Var::vistra::FpsCounter.Set(2);
  DrawCounterNumber(2, 0, 7, 0, 0xFFFFFFFFu);
  // The point is drawn ahead of the digit in both passes.
  EXPECT_EQ(Drawn(), (std::vector<std::string>{Tris(10), Tris(7), Tris(10), Tris(7)}))
      << "milliseconds mode adds the point";
  Pelgin::Var::vistra::FpsCounter.Set(0);
  DrawCounterNumber(2, 0, 7, 0, 0xFFFFFFFFu);
  Pelgin::Var::vistra::FpsCounter.Set(1);
  Pelgin::Var::config::Developer.Set(false);
  DrawCounterNumber(2, 0, 7, 0, 0xFFFFFFFFu);
  // One check covers both calls above, as neither may add a draw.
  EXPECT_TRUE(Drawn().empty()) << "no counter with it switched off or outside developer mode";
}

TEST_F(CounterFixture, FrameTimesBecomeFramesPerSecondOrMilliseconds)
{
  Drawn();
  DrawFrameTimeCounterFor(0);
  EXPECT_EQ(Drawn(), (std::vector<std::string>{Tris(9), Tris(9), Tris(9), Tris(9), Tris(9), Tris(9)}))
      << "no time: 999 fps";
  DrawFrameTimeCounterFor(1234);
  // The time is in hundredths of a millisecond: 1000 / 12.34 is about 81.04, cut to 81 and drawn
  // as 1, then 8.
  EXPECT_EQ(Drawn(), (std::vector<std::string>{Tris(1), Tris(8), Tris(1), Tris(8)})) << "12.34 ms: 81 fps";
  Pelgin::Var::vistra::FpsCounter.Set(2);
  DrawFrameTimeCounterFor(1234);
  // The same time shows whole milliseconds, 12, padded to three digits; the leading zero is drawn
  // last.
  EXPECT_EQ(Drawn(), (std::vector<std::string>{Tris(10), Tris(2), Tris(1), Tris(0), Tris(10), Tris(2), Tris(1),
                                               Tris(0)}))
      << "milliseconds: 012";
}
