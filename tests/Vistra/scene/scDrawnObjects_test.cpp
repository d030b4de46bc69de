// Objects placed by scripts and drawn through the engine's own frame build on
// the recorder: the box each model is drawn in is the one its world matrix
// gives (scale, tilt, mirror, a spot of a scaled parent), a look-at a script
// sets turns the model's bone, no further than its limit, and the scripts'
// pick goes through the current view's camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "Corvel/core/crTerminalInternal.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geLookat.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectLife.h"
#include "Pelgin/ge/geWorld.h"
#include "Vistra/granny/grnCaches.h"
#include "Vistra/granny/grnManagerMaterials.h"
#include "Vistra/granny/grnMaterialSource.h"
#include "Vistra/granny/grnStateRenderData.h"
#include "Vistra/overlay/ovPicking.h"
#include "Vistra/scene/scObjectWorld.h"
#include "Vistra/scene/scTerrainAOFeed.h"
#include "Vistra/ui/inpPicking.h"
#include "Vistra/texture/txTextureManager.h"
#include "common/testImageFiles.h"
#include "common/testLogCapture.h"
#include "common/testNamedMaterials.h"
#include "common/testObjectWorld.h"
#include "common/testPickWorld.h"
#include "common/testSceneEngine.h"
#include "tests/Vistra/granny/grnSkinFixture.h"

namespace {

using Corvel::StrID;
using Corvel::Vec3F;

// A cart on a 3-bone chain model with its bend (held at time 0): a hand
// spot 1 m ahead and 0.5 m up, and three spots on the last bone: its
// origin, 1 m along its forward (x) and 1 m along its up (z).
constexpr char kDrawnCart[] = R"(<?xml version="1.0"?>
<entity path="ents">
  <state id="idle">
    <mesh file="drawncart.m.gr2"/>
    <anim file="drawncart.a.gr2" duration="1000" looping="1"/>
    <box min="-100,-50,0" max="200,50,80"/>
    <attach name="Hand" spot_pos="100,0,50"/>
    <attach name="Head" bone="B2"/>
    <attach name="Nose" bone="B2" spot_pos="100,0,0"/>
    <attach name="Top" bone="B2" spot_pos="0,0,100"/>
  </state>
</entity>)";

constexpr char kDrawnScripts[] = R"(
class("Cart", {"CObject"}, {})
class("Crate", {"CObject"}, {})
FinishObjectClasses()
)";

class DrawnObjects : public ObjectWorldTest<GameWorldTest>
{
protected:
  void SetUp() override
  {
    ObjectWorldTest<GameWorldTest>::SetUp();
    // The shader cache reads the model effect through the engine's files.
    std::string effect;
    ASSERT_TRUE(Verdano::Test::ReadBootPackEffect("shaders/vistra/model.fx", &effect));
    WriteDisk("shaders/vistra/model.fx", effect);
    OpenWorld();
    WriteDisk("ents/Cart.ent.xml", kDrawnCart);
    Pelgin::RegisterDefaultStates();
    bool bFailed = false;
    Pelgin::Entity::LoadEntity(StrID("Cart"), "t/ents/Cart.ent.xml", &bFailed);
    ASSERT_FALSE(bFailed);
    Pelgin::Entity::ResolveAll();
    pEntity = Pelgin::Entity::Find(StrID("Cart"));
    ASSERT_NE(pEntity, nullptr);
    for (const char* pName : {"CObject", "Cart", "Crate"})
      Pelgin::Test::ObjectPools::Class(pName, Pelgin::efVisible)->m_uClassFlags = Pelgin::cfLuaObject;
    Pelgin::Test::ObjectPools::Class("Cart")->m_pEntity = pEntity;
    Pelgin::Test::ObjectPools::Class("Crate")->m_pEntity = pEntity;
    Pelgin::InstallEntityLinks();
    RegisterObjectScripts(kDrawnScripts);
    StartEngine();
  }
  void TearDown() override
  {
    StopEngine();
    CloseWorld();
    ObjectWorldTest<GameWorldTest>::TearDown();
  }
  // The engine on the recorder over the test's own disk, and the chain model
  // packed under the name the cart's state gives.
  void StartEngine()
  {
    Pelgin::Var::vistra::SceneWidth.Set(0);
    Pelgin::Var::vistra::Antialiasing.Set(0);
    Vistra::RenderDevice::ClearResourceFailure();
    Vistra::RenderDevice::SetBackend(Verdano::Test::NullSceneBackend(config));
    pEngine = std::make_unique<Vistra::Engine>(&host, false);
    Vistra::EngineInitParams params;
    params.nWidth = params.nHeight = 64;
    ASSERT_TRUE(pEngine->Init(params)) << pEngine->GetInitError();
    views.SetViewCount(1);
    views.GetView(0).transform.LookAt({25.0f, 30.0f, 0.0f}, {25.0f, -10.0f, 25.0f}, {0.0f, 0.0f, 1.0f});
    pEngine->SetViews(&views);
    pPasses = std::make_unique<Vistra::ScenePasses>(*pEngine, pEngine->GetDeviceFrames(), pEngine->GetRequests(),
                                                    nullptr);
    pEngine->SetPasses(pPasses.get());
    assets = std::make_unique<SkinTest::SkinAssets>(3);
    mesh = assets->mesh;
    meshName = Lower(pEntity->m_States[0].m_LODs[0].m_MeshFile);
    animName = Lower(pEntity->m_States[0].m_AnimFile);
    Vistra::g_PackedMeshes[meshName.c_str()] = mesh.Get();
    Vistra::g_PackedRenderAnims[animName.c_str()] = assets->anim.Get();
  }
  void StopEngine()
  {
    if (pEngine) {
      pEngine->SetPasses(nullptr);
      pPasses.reset();
      pEngine->SetViews(nullptr);
      pEngine.reset(); // its collector frees the models, which hold the mesh
    }
    Vistra::ReleaseAllStateRenderData();
    Vistra::g_PackedMeshes.erase(meshName.c_str());
    Vistra::g_PackedRenderAnims.erase(animName.c_str());
    mesh = nullptr;
    assets.reset();
    Vistra::RenderDevice::SetBackend({});
    Vistra::RenderDevice::SetHost(nullptr);
    Vistra::RenderDevice::ClearResourceFailure();
  }
  // Frames built on a thread of their own and drawn as the render loop
  // ticks them (poses keep one side per thread kind): models are made once
  // a frame was shown, and register their spots the frame after.
  void Frames(int n)
  {
    for (int i = 0; i < n; ++i) {
      pEngine->SetGameTime(0);
      std::thread([this] { pEngine->BuildSide(); }).join();
      pEngine->RenderSceneFrame();
    }
  }
  // The packed registries key their entries by lower-case names.
  static StrID Lower(std::string name)
  {
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return StrID(name.c_str());
  }
  int32_t Spot(const char* pName) const
  {
    for (size_t i = 0; i < pEntity->m_Spots.size(); ++i)
      if (pEntity->m_Spots[i].m_Name == StrID(pName))
        return int32_t(i);
    return -1;
  }
  // A spot of the drawn model (metres), read as the script thread reads it:
  // off the render thread, after a build, from the record that build posed.
  Vec3F DrawnSpot(Pelgin::GameObject& object, const char* pName)
  {
    std::thread([this] { pEngine->BuildSide(); }).join();
    Corvel::Point p(0, 0, Corvel::InvalidZ);
    std::thread([&] {
      if (Pelgin::IRenderObj* pDrawn = object.GetRenderObj())
        pDrawn->GetSpotPos(Spot(pName), &p, true);
    }).join();
    EXPECT_NE(p.z, Corvel::InvalidZ) << pName;
    return {float(p.x) * 0.01f, float(p.y) * 0.01f, float(p.z) * 0.01f};
  }

  Vistra::vd3d::DeviceConfig config;
  Verdano::Test::SceneEngineHost host;
  Pelgin::ViewsLayout views;
  std::unique_ptr<Vistra::Engine> pEngine;
  std::unique_ptr<Vistra::ScenePasses> pPasses;
  std::unique_ptr<SkinTest::SkinAssets> assets; // the 3-bone chain model and its buffer pools
  Corvel::RCPtr<Vistra::IMesh> mesh;
  StrID meshName, animName;
  Pelgin::Entity* pEntity = nullptr;
};

// The render side meets a new map's terrain before the frame builder has
// framed the map (its size still unknown): the billboards are made once the
// size is known, not given up for the whole map.
TEST_F(DrawnObjects, BillboardsAreMadeForAMapWhoseSizeCameAfterItsTerrain)
{
  WriteDisk("textures/billboards.ini", "[BillboardMap]\r\nCart=65536\r\n\r\n");
  Corvel::Test::LogCapture log;
  pEngine->RenderSceneFrame();
  pEngine->RenderSceneFrame();
  Frames(3);
  EXPECT_EQ(log.Count("Billboards: "), 1u) << log.Text();
}

// Each object's model, made and posed by the frame build, is drawn in the
// box its mesh's box takes under the object's world matrix (models face
// their +y along the object's heading).
TEST_F(DrawnObjects, TheDrawnBoxIsTheWorldMatrixBox)
{
  const char* kPlaced[] = {
      "o = Crate:new() o:SetPos(point(1000, 2000, 300)) o:SetScale(50)",
      "o = Crate:new() o:SetPos(point(1200, 2000, 300)) o:SetScale(130)",
      "o = Crate:new() o:SetPos(point(1400, 2000, 300)) o:SetScale(200) o:SetAngle(5400)",
      "o = Crate:new() o:SetPos(point(1600, 2000, 300)) o:SetAxis(point(4096, 0, 0)) o:SetAngle(5400)",
      "o = Crate:new() o:SetPos(point(1800, 2000, 300)) o:SetMirrored(true)",
      "cart = Cart:new() cart:SetPos(point(5000, 5000, 0)) cart:SetScale(200) "
      "o = Crate:new() o:SetPos(point(5000, 5000, 0)) cart:Attach(o, 0)",
  };
  std::vector<Pelgin::GameObject*> objects;
  for (const char* pScript : kPlaced) {
    Run(pScript);
    objects.push_back(Obj("o"));
    ASSERT_NE(objects.back(), nullptr) << pScript;
  }
  Frames(6);
  const float* b = static_cast<Vistra::GrannyMesh*>(mesh.Get())->GetBox();
  ASSERT_NE(b, nullptr);
  const Corvel::Mat4F facing = {{{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  for (size_t k = 0; k < objects.size(); ++k) {
    Pelgin::IRenderObj* pDrawn = objects[k]->GetRenderObj();
    ASSERT_NE(pDrawn, nullptr) << kPlaced[k] << ": no model was made";
    Corvel::Point lo, hi;
    ASSERT_TRUE(pDrawn->GetBBox(&lo, &hi)) << kPlaced[k];
    const Corvel::Mat4F m = Corvel::Mat4Multiply(facing, Vistra::GetObjectWorldMatrix(*objects[k], true));
    Vec3F wantLo{1e9f, 1e9f, 1e9f}, wantHi{-1e9f, -1e9f, -1e9f};
    for (int i = 0; i < 8; ++i) {
      const Vec3F p = Corvel::Vec3TransformCoord({b[(i & 1) ? 3 : 0], b[(i & 2) ? 4 : 1], b[(i & 4) ? 5 : 2]}, m);
      wantLo = {std::min(wantLo.x, p.x), std::min(wantLo.y, p.y), std::min(wantLo.z, p.z)};
      wantHi = {std::max(wantHi.x, p.x), std::max(wantHi.y, p.y), std::max(wantHi.z, p.z)};
    }
    EXPECT_NEAR(lo.x, wantLo.x * 100.0f, 1.5f) << kPlaced[k];
    EXPECT_NEAR(lo.y, wantLo.y * 100.0f, 1.5f) << kPlaced[k];
    EXPECT_NEAR(lo.z, wantLo.z * 100.0f, 1.5f) << kPlaced[k];
    EXPECT_NEAR(hi.x, wantHi.x * 100.0f, 1.5f) << kPlaced[k];
    EXPECT_NEAR(hi.y, wantHi.y * 100.0f, 1.5f) << kPlaced[k];
    EXPECT_NEAR(hi.z, wantHi.z * 100.0f, 1.5f) << kPlaced[k];
  }
}

// A loaded game empties the map at once (its objects go without being
// removed from the world one by one) and makes its objects in the records
// the old ones freed: an object made where another lay between two frame
// builds gets a model of its own.
TEST_F(DrawnObjects, AnObjectMadeWhereAnotherLayGetsItsOwnModel)
{
  Run("old = Crate:new() old:SetPos(point(1000, 2000, 300))");
  Pelgin::GameObject* pOld = Obj("old");
  ASSERT_NE(pOld, nullptr);
  Frames(6);
  const Pelgin::IRenderObj* pOldModel = pOld->GetRenderObj();
  ASSERT_NE(pOldModel, nullptr);
  auto* pMap = static_cast<Pelgin::CMap*>(Pelgin::GetRealmMap());
  pMap->Init(pMap->GetSize());
  Run("old = nil o = Crate:new() o:SetPos(point(1000, 2000, 300))");
  Pelgin::GameObject* pNew = Obj("o");
  ASSERT_NE(pNew, nullptr);
  if (pNew != pOld)
    GTEST_SKIP() << "the new object did not take the old one's memory";
  Frames(6);
  EXPECT_NE(pNew->GetRenderObj(), nullptr) << "the new object was never given a model";
  EXPECT_NE(pNew->GetRenderObj(), pOldModel) << "the new object took the model made for the old one";
}

// Occluders darken the ground around them until they go; a map emptied at
// once (a load, a new map) takes their darkening with them, although none
// of its objects left the world one by one.
TEST_F(DrawnObjects, AnEmptiedMapTakesItsOccludersShadeOffTheGround)
{
  Pelgin::Test::ObjectPools::Class("Crate")->m_uClassFlags |= Vistra::kClassOccludesTerrain;
  Run("o = Crate:new() o:SetPos(point(7000, 9000, 0))");
  ASSERT_NE(Obj("o"), nullptr);
  Frames(2);
  Corvel::Box marked;
  Vistra::TakeTerrainAOBox(marked);
  auto* pMap = static_cast<Pelgin::CMap*>(Pelgin::GetRealmMap());
  pMap->Init(pMap->GetSize());
  ASSERT_TRUE(Vistra::TakeTerrainAOBox(marked)) << "the ground under the freed occluder is not stamped again";
  EXPECT_LE(marked.min.x, 7000);
  EXPECT_GE(marked.max.x, 7000);
  EXPECT_LE(marked.min.y, 9000);
  EXPECT_GE(marked.max.y, 9000);
  Run("o = nil");
}

// A particle carrier waits, from its first build on, for the render thread
// to make its render object. One that leaves the world before the render
// thread came to it is taken off that wait when the build frees its mirror:
// the render thread never reads the freed mirror (which the sanitizer build
// reports as a use after free).
TEST_F(DrawnObjects, ACarrierGoneBeforeTheRenderThreadCameToItIsNotServed)
{
  Frames(2);
  for (int i = 0; i < 3; ++i) {
    Pelgin::GameObject* pWaiting = Pelgin::CreateParticleObject("CObject", StrID("smoke"));
    ASSERT_NE(pWaiting, nullptr);
    pWaiting->SetPosNow(Corvel::Point(2600 + 100 * i, 1000, 300));
    pEngine->SetGameTime(0);
    std::thread([this] { pEngine->BuildSide(); }).join(); // it waits on the render thread
    pWaiting->Done(false, L);
    std::thread([this] { pEngine->BuildSide(); }).join(); // its mirror is freed
    pEngine->RenderSceneFrame();
  }
  Frames(2);
}

// SetLookatTarget turns the head bone of the drawn model towards the point
// about its up axis, stopped at the limit SetLookatConstraints gives; once
// removed, the bone looks ahead again.
TEST_F(DrawnObjects, ALookAtTurnsTheDrawnBoneWithinItsLimit)
{
  Run("o = Cart:new() o:SetPos(point(3000, 3000, 0))");
  Pelgin::GameObject* pObject = Obj("o");
  ASSERT_NE(pObject, nullptr);
  Frames(6);
  const Vec3F head = DrawnSpot(*pObject, "Head"), ahead = Corvel::Vec3Sub(DrawnSpot(*pObject, "Nose"), head);
  const Vec3F up = Corvel::Vec3Sub(DrawnSpot(*pObject, "Top"), head), left = Corvel::Vec3Cross(up, ahead);
  ASSERT_NEAR(Corvel::Vec3Length(ahead), 1.0f, 0.05f) << "the nose spot is 1 m along the bone";
  ASSERT_NEAR(Corvel::Vec3Dot(ahead, up), 0.0f, 0.05f);
  const float kDeg = 3.1415927f / 180.0f;
  // The turn about the bone's own up axis as it stood before.
  auto turn = [&] {
    const Vec3F now = Corvel::Vec3Sub(DrawnSpot(*pObject, "Nose"), DrawnSpot(*pObject, "Head"));
    return std::atan2(Corvel::Vec3Dot(now, left), Corvel::Vec3Dot(now, ahead)) / kDeg;
  };
  // A point 4 m off, 60 degrees round from where the bone looks about its up.
  const float c = std::cos(60 * kDeg), sn = std::sin(60 * kDeg);
  const Vec3F at = Corvel::Vec3Add(head, Corvel::Vec3Scale(Corvel::Vec3Add(Corvel::Vec3Scale(ahead, c),
                                                                            Corvel::Vec3Scale(left, sn)),
                                                           4.0f));
  Run(("o:SetLookatTarget('B2', point(" + std::to_string(int(at.x * 100)) + ", " + std::to_string(int(at.y * 100)) +
       ", " + std::to_string(int(at.z * 100)) + "), 0)")
          .c_str());
  Frames(2);
  EXPECT_NEAR(turn(), 60.0f, 1.5f) << "unlimited, the bone looks at the point";
  Run("o:SetLookatConstraints('B2', -25, 25, -90, 90)");
  Frames(2);
  EXPECT_NEAR(turn(), 25.0f, 1.5f) << "stopped at its limit";
  Run("o:RemoveLookatTarget('B2')");
  Frames(2);
  EXPECT_NEAR(turn(), 0.0f, 0.5f) << "released";
  std::lock_guard<std::recursive_mutex> lock(Pelgin::g_LookatLock);
  EXPECT_EQ(Pelgin::FindLookat(pObject, StrID("B2")), nullptr) << "the frame build removed the record";
}

// The scripts' pick casts its ray from the current view's camera (the view
// the frame build steps), from that camera's eye, through a pixel of the
// back buffer when there is no window; before a world is drawn there is no
// point under a pixel.
TEST_F(DrawnObjects, PicksThroughTheCurrentViewsCamera)
{
  Frames(2);
  Pelgin::ViewsLayout* pSaved = Pelgin::g_pViewsLayout.exchange(&views);
  views.SetViewCount(2);
  const Vec3F eyes[2] = {{80.0f, 60.0f, 20.0f}, {20.0f, 10.0f, 12.0f}};
  for (int i = 0; i < 2; ++i) {
    Vistra::Camera& camera = views.GetCamera(i);
    camera.m_Transform.LookAt(Corvel::Vec3Add(eyes[i], {0.0f, 20.0f, -12.0f}), eyes[i], {0.0f, 0.0f, 1.0f});
    camera.UpdateMatrices();
  }
  int32_t w = 0, h = 0;
  ASSERT_TRUE(Vistra::PickingClientSize(w, h)) << "the back buffer stands in for the window";
  Corvel::Point ground[2];
  for (int nCurrent : {1, 0}) {
    views.SetCurrentView(nCurrent);
    Vistra::PickTerrainCursor(views.GetTerrainCursor(), w / 2, h / 2, nullptr, nullptr, false, 0);
    const Corvel::Point eye = views.GetTerrainCursor().eye;
    EXPECT_NEAR(eye.x, eyes[nCurrent].x * 100.0f, 1.0f) << "current view " << nCurrent;
    EXPECT_NEAR(eye.y, eyes[nCurrent].y * 100.0f, 1.0f) << "current view " << nCurrent;
    EXPECT_TRUE(Vistra::CameraScreenToWorld(views.GetTerrainCursor(), w / 2, h / 2, views.GetCamera(-1),
                                            ground[nCurrent]));
  }
  EXPECT_NE(ground[0].x, ground[1].x) << "each view's middle pixel lies on its own ground";
  views.SetCurrentView(0);
  views.SetViewCount(1);
  Pelgin::g_pViewsLayout.store(pSaved);
  // A world the scene does not draw has no point under the pixel.
  Pelgin::SetCurrentRealm(nullptr);
  Corvel::Point none;
  EXPECT_FALSE(Vistra::CameraScreenToWorld(views.GetTerrainCursor(), w / 2, h / 2, views.GetCamera(0), none));
  Pelgin::SetCurrentRealm(m_pRealm.get());
}

// The editor's point: the ground under the mouse as it is now, through the
// current view's camera and the back buffer's pixels, with no frame between
// the move and the question; above the horizon there is none (where the
// frame's record holds the map's edge). The ground is a pick world's plane.
TEST_F(DrawnObjects, TheGroundUnderTheMouseFollowsTheMouseAtOnce)
{
  Frames(2);
  TestPick::World ground;
  Pelgin::ViewsLayout* pSaved = Pelgin::g_pViewsLayout.exchange(&views);
  Vistra::Camera& camera = views.GetCamera(-1);
  const Vec3F eye{50.0f, 20.0f, 12.0f};
  camera.m_Transform.LookAt(Corvel::Vec3Add(eye, {0.0f, 20.0f, -6.0f}), eye, {0.0f, 0.0f, 1.0f});
  camera.UpdateMatrices();
  int32_t w = 0, h = 0;
  ASSERT_TRUE(Vistra::PickingClientSize(w, h));
  Corvel::Point under;
  for (int32_t y : {h / 2, h - 10}) {
    Corvel::Terminal::Internal::SetMousePosition(w / 2, y);
    ASSERT_TRUE(Vistra::GroundUnderMouse(under)) << "row " << y;
    EXPECT_EQ(under, Vistra::ScreenToWorld(camera, w / 2, y, w, h, nullptr)) << "row " << y;
    EXPECT_EQ(under.z, 0);
  }
  Corvel::Terminal::Internal::SetMousePosition(w / 2, 2);
  EXPECT_FALSE(Vistra::GroundUnderMouse(under)) << "the top row looks over the horizon";
  Corvel::Terminal::Internal::SetMousePosition(0, 0);
  Pelgin::g_pViewsLayout.store(pSaved);
}

// Streaming keeps a forced object's textures at full size from the copies of
// its model's materials each frame build takes under the game lock, never
// through the object: one a script deletes between a build and the hand-over
// of that build's frame is neither asked for nor read.
class ForcedObjectTextures : public DrawnObjects
{
protected:
  void SetUp() override
  {
    DrawnObjects::SetUp();
    Run(Pelgin::Test::kObjectDeleteKit);
    textures = &static_cast<Vistra::TextureManager&>(pEngine->GetTextures());
    textures->SetStreamingSettingsFromVariables(false);
    textures->SetMode(true);
    ASSERT_NE(textures->Streaming(), nullptr);
    TestImages::DdsSpec spec;
    spec.uWidth = spec.uHeight = kEdge;
    spec.uLevels = 10;
    spec.uFourCC = TestImages::kFourDxt1;
    std::vector<uint8_t> dds = TestImages::MakeDds(spec);
    WriteDisk("forced.dds", std::string(dds.begin(), dds.end()));
    hTexture = textures->GetTextureHandle("t/forced.dds", 1);
    ASSERT_TRUE(textures->Store().IsValid(hTexture) && textures->Store().RawRecord(hTexture).bStreamed);
    Vistra::MaterialRecord& forced = materials.records["demo/forced"];
    forced.Name = StrID("demo/forced");
    forced.Textures[0] = hTexture;
    forced.Key.MaterialBits = 0x1; // the diffuse map counts
    source = std::make_unique<Vistra::ManagerMaterialSource>(materials, &materials.error);
    Vistra::SetMaterialSource(source.get());
    Pelgin::Entity::State::TMtlPair pair;
    pair.m_Id = StrID("body");
    pair.m_File = "demo/forced";
    pEntity->m_States[0].m_LODs[0].m_Materials.push_back(pair);
  }
  // The models' state data goes with the engine, before their material source.
  void TearDown() override
  {
    DrawnObjects::TearDown();
    Vistra::SetMaterialSource(nullptr);
  }
  // What streaming asks for the texture after a rendered tick, as an edge.
  uint32_t WantedEdge()
  {
    float fPriority = textures->Streaming()->RequestedPriority(hTexture);
    return fPriority > 0.0f ? textures->Streaming()->WantedSize(fPriority, kEdge, 0) : 0;
  }

  static constexpr uint32_t kEdge = 512;
  Vistra::TextureManager* textures = nullptr;
  int32_t hTexture = -1;
  Vistra::Test::NamedMaterials materials;
  std::unique_ptr<Vistra::ManagerMaterialSource> source;
};

TEST_F(ForcedObjectTextures, AForcedModelsMaterialIsAskedForAtFullSizeUntilItsObjectGoes)
{
  Run("kept = Crate:new() kept:SetPos(point(1000, 2000, 300)) "
      "gone = Crate:new() gone:SetPos(point(1400, 2000, 300))");
  Pelgin::GameObject* pKept = Obj("kept");
  Pelgin::GameObject* pGone = Obj("gone");
  ASSERT_TRUE(pKept && pGone);
  Frames(4);
  EXPECT_EQ(WantedEdge(), 0u) << "drawn, but nothing forced";

  textures->AddHiResObject(pGone);
  Frames(3);
  EXPECT_EQ(WantedEdge(), kEdge);
  // Built with the copy, then the object goes before the frame is handed over.
  std::thread([this] { pEngine->BuildSide(); }).join();
  Run("gone:delete() gone = nil");
  EXPECT_EQ(textures->Streaming()->ForcedObjectCount(), 0u);
  pEngine->RenderSceneFrame();
  pEngine->RenderSceneFrame();
  EXPECT_EQ(WantedEdge(), 0u) << "the copy of an object that left is dropped";

  textures->AddHiResObject(pKept);
  Frames(3);
  EXPECT_EQ(WantedEdge(), kEdge) << "the other crate, still in the world";
}

} // namespace
