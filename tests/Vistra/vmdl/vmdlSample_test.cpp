// Sampling controlled animations: the paths agree, blending weights and masks,
// clocks and loops, level of detail and retargeting.
#include <gtest/gtest.h>

#include <cmath>

#include "Vistra/vmdl/vmdlFile.h"
#include "Vistra/vmdl/vmdlRuntime.h"
#include "common/testModels.h"

namespace {

using namespace Vistra::Test;

// Samples animations on a small chain skeleton and compares the resulting poses with values worked
// out by hand or by another sampling path. Load writes the source model to an image, rebases it
// and instantiates its first model; Play then attaches an animation to that instance, and Locals
// samples all its bones. The tests share the one instance, so controls still attached to it blend
// together. Settings such as masks, level of detail and basis go on the builder, between
// BeginControl and EndControl. A test that loads twice must call TearDown in between, since Load
// overwrites the pointers.
class VmdlSample : public ::testing::Test
{
protected:
  void Load(const vmdl::Build::File& src)
  {
    // Held in a member because the file is rebased over this buffer, which has to stay in place
    // until FreeFile.
    m_Image = std::make_unique<Image>(vmdl::Build::WriteImage(src));
    std::string error;
    m_pFile = vmdl::Rebase(m_Image->Data(), m_Image->Size, &error);
    ASSERT_NE(m_pFile, nullptr) << error;
    m_pInfo = vmdl::GetFileInfo(m_pFile);
    m_pInst = vmdl::Instantiate(m_pInfo->Models[0]);
    m_nBones = uint32_t(m_pInfo->Models[0].pSkeleton->Bones.size());
  }
  void TearDown() override
  {
    // The instance refers to a model inside the file, so it goes first.
    vmdl::FreeInstance(m_pInst);
    vmdl::FreeFile(m_pFile);
  }
  vmdl::Control* Play(size_t uAnim, float fWeight = 1)
  {
    const vmdl::Animation& a = m_pInfo->Animations[uAnim];
    // Starts at an index no test file has, so a search that fails can't pass for group 0.
    uint32_t uGroup = 99;
    EXPECT_TRUE(vmdl::FindTrackGroup(a, "CHAIN", uGroup));  // names compare case-insensitively
    vmdl::ControlBuilder* b = vmdl::BeginControl(0, a);
    vmdl::SetTarget(*b, uGroup, *m_pInst);
    vmdl::Control* c = vmdl::EndControl(b);
    // Zero loops means the animation repeats without end, so a clock beyond the duration still
    // gives a moving pose.
    vmdl::SetLoopCount(*c, 0);
    vmdl::SetWeight(*c, fWeight);
    return c;
  }
  std::vector<vmdl::Transform> Locals(float fAllowedError = 0)
  {
    vmdl::LocalPose pose;
    pose.Bones.resize(m_nBones);
    vmdl::Sample(*m_pInst, 0, m_nBones, pose, fAllowedError);
    return pose.Bones;
  }
  const vmdl::Skeleton& Skel() const { return *m_pInfo->Models[0].pSkeleton; }

  std::unique_ptr<Image> m_Image;
  vmdl::File* m_pFile = nullptr;
  const vmdl::FileInfo* m_pInfo = nullptr;
  vmdl::Instance* m_pInst = nullptr;
  uint32_t m_nBones = 0;
};

void ExpectNear(const vmdl::Matrix4& a, const vmdl::Matrix4& b, float fTol)
{
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      EXPECT_NEAR(a.m[i][j], b.m[i][j], fTol) << i << "," << j;
}

TEST_F(VmdlSample, PlainAcceleratedLodZeroAndSparseAgree)
{
  Load(ChainFile(6));
  Play(0);
  vmdl::Matrix4 offset = vmdl::Composite4x4(Rotation(0, 1, 0, 0.3f, 1, 2, 3));
  // Four times inside the 0.8 s animation, including its very start and a point just before its
  // end.
  for (float t : {0.0f, 0.13f, 0.5f, 0.79f}) {
    vmdl::SetModelClock(*m_pInst, t);
    vmdl::LocalPose local, scratch, sparseLocal;
    local.Bones.resize(m_nBones);
    scratch.Bones.resize(m_nBones);
    sparseLocal.Bones.resize(m_nBones);
    vmdl::WorldPose plain, accel, lod, sparse;
    for (auto* w : {&plain, &accel, &lod, &sparse})
      w->Bones.resize(m_nBones);
    vmdl::Sample(*m_pInst, 0, m_nBones, local);
    vmdl::BuildWorldPose(Skel(), 0, m_nBones, local, &offset, plain);
    vmdl::SampleAccelerated(*m_pInst, m_nBones, &offset, scratch, accel);
    // An allowed error of zero takes the level-of-detail path without skipping a bone, so the
    // result must equal the plain one.
    vmdl::SampleAccelerated(*m_pInst, m_nBones, &offset, scratch, lod, 0.0f);
    // The chain holds bone 4 and its ancestors, root first; bone 5 is left out and is never
    // sampled here.
    std::vector<uint32_t> chain = vmdl::SparseSingleBone(Skel(), 4);
    ASSERT_EQ(chain, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    vmdl::SampleSparse(*m_pInst, chain, sparseLocal);
    // Has to come between sampling and building: BuildWorldPose reads all six bones, and the
    // sparse sample covers just the five in the chain.
    vmdl::SparseExpand(Skel(), chain, sparseLocal);
    vmdl::BuildWorldPose(Skel(), 0, m_nBones, sparseLocal, &offset, sparse);
    for (uint32_t b = 0; b < m_nBones; ++b) {
      ExpectNear(accel.Bones[b], plain.Bones[b], 1e-6f);
      ExpectNear(lod.Bones[b], plain.Bones[b], 1e-6f);
      if (b <= 4)
        ExpectNear(sparse.Bones[b], plain.Bones[b], 1e-6f);
    }
    // The bone beyond the chain keeps its rest transform.
    EXPECT_FLOAT_EQ(sparseLocal.Bones[5].Orientation[3], 1);
  }
}

TEST_F(VmdlSample, BuildWorldPoseComposesWithParents)
{
  Load(ChainFile(3));
  vmdl::LocalPose local;
  // Bone 2's offset of 9 must have no effect, because the build below covers the two bones from 0
  // on.
  local.Bones = {Rotation(0, 0, 1, float(M_PI / 2), 1, 0, 0), Rotation(0, 0, 1, 0, 0, 2, 0),
                 Rotation(0, 0, 1, 0, 0, 9, 0)};
  vmdl::WorldPose world;
  world.Bones.resize(3);
  world.Bones[2].m[3][0] = 42;  // outside the range: left alone
  vmdl::BuildWorldPose(Skel(), 0, 2, local, nullptr, world);
  // Bone 1 sits at (0, 2, 0) in bone 0's frame, turned a quarter about z
  // (row vectors: x goes to y), then moved by (1, 0, 0).
  EXPECT_NEAR(world.Bones[1].m[3][0], 1 - 2, 1e-6);
  EXPECT_NEAR(world.Bones[1].m[3][1], 0, 1e-6);
  EXPECT_NEAR(world.Bones[0].m[0][1], 1, 1e-6);
  EXPECT_EQ(world.Bones[2].m[3][0], 42);
}

// Two half-weight controls, each holding a fixed rotation about z.
vmdl::Build::File TwoPoseFile(float fAngleA, float fAngleB, bool bNegateB)
{
  vmdl::Build::File f = ChainFile(2);
  f.Animations.clear();
  // The x position equals the angle, so one pose shows how both rotations and positions were
  // blended.
  for (float ang : {fAngleA, fAngleB}) {
    vmdl::Build::Animation a = BendAnimation(f.Skeletons[0], "Chain");
    vmdl::Transform r = Rotation(0, 0, 1, ang);
    // Negating all four components leaves the rotation the same but turns a plain sum of
    // quaternions into a wrong one. The exact comparison works because ang is a copy of the
    // argument; with equal angles both animations would be negated.
    if (bNegateB && ang == fAngleB)
      for (float& q : r.Orientation)
        q = -q;
    for (auto& t : a.TrackGroups[0].Tracks) {
      t.Orientation = vmdl::Build::Curve{vmdl::CurveKind::Constant, 4, {0}, {r.Orientation, r.Orientation + 4}};
      t.Position = vmdl::Build::Curve{vmdl::CurveKind::Constant, 3, {0}, {ang, 0, 0}};
    }
    f.Animations.push_back(a);
  }
  return f;
}

TEST_F(VmdlSample, HalfWeightsAverageRotationsEvenWhenOneIsNegated)
{
  for (bool bNegate : {false, true}) {
    SCOPED_TRACE(bNegate);
    Load(TwoPoseFile(0.2f, 1.0f, bNegate));
    Play(0, 0.5f);
    Play(1, 0.5f);
    std::vector<vmdl::Transform> pose = Locals();
    float fHalf = 0.6f / 2;  // the average of the two angles, halved for the quaternion
    // Either sign is the same rotation, hence fabs. If the negated input were added without lining
    // up the signs, the z part would come out as cos(0.3), about 0.955, where sin(0.3), about
    // 0.296, is expected.
    EXPECT_NEAR(std::fabs(pose[1].Orientation[2]), std::sin(fHalf), 1e-6);
    EXPECT_NEAR(std::fabs(pose[1].Orientation[3]), std::cos(fHalf), 1e-6);
    // 0.5 * 0.2 + 0.5 * 1.0 = 0.6.
    EXPECT_NEAR(pose[1].Position[0], 0.6f, 1e-6);
    TearDown();
    // The fixture's TearDown runs once more after the test, so the freed pointers are cleared to
    // keep it from freeing them twice.
    m_pInst = nullptr;
    m_pFile = nullptr;
  }
}

TEST_F(VmdlSample, ZeroTotalWeightAndMasksFallBackToRest)
{
  Load(TwoPoseFile(0.2f, 1.0f, false));
  vmdl::Control* a = Play(0, 1);
  vmdl::TrackMask* pMask = vmdl::NewTrackMask(1, m_nBones);
  // The mask starts with weight 1 for each bone; only bone 0 is taken out.
  vmdl::SetBoneWeight(*pMask, 0, 0);
  const vmdl::Animation& anim = m_pInfo->Animations[1];
  vmdl::ControlBuilder* b = vmdl::BeginControl(0, anim);
  vmdl::SetTarget(*b, 0, *m_pInst);
  vmdl::SetMask(*b, pMask);
  vmdl::Control* c = vmdl::EndControl(b);
  vmdl::SetWeight(*a, 0);
  std::vector<vmdl::Transform> pose = Locals();
  // Bone 0: the only weighted control is masked out, so the rest pose.
  EXPECT_FLOAT_EQ(pose[0].Orientation[3], 1);
  EXPECT_FLOAT_EQ(pose[0].Position[0], 0);
  // Bone 1: only the masked control's track.
  EXPECT_NEAR(pose[1].Position[0], 1.0f, 1e-6);
  vmdl::SetWeight(*c, 0);
  pose = Locals();
  EXPECT_FLOAT_EQ(pose[1].Position[1], 0.5f);  // rest
  // The mask belongs to the test and not to the control, so it is freed only after the last pose
  // that needs it.
  vmdl::FreeTrackMask(pMask);
  EXPECT_EQ(vmdl::EndControl(vmdl::BeginControl(0, anim)), nullptr);  // no target, no control
}

TEST_F(VmdlSample, ClocksLoopsAndSpeed)
{
  Load(ChainFile(1));  // duration 0.8 s
  vmdl::Control* c = Play(0);
  struct Step
  {
    int nLoops;
    bool bClamped;
    float fClock, fExpected;
  };
  // With 0 loops the time wraps both ways: 1.1 - 0.8 = 0.3 and -0.1 + 0.8 = 0.7. One clamped loop
  // holds at 0 and 0.8. Two loops last 1.6 s, so 1.1 falls into the second at 0.3, and 5.0 stays
  // at the end.
  const Step steps[] = {
    {0, false, 0.3f, 0.3f}, {0, false, 1.1f, 0.3f}, {0, false, -0.1f, 0.7f},
    {1, true, 1.1f, 0.8f},  {1, true, -0.5f, 0.0f}, {2, false, 1.1f, 0.3f}, {2, false, 5.0f, 0.8f},
  };
  for (const Step& s : steps) {
    vmdl::SetLoopCount(*c, s.nLoops);
    vmdl::SetClampedLooping(*c, s.bClamped);
    vmdl::SetClock(*c, s.fClock);
    EXPECT_NEAR(vmdl::GetLocalTime(*c), s.fExpected, 1e-5) << s.nLoops << " " << s.fClock;
  }
  vmdl::SetLoopCount(*c, 0);
  vmdl::SetClock(*c, 0.1f);
  // Ties local time 0.5 to the current clock of 0.1, so a clock of 0.2 gives 0.6.
  vmdl::SetLocalClock(*c, 0.5f);
  vmdl::SetClock(*c, 0.2f);
  EXPECT_NEAR(vmdl::GetLocalTime(*c), 0.6f, 1e-6);
  vmdl::SetSpeed(*c, 2);  // local time goes on from 0.6 without a jump
  EXPECT_NEAR(vmdl::GetLocalTime(*c), 0.6f, 1e-6);
  // The model clock reaches the controls of the instance: 0.05 s further at speed 2 adds 0.1 to
  // 0.6.
  vmdl::SetModelClock(*m_pInst, 0.25f);
  EXPECT_NEAR(vmdl::GetLocalTime(*c), 0.7f, 1e-6);
}

TEST_F(VmdlSample, LevelOfDetailSkipsBonesWithSmallErrors)
{
  Load(ChainFile(4));  // LOD errors 1, 0.5, 0.33, 0.25
  vmdl::Control* c = Play(0);
  vmdl::SetClock(*c, 0.35f);
  std::vector<vmdl::Transform> full = Locals(0), lod = Locals(0.4f);
  EXPECT_EQ(std::memcmp(&lod[1], &full[1], sizeof(vmdl::Transform)), 0);  // 0.5 is not below 0.4
  EXPECT_FLOAT_EQ(lod[2].Orientation[3], 1);  // rest
  // Makes sure that the rest check above means something: the animation really turns bone 2 at
  // this time.
  EXPECT_NE(full[2].Orientation[3], 1);
  // With copy on, the first knot; the factor scales the allowed error.
  vmdl::FreeControl(c);
  vmdl::ControlBuilder* b = vmdl::BeginControl(0, m_pInfo->Animations[0]);
  vmdl::SetTarget(*b, 0, *m_pInst);
  vmdl::SetLOD(*b, true, 2);
  c = vmdl::EndControl(b);
  vmdl::SetClock(*c, 0.35f);
  lod = Locals(0.4f);  // below 0.8: bones 1 to 3
  float first[4];
  // Knot 0 is what a skipped bone copies, where without copying it went to rest.
  vmdl::ExtractKnot(m_pInfo->Animations[0].TrackGroups[0].Tracks[1].Orientation, 0, nullptr, first);
  EXPECT_FLOAT_EQ(lod[1].Orientation[0], first[0]);
  // Bone 0 has error 1, which is not below 0.4 * 2 = 0.8, so it is still sampled in full.
  EXPECT_EQ(std::memcmp(&lod[0], &full[0], sizeof(vmdl::Transform)), 0);
  EXPECT_NEAR(vmdl::AllowedLODError(2, 600, float(M_PI / 2), 30), 2 * 2 * 30 * 1.0f / 600, 1e-6);
}

TEST_F(VmdlSample, BasisMovesOnlyRootTracks)
{
  // Both poses are identity at the origin, so any offset in the result comes from the two initial
  // placements.
  vmdl::Build::File f = TwoPoseFile(0, 0, false);
  f.Models.push_back({"Other", 0, Rotation(0, 0, 1, 0, 0, 0, 3), {0}});
  f.Models[0].InitialPlacement = Rotation(0, 0, 1, 0, 1, 0, 0);
  Load(f);
  const vmdl::Animation& a = m_pInfo->Animations[0];
  vmdl::ControlBuilder* b = vmdl::BeginControl(0, a);
  vmdl::SetTarget(*b, 0, *m_pInst);
  vmdl::SetBasis(*b, m_pInfo->Models[0], m_pInfo->Models[1]);
  vmdl::EndControl(b);
  std::vector<vmdl::Transform> pose = Locals();
  // The root gets the first placement with the second taken away: x is 1 - 0 and z is 0 - 3. Bone
  // 1 stays put, as it already follows its parent and would otherwise be moved twice.
  EXPECT_NEAR(pose[0].Position[0], 1, 1e-6);
  EXPECT_NEAR(pose[0].Position[2], -3, 1e-6);
  EXPECT_NEAR(pose[1].Position[0], 0, 1e-6);
  EXPECT_NEAR(pose[1].Position[2], 0, 1e-6);
}

TEST_F(VmdlSample, MeshBindingsFindBonesIgnoringCase)
{
  vmdl::Build::File f = ChainFile(3);
  f.Meshes[0].BoneBindings = {"b2", "GRANNYROOTBONE"};
  Load(f);
  vmdl::MeshBinding* p = vmdl::NewMeshBinding(m_pInfo->Meshes[0], Skel(), Skel());
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(vmdl::BindingBoneCount(*p), 2u);
  // Indices come in the mesh's order of names, not in the skeleton's: the first binding is bone 2,
  // the second the root.
  EXPECT_EQ(vmdl::BindingToBoneIndices(*p)[0], 2);
  EXPECT_EQ(vmdl::BindingToBoneIndices(*p)[1], 0);
  vmdl::FreeMeshBinding(p);
  vmdl::Build::File g = ChainFile(3);
  g.Meshes[0].BoneBindings = {"Nope"};
  TearDown();
  Load(g);
  // One name without a bone refuses the whole binding.
  EXPECT_EQ(vmdl::NewMeshBinding(m_pInfo->Meshes[0], Skel(), Skel()), nullptr);
}

} // namespace
