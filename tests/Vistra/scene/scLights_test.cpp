// The light registry: slots, the active set, records from the owner's words and colour animation.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "Vistra/frame/frCamera.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/scene/scLights.h"

namespace {

using namespace Vistra::Lights;

// The tests fill an owner's packed words, register it, run UpdateAll and read a copy of its record
// back by slot number. The fixture resets the registry before and after each of its tests, because
// the table is shared by the whole process and the slot checks count from 0. Lengths in the owner
// are centimetres, those in the record metres. UnpackColor and GetLightSphere are checked
// directly, without registering a light.
constexpr uint32_t Packed(uint32_t r, uint32_t g, uint32_t b, uint32_t intensity)
{
  // Nothing is masked, so each argument must stay within 0 to 255 or it spills into its neighbour.
  // Packed(255, 255, 255, 100) is 0x64FFFFFF.
  return intensity << 24 | r << 16 | g << 8 | b;
}

class LightRegistry : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ResetForTest();
    Init();
  }
  void TearDown() override { ResetForTest(); }

  // A visible white point light, inner radius 1 m, radius 5 m, no period.
  LightOwner& Add()
  {
    LightOwner& o = owners.emplace_back();
    o.words[0] = o.words[1] = Packed(255, 255, 255, 100);
    o.words[3] = 100;
    o.words[4] = 500;
    o.words[5] = o.words[6] = uint32_t(-1);
    RegisterLight(o);
    return o;
  }
  // Returns a copy, so call it again after each update. A failed lookup marks the test failed but
  // does not stop it.
  LightRecord Record(const LightOwner& o)
  {
    LightRecord r;
    EXPECT_TRUE(GetRecord(o.nSlot, r));
    return r;
  }

  // A deque, because adding at its end leaves references to earlier owners valid. Tests keep such
  // references across Add, and a record points back at its owner.
  std::deque<LightOwner> owners;
  SceneColors colors;
};

TEST_F(LightRegistry, SlotsGrowTheTableAndAreReusedLowestFirst)
{
  EXPECT_EQ(Add().nSlot, 0);
  for (int i = 1; i < 512; ++i)
    Add();
  EXPECT_EQ(GetTableSize(), 512);
  // Slots 0 to 511 are taken, so this light has to extend the table by one.
  LightOwner& extra = Add();
  EXPECT_EQ(extra.nSlot, 512);
  EXPECT_EQ(GetTableSize(), 513);

  LightOwner& third = owners[3];
  SetFlags(third, eLightTypeSpot | elfHasSpecular | elfSeen);
  UnregisterLight(third);
  EXPECT_EQ(third.nSlot, -1);
  LightRecord released;
  // A released slot can still be read; its radius is tiny rather than zero.
  ASSERT_TRUE(GetRecord(3, released));
  EXPECT_EQ(released.m_flags, 0u);
  EXPECT_FLOAT_EQ(released.m_radius, 0.0001f);
  LightOwner& again = Add();
  EXPECT_EQ(again.nSlot, 3);
  EXPECT_EQ(Record(again).m_flags & (kTypeMask | elfHasSpecular), 0u) << "a reused slot starts fresh";
}

TEST_F(LightRegistry, RecordsStayPutWhileTheTableGrows)
{
  LightOwner& first = Add();
  LightRecord before = Record(first);
  for (int i = 0; i < 1100; ++i)
    Add();
  EXPECT_EQ(GetTableSize(), 1101);
  LightRecord after = Record(first);
  EXPECT_EQ(after.m_pOwner, &first);
  EXPECT_FLOAT_EQ(after.m_radius, before.m_radius);
}

TEST_F(LightRegistry, UnseenLightLeavesTheActiveSetOnTheThirdFrame)
{
  LightOwner& o = Add();
  std::vector<int32_t> slots;
  std::vector<LightRecord> records;
  // Nothing marks the light as seen again after it registers, so frames 1 and 2 still list it and
  // frame 3 lists none.
  for (int nFrame = 1; nFrame <= 3; ++nFrame) {
    NextFrame();
    UpdateAll(0, 0, colors);
    CopyActiveLights(slots, records);
    EXPECT_EQ(slots.size(), nFrame < 3 ? 1u : 0u) << "frame " << nFrame;
  }
  EXPECT_EQ(Record(o).m_flags & elfSeen, 0u);
}

TEST_F(LightRegistry, RecordFollowsTheOwner)
{
  LightOwner& o = Add();
  o.words[3] = o.words[4] = 300; // radius equal to the inner radius
  o.world = Corvel::Mat4Translation(10.0f, 20.0f, 3.0f);
  // The same place as the matrix gives, in centimetres: 1000 / 100 = 10 m.
  o.pos = {1000, 2000, 300};
  UpdateAll(0, 0, colors);
  LightRecord r = Record(o);
  // Equal radii leave no falloff distance to divide by, yet the inverse has to stay finite.
  EXPECT_FLOAT_EQ(r.m_attenInv, 100.0f);
  EXPECT_FLOAT_EQ(r.m_color[3], -100.0f);
  EXPECT_FLOAT_EQ(r.m_pos.x, 10.0f);
  EXPECT_EQ(r.m_moved, 1u);
  EXPECT_NEAR(r.m_dir.x, 1.0f, 1e-5f);

  o.bVisible = false;
  UpdateAll(0, 0, colors);
  r = Record(o);
  EXPECT_EQ(o.nSlot, 0) << "a hidden owner keeps its slot";
  EXPECT_FLOAT_EQ(r.m_radius, 0.0001f);
  EXPECT_FLOAT_EQ(r.m_brightness, 0.0f);
  EXPECT_NE(r.m_flags & elfOff, 0u);
}

TEST(LightColor, UnpacksIntensityAndOverbright)
{
  Corvel::Vec3F full = UnpackColor(Packed(255, 0, 255, 255));
  // Intensity counts in hundredths: 255 scales a full channel to 2.55, which is raised to 2.2 and
  // then doubled. At intensity 100 a full channel therefore gives 2.
  EXPECT_NEAR(full.x, std::pow(2.55f, 2.2f) * 2.0f, 1e-4f);
  EXPECT_FLOAT_EQ(full.y, 0.0f);
  Corvel::Vec3F black = UnpackColor(Packed(255, 255, 255, 0));
  EXPECT_FLOAT_EQ(black.x + black.y + black.z, 0.0f);
}

TEST_F(LightRegistry, ColourAnimationModes)
{
  LightOwner& o = Add();
  o.words[0] = Packed(255, 255, 255, 100); // linear 2 after overbright
  o.words[1] = Packed(0, 0, 0, 100);
  o.words[5] = 1000;
  o.words[6] = 3000;
  struct Case
  {
    uint32_t uMode;
    int32_t nTime;
    float fRed; // < 0: between 0 and 2, not fixed
  };
  // Mode 1 holds the first colour before 1000, the second after 3000, and blends between them.
  // Time 2000 is halfway, (2 + 0) / 2 = 1; the blend is of linear values, as halving the packed
  // channel would give about 0.44. Mode 0 ignores the second colour.
  const Case cases[] = {
    {1, 500, 2.0f}, {1, 2000, 1.0f}, {1, 9000, 0.0f}, {0, 2000, 2.0f}, {2, 1000, -1.0f}, {2, 5000, -1.0f},
  };
  for (const Case& c : cases) {
    o.words[2] = c.uMode;
    UpdateAll(c.nTime, 0, colors);
    float fRed = Record(o).m_color[0];
    if (c.fRed >= 0.0f) {
      EXPECT_NEAR(fRed, c.fRed, 1e-4f) << "mode " << c.uMode << " at " << c.nTime;
    } else {
      EXPECT_TRUE(fRed >= 0.0f && fRed <= 2.0f) << "mode " << c.uMode << " at " << c.nTime;
    }
  }
  // Flicker loops once per period: the same phase one or two periods on.
  o.words[2] = 2;
  // The period is 3000 - 1000 = 2000 long. Time 1700 is 700 into it, and 3700 gives 2700 % 2000 =
  // 700 again.
  UpdateAll(1700, 0, colors);
  float fPhase = Record(o).m_color[0];
  UpdateAll(3700, 0, colors);
  EXPECT_FLOAT_EQ(Record(o).m_color[0], fPhase);
  UpdateAll(300, 0, colors); // remainder -700 counts as 700
  EXPECT_FLOAT_EQ(Record(o).m_color[0], fPhase) << "negative remainders are made positive";
}

TEST_F(LightRegistry, BackwardPeriodIsNoPeriod)
{
  LightOwner& o = Add();
  o.words[0] = Packed(255, 0, 0, 100);
  o.words[1] = Packed(0, 255, 0, 100);
  o.words[2] = 2;
  o.words[5] = 3000;
  o.words[6] = 1000;
  // The time lies between the two stamps, but the end comes before the start, so even the flicker
  // mode shows the plain first colour: red 2, green 0.
  UpdateAll(2000, 0, colors);
  LightRecord r = Record(o);
  EXPECT_FLOAT_EQ(r.m_color[0], 2.0f);
  EXPECT_FLOAT_EQ(r.m_color[1], 0.0f);
}

TEST_F(LightRegistry, SceneColourModes)
{
  LightOwner& o = Add();
  o.words[2] = 3;
  colors.env1[0] = 0.5f;
  colors.bEnv1 = true;
  UpdateAll(0, 0, colors);
  LightRecord r = Record(o);
  EXPECT_EQ(r.m_flags & elfOff, 0u);
  // The white light's linear 2 times the scene's red 0.5.
  EXPECT_FLOAT_EQ(r.m_color[0], 1.0f);
  colors.bEnv1 = false; // a scene colour summing below 0.05
  UpdateAll(0, 0, colors);
  EXPECT_NE(Record(o).m_flags & elfOff, 0u);
}

TEST_F(LightRegistry, BoxLightSphereSitsBelowAlongTheTurnedAxis)
{
  LightOwner o;
  // The light type sits in the top byte of this word, above the colour mode.
  o.words[2] = eLightTypeBox << 24;
  o.words[3] = 400;
  o.words[4] = 200;
  o.words[8] = 600;
  o.visualPos = {1000, 1000, 1000};
  Corvel::Vec3F centre;
  float fRadius = 0.0f;
  ASSERT_TRUE(GetLightSphere(o, centre, fRadius));
  // The box is 600 cm deep and hangs below its position, so its centre is 3 m down: 10 - 3 = 7.
  // The radius is half the diagonal of 400 x 200 x 600 cm, about 3.74 m.
  EXPECT_NEAR(centre.z, 7.0f, 1e-4f);
  EXPECT_NEAR(fRadius, std::sqrt(200.0f * 200 + 100 * 100 + 300 * 300) / 100.0f, 1e-4f);
  o.axis = {4096.0f, 0.0f, 0.0f};
  // Angles count 60 to the degree. A quarter turn about x swings the 3 m offset from z into y, so
  // z returns to 10 and y becomes 7 or 13. The axis need not have unit length.
  o.nAngle = 90 * 60; // down turns towards -y or +y
  ASSERT_TRUE(GetLightSphere(o, centre, fRadius));
  EXPECT_NEAR(centre.z, 10.0f, 1e-3f);
  EXPECT_NEAR(std::fabs(centre.y - 10.0f), 3.0f, 1e-3f);
}

// A script sets a new light's type and flags before any frame met it: the
// record takes them when the light registers; another object's stay apart.
TEST_F(LightRegistry, FlagsAndTypeSetBeforeRegistrationHold)
{
  int objects[2] = {};
  SetPendingFlags(&objects[0], elfCastShadow | elfHasSpecular, false);
  // The type is set by a second call and must join the flags already waiting, not replace them.
  SetPendingFlags(&objects[0], eLightTypeSpot, true);
  SetPendingFlags(&objects[1], elfCastShadowImportant, false);
  uint32_t uFlags = 0;
  ASSERT_TRUE(GetPendingFlags(&objects[0], uFlags));
  EXPECT_EQ(uFlags, elfCastShadow | elfHasSpecular | eLightTypeSpot);
  LightOwner o;
  o.pObject = &objects[0];
  RegisterLight(o);
  ASSERT_GE(o.nSlot, 0);
  EXPECT_EQ(Record(o).m_flags & (kTypeMask | elfCastShadow | elfHasSpecular),
            eLightTypeSpot | elfCastShadow | elfHasSpecular);
  EXPECT_FALSE(GetPendingFlags(&objects[0], uFlags)) << "taken once";
  // This object never gets a light to take its flags, so the entry has to be dropped explicitly.
  ForgetPendingFlags(&objects[1]);
  EXPECT_FALSE(GetPendingFlags(&objects[1], uFlags));
  UnregisterLight(o);
}

TEST_F(LightRegistry, CulledLightIsNotMarkedSeen)
{
  Vistra::ClipVolume volume;
  volume.AddPlane({0.0f, 0.0f, 1.0f, 0.0f}); // keeps z >= 0
  LightOwner o;
  o.words[4] = 100;
  // With a radius of 1 m the sphere spans z -6 to -4, wholly outside the plane, so the light is
  // not even registered. At 50 cm it spans -0.5 to 1.5 and still crosses into the volume, which
  // registers it and marks it seen.
  o.visualPos = {0, 0, -500};
  OnLightObjectVisible(o, volume);
  EXPECT_EQ(o.nSlot, -1);
  o.visualPos = {0, 0, 50};
  OnLightObjectVisible(o, volume);
  EXPECT_EQ(o.nSlot, 0);
  EXPECT_NE(Record(o).m_flags & elfSeen, 0u);
}

TEST_F(LightRegistry, VolumeLightRecordFollowsTheFlag)
{
  LightOwner& o = Add();
  ASSERT_TRUE(SetFlags(o, elfVolumeLight));
  int32_t n = Record(o).m_volumeLight;
  EXPECT_GE(n, 0);
  // The flag stays set across this call, so the light must keep the volume record it has.
  ASSERT_TRUE(SetFlags(o, elfVolumeLight | elfHasSpecular));
  EXPECT_EQ(Record(o).m_volumeLight, n) << "no second record";
  ASSERT_TRUE(SetFlags(o, 0));
  EXPECT_EQ(Record(o).m_volumeLight, -1);
  // An owner that was never registered has no slot, so there are no flags to change.
  LightOwner none;
  EXPECT_FALSE(SetFlags(none, 0));
}

} // namespace
