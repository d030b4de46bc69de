// Gravity with its limit, frames and rain slant, random speeds in a sphere
// and in a cone, the gravity well, friction, the tornado's turn table and
// the wind.
#include <gtest/gtest.h>

#include <cmath>

#include "common/testParticles.h"
#include "Vistra/particles/parForces.h"

using namespace Vistra::Particles;

namespace {

const Corvel::Mat4F kIdentity = Corvel::Mat4Identity();
constexpr float kDegrees = 57.2957795f;

// An instance at 20 steps per second to step behaviours against.
struct Stepper
{
  // Sets the step length to 0.05 s, the factor behind the expected speeds below.
  Stepper() { system.SetSimulFps(20); }
  RenderObj system;
  ParticleList list;
};

TEST(GravityTest, AcceleratesUntilTheLimit)
{
  Stepper s;
  Gravity gravity;
  gravity.m_Direction.Set({0.0f, 0.0f, -1.0f});
  gravity.m_Acceleration.Set(9.81f);
  gravity.m_MaxVelocity.Set(20.0f);
  gravity.Prepare();
  Particle p;
  p.nLifetime = 1000;
  float fPrevious = 0.0f;
  int nSteps = 0;
  // The bound of 100 only keeps a gravity that never gets there from looping forever. Each step
  // adds 0.4905: 40 steps reach 19.62, the 41st 20.11.
  for (; nSteps < 100 && -p.velocity.z < 20.0f; ++nSteps) {
    gravity.UpdateParticle(p, s.system);
    ASSERT_NEAR(p.velocity.z - fPrevious, -9.81f * 0.05f, 1e-4f);
    fPrevious = p.velocity.z;
  }
  EXPECT_EQ(nSteps, 41) << "9.81 / 20 per step passes 20 at the 41st";
  // The limit stops further gain but does not clamp: the speed stays at the 20.11 it overshot to,
  // hence the exact comparison.
  gravity.UpdateParticle(p, s.system);
  EXPECT_EQ(p.velocity.z, fPrevious) << "at the limit it keeps its speed";
}

TEST(GravityTest, StartKickAndFramesOfAWorldGravity)
{
  Gravity gravity;
  gravity.m_bWorldSpace = true;
  // The length of 100 must not count: after Prepare the start velocity of 3 gives a speed of 3,
  // not 300.
  gravity.m_Direction.Set({100.0f, 0.0f, 0.0f});
  gravity.m_Acceleration.Set(1.0f);
  gravity.m_StartVelocity.Set(3.0f);
  gravity.Prepare();
  // The carrier turned a quarter about Z: world +X is its local -Y.
  Corvel::Mat4F turn = Corvel::Mat4RotationAxis({0.0f, 0.0f, 1.0f}, 1.5707963f), inverse;
  ASSERT_TRUE(Corvel::Mat4Inverse(turn, inverse));
  // The inverse is what takes a world direction into the carrier's axes, for particles that live
  // there.
  gravity.SetTransform(turn, inverse, kIdentity);
  ParticleList list;
  Particle world, local;
  world.bWorldSpace = true;
  // The same gravity serves both kinds of particle: the world one gets its kick along +X as
  // written, the local one gets it turned into the carrier's axes.
  gravity.InitParticle(world, list, nullptr);
  gravity.InitParticle(local, list, nullptr);
  EXPECT_NEAR(world.velocity.x, 3.0f, 1e-5f);
  EXPECT_NEAR(local.velocity.y, -3.0f, 1e-5f);
  EXPECT_NEAR(local.velocity.x, 0.0f, 1e-5f);
}

// Carrier values read unsigned, so the negative acceleration is the
// script's; the dynamic direction makes every refresh repeat Prepare.
TEST(GravityTest, ANegativeAccelerationRefreshedKeepsOneLimit)
{
  FakeCarrier carrier;
  carrier.Set(1, 0);
  // The direction starts at carrier index 1, so value 3 is its z. With 100 there it points
  // straight up, and an acceleration of -5 yields z = -5.
  carrier.Set(3, 100);
  Gravity gravity;
  gravity.m_Direction.nIndex = 1;
  gravity.m_Acceleration.Set(-5.0f);
  gravity.m_MaxVelocity.Set(2.0f);
  gravity.SetParamSource(&carrier);
  gravity.Prepare();
  // Every refresh derives the signed limit anew from the acceleration's sign and the script's max
  // velocity. Flipping the stored value in place would change its sign from one refresh to the
  // next.
  for (int i = 0; i < 100; ++i)
    EXPECT_FALSE(gravity.ValidateParams());
  EXPECT_EQ(gravity.m_fLimit.load(), -2.0f);
  EXPECT_EQ(gravity.m_MaxVelocity.Get(), 2.0f) << "the script's limit is never flipped";
  EXPECT_FLOAT_EQ(gravity.m_LocalAcceleration.Get().z, -5.0f);
}

TEST(RandomSpeedTest, SphereGivesTheSpeedInEveryDirection)
{
  // A fixed seed makes the draws, and so the bias check, repeat on every run.
  SeedRandom(2);
  RandomSpeed speed;
  // Equal bounds fix the speed at 1, leaving only the direction random.
  speed.m_fMinSpeed = speed.m_fMaxSpeed = 1.0f;
  ParticleList list;
  Corvel::Vec3F sum;
  for (int i = 0; i < 1000; ++i) {
    Particle p;
    speed.InitParticle(p, list, nullptr);
    ASSERT_NEAR(Corvel::Vec3Length(p.velocity), 1.0f, 1e-5f);
    sum = Corvel::Vec3Add(sum, p.velocity);
  }
  // A thousand unit vectors in uniformly random directions add up to a length of about sqrt(1000),
  // or 32. A single shared direction would give 1000, so 100 leaves room for chance and still
  // catches a clear bias.
  EXPECT_LT(Corvel::Vec3Length(sum), 100.0f) << "no strong bias";
}

TEST(RandomSpeedTest, SprayDownFillsTheHollowCone)
{
  SeedRandom(4);
  RandomSpeedSpray spray;
  spray.m_Direction = {0.0f, 0.0f, -1.0f};
  spray.m_fMinAngle = 90.0f; // reversed: swapped
  spray.m_fAngle = 30.0f;
  spray.m_fMinSpeed = spray.m_fMaxSpeed = 2.0f;
  spray.Prepare();
  // The angles are full openings in degrees and the stored halves are in sixtieths of a degree.
  // After the swap 30 gives 15 * 60 = 900 and 90 gives 45 * 60 = 2700.
  EXPECT_EQ(spray.m_nMinHalfAngle, 15 * 60);
  EXPECT_EQ(spray.m_nMaxHalfAngle, 45 * 60);
  ParticleList list;
  // Each starts at the far end of the scale, so the first particle replaces both.
  float fLow = 90.0f, fHigh = 0.0f;
  for (int i = 0; i < 2000; ++i) {
    Particle p;
    spray.InitParticle(p, list, nullptr);
    ASSERT_NEAR(Corvel::Vec3Length(p.velocity), 2.0f, 1e-4f);
    // The spray points along -z, so -z / speed is the cosine of the angle from its axis. Between
    // 15 and 45 degrees it stays well below 1, where rounding could push acos out of its domain.
    float fAngle = std::acos(-p.velocity.z / 2.0f) * kDegrees;
    fLow = std::min(fLow, fAngle);
    fHigh = std::max(fHigh, fAngle);
  }
  EXPECT_GE(fLow, 15.0f - 0.01f);
  EXPECT_LT(fHigh, 45.0f);
  // Together with the bounds above this shows that the draws reach the rim and do not bunch near
  // the inner edge.
  EXPECT_GT(fHigh, 43.0f);

  // A world-space spray seen by a particle in the axes of a turned carrier.
  RandomSpeedSpray up;
  up.m_bWorldSpace = true;
  up.m_Direction = {1.0f, 0.0f, 0.0f};
  up.m_fMinSpeed = up.m_fMaxSpeed = 1.0f;
  up.Prepare();
  Corvel::Mat4F turn = Corvel::Mat4RotationAxis({0.0f, 0.0f, 1.0f}, 1.5707963f), inverse;
  ASSERT_TRUE(Corvel::Mat4Inverse(turn, inverse));
  // The carrier is moved as well as turned, but a velocity must only turn. World +X becomes the
  // local -Y, with nothing of the 5, 5, 5 in it.
  up.SetTransform(Corvel::Mat4Multiply(turn, Corvel::Mat4Translation(5, 5, 5)), inverse, kIdentity);
  Particle local;
  up.InitParticle(local, list, nullptr);
  EXPECT_NEAR(local.velocity.y, -1.0f, 1e-4f);
}

TEST(GravityWellTest, StartVelocityReplacesAndAccelerationPulls)
{
  Stepper s;
  GravityWell well;
  well.m_LocalCentre = {0.0f, 0.0f, 0.0f};
  well.m_fStartVelocity = 2.0f;
  well.m_fAcceleration = 10.0f;
  well.m_fMaxVelocity = 3.0f;
  // Gives the carrier's matrix and its inverse; the well derives its world centre here, the local
  // origin moved to y = 10.
  well.SetTransform(Corvel::Mat4Translation(0.0f, 10.0f, 0.0f), Corvel::Mat4Translation(0.0f, -10.0f, 0.0f),
                    kIdentity);
  EXPECT_FLOAT_EQ(well.m_WorldCentre.y, 10.0f);
  Particle p;
  p.position = {4.0f, 0.0f, 0.0f};
  p.velocity = {0.0f, 7.0f, 0.0f};
  // The particle is in the carrier's axes, so it heads for the local centre: from x = 4 that is -x
  // at speed 2. Its old velocity of 7 along y is dropped, not added to.
  well.InitParticle(p, s.list, nullptr);
  EXPECT_FLOAT_EQ(p.velocity.x, -2.0f);
  EXPECT_FLOAT_EQ(p.velocity.y, 0.0f);
  // One step adds 10 * 0.05 = 0.5 towards the centre. The second brings the speed to 3 and the
  // third adds nothing.
  well.UpdateParticle(p, s.system);
  EXPECT_FLOAT_EQ(p.velocity.x, -2.5f);
  well.UpdateParticle(p, s.system);
  well.UpdateParticle(p, s.system);
  EXPECT_FLOAT_EQ(p.velocity.x, -3.0f) << "stops gaining at the max velocity";
}

TEST(FrictionTest, DampsPerStepWhateverTheRate)
{
  // The factor applies once per step and is not scaled by the step length, so all three rates give
  // 10 * 0.95 = 9.5.
  for (int32_t nFps : {5, 20, 60}) {
    RenderObj system;
    system.SetSimulFps(nFps);
    Friction friction;
    friction.m_fFactor = 0.95f;
    friction.Prepare();
    Particle p;
    p.velocity = {10.0f, 0.0f, -4.0f};
    friction.UpdateParticle(p, system);
    EXPECT_FLOAT_EQ(p.velocity.x, 9.5f);
    EXPECT_FLOAT_EQ(p.velocity.z, -3.8f);
  }
  Friction negative;
  negative.m_fFactor = -1.0f;
  // Prepare raises a negative factor to 0; left at -1 it would reverse the velocity on every step.
  negative.Prepare();
  EXPECT_EQ(negative.m_fFactor, 0.0f);
}

TEST(TornadoTest, TableFollowsTheSpeedsAndTheStepLandsOnTheTurn)
{
  Tornado tornado;
  // The length of 5 must not affect the turn; only the axis direction counts.
  tornado.m_Axis = {0.0f, 0.0f, 5.0f};
  tornado.m_fStartRpm = 1000.0f;
  tornado.m_fMidRpm = 60.0f;
  tornado.m_fEndRpm = 120.0f;
  tornado.m_fMidPoint = -2.0f;
  tornado.Prepare();
  // A middle point below 0 is raised to 0, which leaves no stretch for the start speed to act in.
  EXPECT_EQ(tornado.m_fMidPoint, 0.0f);
  EXPECT_FLOAT_EQ(tornado.SpeedAt(0.0f), 60.0f) << "middle point 0 ignores the start speed";
  // Halfway from the middle point at 0 to the end at 1: between 60 and 120 lies 90.
  EXPECT_FLOAT_EQ(tornado.SpeedAt(0.5f), 90.0f);
  // The table holds the turn of one step, so this rate must match the 20 steps per second of the
  // Stepper below.
  tornado.ScaleTimes(20);
  // Entry 0 turns 60 rpm for 1/20 s: 18 degrees.
  Stepper s;
  Particle p;
  p.position = {1.0f, 0.0f, 0.0f};
  p.velocity = {0.0f, 0.0f, 2.0f};
  Tornado copy;
  // Neither Prepare nor ScaleTimes runs on the copy, so the turn checked below proves that the
  // table was copied too.
  copy.CopyFrom(tornado);
  copy.UpdateParticle(p, s.system); // an infinite lifetime uses entry 0
  // Moves the particle by hand through one step, because the tornado only sets the velocity.
  Corvel::Vec3F next = Corvel::Vec3Add(p.position, Corvel::Vec3Scale(p.velocity, 0.05f));
  EXPECT_NEAR(std::atan2(next.y, next.x) * kDegrees, 18.0f, 1e-3f);
  // The velocity follows the chord to the end point. Following the tangent would push the radius
  // out to about 1.048 in this one step.
  EXPECT_NEAR(std::hypot(next.x, next.y), 1.0f, 1e-5f);
  EXPECT_NEAR(next.z, 0.1f, 1e-5f) << "the drift along the axis stays";
}

TEST(WindTest, FieldMovesWorldParticlesOnly)
{
  Corvel::Vec3F w = WindField(300.0f, 700.0f, 123456);
  EXPECT_EQ(w.z, 0.0f);
  EXPECT_LE(std::fabs(w.x), 0.1f);
  EXPECT_NE(Corvel::Vec3Length(Corvel::Vec3Sub(w, WindField(300.0f, 700.0f, 623456))), 0.0f) << "it changes in time";
  Stepper s;
  Wind wind;
  wind.m_fFactor = 3.0f;
  // Limits the factor to 1 from above.
  wind.Prepare();
  EXPECT_EQ(wind.m_fFactor, 1.0f);
  // Set by hand in place of a value from the field, so that the expected gain is exact.
  wind.m_Velocity = {0.5f, 0.0f, 0.0f};
  Particle world, local;
  world.bWorldSpace = true;
  wind.UpdateParticle(world, s.system);
  wind.UpdateParticle(local, s.system);
  EXPECT_FLOAT_EQ(world.velocity.x, 0.5f) << "per step, without the step length";
  EXPECT_EQ(local.velocity.x, 0.0f);
}

class ForcesScriptTest : public ParticleScriptTest
{
};

TEST_F(ForcesScriptTest, KeysAreScaled)
{
  Describe(R"({ { name = "f", behaviors = {
      { class = "ParticleEmitter", bins = "A" },
      { class = "ParticleBehaviorGravityWind", bins = "A", direction = point(0, 0, -100), acceleration = 9810,
        max_vel = 20000, start_vel = Dyn(3) },
      { class = "ParticleBehaviorRandomSpeedSpray", bins = "A", direction = point(0, 0, 100), spread_angle = 9000,
        vel_min = 1000, vel_max = 2000 },
      { class = "ParticleBehaviorTornado", bins = "A", direction = point(0, 0, 100), start_rpm = 6000, mid_point = 500 },
      { class = "ParticleBehaviorFriction", bins = "A", friction = 950 },
      { class = "ParticleBehaviorWind", bins = "A" } } } })");
  RenderObj* pSystem = Prototype("f");
  ASSERT_NE(pSystem, nullptr);
  auto& gravity = dynamic_cast<Gravity&>(*pSystem->GetBehavior(1));
  // Acceleration and speeds are in thousandths (9810 is 9.81), and the direction's length of 100
  // is normalised away.
  EXPECT_FLOAT_EQ(gravity.m_LocalAcceleration.Get().z, -9.81f);
  EXPECT_FLOAT_EQ(gravity.m_fLimit.load(), 20.0f);
  // Dyn(3) stores a carrier index to be read later, not the number 3 as a speed.
  EXPECT_EQ(gravity.m_StartVelocity.nIndex, 3);
  auto& spray = dynamic_cast<RandomSpeedSpray&>(*pSystem->GetBehavior(2));
  // Angles are in hundredths of a degree: 9000 is a 90 degree opening, so half of it is 45.
  EXPECT_EQ(spray.m_nMaxHalfAngle, 45 * 60);
  EXPECT_FLOAT_EQ(spray.m_fMaxSpeed, 2.0f);
  auto& tornado = dynamic_cast<Tornado&>(*pSystem->GetBehavior(3));
  EXPECT_FLOAT_EQ(tornado.m_fStartRpm, 60.0f);
  EXPECT_FLOAT_EQ(tornado.m_fMidPoint, 0.5f);
  EXPECT_FLOAT_EQ(dynamic_cast<Friction&>(*pSystem->GetBehavior(4)).m_fFactor, 0.95f);
  // The script gives no factor, so this is the default.
  EXPECT_FLOAT_EQ(dynamic_cast<Wind&>(*pSystem->GetBehavior(5)).m_fFactor, 1.0f);
}

} // namespace
