// The game render objects' count and its counter on the recorder: the count
// follows the objects' lifetimes, and the counter draws exactly what the
// frame counter's digits draw for that number at column 1, row 1, in the
// colour of its band.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdTrace.h"
#include "Vistra/device/vdTracingDevice.h"
#include "Vistra/render/reFrameCounter.h"
#include "Vistra/scene/scObjectCounter.h"
#include "tests/Vistra/render/reCounterVars.h"
#include "tests/Vistra/render/reEffectFolder.h"

using namespace Vistra;

namespace {

struct ObjectCounterFixture : Vistra::Test::TracedEffectFixture
{
  void SetUp() override
  {
    ASSERT_NO_FATAL_FAILURE(Vistra::Test::MountEffectFolder(dir, "objcounter_fx", Vistra::Test::CounterEffects()));
    Vistra::Test::ShowCounter(1);
    Start(320, 240);
    OpenShaderCache();
  }
  void TearDown() override
  {
    Pelgin::Var::vistra::ObjectCounter.Set(0);
    Finish();
    Vistra::Test::RestoreCounterVars();
  }
  // The device calls recorded since the last call (matrices, states and
  // draws with their vertex data), each without its state reference and
  // with the state blocks' running numbers left out.
  std::vector<std::string> Calls()
  {
    std::vector<std::string> out;
    const vd3d::Trace trace = vd3d::Trace::Parse(pTracer->Text());
    const auto& records = trace.Records();
    static const std::regex kBlock("sb[0-9]+");
    for (size_t i = m_uSeen; i < records.size(); ++i)
      out.push_back(std::regex_replace(records[i].text.substr(0, records[i].text.find(" @")), kBlock, "sb"));
    m_uSeen = std::max(m_uSeen, records.size());
    return out;
  }
  size_t m_uSeen = 0;
};

TEST(ObjectCount, FollowsTheHoldersLifetimes)
{
  int32_t nBase = GetGameRenderObjectCount();
  {
    std::vector<ObjectCount> objects(3);
    EXPECT_EQ(GetGameRenderObjectCount(), nBase + 3);
    std::vector<ObjectCount> copies = objects;
    EXPECT_EQ(GetGameRenderObjectCount(), nBase + 6) << "a copy is one more object";
  }
  EXPECT_EQ(GetGameRenderObjectCount(), nBase);
}

TEST_F(ObjectCounterFixture, DrawsTheCountInItsBandColourOnlyWhenAsked)
{
  int32_t nBase = GetGameRenderObjectCount();
  ASSERT_LT(nBase, 2000);
  std::vector<ObjectCount> objects(size_t(2000 - nBase));
  DrawCounterNumber(1, 1, 0, 0, 0xFFFFFFFFu); // the counter's effect made once
  Calls();
  DrawObjectCounter();
  EXPECT_TRUE(Calls().empty()) << "vistra.ObjectCounter 0 draws nothing";

  Pelgin::Var::vistra::ObjectCounter.Set(1);
  const struct
  {
    int32_t nCount;
    uint32_t uColor;
  } cases[] = {{2000, 0xFF4040FFu}, {2001, 0xFF00F000u}, {4001, 0xFFFFF000u}, {6001, 0xFFFF0000u}};
  for (const auto& c : cases) {
    objects.resize(size_t(c.nCount - nBase));
    DrawCounterNumber(1, 1, c.nCount, 0, c.uColor);
    std::vector<std::string> expected = Calls();
    ASSERT_EQ(std::count_if(expected.begin(), expected.end(),
                            [](const std::string& t) { return t.rfind("DrawIndexedPrimitiveUP", 0) == 0; }),
              8)
        << "four digits, outline and face";
    DrawObjectCounter();
    EXPECT_EQ(Calls(), expected) << c.nCount;
  }
}

} // namespace
