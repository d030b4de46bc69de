// The shape displacers: annulus radii and plane, evenly spaced circle
// points, sphere shells, segments and the polyline with its emitting
// stretch, its dynamic polygon and its points from the carrier's script.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/testParticles.h"
#include "Vistra/particles/parShapes.h"

using namespace Vistra::Particles;

namespace {

// Drives each displacer by hand in the order its derived state needs: fields are set, Prepare puts
// radii in order, a carrier's values come in through ValidateParams, and SetTransform converts
// between world and local offsets. Births then hands fresh particles to InitParticle, and the
// tests judge the resulting positions. Where positions are random, the checks are bounds on many
// births instead of exact values. The last test reaches the same fields through a script
// description and a placed copy.
const Corvel::Mat4F kIdentity = Corvel::Mat4Identity();

// The lifetime of 100 stands well apart from the 1 that DisplacerPolyLine writes into a particle
// it cannot place, so the tests can tell the two apart.
Particle Born(bool bWorldSpace = false)
{
  Particle p;
  p.bWorldSpace = bWorldSpace;
  p.nLifetime = 100;
  return p;
}

// Births from the behaviour at the origin.
template <class T> std::vector<Particle> Births(T& behavior, int nCount, bool bWorldSpace = false)
{
  std::vector<Particle> out;
  // Stays empty throughout: the particles are kept in out, so a behaviour gets no earlier births
  // from the list. What carries over between births is the behaviour's own state, such as the
  // regular circle's place on its ring.
  ParticleList list;
  for (int i = 0; i < nCount; ++i) {
    Particle p = Born(bWorldSpace);
    behavior.InitParticle(p, list, nullptr);
    out.push_back(p);
  }
  return out;
}

TEST(DisplacerCircleTest, ReversedRadiiGiveTheAnnulusInThePlaneOfTheNormal)
{
  struct Case
  {
    Corvel::Vec3F normal;
    int nFlatAxis; // the coordinate that stays 0
  };
  // A zero normal falls back to the XY plane. The lengths 5 and 3 and the negative sign show that
  // only the normal's axis matters for the plane.
  const Case cases[] = {{{0.0f, 0.0f, 0.0f}, 2}, {{0.0f, 0.0f, 5.0f}, 2}, {{1.0f, 0.0f, 0.0f}, 0}, {{0.0f, -3.0f, 0.0f}, 1}};
  SeedRandom(1);
  for (const Case& c : cases) {
    DisplacerCircle circle;
    circle.m_Normal.Set(c.normal);
    // Inner 2 and outer 1 are the wrong way round on purpose; Prepare has to swap them before any
    // birth.
    circle.m_InnerRadius.Set(2.0f);
    circle.m_OuterRadius.Set(1.0f);
    circle.Prepare();
    EXPECT_FLOAT_EQ(circle.m_InnerRadius.Get(), 1.0f);
    float fMin = 10.0f, fMax = 0.0f;
    for (const Particle& p : Births(circle, 2000)) {
      float af[3] = {p.position.x, p.position.y, p.position.z};
      ASSERT_NEAR(af[c.nFlatAxis], 0.0f, 1e-5f);
      float r = Corvel::Vec3Length(p.position);
      fMin = std::min(fMin, r);
      fMax = std::max(fMax, r);
    }
    EXPECT_GE(fMin, 1.0f - 1e-5f);
    // The outer radius itself is excluded, while the lower bound needs a tolerance because the
    // length is rounded.
    EXPECT_LT(fMax, 2.0f);
    EXPECT_GT(fMax - fMin, 0.9f) << "the whole annulus is used";
  }
}

TEST(DisplacerCircleTest, WorldParticlesOfAScaledCarrierGetHalfTheRadius)
{
  DisplacerCircle circle;
  // Equal radii leave only the angle random, so the distance from the centre is exact for a single
  // birth.
  circle.m_InnerRadius.Set(4.0f);
  circle.m_OuterRadius.Set(4.0f);
  circle.m_LocalPosition.Set({1.0f, 0.0f, 0.0f});
  circle.Prepare();
  Corvel::Mat4F scaled = Corvel::Mat4Identity();
  scaled.m[0][0] = scaled.m[1][1] = scaled.m[2][2] = 2.0f;
  Corvel::Mat4F inverse;
  ASSERT_TRUE(Corvel::Mat4Inverse(scaled, inverse));
  circle.SetTransform(scaled, inverse, kIdentity);
  EXPECT_FLOAT_EQ(circle.m_WorldPosition.Get().x, 2.0f) << "the local offset in world axes";
  // The carrier's scale of 2 doubles the offset, 1 to 2, but divides the radius, 4 to 2. The local
  // particle below keeps the offset 1 and the radius 4 as they were set.
  Particle world = Births(circle, 1, true)[0];
  EXPECT_NEAR(Corvel::Vec3Length(Corvel::Vec3Sub(world.position, {2.0f, 0.0f, 0.0f})), 2.0f, 1e-5f);
  Particle local = Births(circle, 1, false)[0];
  EXPECT_NEAR(Corvel::Vec3Length(Corvel::Vec3Sub(local.position, {1.0f, 0.0f, 0.0f})), 4.0f, 1e-5f);
}

TEST(DisplacerCircleTest, ARefreshedDynamicNormalTurnsThePlane)
{
  FakeCarrier carrier;
  DisplacerCircle circle;
  // An index makes the normal dynamic: it is read from the carrier's value 1, which is set only
  // after Prepare. ValidateParams must therefore rebuild the plane's axes too, or the births would
  // stay in the old plane.
  circle.m_Normal.nIndex = 1;
  circle.m_InnerRadius.Set(1.0f);
  circle.m_OuterRadius.Set(1.0f);
  circle.Prepare();
  circle.SetParamSource(&carrier);
  carrier.Set(1, 100); // normal (1, 0, 0): the YZ plane
  EXPECT_FALSE(circle.ValidateParams());
  for (const Particle& p : Births(circle, 50))
    ASSERT_NEAR(p.position.x, 0.0f, 1e-5f);
}

TEST(DisplacerCircleRegularTest, SuccessiveBirthsWalkTheSegments)
{
  DisplacerCircleRegular regular;
  regular.m_Radius.Set(2.0f);
  regular.m_Segments.Set(4);
  regular.Prepare();
  // Four segments are steps of 90 degrees at radius 2; the fifth birth wraps round to the first
  // point.
  const float afExpected[5][2] = {{2, 0}, {0, 2}, {-2, 0}, {0, -2}, {2, 0}};
  std::vector<Particle> births = Births(regular, 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(births[size_t(i)].position.x, afExpected[i][0], 1e-5f) << i;
    EXPECT_NEAR(births[size_t(i)].position.y, afExpected[i][1], 1e-5f) << i;
  }
  regular.m_Segments.Set(0);
  EXPECT_FLOAT_EQ(Corvel::Vec3Length(Births(regular, 1)[0].position), 0.0f) << "no segments: not moved";
}

TEST(DisplacerSphereAndLineTest, ShellAndSegment)
{
  SeedRandom(5);
  DisplacerSphere sphere;
  // The negative radius becomes 0 and the pair is put in order, so 3 and -1 end as inner 0 and
  // outer 3.
  sphere.m_fInnerRadius = 3.0f;
  sphere.m_fOuterRadius = -1.0f;
  sphere.m_LocalPosition = {0.0f, 0.0f, 10.0f};
  sphere.Prepare();
  EXPECT_EQ(sphere.m_fInnerRadius, 0.0f);
  EXPECT_EQ(sphere.m_fOuterRadius, 3.0f);
  for (const Particle& p : Births(sphere, 500))
    ASSERT_LT(Corvel::Vec3Length(Corvel::Vec3Sub(p.position, {0.0f, 0.0f, 10.0f})), 3.0f);

  DisplacerLine line;
  line.m_bWorldSpace = true;
  line.m_WorldPosition1 = {0.0f, 0.0f, 0.0f};
  line.m_WorldPosition2 = {4.0f, 0.0f, 0.0f};
  // Only the translation differs from identity. Had it been applied, the local end would be 4 - 10
  // = -6 instead of 4, and the births below would leave the range 0 to 4.
  line.SetTransform(Corvel::Mat4Translation(10.0f, 0.0f, 0.0f), Corvel::Mat4Translation(-10.0f, 0.0f, 0.0f),
                    kIdentity);
  EXPECT_FLOAT_EQ(line.m_LocalPosition2.x, 4.0f) << "offsets move without the translation";
  for (const Particle& p : Births(line, 200, true)) {
    ASSERT_GE(p.position.x, 0.0f);
    ASSERT_LT(p.position.x, 4.0f);
    ASSERT_EQ(p.position.y, 0.0f);
  }
}

// A carrier with a script polyline.
class PolylineCarrier final : public IParamSource
{
public:
  int32_t GetDynamicValue(int32_t nIndex) const override { return m_values.GetDynamicValue(nIndex); }
  bool IsWaitingForDestruction() const override { return m_bWaiting; }
  // Answers to the member name "polyline" alone; for another name it empties out, so no earlier
  // points remain in it.
  void GetScriptPoints(const char* pMember, std::vector<Corvel::Point>& out) const override
  {
    out = std::string(pMember) == "polyline" ? m_Points : std::vector<Corvel::Point>();
  }

  FakeCarrier m_values;
  std::vector<Corvel::Point> m_Points;
  bool m_bWaiting = false;
};

TEST(DisplacerPolyLineTest, DynamicPolygonClosesAndCapsItsCount)
{
  PolylineCarrier carrier;
  // Value 0 is the point count, then come x and y pairs in hundredths: (0, 0), (1, 0) and (1, 1)
  // once read.
  const int32_t anValues[] = {3, 0, 0, 100, 0, 100, 100};
  for (int32_t i = 0; i < 7; ++i)
    carrier.m_values.Set(i, anValues[i]);
  DisplacerPolyLine line;
  line.SetParamSource(&carrier);
  EXPECT_FALSE(line.ValidateParams()) << "always validated again";
  std::vector<DisplacerPolyLine::PointRecord> points = line.GetPoints();
  ASSERT_EQ(points.size(), 4u);
  EXPECT_FLOAT_EQ(points[2].local.x, 1.0f);
  EXPECT_FLOAT_EQ(points[2].local.y, 1.0f);
  EXPECT_FLOAT_EQ(points[3].local.x, 0.0f);
  // fLength runs along the line from its start, closing side included: 1 + 1 + sqrt(2).
  EXPECT_NEAR(points[3].fLength, 2.0f + std::sqrt(2.0f), 1e-5f);

  carrier.m_values.Set(0, 1000);
  line.ValidateParams();
  points = line.GetPoints();
  ASSERT_EQ(points.size(), size_t(DisplacerPolyLine::kMaxDynamicPoints) + 1) << "four points and the closing one";
  EXPECT_EQ(points[4].local.x, points[0].local.x);
}

TEST(DisplacerPolyLineTest, BirthsFollowTheEmittingStretch)
{
  PolylineCarrier carrier;
  // Script points are in hundredths, so this is 10 along x and then 10 along y, 20 in all.
  carrier.m_Points = {Corvel::Point(0, 0, 0), Corvel::Point(1000, 0, 0), Corvel::Point(1000, 1000, 0)};
  DisplacerPolyLine line;
  line.m_bWorldSpace = true;
  line.SetParamSource(&carrier);
  // Half of 20 is 10, exactly the corner, so births fall on the second segment, where x is 10.
  line.m_EmitStart.Set(0.5f);
  line.ValidateParams();
  ParticleList list;
  Particle early = Born(true);
  line.InitParticle(early, list, nullptr);
  EXPECT_EQ(early.nAge, 1) << "script points wait for a SetTransform";
  EXPECT_EQ(early.nLifetime, 1);
  line.SetTransform(Corvel::Mat4Translation(5.0f, 0.0f, 0.0f), Corvel::Mat4Translation(-5.0f, 0.0f, 0.0f), kIdentity);
  // Unlike DisplacerLine's offsets, these are full world positions: 10 - 5 = 5 in the carrier's
  // space.
  EXPECT_FLOAT_EQ(line.GetPoints()[1].local.x, 5.0f) << "points move with the translation";
  for (const Particle& p : Births(line, 300, true)) {
    ASSERT_FLOAT_EQ(p.position.x, 10.0f) << "the second half: the second segment";
    ASSERT_GE(p.position.y, 0.0f);
    ASSERT_LT(p.position.y, 10.0f);
  }
  // 0.75 of 20 is 15, which is 5 into the second segment. The end at 0.25 lies before it and is
  // not used.
  line.m_EmitStart.Set(0.75f);
  line.m_EmitEnd.Set(0.25f);
  for (const Particle& p : Births(line, 20, true))
    ASSERT_FLOAT_EQ(p.position.y, 5.0f) << "start above end: the single point at the start";
}

TEST(DisplacerPolyLineTest, WithoutPointsEveryBirthDiesAtTheNextStep)
{
  PolylineCarrier carrier;
  carrier.m_bWaiting = true;
  // Points are on offer and SetTransform is called below, so the empty list can only come from the
  // waiting flag.
  carrier.m_Points = {Corvel::Point(0, 0, 0), Corvel::Point(1000, 0, 0)};
  DisplacerPolyLine line;
  line.SetParamSource(&carrier);
  line.ValidateParams();
  line.SetTransform(kIdentity, kIdentity, kIdentity);
  EXPECT_TRUE(line.GetPoints().empty()) << "a carrier waiting for destruction is not read";
  Particle p = Births(line, 1)[0];
  EXPECT_EQ(p.nLifetime, 1);
  EXPECT_EQ(p.nAge, 1);
}

class ShapeScriptTest : public ParticleScriptTest
{
};

TEST_F(ShapeScriptTest, KeysReachTheShapes)
{
  // The units differ by key: radii are in thousandths, points in hundredths and the emitting
  // stretch in ten-thousandths, so 2500 is 0.25. The emitter is behaviour 0, which puts the shapes
  // at 1 to 5 in the order written.
  Describe(R"({ { name = "s", behaviors = {
      { class = "ParticleEmitter", bins = "A" },
      { class = "DisplacerCircle", bins = "A", inner_radius = 2000, outer_radius = 1000, normal = point(100, 0, 0),
        position = point(0, 0, 300) },
      { class = "DisplacerCircleRegular", bins = "A", radius = 1500, segments = Dyn(2) },
      { class = "DisplacerSphere", bins = "A", world_space = true, position = point(100, 200, 300),
        inner_radius = 500, outer_radius = 250 },
      { class = "DisplacerLine", bins = "A", position1 = point(0, 0, 0), position2 = point(400, 0, 0) },
      { class = "DisplacerPolyLine", bins = "A", emit_start = 2500, emit_end = 7500 } } } })");
  RenderObj* pSystem = Prototype("s");
  ASSERT_NE(pSystem, nullptr);
  // A cast to a reference throws when the class is wrong, so a behaviour out of order fails the
  // test here instead of being misread.
  auto& circle = dynamic_cast<DisplacerCircle&>(*pSystem->GetBehavior(1));
  // The script gives the radii reversed, so finding them in order shows that the prototype's
  // behaviours are already prepared.
  EXPECT_FLOAT_EQ(circle.m_InnerRadius.Get(), 1.0f);
  EXPECT_FLOAT_EQ(circle.m_OuterRadius.Get(), 2.0f);
  EXPECT_FLOAT_EQ(circle.m_LocalPosition.Get().z, 3.0f);
  // The normal lies along x, so an axis of the circle's plane can have no x part.
  EXPECT_FLOAT_EQ(circle.m_AxisA.Get().x, 0.0f);
  auto& regular = dynamic_cast<DisplacerCircleRegular&>(*pSystem->GetBehavior(2));
  EXPECT_FLOAT_EQ(regular.m_Radius.Get(), 1.5f);
  // Dyn(2) is kept as an index to read from the carrier later, not as the number of segments.
  EXPECT_EQ(regular.m_Segments.nIndex, 2);
  auto& sphere = dynamic_cast<DisplacerSphere&>(*pSystem->GetBehavior(3));
  // world_space sends the position to the world field; the line below leaves the key out and its
  // ends go to the local fields.
  EXPECT_FLOAT_EQ(sphere.m_WorldPosition.y, 2.0f);
  EXPECT_FLOAT_EQ(sphere.m_fOuterRadius, 0.5f);
  auto& line = dynamic_cast<DisplacerLine&>(*pSystem->GetBehavior(4));
  EXPECT_FLOAT_EQ(line.m_LocalPosition2.x, 4.0f);
  auto& poly = dynamic_cast<DisplacerPolyLine&>(*pSystem->GetBehavior(5));
  EXPECT_FLOAT_EQ(poly.m_EmitStart.Get(), 0.25f);
  EXPECT_FLOAT_EQ(poly.m_EmitEnd.Get(), 0.75f);
  RenderObj* pLive = PlaceAtOrigin("s");
  ASSERT_NE(pLive, nullptr);
  EXPECT_FLOAT_EQ(dynamic_cast<DisplacerCircle&>(*pLive->GetBehavior(1)).m_OuterRadius.Get(), 2.0f) << "clones copy";
  // The placed instance is held by the caller and has to be let go here.
  pLive->Release();
}

} // namespace
