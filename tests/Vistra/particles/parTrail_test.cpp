// Trails: the cross-section from the parent's numbered spots, the ring's
// draw range and shared index buffers, sampling after pauses, the trail
// flag and the missing-texture report, over a parent whose spots move on a
// fixed path.
#include "Vistra/particles/parTrail.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/testLogCapture.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/render/reBuffers.h"
#include "tests/Vistra/particles/parDrawFixture.h"

namespace {

using namespace Vistra;

// Spot j sits 100 world units per index along y and moves along x by one
// unit per ms, so a sample's position tells the time it was posed at.
struct PathParent final : ITrailParent
{
  std::map<std::string, int32_t> spots;
  int32_t FindSpot(const char* pType) override
  {
    auto it = spots.find(pType);
    return it == spots.end() ? -1 : it->second;
  }
  Corvel::Vec3F GetSpotPos(int32_t nSpot, int32_t nTime) override
  {
    return {float(nTime), float(nSpot) * 100.0f, 500.0f};
  }
  Corvel::Vec3F GetCentre() override { return {0.0f, 0.0f, 5.0f}; }
  void Name(const char* pStem, int32_t nCount)
  {
    for (int32_t k = 1; k <= nCount; ++k)
      spots[pStem + std::to_string(k)] = k - 1;
  }
};

class TrailTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Pelgin::Var::vistra::MaxTrails.value = 3;
    Pelgin::Var::vistra::MaxTrailLength.value = 6;
    Pelgin::Var::vistra::TrailSamplingTime.value = 5;
    Trails::ResetForTests();
    Vistra::vd3d::DeviceConfig config;
    Vistra::vd3d::D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = params.BackBufferHeight = 16;
    pDevice = new Vistra::vd3d::NullDevice(config, params);
    VertexBuffer::SetDevice(pDevice);
    IndexBuffer::SetDevice(pDevice);
    Trails::Init(pDevice, nullptr);
    SetParticleTextureLookup(&ParticleDrawTest::FakeTextureHandle);
    klass.name = "Sword";
    klass.texture = "trail.dds";
    klass.nSampleLength = 100;
    parent.Name("trail", 3);
    in.bActive = true;
    in.pParent = &parent;
    in.attachSpot = "trail2";
    in.pClass = &klass;
  }
  void TearDown() override
  {
    Trails::ResetForTests();
    SetParticleTextureLookup(nullptr);
    VertexBuffer::SetDevice(nullptr);
    IndexBuffer::SetDevice(nullptr);
    pDevice->Release();
    Pelgin::Var::vistra::MaxTrails.value = 40;
    Pelgin::Var::vistra::MaxTrailLength.value = 128;
  }
  // Visits at the given times, one engine frame each.
  void Visit(TrailRenderObj& trail, std::initializer_list<int32_t> times)
  {
    for (int32_t t : times)
      trail.Update(in, t, ++nFrame);
  }
  // The times the ring's rows in use were posed at, oldest first.
  static std::vector<int32_t> RowTimes(const TrailRenderObj& trail)
  {
    std::vector<int32_t> out;
    uint32_t n = uint32_t(Trails::GetLength());
    for (uint32_t i = 0; i < trail.GetSampleCount(); ++i)
      out.push_back(int32_t(std::lround(trail.GetRing()[((trail.GetHead() + i) % n) * trail.GetWidth()].Pos[0] * 100.0f)));
    return out;
  }

  Vistra::vd3d::CoreDevice* pDevice = nullptr;
  PathParent parent;
  TrailClass klass;
  TrailInput in;
  int32_t nFrame = 0;
};

TEST_F(TrailTest, NumberedSpotsGiveTheCrossSection)
{
  const struct
  {
    int32_t nSpots;
    const char* pAttach;
    uint32_t uWidth; // 0: stays inactive
  } kCases[] = {{3, "trail2", 3}, {12, "trail1", 8}, {1, "trail1", 0}, {3, "trail", 3}, {3, "other7", 0}};
  for (const auto& c : kCases) {
    parent.spots.clear();
    parent.Name("trail", c.nSpots);
    in.attachSpot = c.pAttach;
    TrailRenderObj trail;
    Visit(trail, {10});
    EXPECT_EQ(trail.GetWidth(), c.uWidth) << c.nSpots << " " << c.pAttach;
    EXPECT_EQ(trail.GetSlot() >= 0, c.uWidth != 0) << c.nSpots << " " << c.pAttach;
  }
  // The slots went back with their trails: all three can be taken again.
  in.attachSpot = "trail1";
  TrailRenderObj a, b, c, d;
  for (TrailRenderObj* p : {&a, &b, &c})
    EXPECT_TRUE(p->Activate(in));
  EXPECT_FALSE(d.Activate(in)) << "no free slot";
}

TEST_F(TrailTest, OneSampleIsNotQueuedTwoDrawOneRowAndAFullRingStartsAtItsHead)
{
  ParticleDrawTest::CountingQueue queue;
  TrailRenderObj trail;
  Visit(trail, {10, 15});
  ASSERT_EQ(trail.GetSampleCount(), 1u);
  EXPECT_FALSE(trail.Render(&queue, 0, 1.0f, 0));
  Visit(trail, {20});
  ASSERT_TRUE(trail.Render(&queue, 0, 1.0f, 0));
  ASSERT_EQ(queue.Ops.size(), 1u);
  Geometry g;
  queue.Ops[0]->GetGeometry(g);
  EXPECT_EQ(g.uIndexCount, 2u * 6u) << "(W - 1) x 6";
  EXPECT_EQ(g.uStartIndex, 0u);
  EXPECT_EQ(g.pIndices, Trails::GetIndexBuffer(3));
  // The class asks for 100 samples: the ring of 6 rows holds 6; eight
  // samples drop the two oldest.
  Visit(trail, {25, 30, 35, 40, 45, 50});
  EXPECT_EQ(trail.GetSampleCount(), 6u);
  EXPECT_EQ(trail.GetHead(), 2u);
  trail.Op().GetGeometry(g);
  EXPECT_EQ(g.uStartIndex, 2u * 6u * 2u);
  EXPECT_EQ(g.uIndexCount, 5u * 2u * 6u);
  EXPECT_LE(g.uStartIndex + g.uIndexCount, 12u * 5u * 2u) << "ends inside the doubled rows";
  EXPECT_EQ(RowTimes(trail), (std::vector<int32_t>{25, 30, 35, 40, 45, 50}));
  VertexBuffer* pVB = nullptr;
  uint32_t uFirst = 0;
  trail.Op().GetVertexBuffer(pVB, uFirst);
  EXPECT_EQ(uFirst, uint32_t(trail.GetSlot()) * 6u * 8u);
}

TEST_F(TrailTest, IndicesWrapTheRingSoAnyRunOfRowsIsOneRange)
{
  const int32_t L = 6, W = 3;
  std::vector<uint16_t> indices(size_t(12 * (L - 1) * (W - 1)));
  Trails::FillIndices(indices.data(), L, W);
  // Row j's first quad joins ring row j mod L to row (j + 1) mod L.
  for (int32_t j = 0; j <= 2 * L - 3; ++j) {
    const uint16_t* q = &indices[size_t(j * (W - 1) * 6)];
    uint16_t c = uint16_t((j % L) * W), n = uint16_t(((j + 1) % L) * W);
    EXPECT_EQ((std::vector<uint16_t>(q, q + 6)),
              (std::vector<uint16_t>{c, uint16_t(c + 1), uint16_t(n + 1), c, uint16_t(n + 1), n}))
        << "row " << j;
  }
  IndexBuffer* pIB = Trails::GetIndexBuffer(W);
  ASSERT_NE(pIB, nullptr);
  ASSERT_EQ(pIB->GetCount(), indices.size());
  auto* p = static_cast<uint16_t*>(pIB->Lock(0, pIB->GetCount(), 0));
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(std::equal(indices.begin(), indices.end(), p)) << "the device buffer holds the same";
  pIB->Unlock();
}

TEST_F(TrailTest, APauseGivesOneSamplePerPeriodPosedAtItsOwnTime)
{
  TrailRenderObj trail;
  Visit(trail, {100, 112});
  EXPECT_EQ(RowTimes(trail), (std::vector<int32_t>{105, 110, 112}));
  // A pause far beyond the ring keeps only what the ring can hold.
  Visit(trail, {100000});
  EXPECT_EQ(RowTimes(trail), (std::vector<int32_t>{99975, 99980, 99985, 99990, 99995, 100000}));
  EXPECT_EQ(trail.GetLastSampleTime(), 100000);
}

TEST_F(TrailTest, ClearingTheFlagEmptiesTheRingAndRestartsItsTiming)
{
  TrailRenderObj trail;
  Visit(trail, {10, 15, 20});
  ASSERT_EQ(trail.GetSampleCount(), 2u);
  int32_t nSlot = trail.GetSlot();
  in.bActive = false;
  Visit(trail, {25});
  EXPECT_EQ(trail.GetSampleCount(), 0u);
  EXPECT_EQ(trail.GetLastSampleTime(), 0);
  EXPECT_EQ(trail.GetTotalLength(), 0.0f);
  EXPECT_EQ(trail.GetSlot(), nSlot) << "the slot stays taken";
  in.bActive = true;
  Visit(trail, {40, 45});
  EXPECT_EQ(RowTimes(trail), (std::vector<int32_t>{45})) << "the first visit only starts the clock";
}

TEST_F(TrailTest, AClassWithoutTextureIsReportedAndTriedAgain)
{
  klass.texture.clear();
  TrailRenderObj trail;
  {
    Corvel::Test::ScopedLogCapture log;
    Visit(trail, {10});
    EXPECT_NE(log.Text().find("No texture specified for trail object of class 'Sword'!"), std::string::npos)
        << log.Text();
  }
  EXPECT_EQ(trail.GetSlot(), -1);
  klass.texture = "trail.dds";
  Visit(trail, {20});
  EXPECT_GE(trail.GetSlot(), 0);
  EXPECT_EQ(trail.GetTexture(), ParticleDrawTest::FakeTextureHandle("trail.dds"));
}

} // namespace
