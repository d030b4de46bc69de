// The trace of a small scenario through the tracing device, read back with
// the Trace API.
#include <gtest/gtest.h>

#include "Vistra/device/vdTrace.h"
#include "Vistra/device/vdTracingDevice.h"
#include "vdTestDevice.h"

using namespace Vistra::vd3d;
using namespace Vistra::vd3d::Test;

namespace {

std::string RunScenario(DeviceConfig config)
{
  config.name = "test64";
  return RunQuadScenario(new NullDevice(config, TestParams()));
}

} // namespace

TEST(TracingDevice, ScenarioReadsBackThroughTheTraceApi)
{
  DeviceConfig config = TestConfig(16);
  Trace trace = Trace::Parse(RunScenario(config));
  EXPECT_EQ(trace.Header(), "vtrace 1 backend=null config=test64");

  std::vector<TraceRecord> creates = trace.Calls("CreateTexture");
  ASSERT_EQ(creates.size(), 2u);
  EXPECT_EQ(creates[0].text, "CreateTexture tex1 64x64 L1 RENDERTARGET A8R8G8B8 DEFAULT");
  EXPECT_EQ(creates[1].result, "D3DERR_OUTOFVIDEOMEMORY");
  EXPECT_EQ(creates[1].args[0], "-");

  std::vector<TraceRecord> draws = trace.Draws();
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0].args[0], "TRIANGLESTRIP");
  // Equal states share one state record.
  EXPECT_EQ(draws[0].state, "S1");
  EXPECT_EQ(draws[1].state, "S2");
  EXPECT_EQ(draws[2].state, "S1");
  std::map<std::string, std::string> s = trace.StateAt(1);
  EXPECT_EQ(s["rt"], "surf2,-"); // the back buffer is surf1, tex1's level surf2
  EXPECT_EQ(s["ZFUNC"], "GREATER");
  EXPECT_EQ(s["CULLMODE"], "NONE");
  EXPECT_EQ(s["vp"], "0,0,64,64,0,1");
  EXPECT_EQ(trace.StateAt(0).count("ZFUNC"), 0u);
  EXPECT_TRUE(trace.StateAt(3).empty());

  EXPECT_TRUE(trace.InOrder({"SetRenderTarget 0 surf2", "Clear TARGET 0xFF102030", "DrawPrimitiveUP", "Present #1"}));
  EXPECT_FALSE(trace.InOrder({"Present", "Clear"}));
  // A target drawn since its clear has no known bytes here; a cleared one has.
  std::vector<TraceRecord> reads = trace.Calls("GetRenderTargetData");
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[0].args.back(), "data=undefined");
  EXPECT_NE(reads[1].args.back(), "data=undefined");

  Trace window = trace.Window("SetRenderTarget 0 surf1", "Present");
  ASSERT_EQ(window.Records().size(), 7u);
  EXPECT_EQ(window.Records().front().call, "SetRenderTarget");
  EXPECT_EQ(window.Records().back().call, "Present");
  EXPECT_TRUE(window.Draws().empty());
}

TEST(TracingDevice, TheSameScenarioGivesTheSameText)
{
  // Names come from creation numbers, never addresses: runs agree byte for byte.
  EXPECT_EQ(RunScenario(TestConfig(16)), RunScenario(TestConfig(16)));
}
