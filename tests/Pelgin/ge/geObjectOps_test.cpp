// Scene colour ramps, reverb values and the height-band clip of a vertex.
#include <gtest/gtest.h>

#include "Pelgin/ge/geObjectOps.h"

using namespace Pelgin;
using Corvel::Vec3F;

// A ramp holds the start value, the end value, the start time and the end time. Times outside are
// held to the nearer end, and at 500 the red is 127.5, cut to 0x7f. Channel 0 lands in the red
// byte, channel 3 in the top one.
TEST(ObjectOps, SceneColourRampsPerChannel)
{
  SceneColorParam red;
  red.ramps[0][0] = 0;
  red.ramps[0][1] = 255;
  red.ramps[0][2] = 0;
  red.ramps[0][3] = 1000;
  red.ramps[3][0] = 0x1ff; // alpha keeps its low 8 bits
  EXPECT_EQ(red.GetValue(500), 0xff7f0000u);
  EXPECT_EQ(red.GetValue(-100), 0xff000000u);
  EXPECT_EQ(red.GetValue(1000), 0xffff0000u);
  EXPECT_EQ(red.GetValue(5000), 0xffff0000u);
}

TEST(ObjectOps, ReverbValuesAreScaledAndHeldToTheirRanges)
{
  int32_t values[kReverbParams] = {};
  values[0] = -20000; // below -10000
  values[4] = 50;     // 0.05 s, below 0.1
  values[5] = 150;    // 1.5
  values[12] = 5;     // below 20
  float out[kReverbParams];
  GetReverbFromSceneParams(values, out);
  EXPECT_EQ(out[0], -10000.0f);
  EXPECT_FLOAT_EQ(out[4], 0.1f);
  EXPECT_FLOAT_EQ(out[5], 1.5f);
  EXPECT_EQ(out[12], 20.0f);
  EXPECT_STREQ(g_ReverbParamNames[14], "ReverbLFReference");
}

TEST(ObjectOps, VertexClippedToAHeightBand)
{
  const Vec3F v{0, 0, 0}, n1{100, 0, 0}, n2{0, 100, 0};
  std::vector<Vec3F> out;
  // The heights are passed apart from the points: 0 for the vertex, 30 and -5 for its neighbours,
  // with a band from 10 to 20. The crossing lies a third along the first edge, giving 33 and not
  // 33.33.
  ClipVertexToHeightBand(v, 0, n1, 30, n2, -5, 10, 20, out);
  ASSERT_EQ(out.size(), 1u) << "below the band: only the edge that rises into it";
  EXPECT_EQ(out[0].x, 33.0f);
  EXPECT_EQ(out[0].z, 10.0f);
  out.clear();
  ClipVertexToHeightBand(Vec3F{1.5f, 2.5f, 3.5f}, 15, n1, 0, n2, 0, 10, 20, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].x, 1.5f) << "inside the band the vertex stays as it is";
  out.clear();
  // From 40 down to 0 both edges cross the top at 20, halfway, so the vertex is replaced by two
  // points.
  ClipVertexToHeightBand(v, 40, n1, 0, n2, 0, 10, 20, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].x, 50.0f);
  EXPECT_EQ(out[1].y, 50.0f);
  EXPECT_EQ(out[1].z, 20.0f);
}
