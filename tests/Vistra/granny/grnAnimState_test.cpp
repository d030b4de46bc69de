// Animation channels of skinned render objects: ramps, cross-fades,
// direction, masks, holding, overrides and the frame sides of poses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "Pelgin/ge/geObjectFlags.h"
#include "Vistra/granny/grnRenderObj.h"
#include "Vistra/queue/rqFrameSlot.h"
#include "common/testLogCapture.h"
#include "common/testObjectPools.h"
#include "tests/Vistra/granny/grnSkinFixture.h"

namespace Vistra {
namespace {

// Drives one skinned render object on a four-bone mesh and reads back what its animation state
// holds. Animation records go in through SetAnim and bone overrides through ApplyBoneController;
// the state is then advanced to a chosen millisecond, either directly with UpdateControls or by
// SetTime followed by UpdateAnimation. The test thread is registered as the render thread, which
// decides the side of the poses it writes. A derived fixture adds a game object with its own
// render object as a look-at target, swapped into and out of the game object's field.
struct AnimChannels : ::testing::Test
{
  // Declared before obj, so the mesh whose address obj is given is destroyed after it.
  SkinTest::SkinAssets assets{4, 1.0f};
  GrannyRenderObj obj;
  void SetUp() override
  {
    SetQueueRenderThread(std::this_thread::get_id());
    // The error is static and would carry over from an earlier test; the last check of the
    // pose-side test counts on it starting at 0.
    AnimLod::Reset();
    obj.SetMesh(&assets.mesh);
    ASSERT_NE(obj.GetAnimState(), nullptr);
  }
  void TearDown() override { SetQueueRenderThread(std::thread::id()); }
  GrannyAnimState& State() { return *obj.GetAnimState(); }
  const GrannyAnimChannel& Channel0() { return *State().GetChannel(0); }
  // A missing control gives -1, which no test expects, so it shows as a failed comparison instead
  // of a null dereference.
  float Weight(vmdl::Control* p) { return p ? vmdl::GetWeight(*p) : -1.0f; }
  // The channel's local time (s) at t ms.
  float LocalAt(int32_t t)
  {
    // This moves the control's own clock, in seconds, without going through UpdateControls, and
    // leaves it there.
    vmdl::Control* p = Channel0().pControl;
    vmdl::SetClock(*p, float(t) / 1000.0f);
    return vmdl::GetLocalTime(*p);
  }
};

Pelgin::AnimState Record(int16_t nState, uint16_t uFlags = 0)
{
  Pelgin::AnimState r;
  r.state = nState;
  r.flags = uFlags;
  return r;
}


TEST_F(AnimChannels, RampsFadesDirectionMasksAndHolding)
{
  // A weight ramp from 100 by -100 over 500 ms from t = 1000.
  Pelgin::AnimState ramp = Record(1);
  // Weights are in percent and times in ms: at 1250 half of the 500 ms has passed, so 100 - 50
  // gives a weight of 0.5. At 4000 the ramp must rest at its end, since carrying it on would give
  // 100 - 600 percent.
  ramp.weight[0] = 100, ramp.weight[1] = -100, ramp.tWeight[0] = 1000, ramp.tWeight[1] = 500;
  obj.SetAnim(0, &ramp, assets.anim.Get(), 1000, 0, 1);
  struct
  {
    int32_t t;
    float fWeight;
  } ramps[] = {{1000, 1.0f}, {1250, 0.5f}, {1500, 0.0f}, {4000, 0.0f}};
  for (const auto& c : ramps) {
    State().UpdateControls(c.t);
    EXPECT_FLOAT_EQ(Weight(Channel0().pControl), c.fWeight) << c.t;
  }

  // A change of state with 300 ms of cross-fade: half each at 150 ms.
  Pelgin::AnimState a = Record(1), b = Record(2);
  // The first state starts without a fade, so whatever is fading afterwards comes from the second
  // call, whose fade runs from 1000 to 1300.
  obj.SetAnim(0, &a, assets.anim.Get(), 0, 0, 1);
  obj.SetAnim(0, &b, assets.anim.Get(), 1000, 300, 1);
  ASSERT_NE(Channel0().pFading, nullptr);
  State().UpdateControls(1150);
  EXPECT_FLOAT_EQ(Weight(Channel0().pControl), 0.5f);
  EXPECT_FLOAT_EQ(Weight(Channel0().pFading), 0.5f);
  State().UpdateControls(1300);
  EXPECT_EQ(Channel0().pFading, nullptr) << "the fade ends at its length";
  EXPECT_FLOAT_EQ(Weight(Channel0().pControl), 1.0f);
  EXPECT_EQ(b.reserved, -1);

  // Played backwards from phase 200 of 1000 ms: local time 800 ms.
  Pelgin::AnimState back = Record(3, Pelgin::eReverse);
  // The start time in tSpeed[0] equals the time given to SetAnim and read below, so no playing
  // time is added to the phase: 1000 - 200 = 800 ms.
  back.phase = 200, back.tSpeed[0] = 5000;
  obj.SetAnim(0, &back, assets.anim.Get(), 5000, 0, 1);
  EXPECT_NEAR(LocalAt(5000), 0.8f, 1e-4f);

  // Held (0x800) it stops at the end; otherwise it loops.
  Pelgin::AnimState hold = Record(4, Pelgin::eNoLoop), loop = Record(5);
  obj.SetAnim(0, &hold, assets.anim.Get(), 0, 0, 1);
  EXPECT_NEAR(LocalAt(2500), 1.0f, 1e-4f);
  obj.SetAnim(0, &loop, assets.anim.Get(), 0, 0, 1);
  // 2500 ms is two whole rounds of the 1000 ms clip plus 500 ms.
  EXPECT_NEAR(LocalAt(2500), 0.5f, 1e-4f);
}

TEST_F(AnimChannels, InvertedMaskWeightsAndUnknownBonesAreSkipped)
{
  Pelgin::Entity::AnimMask mask;
  // Inverted, the 30 percent of b1 is taken off the full weight: 1 - 0.3 = 0.7. Bones the mask
  // does not list keep 1, and the unknown name would show as 0.1 if it landed on some track.
  mask.m_Bones = {{Corvel::StrID("b1"), 0, 30}, {Corvel::StrID("NoSuchBone"), 0, 90}};
  Pelgin::AnimState r = Record(1, Pelgin::eMaskInverted);
  r.pMask = &mask;
  obj.SetAnim(3, &r, assets.anim.Get(), 0, 0, 1);
  const vmdl::TrackMask* pMask = State().GetChannel(3)->pMask;
  ASSERT_NE(pMask, nullptr);
  ASSERT_EQ(pMask->Weights.size(), 4u);
  EXPECT_FLOAT_EQ(pMask->Weights[1], 0.7f) << "names match ignoring case";
  for (size_t b : {0u, 2u, 3u})
    EXPECT_FLOAT_EQ(pMask->Weights[b], 1.0f) << b;
}

TEST_F(AnimChannels, ChannelsAboveEightAreRefused)
{
  // The capture has to exist before SetAnim, because the refusal is looked for in the log.
  Corvel::Test::ScopedLogCapture log;
  Pelgin::AnimState r = Record(1);
  obj.SetAnim(9, &r, assets.anim.Get(), 0, 0, 1);
  EXPECT_NE(log.Text().find("no animation channel 9"), std::string::npos) << log.Text();
  EXPECT_EQ(State().GetChannel(8), nullptr) << "no extra channel was made";
}

// Follows one override through its life: blended in from 0 to 100 ms, fully turned at 200,
// released at 300, half way back at 350 and free at 400.
TEST_F(AnimChannels, ReleasedOverrideBlendsBackThenFreesItsSlot)
{
  Pelgin::AnimState r = Record(1);
  obj.SetAnim(0, &r, assets.anim.Get(), 0, 0, 1);
  // The look-at turn depends on where the object stands, so it gets a known transform before the
  // override is applied.
  ObjectTransform t;
  t.T[0] = 0;
  t.UpdateMatrix();
  obj.SetTransform(&t);
  BoneController look;
  look.nBone = 2, look.nStartTime = 0, look.nBlendLength = 100, look.bLookAt = true;
  look.fPoint[0] = -5, look.fPoint[1] = 5, look.fPoint[2] = 1;
  obj.ApplyBoneController(&look);
  EXPECT_EQ(State().GetActiveOverrides(), 1);
  // Returns a copy, because the override keeps one current quaternion that the next update
  // overwrites.
  auto orientationAt = [&](int32_t ms) {
    obj.SetTime(uint32_t(ms));
    obj.UpdateAnimation();
    const float* q = State().GetOverride(2)->qCurrent;
    return std::vector<float>(q, q + 4);
  };
  std::vector<float> turned = orientationAt(200);
  // ReleaseBoneController takes no time, so the object's clock must be set first; the blend back
  // then runs its 100 ms from 300.
  obj.SetTime(300);
  obj.ReleaseBoneController(2);
  std::vector<float> half = orientationAt(350);
  EXPECT_EQ(State().GetActiveOverrides(), 1) << "still blending back";
  float fDiff = 0;
  for (int i = 0; i < 4; ++i)
    fDiff += std::fabs(half[size_t(i)] - turned[size_t(i)]);
  EXPECT_GT(fDiff, 1e-3f) << "half way back it has left the look-at orientation";
  orientationAt(400);
  EXPECT_EQ(State().GetActiveOverrides(), 0);
  // A start time of -1 marks a slot without an override.
  EXPECT_EQ(State().GetOverride(2)->nStartTime, -1) << "the slot is free again";
}

TEST_F(AnimChannels, EachThreadWritesItsOwnSideOfThePoses)
{
  Pelgin::AnimState r = Record(1);
  obj.SetAnim(0, &r, assets.anim.Get(), 0, 0, 1);
  obj.SetTime(300);
  obj.UpdateAnimation();
  float renderRows[12], otherRows[12];
  obj.GetBoneMatrix(3, renderRows);
  // GetBoneMatrix picks the side by the calling thread, and a fresh thread is not the registered
  // render thread. Joining at once makes otherRows complete before it is compared.
  std::thread([&] { obj.GetBoneMatrix(3, otherRows); }).join();
  // Three rows of four floats with the translation last; an unposed side holds exactly these bits,
  // so memcmp is enough.
  const float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  EXPECT_NE(std::memcmp(renderRows, kIdentity, sizeof kIdentity), 0) << "the render side was posed";
  EXPECT_EQ(std::memcmp(otherRows, kIdentity, sizeof kIdentity), 0) << "the building side was not";
  // With a view size of zero the update changes nothing, so the 0 left by the reset in SetUp
  // remains.
  AnimLod::Update(60.0f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(AnimLod::GetError(), 0.0f) << "without a view the previous error stays";
  AnimLod::Update(60.0f, 64.0f, 48.0f);
  EXPECT_GT(AnimLod::GetError(), 0.0f);
}

// Look-at toward another object: its drawn spot (or position) in metres;
// an object not drawn holds the bone; one going away, or gone, ends the
// override where the bone stands.
struct LookAtObjects : AnimChannels
{
  void SetUp() override
  {
    // The base fixture goes first here and last in TearDown, so the target and its pools live
    // within the lifetime of the object under test.
    AnimChannels::SetUp();
    pools.Create();
    pTarget = Pelgin::Test::ObjectPools::Make(Pelgin::Test::ObjectPools::Class("LookTarget"));
    // Positions are in centimetres: this is the point (-5, 5, 1) in metres that the tests compare
    // with.
    pTarget->SetPosNow(Corvel::Point(-500, 500, 100));
    pDrawn = new GrannyRenderObj;
    pDrawn->AddRef(); // the game object's reference
  }
  void TearDown() override
  {
    // Taken out of the field, the object loses the reference the field held.
    if (!pTarget->ExchangeRenderObj(pDrawn, nullptr))
      pDrawn->Release();
    // The record lives in the pools, so it must go before they are destroyed.
    Pelgin::DestroyObjectRecord(pTarget);
    pools.Destroy();
    AnimChannels::TearDown();
  }
  // Advances the object to the given time and copies the orientation of bone 2, the bone the
  // look-at test overrides.
  std::vector<float> TurnAt(int32_t ms)
  {
    obj.SetTime(uint32_t(ms));
    obj.UpdateAnimation();
    const float* q = State().GetOverride(2)->qCurrent;
    return std::vector<float>(q, q + 4);
  }
  Pelgin::Test::ObjectPools pools;
  Pelgin::GameObject* pTarget = nullptr;
  GrannyRenderObj* pDrawn = nullptr;
};

TEST_F(LookAtObjects, TargetsAimHoldOrRelease)
{
  BoneController d;
  d.hTarget = pTarget->m_handle;
  float p[3] = {};
  EXPECT_EQ(ResolveLookAtPoint(d, p), LookAtAim::kKeep) << "not drawn";
  // The exchange succeeds if the field holds the expected old pointer, here null; from now on the
  // target counts as drawn.
  ASSERT_TRUE(pTarget->ExchangeRenderObj(nullptr, pDrawn));
  ASSERT_EQ(ResolveLookAtPoint(d, p), LookAtAim::kPoint);
  EXPECT_FLOAT_EQ(p[0], -5.0f);
  EXPECT_FLOAT_EQ(p[1], 5.0f);
  EXPECT_FLOAT_EQ(p[2], 1.0f);
  d.nTargetSpot = 40;
  ASSERT_EQ(ResolveLookAtPoint(d, p), LookAtAim::kPoint) << "a spot the object lacks: its position";
  EXPECT_FLOAT_EQ(p[1], 5.0f);
  // Without a target handle the controller's own point is used as it stands, already in metres.
  BoneController fixed;
  fixed.fPoint[0] = 7;
  ASSERT_EQ(ResolveLookAtPoint(fixed, p), LookAtAim::kPoint);
  EXPECT_EQ(p[0], 7.0f);
  BoneController stale;
  // A handle that finds no live object ends the look-at, unlike the undrawn object above, which
  // just holds the bone.
  stale.hTarget = pTarget->m_handle ^ 1; // another generation of the slot
  EXPECT_EQ(ResolveLookAtPoint(stale, p), LookAtAim::kRelease);
}

TEST_F(LookAtObjects, BoneTurnsTowardTheObjectThenLetsGoWhenItLeaves)
{
  ASSERT_TRUE(pTarget->ExchangeRenderObj(nullptr, pDrawn));
  Pelgin::AnimState r = Record(1);
  obj.SetAnim(0, &r, assets.anim.Get(), 0, 0, 1);
  ObjectTransform t;
  t.T[0] = 0;
  t.UpdateMatrix();
  obj.SetTransform(&t);
  // The same turn as toward the fixed point where the object stands.
  BoneController look;
  look.nBone = 2, look.nStartTime = 0, look.nBlendLength = 100, look.bLookAt = true;
  look.fPoint[0] = -5, look.fPoint[1] = 5, look.fPoint[2] = 1;
  obj.ApplyBoneController(&look);
  // 400 ms is well past the 100 ms blend, so this is the complete turn, free of any share of the
  // animation's pose.
  const std::vector<float> toPoint = TurnAt(400);
  look.hTarget = pTarget->m_handle;
  // The fixed point is cleared so that an equal turn can come from the object's position alone.
  look.fPoint[0] = look.fPoint[1] = look.fPoint[2] = 0;
  obj.ApplyBoneController(&look);
  const std::vector<float> toObject = TurnAt(400);
  for (size_t i = 0; i < 4; ++i)
    EXPECT_NEAR(toObject[i], toPoint[i], 1e-5f) << i;

  // Marks the object as going away while its record still exists, so the handle still leads to it
  // and the flag decides.
  pTarget->SetFlags(Pelgin::gofWaitingGC);
  // The blend back starts at this very update with no time elapsed, which is why the orientation
  // is compared for exact equality.
  const std::vector<float> held = TurnAt(420);
  EXPECT_EQ(held, toObject) << "the bone stays where it stood";
  EXPECT_EQ(State().GetOverride(2)->pTarget, nullptr) << "the override let go";
  EXPECT_EQ(State().GetOverride(2)->nStartTime, 420);
  // The blend back that began at 420 ends at 520, so at 600 the slot is free.
  TurnAt(600);
  EXPECT_EQ(State().GetActiveOverrides(), 0) << "blended back and freed";
  // TearDown then meets the target with the flag cleared, as SetUp left it.
  pTarget->ClearFlags(Pelgin::gofWaitingGC);
}

} // namespace
} // namespace Vistra
