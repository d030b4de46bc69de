// Model meshes on GL (Mesa's llvmpipe): the demo's Worker at three times of
// its walk, skinned by its render ops on the device, against the same
// vertices skinned on the CPU from the converted glTF source and drawn
// unskinned; and a one-sided quad seen from its glTF front and from behind,
// which pins the converter's axis and winding rule; and a game object's
// Worker drawn through the scene's game render object, queued for one frame
// record while the other record's pose is left behind.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/testSceneOwner.h"
#include "common/testBlocks.h"
#include "common/testGolden.h"
#include "common/testOneStateEntity.h"
#include "common/gl/testGLDevice.h"
#include "common/testShaderCacheStub.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/vdImage.h"
#include "Vistra/granny/grnAnim.h"
#include "Vistra/granny/grnCaches.h"
#include "Vistra/granny/grnStateRenderData.h"
#include "Vistra/granny/grnRenderObj.h"
#include "Vistra/granny/grnVertexFormat.h"
#include "Vistra/material/mtMaterialManager.h"
#include "Vistra/queue/rqFrameSlot.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/render/reBufferLists.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scGameRenderObj.h"
#include "Vistra/scene/scSceneFrame.h"
#include "Vistra/shader/reShader.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reStandardParams.h"
#include "Vistra/vmdl/vmdlFile.h"
#include "Vistra/vmdl/vmdlRuntime.h"
#include "tools/mkcontent/mkGltf.h"
#include "tools/mkcontent/mkModels.h"
#include "tools/vmdl/convert/vmdlConvert.h"

using namespace Vistra;
using namespace Vistra::vd3d;

namespace {

// Renders model meshes into a small square target and judges the pixels. The fixture wires the
// mesh pools, the stub shader cache and a render queue to a device; each test converts a glTF
// source, loads the built image as a mesh, aims the camera with LookAt and draws between
// BeginFrame and EndScene. The walk test repeats the drawing with vertices skinned by SkinOnCpu
// and sent through DrawUnskinned, then compares both images. The target has to stay square,
// because LookAt builds its projection with an aspect of 1.
constexpr int kSide = 64;

std::string SkinEffectText()
{
  return Verdano::Test::BootPackText("shaders/vistra/model.fx");
}

// "skin" and "static" by name: the model effect with and without VFSKIN.
class ModelShaders final : public TestShaders::ShaderCacheStub
{
public:
  // Compiles a shader on its first lookup and hands out the same one after that, so the key only
  // matters on the first call. A name other than "skin" gets the static variant. The defines stand
  // before the effect text so that its preprocessor conditions see them.
  void GetShader(Corvel::RCPtr<Vistra::Shader>& out, Corvel::StrID name, const ShaderKey& key, bool) override
  {
    const int i = std::string(name.c_str()) == "skin" ? 1 : 0;
    if (!m_Shaders[i]) {
      // Flat colours: silhouettes to compare with the CPU's.
      std::string text = std::string("#define FLAT 1\n") + (i ? "#define VFSKIN 1\n" : "") + SkinEffectText();
      m_Shaders[i] = new Vistra::Shader();
      m_Shaders[i]->SetName(name);
      EXPECT_TRUE(m_Shaders[i]->LoadEffect(key, name, text.data(), uint32_t(text.size()), 1 + i, true));
    }
    out = m_Shaders[i];
  }

  Corvel::RCPtr<Vistra::Shader> m_Shaders[2];
};

// Uses the material's kind as the effect name, so a record from Material("skin") reaches slot 1 of
// ModelShaders and one of another kind slot 0.
Corvel::StrID KindIsEffect(Corvel::StrID kind, int, ShaderKey&) { return kind; }

// The float image of a converted source, or an empty file with the error.
vmdl::Build::File Convert(const std::string& text, const char* pSource, bool bAnimation)
{
  vmdl::Build::File f;
  std::string error;
  const std::vector<uint8_t> bytes(text.begin(), text.end());
  const bool bOk = bAnimation ? vmdl::Convert::ConvertAnimation(bytes, pSource, {"Worker", ""}, f, error)
                              : vmdl::Convert::ConvertModel(bytes, pSource, {pSource, false}, f, error);
  EXPECT_TRUE(bOk) << error;
  return f;
}

// Offsets of the members of a converted mesh's float layout.
size_t MemberOffset(const vmdl::Build::Mesh& m, const char* pName)
{
  // Members lie packed in layout order, so an offset is the sum of the sizes before it: the two
  // byte types count 1 per element, other types 4. After three floats and four bytes the next
  // member starts at 3*4 + 4*1 = 16. SIZE_MAX means the layout has no such member.
  size_t uOffset = 0;
  for (const vmdl::Build::Member& e : m.Layout) {
    if (e.Name == pName)
      return uOffset;
    const bool bBytes = e.Type == vmdl::MemberType::UInt8 || e.Type == vmdl::MemberType::NormalUInt8;
    uOffset += size_t(e.Count) * (bBytes ? 1 : 4);
  }
  return SIZE_MAX;
}

// The vertex stride, from the total bytes over the vertex count; a mesh with no vertices gives 0
// instead of a division by zero.
size_t LayoutSize(const vmdl::Build::Mesh& m) { return m.VertexCount ? m.Vertices.size() / m.VertexCount : 0; }

struct GLSkin : ::testing::Test
{
  std::string renderer;
  std::unique_ptr<RenderDevice> pDevice;
  StandardParams block;
  ModelShaders shaders;
  std::unique_ptr<VertexBufferChunkedList> vertexPool;
  std::unique_ptr<IndexBufferChunkedList> indexPool;
  std::unique_ptr<IRenderQueue> queue;
  ObjectTransform transform;

  void SetUp() override
  {
    if (!Verdano::Test::StartGLDevice(renderer, pDevice, block, kSide, kSide))
      return;
    IDirect3DDevice9* d = RenderDevice::GetDevice();
    GrannyVF_Init(d);
    vertexPool.reset(VertexBufferChunkedList::Create());
    indexPool.reset(IndexBufferChunkedList::Create());
    SetMeshBufferPools(vertexPool.get(), indexPool.get());
    SetShaderCache(&shaders);
    SetMaterialKindEffects(&KindIsEffect);
    // Lookups that miss off the render thread go to the retry list, so the test's own thread is
    // named as the render thread to get its shaders at once.
    SetQueueRenderThread(std::this_thread::get_id());
    AnimLod::Reset();
    transform.T[0] = 0.0f;
    transform.UpdateMatrix();
    queue.reset(CreateRenderQueue(d));
  }
  void TearDown() override
  {
    // The queue goes while the pools and the cache are still set, then the shader references, then
    // the pools. All of them are gone before StopGLDevice ends the device.
    queue.reset();
    SetMaterialKindEffects(nullptr);
    SetShaderCache(nullptr);
    shaders.m_Shaders[0] = shaders.m_Shaders[1] = nullptr;
    SetMeshBufferPools(nullptr, nullptr);
    vertexPool.reset(); // their device buffers go before the device
    indexPool.reset();
    GrannyVF_Done();
    SetQueueRenderThread(std::thread::id());
    Verdano::Test::StopGLDevice(pDevice);
  }
  void LookAt(const Corvel::Vec3F& eye, const Corvel::Vec3F& at)
  {
    // z is up and the field of view is 0.9 radians. The view stands left in the product because
    // these matrices act on row vectors.
    Corvel::Mat4F view = Corvel::Mat4LookAtLH(eye, at, {0.0f, 0.0f, 1.0f});
    Corvel::Mat4F proj = Corvel::Mat4PerspectiveFovLH(0.9f, 1.0f, 0.5f, 50.0f);
    block.SetMatrix(kMatView, view);
    block.SetMatrix(kMatProjection, proj);
    block.SetMatrix(kMatViewProjection, Corvel::Mat4Multiply(view, proj));
  }
  Corvel::RCPtr<IMesh> LoadMesh(const vmdl::Build::File& f, const char* pName)
  {
    auto* pMesh = new GrannyMesh;
    // The counted pointer holds the mesh before the load runs; a failed load is recorded as a test
    // failure, yet the mesh is still returned.
    Corvel::RCPtr<IMesh> mesh(pMesh);
    EXPECT_TRUE(pMesh->LoadFromBlock(Corvel::Test::MemOf(vmdl::Build::WriteImage(f)), pName, emlCreateBuffers, 1));
    return mesh;
  }
  void BeginFrame()
  {
    pDevice->BindRenderTarget(0, 0x1);
    // The tests tell model from background by this grey: 0x20 per channel is below the 0x40 that
    // counts as lit, and the quad test compares with 0x202020 directly.
    pDevice->SetClearColor(0xFF202020u);
    pDevice->Clear(0x1);
    pDevice->BeginScene();
    // Flat colours: silhouettes need no depth.
    RenderDevice::GetDevice()->SetRenderState(D3DRS_ZENABLE, 0);
  }
  void DrawQueued(GrannyRenderObj& obj)
  {
    queue->Clear();
    EXPECT_TRUE(obj.Render(queue.get(), 0, 1.0f, 0));
    queue->Prepare(0);
    queue->Prepare(1);
    queue->Render(0);
  }
  ImageRGBA Image()
  {
    return Verdano::Test::ReadBackBuffer(*pDevice, kSide, kSide);
  }
  static MaterialRecord Material(const char* pKind)
  {
    MaterialRecord m;
    m.Name = Corvel::StrID(pKind);
    m.Kind = Corvel::StrID(pKind);
    m.NumInstances = 1;
    return m;
  }
};

// The source's vertices skinned by the pose of the walk at t (world
// matrices sampled from the same model), positions only.
std::vector<float> SkinOnCpu(const vmdl::Build::Mesh& m, const vmdl::Model& model, const vmdl::Animation& anim,
                             float fSeconds)
{
  // Plays the walk on an instance of the model, samples it at fSeconds and blends each vertex by
  // its four bones. The control needs its track group, target and clock before the pose is
  // sampled.
  vmdl::Instance* pInst = vmdl::Instantiate(model);
  uint32_t uGroup = 0;
  EXPECT_TRUE(vmdl::FindTrackGroup(anim, model.Name, uGroup));
  vmdl::ControlBuilder* b = vmdl::BeginControl(0, anim);
  vmdl::SetTarget(*b, uGroup, *pInst);
  vmdl::Control* c = vmdl::EndControl(b);
  vmdl::SetLoopCount(*c, 0);
  vmdl::SetClock(*c, fSeconds);
  const vmdl::Skeleton& skel = *model.pSkeleton;
  const uint32_t n = uint32_t(skel.Bones.size());
  vmdl::LocalPose local;
  local.Bones.resize(n);
  vmdl::WorldPose world;
  world.Bones.resize(n);
  vmdl::SampleAccelerated(*pInst, n, nullptr, local, world);
  std::vector<vmdl::Matrix4> comp;
  // Bone indices in the vertices count through BoneBindings, not through the skeleton, so the
  // matrices are gathered in binding order. A binding without a bone would shift all later
  // entries, hence the count check below. Each matrix takes a vertex from the rest pose into bone
  // space and on to the posed bone.
  for (const std::string& name : m.BoneBindings)
    for (uint32_t k = 0; k < n; ++k)
      if (vmdl::NamesEqual(skel.Bones[k].Name, name.c_str()))
        comp.push_back(vmdl::Multiply(skel.Bones[k].InverseWorld, world.Bones[k]));
  vmdl::FreeInstance(pInst);
  EXPECT_EQ(comp.size(), m.BoneBindings.size());
  const size_t uStride = LayoutSize(m), uP = MemberOffset(m, "Position"), uW = MemberOffset(m, "BoneWeights"),
               uI = MemberOffset(m, "BoneIndices");
  std::vector<float> out;
  for (uint32_t v = 0; v < m.VertexCount; ++v) {
    const uint8_t* pV = &m.Vertices[size_t(v) * uStride];
    float p[4] = {0, 0, 0, 1}, s[3] = {};
    std::memcpy(p, pV + uP, 12);
    // Weights are bytes where 255 means 1.0, so 51 gives 0.2. The position is a row vector with a
    // w of 1: row 3 of the matrix is added as the translation, scaled by the weight alone, and
    // p[3] is not used.
    for (int k = 0; k < 4; ++k) {
      const float w = float(pV[uW + size_t(k)]) / 255.0f;
      const vmdl::Matrix4& x = comp[pV[uI + size_t(k)]];
      for (int a = 0; a < 3; ++a)
        s[a] += w * (p[0] * x.m[0][a] + p[1] * x.m[1][a] + p[2] * x.m[2][a] + x.m[3][a]);
    }
    out.insert(out.end(), s, s + 3);
  }
  return out;
}

// Draws float positions with the static effect's program fed as raw floats.
void DrawUnskinned(Vistra::Shader& shader, const std::vector<float>& positions, const std::vector<uint16_t>& indices)
{
  // Draws without the render queue, so cull mode, colour writes and the standard and object
  // parameters are set here by hand. A failed ASSERT leaves only this function; the caller carries
  // on.
  IDirect3DDevice9* d = RenderDevice::GetDevice();
  static const D3DVERTEXELEMENT9 kElements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                                D3DDECL_END()};
  IDirect3DVertexDeclaration9* pDecl = nullptr;
  ASSERT_EQ(d->CreateVertexDeclaration(kElements, &pDecl), S_OK);
  d->SetVertexDeclaration(pDecl);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  shader.BeginShader();
  shader.SetStandardParams();
  shader.SetObjectParams(Corvel::Mat4Identity(), nullptr, 0, nullptr, 1.0f);
  shader.SetUnpackCoef(0, Corvel::Vec4F{0.0f, 0.0f, 0.0f, 1.0f}); // float positions: step 1, centre 0
  shader.BeginPass(0);
  shader.CommitChanges();
  d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(positions.size() / 3), UINT(indices.size() / 3),
                            indices.data(), D3DFMT_INDEX16, positions.data(), 12);
  shader.EndPass();
  shader.EndShader();
  pDecl->Release();
}

} // namespace

TEST_F(GLSkin, WorkerWalkSkinnedOnTheDeviceMatchesTheCpu)
{
  const vmdl::Build::File model = Convert(Mk::DemoModelText("worker.gltf"), "Worker", false);
  const vmdl::Build::File walk = Convert(Mk::DemoModelText("worker_walk.gltf"), "worker_walk.gltf", true);
  // The CPU side uses Meshes[0] alone, so a second mesh would be missing from the reference image.
  ASSERT_EQ(model.Meshes.size(), 1u);
  Corvel::RCPtr<IMesh> mesh = LoadMesh(model, "models/worker.m.gr2");
  Corvel::RCPtr<GrannyAnim> anim = new GrannyAnim;
  ASSERT_TRUE(anim->LoadFromBlock(Corvel::Test::MemOf(vmdl::Build::WriteImage(walk)), "models/worker_walk.a.gr2"));
  GrannyRenderObj obj;
  obj.SetTransform(&transform);
  obj.SetMesh(&mesh);
  MaterialRecord skin = Material("skin");
  MaterialList list = {&skin};
  obj.SetMaterial(&list);
  Pelgin::AnimState record;
  record.state = 1;
  obj.SetAnim(0, &record, anim.Get(), 0, 0, 1);
  ASSERT_NE(obj.GetRenderOp(0)->GetBinding(), nullptr);
  LookAt({2.2f, -1.1f, 1.2f}, {0.0f, 0.5f, 0.85f});

  for (int32_t ms : {0, 250, 500}) {
    obj.SetTime(uint32_t(ms));
    obj.UpdateAnimation();
    BeginFrame();
    DrawQueued(obj);
    pDevice->EndScene();
    const ImageRGBA device = Image();
    EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "worker-walk-" + std::to_string(ms), device, renderer));

    // The skeleton comes from the loaded mesh, the vertices from the converted file. The cast
    // holds because LoadMesh creates a GrannyMesh.
    const vmdl::Model& vm = *static_cast<GrannyMesh*>(mesh.Get())->GetModel();
    std::vector<float> cpu = SkinOnCpu(model.Meshes[0], vm, *anim->GetAnimation(), float(ms) / 1000.0f);
    Corvel::RCPtr<Vistra::Shader> plain;
    shaders.GetShader(plain, Corvel::StrID("static"), ShaderKey(), true);
    BeginFrame();
    DrawUnskinned(*plain, cpu, model.Meshes[0].Indices);
    pDevice->EndScene();
    const ImageRGBA reference = Image();
    size_t nDiffer = 0, nLit = 0;
    // Compares red, green and blue and leaves out alpha. A pixel differs when its worst channel is
    // off by more than 2, which lets small rounding through. Lit pixels are counted in the
    // reference by their first channel, above 0x40.
    for (size_t p = 0; p < device.pixels.size(); p += 4) {
      int nDelta = 0;
      for (size_t c = 0; c < 3; ++c)
        nDelta = std::max(nDelta, std::abs(device.pixels[p + c] - reference.pixels[p + c]));
      nDiffer += nDelta > 2;
      nLit += reference.pixels[p] > 0x40;
    }
    EXPECT_GT(nLit, 150u) << ms << " ms: the Worker fills part of the target";
    // 4096 pixels over 200 allows 20 differing ones, room for silhouette edges that round
    // differently. The lit count above keeps two empty images from passing as equal.
    EXPECT_LE(nDiffer, size_t(kSide * kSide) / 200) << ms << " ms: device and CPU skinning differ";
  }
}

TEST_F(GLSkin, OneSidedQuadShowsItsGltfFrontAndCullsItsBack)
{
  // A 2 m quad in glTF's x-y plane, counter-clockwise seen from +z (its front).
  Mk::Primitive quad;
  const float kCorners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  // Adding 1 moves the quad up to y 0..2, so its centre lies at height 1, where the camera looks.
  // Texture v runs downwards: the top corners get 0, the bottom ones 1.
  for (const auto& c : kCorners) {
    Mk::Vertex v{};
    v.p = {c[0], c[1] + 1.0f, 0.0f};
    v.n = {0, 0, 1};
    v.uv = {0.5f + 0.5f * c[0], 0.5f - 0.5f * c[1]};
    quad.vertices.push_back(v);
  }
  quad.indices = {0, 1, 2, 0, 2, 3};
  Mk::GltfWriter w;
  w.AddMaterial("Quad");
  Mk::Node node;
  node.name = "Quad";
  node.mesh = w.AddMesh("Quad", {quad}, false, false);
  w.SetRoots({w.AddNode(node)});
  Corvel::RCPtr<IMesh> mesh = LoadMesh(Convert(w.Text(), "Quad", false), "models/quad.m.gr2");
  GrannyRenderObj obj;
  obj.SetTransform(&transform);
  obj.SetMesh(&mesh);
  ASSERT_EQ(obj.GetOpCount(), 1u);
  MaterialRecord plain = Material("static");
  MaterialList list = {&plain};
  obj.SetMaterial(&list);
  // glTF +z is the engine's +y: the front is seen from +y.
  struct
  {
    float fEyeY;
    bool bDrawn;
  } cases[] = {{4.0f, true}, {-4.0f, false}};
  for (const auto& c : cases) {
    LookAt({0.0f, c.fEyeY, 1.0f}, {0.0f, 0.0f, 1.0f});
    BeginFrame();
    DrawQueued(obj);
    pDevice->EndScene();
    // The quad covers the centre of the view, so one pixel decides. Masking off alpha leaves the
    // colour to compare with the clear grey.
    const uint32_t uCentre = pDevice->GetPixelColor(kSide / 2, kSide / 2);
    EXPECT_EQ((uCentre & 0xFFFFFF) != 0x202020, c.bDrawn) << std::hex << uCentre << " from y " << c.fEyeY;
  }
}

TEST_F(GLSkin, GameObjectWorkerDrawsFromItsFrameRecord)
{
  const char* kMesh = "models/worker.m.gr2";
  const char* kWalk = "models/worker_walk.a.gr2";
  const vmdl::Build::File model = Convert(Mk::DemoModelText("worker.gltf"), "Worker", false);
  const vmdl::Build::File walk = Convert(Mk::DemoModelText("worker_walk.gltf"), "worker_walk.gltf", true);
  Corvel::RCPtr<IMesh> mesh = LoadMesh(model, kMesh);
  Corvel::RCPtr<GrannyAnim> anim = new GrannyAnim;
  ASSERT_TRUE(anim->LoadFromBlock(Corvel::Test::MemOf(vmdl::Build::WriteImage(walk)), kWalk));
  // Entered under the same names the entity is registered with, so mesh and animation can be found
  // already loaded. The entries are erased at the end of the test, since the maps outlive it.
  g_PackedMeshes[Corvel::StrID(kMesh).c_str()] = mesh.Get();
  g_PackedRenderAnims[Corvel::StrID(kWalk).c_str()] = anim.Get();
  Pelgin::g_nIdleState = 0;
  ResetEntityPropertyCollector();
  Pelgin::Entity* pEntity = Verdano::Test::RegisterOneStateEntity({"gl_worker", "walk", kMesh, kWalk, {}, {}, nullptr});

  Corvel::RCPtr<Vistra::Shader> skin, plain;
  shaders.GetShader(skin, Corvel::StrID("skin"), ShaderKey(), true);
  shaders.GetShader(plain, Corvel::StrID("static"), ShaderKey(), true);
  MaterialRecord material = Material("skin");
  MaterialList list(8, &material);
  std::unique_ptr<GameRenderObj> p(GameRenderObj::Create(pEntity, 1, 0, &list, skin.Get(), plain.Get()));
  ASSERT_NE(p, nullptr);
  p->Update(Corvel::Mat4Identity(), 0);
  SceneObject owner;
  Vistra::Test::PlaceOwner(owner, Corvel::Point(0, 50, 0)); // 0.5 m along +y, facing +y
  owner.nTime = 250;
  p->pOwner = &owner;
  LookAt({2.2f, -1.1f, 1.2f}, {0.0f, 0.5f, 0.85f});
  SceneView view;
  view.pQueue = queue.get();
  // Queues for record 1, so that the check on record 0 below can show it was left alone.
  view.nSlot = 1;
  BeginFrame();
  queue->Clear();
  ASSERT_TRUE(p->QueueOps(view, 0, 1.0f, 0));
  queue->Prepare(0);
  queue->Prepare(1);
  queue->Render(0);
  pDevice->EndScene();
  const ImageRGBA image = Image();
  EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "game-worker", image, renderer));
  size_t nLit = 0;
  for (size_t i = 0; i < image.pixels.size(); i += 4)
    nLit += image.pixels[i] > 0x40;
  EXPECT_GT(nLit, 150u) << "the Worker fills part of the target";
  EXPECT_EQ(p->GetPosedTime(0), INT32_MIN) << "the other record was not posed";

  // The owner was declared after the render object and would be destroyed first, so the link is
  // cut and the object released by hand. State render data, entities and cache entries follow once
  // this render object is gone.
  p->pOwner = nullptr;
  p.reset();
  ReleaseAllStateRenderData();
  Pelgin::Entity::DeleteAll();
  g_PackedMeshes.erase(Corvel::StrID(kMesh).c_str());
  g_PackedRenderAnims.erase(Corvel::StrID(kWalk).c_str());
}
