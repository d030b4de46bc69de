// Model render objects and their ops: binding, queues by kind, bones,
// palettes and decode vectors over the recorder, blending, and letting go
// of an object from two holders at once.
#include "Vistra/granny/grnRenderObj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <set>
#include <thread>

#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/granny/grnObjectPool.h"
#include "Vistra/queue/rqFrameSlot.h"
#include "tests/Vistra/granny/grnSkinFixture.h"
#include "tests/Vistra/queue/rqQueueFixture.h"

namespace Vistra {
namespace {

// A nofx-capable effect with a bone palette and a decode vector.
std::string SkinEffect(bool bSkeleton)
{
  // The vertex program reads UnpackCoef, World and ViewProjection, while Skeleton is merely
  // declared. Leaving that declaration out gives an effect with no place for bones, which the
  // palette test uses to show that the upload is then skipped.
  return std::string("param bool nofxSupport = true;\nparam mat4 ViewProjection column_major;\nparam mat4 World;\n"
                     "param vec4 UnpackCoef;\n") +
         (bSkeleton ? "param vec4 Skeleton[255];\n" : "") +
         "glsl vertex { void vsMain() { gl_Position = UnpackCoef * World * ViewProjection; } }\n"
         "glsl fragment { void psMain() { fx_Color0 = vec4(1.0); } }\n"
         "program VS = vertex(vsMain);\nprogram PS = fragment(psMain);\n"
         "technique T { pass P { VertexProgram = VS; PixelProgram = PS; } }\n";
}

// Adds drawing a single op and posing an object to the queue fixture. The animation record is a
// member because its address is passed to SetAnim, and it so outlives the objects a test makes in
// its body.
struct SkinOps : QueueTest::QueueFixture
{
  void TearDown() override
  {
    // The switch is global and one test turns it on. It is put back, and the state that goes with
    // it reset, before the base fixture is taken down, so that the next test starts on the effect
    // path.
    Pelgin::Var::vistra::UseNOFX.Set(0);
    Shader::ResetNofxState();
    QueueTest::QueueFixture::TearDown();
  }
  // One draw of the op as the queue makes it; bBegin starts the shader first.
  void Draw(Shader& s, IRenderOp& op, bool bBegin)
  {
    // Without a begin the op draws inside the pass already open, so constants sent by the draw
    // before are still in force.
    if (bBegin) {
      s.BeginShader();
      s.BeginPass(0);
    }
    op.SetupShader(&s, 0, 0);
    // Values set while a pass is open reach the device only through CommitChanges; without it the
    // recorder would miss them.
    s.CommitChanges();
  }
  // A posed object of nBones bones with the test material.
  void Pose(GrannyRenderObj& obj, SkinTest::SkinAssets& assets)
  {
    obj.SetMesh(&assets.mesh);
    record.state = 1;
    obj.SetAnim(0, &record, assets.anim.Get(), 0, 0, 1);
    obj.SetTime(250);
    // The update comes last, as the pose is worked out from the mesh, animation and time given
    // above.
    obj.UpdateAnimation();
  }
  Pelgin::AnimState record;
};


TEST_F(SkinOps, BindingTypeAndBonesOfAnUnanimatedObject)
{
  SkinTest::SkinAssets assets(3);
  GrannyRenderObj obj;
  EXPECT_EQ(obj.GetTypeID(), 0x5a31u);
  obj.SetMesh(&assets.mesh);
  ASSERT_EQ(obj.GetOpCount(), 1u);
  GrannyAnimState* pState = obj.GetAnimState();
  IRenderOp* pOp = obj.GetOp(0);
  // Both pointers were taken before this call, so comparing them afterwards shows that neither the
  // ops nor the animation state were built anew.
  obj.SetMesh(&assets.mesh);
  EXPECT_EQ(obj.GetOp(0), pOp) << "the same mesh again keeps the ops";
  EXPECT_EQ(obj.GetAnimState(), pState);

  float rows[12];
  obj.GetBoneMatrix(2, rows);
  // Three rows of four with the translation in the last column. An object without an animation
  // answers with the identity for a bone.
  const float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  EXPECT_EQ(std::memcmp(rows, kIdentity, sizeof rows), 0);
  Corvel::StrID b2("b2"), none("nope");
  EXPECT_EQ(obj.GetBoneIndex(&b2), 2);
  // A name the skeleton lacks gives -1, so callers must test the index before using it.
  EXPECT_EQ(obj.GetBoneIndex(&none), -1);

  // A mesh of another type leaves nothing bound.
  struct OtherMesh final : IMesh, Corvel::CRefCounted
  {
    int32_t GetType() const override { return 7; }
  };
  Corvel::RCPtr<IMesh> other = new OtherMesh;
  // The refused mesh also drops the one bound before: the ops, the mesh and the local box are all
  // gone, and GetLocalBBox answers null.
  obj.SetMesh(&other);
  EXPECT_EQ(obj.GetOpCount(), 0u);
  EXPECT_EQ(obj.GetMesh(), nullptr);
  EXPECT_EQ(obj.GetLocalBBox(), nullptr);
}

TEST_F(SkinOps, BoneMatrixColumnsBecomeRows)
{
  SkinTest::SkinAssets assets(3);
  GrannyRenderObj obj;
  Pose(obj, assets);
  const vmdl::Matrix4& m = obj.GetAnimState()->GetWorldPose()->Bones[2];
  float rows[12];
  obj.GetBoneMatrix(2, rows);
  // The pose matrix keeps its translation in row 3, while the output has it in column 3. For j = 1
  // and k = 3, rows[7] must equal m.m[3][1], the height of the bone.
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 4; ++k)
      EXPECT_EQ(rows[j * 4 + k], m.m[k][j]) << j << "," << k;
  // Makes sure the comparison above ran on a real translation and not on zeros, which would match
  // either way round.
  EXPECT_NE(m.m[3][1], 0.0f) << "bone 2 sits above the root";
}

TEST_F(SkinOps, ShadowQueuesTakeOnlyShadowCasters)
{
  SkinTest::SkinAssets assets(0);
  GrannyRenderObj obj;
  obj.SetMesh(&assets.mesh);
  MaterialRecord caster = Material(1), plain = Material(2);
  // This flag bit is what CastsShadow reads from the material.
  caster.Flags |= 0x200;
  for (auto* pMaterial : {&caster, &plain}) {
    MaterialList list = {pMaterial};
    obj.SetMaterial(&list);
    EXPECT_EQ(obj.CastsShadow(), pMaterial == &caster);
    for (uint32_t uPass : {0u, 3u}) {
      // A new queue for each pass, so that its count covers this one Render call.
      std::unique_ptr<IRenderQueue> queue(CreateRenderQueue(m_pTracer));
      queue->SetPass(uPass);
      EXPECT_TRUE(obj.Render(queue.get(), 0, 1.0f, 0));
      // Pass 3 is the shadow pass. The plain material there is the one case of the four that
      // queues nothing, and Render still returns true for it.
      const bool bExpected = uPass != 3 || pMaterial == &caster;
      EXPECT_EQ(queue->GetOpCount(), bExpected ? 1u : 0u) << "pass " << uPass;
    }
  }
}

TEST_F(SkinOps, FadeAndMaterialDecideBlending)
{
  SkinTest::SkinAssets assets(0);
  GrannyRenderObj obj;
  obj.SetMesh(&assets.mesh);
  MaterialRecord opaque = Material(1), blended = Material(2);
  blended.BlendMode = 1;
  // Taken once and used for all cases, so the test relies on SetMaterial keeping the ops in place.
  GrannyRenderObj::RenderOp& op = *obj.GetRenderOp(0);
  struct
  {
    const MaterialRecord* pMaterial;
    float fFade;
    bool bBlend;
  } cases[] = {{&opaque, 0.9990f, false}, {&opaque, 0.9989f, true}, {&blended, 1.0f, true}};
  for (const auto& c : cases) {
    MaterialList list = {c.pMaterial};
    obj.SetMaterial(&list);
    op.SetOpacity(0, c.fFade);
    EXPECT_EQ(op.IsTranslucent(0), c.bBlend) << c.fFade;
    // HasAlphaParts follows the material alone, so the faded opaque case is translucent as an op
    // and yet has no alpha parts.
    EXPECT_EQ(obj.HasAlphaParts(), c.pMaterial == &blended);
  }
}

TEST_F(SkinOps, PaletteRowsAndDecodeVectorOverTheRecorder)
{
  // The switch and the reset come before the effects are made and drawn, so no state from the
  // effect path is carried over.
  Pelgin::Var::vistra::UseNOFX.Set(1);
  Shader::ResetNofxState();
  auto skinned = Make(SkinEffect(true));
  auto bare = Make(SkinEffect(false));
  ASSERT_TRUE(skinned->IsNofxCapable());

  // The argument is the number of bones; 0 gives a static mesh.
  SkinTest::SkinAssets statics(0), bones40(40);
  GrannyRenderObj still, walker;
  still.SetMesh(&statics.mesh);
  Pose(walker, bones40);
  ASSERT_NE(walker.GetRenderOp(0)->GetBinding(), nullptr);
  EXPECT_EQ(vmdl::BindingBoneCount(*walker.GetRenderOp(0)->GetBinding()), 40u);

  // Count covers the calls since the last Mark, so each draw below is judged alone.
  Mark();
  Draw(*skinned, *still.GetOp(0), true);
  EXPECT_EQ(Count("SetVertexShaderConstantF c16 "), 0u) << "a static sub-mesh uploads no bones";
  Mark();
  // Drawn without a new begin, in the pass the static draw opened. Each bone takes three registers
  // of four floats, so 40 bones fill 40 * 3 = 120 registers.
  Draw(*skinned, *walker.GetOp(0), false);
  EXPECT_EQ(Count("SetVertexShaderConstantF c16 120"), 1u) << "registers 16 to 135";
  // The palette rows are the composites of the bound bones.
  const float* pComposites = walker.GetAnimState()->GetComposites();
  // The last bone is checked, since a copy that stops short would miss it. Its rows begin at
  // register 39 * 3 = 117 and its composite at float 39 * 12 = 468, which holds because bound bone
  // 39 is also bone 39 of the model here.
  const float* pRow = &Shader::BonePalette()[39 * 3].x;
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(pRow[i], pComposites[39 * 12 + i]);
  Mark();
  Draw(*bare, *walker.GetOp(0), true);
  EXPECT_EQ(Count("SetVertexShaderConstantF c16 "), 0u) << "no Skeleton parameter, no upload";

  // Consecutive draws of one sub-mesh send register 7 once while constants
  // are reused, twice when they are not.
  Shader::ResetNofxState();
  Mark();
  Draw(*skinned, *walker.GetOp(0), true);
  Draw(*skinned, *walker.GetOp(0), false);
  EXPECT_EQ(Count("SetVertexShaderConstantF c7 1"), 1u);
  Mark();
  for (int i = 0; i < 2; ++i) {
    // The reset forgets what was sent, so the second draw has to send register 7 again although
    // its value is the same.
    Shader::ResetNofxState();
    Draw(*skinned, *walker.GetOp(0), true);
  }
  EXPECT_EQ(Count("SetVertexShaderConstantF c7 1"), 2u);
}

TEST_F(SkinOps, WithEffectsThePaletteGoesToTheSkeletonArray)
{
  // UseNOFX stays at 0 here, so the bones must travel through the named parameter and none may go
  // to register 16.
  auto skinned = Make(SkinEffect(true));
  SkinTest::SkinAssets bones40(40);
  GrannyRenderObj walker;
  Pose(walker, bones40);
  Mark();
  Draw(*skinned, *walker.GetOp(0), true);
  EXPECT_EQ(Count("SetVertexShaderConstantF c16 "), 0u);
  vd3d::D3DXVECTOR4 first = Vector(*skinned, "Skeleton");
  const float* pComposites = walker.GetAnimState()->GetComposites();
  // The palette is in the order of the bound bones and the composites in that of the skeleton, so
  // entry 0 is looked up through the binding. The first row of a composite is its floats 0 to 3.
  const int32_t nBone0 = vmdl::BindingToBoneIndices(*walker.GetRenderOp(0)->GetBinding())[0];
  EXPECT_EQ(first.x, pComposites[nBone0 * 12 + 0]);
  EXPECT_EQ(first.w, pComposites[nBone0 * 12 + 3]);
  const float* d = static_cast<GrannyMesh*>(bones40.mesh.Get())->GetCentreAndStep();
  vd3d::D3DXVECTOR4 unpack = Vector(*skinned, "UnpackCoef");
  // The w of the decode vector is the fourth float of the mesh's centre and step block.
  EXPECT_EQ(unpack.w, d[3]);
}

// Instanced draws carry each object's record and fade: colour bytes in
// percent with the fade as w, and the record's vector, uploaded beside the
// world rows; a 33rd instance is dropped.
TEST_F(SkinOps, InstancesCarryRecordAndFade)
{
  const std::string text =
      "param bool nofxSupport = false;\nparam mat4 ViewProjection column_major;\nparam int InstancesSupported = 32;\n"
      "param vec4 World[96];\nparam vec4 ColorModifier[32] @register(vs, c110);\n"
      "param vec4 MiscInstancedParams[32] @register(vs, c150);\n"
      "glsl vertex { void vsMain() { gl_Position = World[0] * ColorModifier[0].x * MiscInstancedParams[0].y; } }\n"
      "glsl fragment { void psMain() { fx_Color0 = vec4(1.0); } }\n"
      "program VS = vertex(vsMain);\nprogram PS = fragment(psMain);\n"
      "technique T { pass P { VertexProgram = VS; PixelProgram = PS; } }\n";
  ShaderKey key;
  // The instance count sits in the key less one, so 31 stands for the 32 instances the text
  // declares. World has 96 vectors, as each instance takes three rows.
  key.GeometryBits = 31u << 24;
  auto instanced = Make(text, key);
  SkinTest::SkinAssets assets(0);
  GrannyRenderObj a, b;
  a.SetMesh(&assets.mesh);
  b.SetMesh(&assets.mesh);
  ObjectRecord ra, rb;
  // Bits 16 to 23 give x, 8 to 15 y and 0 to 7 z, each as a percentage: 0xFF = 255 becomes 2.55
  // and 0x80 = 128 becomes 1.28. The top byte is 0 here, yet w comes out as 0.5, because w is
  // taken from the fade.
  ra.uColorModifier = 0x00FF8000;
  ra.misc = {1, 2, 3, 4};
  rb.misc = {5, 6, 7, 8};
  a.SetOwner(&ra);
  b.SetOwner(&rb);
  a.GetRenderOp(0)->SetOpacity(0, 0.5f);

  // The instance list is shared by all ops, so it is emptied before the first write; otherwise
  // leftovers would shift the indices read below.
  ResetObjectInstances();
  a.GetOp(0)->WriteInstance(instanced.Get(), 0);
  b.GetOp(0)->WriteInstance(instanced.Get(), 0);
  ASSERT_EQ(GetObjectInstanceCount(), 2u);
  const Corvel::Vec4F c0 = GetObjectInstanceColor(0), c1 = GetObjectInstanceColor(1);
  EXPECT_FLOAT_EQ(c0.x, 2.55f);
  EXPECT_FLOAT_EQ(c0.y, 1.28f);
  EXPECT_FLOAT_EQ(c0.z, 0.0f);
  EXPECT_FLOAT_EQ(c0.w, 0.5f) << "fade of the op's view and frame side";
  EXPECT_FLOAT_EQ(c1.x, 1.0f) << "the plain record's 100 %";
  EXPECT_FLOAT_EQ(c1.w, 1.0f);
  EXPECT_EQ(GetObjectInstanceParams(0).y, 2.0f);
  EXPECT_EQ(GetObjectInstanceParams(1).w, 8.0f);
  Mark();
  // Only the filled part is sent: two instances make 2 * 3 = 6 world rows and two vectors in each
  // of the other arrays.
  UploadObjectInstances(instanced.Get());
  EXPECT_EQ(Count("SetVectorArray World 6"), 1u);
  EXPECT_EQ(Count("SetVectorArray ColorModifier 2"), 1u);
  EXPECT_EQ(Count("SetVectorArray MiscInstancedParams 2"), 1u);

  // Two instances are already in the list, so 31 more make 33. The last write finds the list full
  // and leaves the count as it is.
  for (int i = 0; i < 31; ++i)
    b.GetOp(0)->WriteInstance(instanced.Get(), 0);
  EXPECT_EQ(GetObjectInstanceCount(), kMaxObjectInstances);
  ResetObjectInstances();
}

// Counts Destroy calls and frees on a render object.
struct CountedObj final : IRenderObj
{
  CountedObj(std::atomic<int>& destroys, std::atomic<int>& frees) : m_Destroys(destroys), m_Frees(frees) {}
  ~CountedObj() override { ++m_Frees; }
  const Bounds& GetLocalBounds() override { return m_Local; }
  // Counts the call and then passes it on, so the base class still does its own work.
  void Destroy() override
  {
    ++m_Destroys;
    IRenderObj::Destroy();
  }
  // The counters belong to the test and are held by reference, so they can be read after the
  // object itself has been freed.
  std::atomic<int>& m_Destroys;
  std::atomic<int>& m_Frees;
  float m_Local[4] = {};
};


TEST(RenderObjRelease, TwoHoldersLetGoOnceAndTheListFrees)
{
  // Whether the two threads really collide depends on timing, so the race is run many times, each
  // round with new objects and counters.
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> destroys{0}, frees{0};
    Pelgin::GameObject object;
    Pelgin::GameObject* pObject = &object;
    auto* pRender = new CountedObj(destroys, frees);
    pRender->AddRef(); // the game object's reference
    // The slot is empty and null is passed as the value to replace, so the exchange has to
    // succeed.
    ASSERT_TRUE(pObject->ExchangeRenderObj(nullptr, pRender));
    std::atomic<int> wins{0};
    // Each thread adds its bool result to an atomic counter, so the sum tells how many of them let
    // go of the object. It has to be exactly one.
    std::thread a([&] { wins += pObject->ReleaseRenderObj(); });
    std::thread b([&] { wins += pObject->ReleaseRenderObj(); });
    a.join();
    b.join();
    EXPECT_EQ(wins.load(), 1);
    // More than one Destroy is allowed for, while the free must happen exactly once.
    EXPECT_GE(destroys.load(), 1);
    EXPECT_EQ(frees.load(), 0) << "nothing is freed before the release list runs";
    // This call does the actual delete and returns how many objects it let go, here the single one
    // queued by the winning thread.
    EXPECT_EQ(FlushRenderObjReleases(), 1u);
    EXPECT_EQ(frees.load(), 1);
    EXPECT_EQ(pObject->GetRenderObj(), nullptr);
  }
}

TEST(RenderObjTransform, ANewBlockIsUnplacedUntilSet)
{
  ObjectTransform t;
  // A NaN in the first coordinate marks a block that has no position yet; zero would not do, as it
  // is a valid place.
  EXPECT_TRUE(std::isnan(t.T[0]));
  t.T[0] = 2, t.T[1] = 3, t.T[2] = 4, t.fScale = 2;
  // World is not kept in step with the fields, so it must be rebuilt after a change. The scale of
  // 2 goes on the diagonal and the translation into floats 12 to 14.
  t.UpdateMatrix();
  const float kExpected[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 2, 3, 4, 1};
  for (int i = 0; i < 16; ++i)
    EXPECT_EQ(t.World[i], kExpected[i]) << i;
}

// Objects made with new come from the chunked pool: distinct blocks, chunks
// of 128 added as needed, every block back after a shuffled release, and a
// released block handed out again before the pool grows.
TEST(GrannyObjPool, ObjectsComeFromGrowingChunksAndGoBack)
{
  // Counts are compared with this starting value, since the pool is shared by the whole process
  // and may already have objects in it.
  const uint32_t uUsed0 = GrannyObjectPool::GetUsedCount();
  std::vector<Corvel::RCPtr<GrannyRenderObj>> objects;
  std::set<GrannyRenderObj*> seen;
  for (int i = 0; i < 300; ++i) {
    objects.emplace_back(new GrannyRenderObj);
    seen.insert(objects.back().Get());
  }
  EXPECT_EQ(seen.size(), 300u);
  EXPECT_EQ(GrannyObjectPool::GetUsedCount(), uUsed0 + 300);
  const uint32_t uBlocks = GrannyObjectPool::GetBlockCount();
  // The pool grows by whole chunks. From an empty pool, 300 objects need three chunks, 3 * 128 =
  // 384 blocks.
  EXPECT_EQ(uBlocks % GrannyObjectPool::kBlocksPerChunk, 0u);
  EXPECT_GE(uBlocks, uUsed0 + 300);
  EXPECT_GE(GrannyObjectPool::GetPeakCount(), uUsed0 + 300);

  // The fixed seed repeats the same order on every run, and the shuffle makes the release order
  // differ from the order of creation.
  std::shuffle(objects.begin(), objects.end(), std::mt19937(7));
  // The address is kept for the comparison below and is not followed once the object is gone.
  GrannyRenderObj* pDropped = objects.back().Get();
  objects.pop_back();
  Corvel::RCPtr<GrannyRenderObj> again = new GrannyRenderObj;
  EXPECT_EQ(again.Get(), pDropped) << "a freed block goes out before the pool grows";
  // The vector and the extra object are both let go, since each holds blocks that would keep the
  // used count above its start.
  objects.clear();
  again = nullptr;
  EXPECT_EQ(GrannyObjectPool::GetUsedCount(), uUsed0);
  // Freed blocks return to the pool, but its chunks are kept, so the total stays the same.
  EXPECT_EQ(GrannyObjectPool::GetBlockCount(), uBlocks);

  int32_t nLocal = 0;
  EXPECT_FALSE(GrannyObjectPool::Give(&nLocal)) << "memory of another owner is refused";
  EXPECT_EQ(GrannyObjectPool::Take(1 << 20), nullptr) << "larger than a block";
}

// Threads making and dropping objects at once share the pool safely.
TEST(GrannyObjPool, TwoThreadsMakeAndDropObjects)
{
  const uint32_t uUsed0 = GrannyObjectPool::GetUsedCount();
  // Each round adds 40 objects and drops half of what is there, leaving 20, then 30, then 35, and
  // so on, so making and freeing alternate in both threads. What remains is freed when the vector
  // goes at the end of the function, before join returns.
  auto work = [] {
    std::vector<Corvel::RCPtr<GrannyRenderObj>> mine;
    for (int round = 0; round < 20; ++round) {
      for (int i = 0; i < 40; ++i)
        mine.emplace_back(new GrannyRenderObj);
      mine.resize(mine.size() / 2);
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(GrannyObjectPool::GetUsedCount(), uUsed0);
}

} // namespace
} // namespace Vistra
