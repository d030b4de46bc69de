// Particle vertices: byte texture coordinates of animation frames, rotation
// words and bytes, quantised positions at the box edge, corner offsets of
// the largest particle, and which ops oriented particles fill.
#include <gtest/gtest.h>

#include "tests/Vistra/particles/parDrawFixture.h"

using namespace Vistra;
using namespace ParticleDrawTest;

TEST(ParticleVertexBytes, RotationWordsAndBytesFollowTheSignedRemainder)
{
  struct Case
  {
    float fDegrees;
    int16_t nWord;
    uint8_t uByte;
  };
  const Case kCases[] = {{450.0f, 1024, 215}, {-90.0f, -1024, 41}, {0.0f, 0, 0}, {180.0f, 2048, 175}};
  for (const Case& c : kCases) {
    int16_t n = ParticleRotation16(c.fDegrees);
    EXPECT_EQ(n, c.nWord) << c.fDegrees;
    EXPECT_EQ(ParticleRotationByte(n), c.uByte) << c.fDegrees;
  }
}

TEST(ParticleVertexBytes, QuantisedPositionsSpanTheBoxExactly)
{
  EXPECT_EQ(QuantiseAxis(3.0f, 1.0f, 2.0f), 32767);
  EXPECT_EQ(QuantiseAxis(-1.0f, 1.0f, 2.0f), -32767);
  EXPECT_EQ(QuantiseAxis(1.0f, 1.0f, 2.0f), 0);
  EXPECT_EQ(QuantiseAxis(5.0f, 5.0f, 0.0f), 0) << "a flat box keeps every point at its centre";
}

TEST_F(DrawTest, AFrameCellGivesItsShrunkTexCoordBytes)
{
  Describe("{ { name = 'f', behaviors = { { class = 'ParticleEmitter', frames = point(4, 2) } } } }");
  ParRenderObj& obj = Object("f");
  auto p = Spark({0, 0, 0}, 1.0f);
  p.nFrameColumn = 3;
  p.nFrameRow = 1;
  obj.GetInstance()->GetParticles().push_back(p);
  obj.BuildVertices();
  ASSERT_EQ(obj.Op(0)->Back.uCount, 1u);
  const ParticleVertex* v = Vertices(obj, 0);
  // Vertex 0 bottom left, 1 bottom right, 2 top right, 3 top left.
  EXPECT_EQ(v[0].Tex[0], 135);
  EXPECT_EQ(v[1].Tex[0], 179);
  EXPECT_EQ(v[2].Tex[1], 90);
  EXPECT_EQ(v[0].Tex[1], 179);
}

TEST_F(DrawTest, TheLargestParticleSpansTheFullCornerRangeAtTheBoxEdge)
{
  Describe("{ { name = 'b', behaviors = { { class = 'ParticleEmitter', shader = 'Add' } } } }");
  ParRenderObj& obj = Object("b");
  auto& list = obj.GetInstance()->GetParticles();
  list.push_back(Spark({0, 0, 0}, 0.5f));
  list.push_back(Spark({4, 2, 1}, 2.0f));
  obj.BuildVertices();
  const ParRenderOp& op = *obj.Op(0);
  ASSERT_EQ(op.Back.uCount, 2u);
  EXPECT_FLOAT_EQ(op.Back.fMaxSize, 2.0f);
  const ParticleVertex* v = Vertices(obj, 0);
  const ParticleVertex* big = v + 4;
  EXPECT_EQ(big[0].W, 128 - 126);
  EXPECT_EQ(big[2].W, 128 + 126);
  EXPECT_EQ(big[0].Tex[3], 128 - 126);
  EXPECT_EQ(big[2].Tex[3], 128 + 126);
  EXPECT_EQ(v[1].W, 128 + 31) << "a quarter of the size gets a quarter of the range";
  // The box grows by 0.75 of the largest size: the far particle sits inside it.
  EXPECT_LT(big[0].Pos[0], 32767);
  EXPECT_FLOAT_EQ(op.Box[3], 4.0f + 1.5f);
}

TEST_F(DrawTest, APointParticleAtTheBoxMaximumQuantisesToTheTop)
{
  Describe("{ { name = 'b', behaviors = { { class = 'ParticleEmitter', shader = 'Add' } } } }");
  ParRenderObj& obj = Object("b");
  auto& list = obj.GetInstance()->GetParticles();
  list.push_back(Spark({-1, -3, 0}, 0.0f));
  list.push_back(Spark({1, 5, 2}, 0.0f));
  obj.BuildVertices();
  const ParticleVertex* v = Vertices(obj, 0);
  EXPECT_EQ(v[4].Pos[0], 32767);
  EXPECT_EQ(v[4].Pos[1], 32767);
  EXPECT_EQ(v[4].Pos[2], 32767);
  EXPECT_EQ(v[0].Pos[1], -32767);
}

TEST_F(DrawTest, ParticlesWithFacingFlagsFillOnlyTheOrientedOps)
{
  Describe("{ { name = 'o', behaviors = { { class = 'ParticleEmitter' } } } }");
  ParRenderObj& obj = Object("o");
  auto p = Spark({0, 0, 0}, 1.0f);
  p.uFacingFlags = 1;
  p.facing = {0, 0, 1};
  obj.GetInstance()->GetParticles().assign(3, p);
  obj.BuildVertices();
  EXPECT_EQ(obj.Op(0)->Back.uCount, 0u);
  EXPECT_EQ(obj.Op(0)->BackVB.GetDeviceBuffer(), nullptr);
  ASSERT_EQ(obj.Op(1)->Back.uCount, 3u);
  const ParticleVertex* v = Vertices(obj, 1);
  // A flat quad facing up: corners differ in x and y, share z, normal (0, 0, 1).
  EXPECT_EQ(v[0].Pos[2], v[2].Pos[2]);
  EXPECT_NE(v[0].Pos[0], v[2].Pos[0]);
  EXPECT_EQ(v[0].W, 255);
  EXPECT_EQ(v[0].Tex[2], 127);
}
