// Particle vertices: byte texture coordinates of animation frames, rotation
// words and bytes, quantised positions at the box edge, corner offsets of
// the largest particle, random billboards against the scalar rules, which
// ops oriented particles fill, a sort order shorter than the list, and the
// four-at-a-time billboard writer against the one-at-a-time one over edge
// values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/particles/parBillboards.h"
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

// The rotation word over a wide spread of angles, and every byte the writer
// looks up, equal the plain formulas (whole turns cut with std::trunc).
TEST(ParticleVertexBytes, RotationsEqualThePlainFormulas)
{
  for (float f : {-1.0e12f, -3.0e9f, -720.5f, -359.99f, -0.001f, 0.0f, 0.49f, 359.0f, 1.0e7f, 2.0e9f, 7.5e11f}) {
    const float t = f / 360.0f;
    EXPECT_EQ(ParticleRotation16(f), int16_t(int32_t((t - std::trunc(t)) * 4096.0f))) << f;
  }
  for (int32_t n = -4095; n <= 4095; ++n)
    ASSERT_EQ(ParticleRotationByte(int16_t(n)), uint8_t(((n % 360) * 255) / 360)) << n;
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
  obj.BuildVertices(Corvel::Mat4Identity());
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
  obj.BuildVertices(Corvel::Mat4Identity());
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
  obj.BuildVertices(Corvel::Mat4Identity());
  const ParticleVertex* v = Vertices(obj, 0);
  EXPECT_EQ(v[4].Pos[0], 32767);
  EXPECT_EQ(v[4].Pos[1], 32767);
  EXPECT_EQ(v[4].Pos[2], 32767);
  EXPECT_EQ(v[0].Pos[1], -32767);
}

// Random billboards: every vertex byte the writer composes equals the
// scalar rules (quantised axes, corner bytes, frame bytes, rotation).
TEST_F(DrawTest, BillboardVerticesEqualTheScalarRules)
{
  Describe("{ { name = 'r', behaviors = { { class = 'ParticleEmitter', shader = 'Add', frames = point(4, 2) } } } }");
  ParRenderObj& obj = Object("r");
  auto& list = obj.GetInstance()->GetParticles();
  uint32_t x = 12345;
  auto next = [&x](float lo, float hi) {
    x = x * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(x >> 8) / 16777216.0f;
  };
  for (int i = 0; i < 300; ++i) {
    auto p = Spark({next(-30, 30), next(-5, 5), next(0, 0.001f)}, next(0.05f, 3));
    p.afSize[1] = next(0.05f, 3);
    p.fAngle = next(-2000, 2000);
    p.nFrameColumn = int8_t(i % 4);
    p.nFrameRow = int8_t((i / 7) % 2);
    p.uColor = x;
    list.push_back(p);
  }
  obj.BuildVertices(Corvel::Mat4Identity());
  const ParRenderOp& op = *obj.Op(0);
  ASSERT_EQ(op.Back.uCount, 300u);
  const ParticleVertex* v = Vertices(obj, 0);
  const float fShrink = float(Pelgin::Var::vistra::ParticleTexCoordsShrink) * 0.001f;
  for (size_t i = 0; i < list.size(); ++i) {
    const auto& p = list[i];
    const int16_t nRot = ParticleRotation16(p.fAngle);
    const int32_t ax = int32_t(p.afSize[0] * 1.0f / op.Back.fMaxSize * 126.0f);
    const int32_t ay = int32_t(p.afSize[1] * 1.0f / op.Back.fMaxSize * 126.0f);
    const uint8_t u0 = TexCoordByte(float(p.nFrameColumn) * 0.25f + fShrink);
    const uint8_t v1 = TexCoordByte((float(p.nFrameRow) + 1.0f) * 0.5f - fShrink);
    const ParticleVertex& c = v[4 * i]; // bottom left
    ASSERT_EQ(c.Pos[0], QuantiseAxis(p.position.x, op.Back.Centre.x, op.Back.Extent.x)) << i;
    ASSERT_EQ(c.Pos[1], QuantiseAxis(p.position.y, op.Back.Centre.y, op.Back.Extent.y)) << i;
    ASSERT_EQ(c.Pos[2], QuantiseAxis(p.position.z, op.Back.Centre.z, op.Back.Extent.z)) << i;
    ASSERT_EQ(c.W, uint8_t(128 - ax)) << i;
    ASSERT_EQ(c.Tex[3], uint8_t(128 - ay)) << i;
    ASSERT_EQ(c.Tex[0], u0) << i;
    ASSERT_EQ(c.Tex[1], v1) << i;
    ASSERT_EQ(c.Tex[2], ParticleRotationByte(nRot)) << i;
    ASSERT_EQ(c.Color, p.uColor) << i;
    ASSERT_EQ(c.Rot[0], nRot) << i;
    ASSERT_EQ(c.Rot[1], 0) << i;
  }
}

TEST_F(DrawTest, ParticlesWithFacingFlagsFillOnlyTheOrientedOps)
{
  Describe("{ { name = 'o', behaviors = { { class = 'ParticleEmitter' } } } }");
  ParRenderObj& obj = Object("o");
  auto p = Spark({0, 0, 0}, 1.0f);
  p.uFacingFlags = 1;
  p.facing = {0, 0, 1};
  obj.GetInstance()->GetParticles().assign(3, p);
  obj.BuildVertices(Corvel::Mat4Identity());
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

// A list longer than the sort array (budget 4, six particles): the sorted
// particles go first, the ones behind the order follow in list order, and
// every quad the op draws was written.
TEST_F(DrawTest, ParticlesBehindAShortSortOrderAreWrittenInListOrder)
{
  Pelgin::Var::vistra::MaxParticles.value = 4;
  Describe("{ { name = 's', behaviors = { { class = 'ParticleEmitter', shader = 'Blend', sort = true } } } }");
  ParRenderObj& obj = Object("s");
  ASSERT_TRUE(obj.NeedsSorting());
  ASSERT_EQ(pRenderer->GetSortArray().size(), 4u);
  auto spark = [](float z, uint32_t uColor, uint8_t uBin, uint8_t uFacing) {
    auto p = Spark({0, 0, z}, 1.0f, 0, uBin);
    p.uColor = uColor;
    p.uFacingFlags = uFacing;
    p.facing = {0, 0, 1};
    return p;
  };
  // Group 7 has no op: those particles take sort entries but draw nothing.
  obj.GetInstance()->GetParticles() = {spark(-1, 1, 7, 0), spark(0, 2, 0, 0), spark(5, 3, 0, 0),
                                       spark(-2, 4, 7, 0), spark(9, 5, 0, 0), spark(0, 6, 0, 1)};
  obj.BuildVertices(Corvel::Mat4Identity());
  struct Expect
  {
    uint32_t uOp;
    std::vector<uint32_t> colours;
  };
  const Expect kOps[] = {{0, {3, 2, 5}}, {1, {6}}};
  for (const Expect& e : kOps) {
    ASSERT_EQ(obj.Op(e.uOp)->Back.uCount, e.colours.size()) << "op " << e.uOp;
    const ParticleVertex* v = Vertices(obj, e.uOp);
    for (size_t i = 0; i < e.colours.size(); ++i)
      for (int c = 0; c < 4; ++c)
        EXPECT_EQ(v[4 * i + c].Color, e.colours[i]) << "op " << e.uOp << " quad " << i << " corner " << c;
  }
}

namespace BillboardWritersTest {

using Vistra::BillboardShared;
using Vistra::ParticleVertex;
using Vistra::Particles::Particle;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Particles in a box of centre (1, -2, 3), extent (10, 4, 2), largest size 2.
std::vector<Particle> EdgeParticles()
{
  std::vector<Particle> list;
  auto add = [&list](Corvel::Vec3F at, float fSize0, float fSize1, float fAngle) {
    Particle p;
    p.position = at;
    p.afSize[0] = fSize0;
    p.afSize[1] = fSize1;
    p.fAngle = fAngle;
    p.uColor = 0x9E3779B9u * uint32_t(list.size() + 1);
    list.push_back(p);
  };
  // Every rotation word, from the middle of its step.
  for (int32_t n = -4095; n <= 4095; ++n)
    add({float(n % 11) - 4.0f, float(n % 5) * 0.5f - 2.0f, 3.0f}, 1.0f, 0.5f, (float(n) + 0.5f) * 360.0f / 4096.0f);
  const float kAngles[] = {0.0f,   -0.0f,  1e-30f, -1e-30f, 360.0f, -720.0f, 359.999f,
                           1e7f,   -3.0e9f, 3.1e9f, 3.02e9f, 1e12f,  -1e12f,  kNaN,
                           kInf,   -kInf,  8388608.0f * 360.0f, -8388607.5f * 360.0f};
  for (float f : kAngles)
    add({0, 0, 0}, 2.0f, 2.0f, f);
  const Corvel::Vec3F kSpots[] = {{11, 2, 5},   {-9, -6, 1},     {1, -2, 3},
                                  {40, -40, 9}, {kNaN, 0, 0},    {0, kInf, 0},
                                  {0, 0, -kInf}, {1e30f, -1e30f, 0}, {10.999999f, -5.999999f, 4.9999f},
                                  {-9.000001f, 1.9999f, 1.000001f}};
  for (const Corvel::Vec3F& at : kSpots)
    add(at, 1.5f, 0.25f, 45.0f);
  const float kSizes[] = {0.0f, -0.0f, 2.0f, 2.5f, -1.0f, 1e-40f, kNaN, kInf, -kInf, 1e30f};
  for (float f : kSizes) {
    add({0.5f, 0.5f, 0.5f}, f, 1.0f, -30.0f);
    add({0.5f, 0.5f, 0.5f}, 1.0f, f, 30.0f);
  }
  return list;
}

TEST(BillboardWriters, FourAtATimeEqualsOneAtATime)
{
  const std::vector<Particle> list = EdgeParticles();
  std::vector<const Particle*> particles;
  std::vector<uint32_t> tex;
  for (const Particle& p : list) {
    particles.push_back(&p);
    // Frame bytes of all kinds, high bits set in some.
    tex.push_back(uint32_t(particles.size()) * 0x01F3A5C7u);
  }
  struct Case
  {
    const char* pWhat;
    BillboardShared shared;
  };
  const Case kCases[] = {
      {"a plain box", BillboardShared({1, -2, 3}, {10, 4, 2}, 1.0f, 2.0f)},
      {"a scaled object", BillboardShared({1, -2, 3}, {10, 4, 2}, 2.5f, 5.0f)},
      {"flat y and z", BillboardShared({1, -2, 3}, {10, 0, -0.0f}, 1.0f, 2.0f)},
      {"a NaN extent", BillboardShared({1, -2, 3}, {kNaN, 4, 2}, 1.0f, 2.0f)},
      {"no corner divisor", BillboardShared({1, -2, 3}, {10, 4, 2}, 0.0f, 0.0f)},
  };
  // An odd count: the last particles go one at a time in both.
  ASSERT_NE(list.size() % 4, 0u);
  for (const Case& c : kCases) {
    std::vector<ParticleVertex> four(4 * list.size()), one(4 * list.size());
    Vistra::WriteBillboards(four.data(), particles.data(), tex.data(), uint32_t(list.size()), c.shared);
    for (size_t i = 0; i < list.size(); ++i)
      Vistra::WriteBillboard(&one[4 * i], list[i], tex[i], c.shared);
    for (size_t i = 0; i < list.size(); ++i)
      ASSERT_EQ(std::memcmp(&four[4 * i], &one[4 * i], 4 * sizeof(ParticleVertex)), 0)
          << c.pWhat << ": particle " << i << " angle " << list[i].fAngle << " size " << list[i].afSize[0] << ", "
          << list[i].afSize[1];
  }
}

// The one-at-a-time writer's corners and frame bytes: bottom left, bottom
// right, top right, top left, the rotation byte beside the Y corner byte.
TEST(BillboardWriters, CornersTakeTheirFrameAndOffsetBytes)
{
  Particle p;
  p.position = {1, -2, 3};
  p.afSize[0] = 2.0f;
  p.afSize[1] = 1.0f;
  p.fAngle = 90.0f;
  p.uColor = 0x80402010u;
  const uint8_t u[2] = {10, 20}, v[2] = {30, 40};
  ParticleVertex out[4];
  Vistra::WriteBillboard(out, p, Vistra::PackTexBytes(u, v), BillboardShared({1, -2, 3}, {10, 4, 2}, 1.0f, 2.0f));
  const uint16_t kW[4] = {2, 254, 254, 2};
  const uint8_t kU[4] = {10, 20, 20, 10}, kV[4] = {40, 40, 30, 30}, kY[4] = {65, 65, 191, 191};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out[i].Pos[0], 0);
    EXPECT_EQ(out[i].W, kW[i]) << i;
    EXPECT_EQ(out[i].Color, 0x80402010u);
    EXPECT_EQ(out[i].Tex[0], kU[i]) << i;
    EXPECT_EQ(out[i].Tex[1], kV[i]) << i;
    EXPECT_EQ(out[i].Tex[2], Vistra::ParticleRotationByte(1024)) << i;
    EXPECT_EQ(out[i].Tex[3], kY[i]) << i;
    EXPECT_EQ(out[i].Rot[0], 1024);
    EXPECT_EQ(out[i].Rot[1], 0);
  }
}

} // namespace BillboardWritersTest
