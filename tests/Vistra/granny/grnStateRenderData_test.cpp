// Entity state render data: levels from the packed registries, error data,
// inheritance, precaching and the state queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "Pelgin/entity/entClasses.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Pelgin/luaBase/luaPool.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/granny/grnAnim.h"
#include "Vistra/granny/grnBinaryPack.h"
#include "Vistra/granny/grnCaches.h"
#include "Vistra/granny/grnMaterialSource.h"
#include "Vistra/granny/grnMesh.h"
#include "Vistra/granny/grnStateRenderData.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scRenderObjGC.h"
#include "Vistra/texture/txReloadLua.h"
#include "common/testLogCapture.h"
#include "common/testPackedAssets.h"
#include "lua.hpp"

using namespace Vistra;
using namespace Vistra::Test;
using Pelgin::Entity;

namespace {

// Builds entities, meshes and animations in memory, then checks which render data a state gets,
// when it is made and when it is released. A StateSpec is the short form of a state: MakeEntity
// turns specs into a registered entity, StateRenderData::Get makes the data on first request, and
// the fixture's Data looks up what the entity already holds. The packed registries and the entity
// list are process-wide, so SetUp fills them and TearDown empties them in a fixed order. The later
// tests release data through the reload hooks, first called directly and then through a script and
// an engine that still draws the entity.
struct StateSpec
{
  // Used as a subscript into the state table that MakeEntity sizes to 8, so it has to stay within
  // 0 to 7. It also names the state: index 1 gives "s1".
  int32_t nIndex;       // global state index
  std::string mesh;     // level 0 mesh
  // Empty means the state has no animation. A leading underscore marks an optional one, whose
  // absence is no error.
  std::string anim;
  std::string material = "materials/plain.mtl.xml";
};

} // namespace

// Entities made field by field and registered, meshes and animations put
// straight into the packed registries (with the error meshes).
struct RenderDataFixture : ::testing::Test
{
  // Owns the bytes that animations are loaded from in place. TearDown clears the packed registries
  // before this vector is destroyed, so the bytes outlast the registered animations.
  std::vector<std::unique_ptr<Image>> images;
  // Held by pointer so that capture starts in SetUp and can be ended last in TearDown, after the
  // cleanup has run.
  std::unique_ptr<Corvel::Test::ScopedLogCapture> log;

  void SetUp() override
  {
    log = std::make_unique<Corvel::Test::ScopedLogCapture>();
    Pelgin::g_nIdleState = 0;
    // The bone count decides the kind of mesh: 0 bones makes a static one, 3 bones one that can be
    // animated. Both error meshes must be registered, or a broken state would have nothing to
    // show.
    AddMesh("common/ui/system/errorstaticmesh/mesh.m.gr2", 0);
    AddMesh("common/ui/system/erroranimatedmesh/mesh.m.gr2", 3);
    AddAnim("common/ui/system/erroranimatedmesh/anim.a.gr2", 0.4f);
    AddMesh("units/worker.m.gr2", 3);
    AddMesh("units/crate.m.gr2", 0);
    AddAnim("units/worker_walk.a.gr2", 0.8f);
    ResetEntityPropertyCollector();
  }
  void TearDown() override
  {
    // Render data goes first, while the entities that hold it and the packed meshes and animations
    // it refers to still exist. The registries are cleared after the entities.
    ReleaseAllStateRenderData();
    Entity::DeleteAll();
    GrannyBinaryPack::Clear();
    // Assigning a default-constructed object drops whatever was installed in the services, so it
    // cannot reach the next test.
    Pelgin::GetEntityServices() = Pelgin::EntityServices();
    log.reset();
  }
  // Writes a model to an image and loads it back through the reader, so the mesh takes the same
  // path as one from a file. A failed ASSERT leaves this helper but not the test: the name then
  // stays unregistered and later checks fail.
  void AddMesh(const char* pName, int nBones)
  {
    Corvel::RCPtr<GrannyMesh> mesh(new GrannyMesh);
    VectorReader reader(vmdl::Build::WriteImage(SingleModelFile(pName, 1, 3, 3, nBones)));
    ASSERT_TRUE(mesh->Load(vmdl::ReadFile(reader), pName, 0, 1));
    g_PackedMeshes[Corvel::StrID(pName).c_str()] = mesh.Get();
  }
  void AddAnim(const char* pName, float fDuration)
  {
    vmdl::Build::File f = ChainFile(2);
    f.Animations[0].Duration = fDuration;
    // The image is stored before loading because LoadInplace is given its bytes; a local image
    // would be gone when this method returns.
    images.push_back(std::make_unique<Image>(vmdl::Build::WriteImage(f)));
    Corvel::RCPtr<GrannyAnim> anim(new GrannyAnim);
    ASSERT_TRUE(anim->LoadInplace(images.back()->Data(), images.back()->Size));
    g_PackedRenderAnims[Corvel::StrID(pName).c_str()] = anim.Get();
  }
  // Gives the state a single level with a single material bound to the name "body", which the time
  // scale test reads back.
  static void FillState(Entity::State& state, const StateSpec& spec)
  {
    state.m_LODs.resize(1);
    state.m_LODs[0].m_MeshFile = spec.mesh;
    state.m_LODs[0].m_uDistance = 40;
    state.m_LODs[0].m_Materials.resize(1);
    state.m_LODs[0].m_Materials[0].m_Id = Corvel::StrID("body");
    state.m_LODs[0].m_Materials[0].m_File = spec.material;
    state.m_AnimFile = spec.anim;
  }
  // Registers an entity whose states come from the specs. uExtra adds blank states behind them
  // that have no table entry and are not counted as own states; the inheritance test fills those
  // in itself.
  static Entity* MakeEntity(const char* pName, const std::vector<StateSpec>& states, size_t uExtra = 0)
  {
    auto p = std::make_unique<Entity>();
    p->m_Name = Corvel::StrID(pName);
    p->m_States.resize(states.size() + uExtra);
    p->m_StateTable.assign(8, 0);
    for (size_t i = 0; i < states.size(); ++i) {
      FillState(p->m_States[i], states[i]);
      p->m_States[i].m_Name = Corvel::StrID(("s" + std::to_string(states[i].nIndex)).c_str());
      // Stores the position plus one, because 0 already means "no such state". A second spec with
      // index 2 sits at position 1 and gives table[2] = 2.
      p->m_StateTable[size_t(states[i].nIndex)] = int32_t(i + 1);
    }
    p->m_nOwnStates = int32_t(states.size());
    p->m_nStateTableSize = 8;
    // Taken before ownership moves into the registry, since p is empty from then on.
    Entity* pRaw = p.get();
    Pelgin::g_Entities[p->m_Name] = std::move(p);
    Pelgin::g_EntityNames.push_back(pRaw->m_Name);
    return pRaw;
  }
  // Makes nothing, so a null result shows that the data was not built yet or has been released.
  static StateRenderData* Data(Entity* pEntity, int32_t s, bool bVisual = true)
  {
    return static_cast<StateRenderData*>(pEntity->GetStateRenderData(s, bVisual));
  }
  // Compares identity with the registered mesh. The null check keeps a missing mesh from matching
  // a missing registry entry.
  static bool Holds(IMesh* pMesh, const char* pName) { return pMesh && pMesh == GetPackedMesh(pName); }
};

TEST_F(RenderDataFixture, BrokenAssetsGiveTheMatchingErrorData)
{
  // One spec with its expected outcome. Which error mesh appears depends on whether the spec names
  // an animation that is not optional, even when the mesh is the missing part.
  struct Case
  {
    const char* pWhat;
    StateSpec spec;
    bool bError;
    const char* pShownMesh;
  } cases[] = {
    {"whole state", {1, "units/worker.m.gr2", "units/worker_walk.a.gr2"}, false, "units/worker.m.gr2"},
    {"missing mesh", {1, "units/missing.m.gr2", ""}, true, g_szErrorStaticMesh},
    {"missing mesh, animated", {1, "units/missing.m.gr2", "units/worker_walk.a.gr2"}, true, g_szErrorAnimatedMesh},
    {"other extension", {1, "units/worker.fbx", ""}, true, g_szErrorStaticMesh},
    {"no extension", {1, "units/worker", ""}, true, g_szErrorStaticMesh},
    {"missing animation", {1, "units/worker.m.gr2", "units/missing.a.gr2"}, true, g_szErrorAnimatedMesh},
    {"optional animation", {1, "units/worker.m.gr2", "_none.a.gr2"}, false, "units/worker.m.gr2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pWhat);
    // A fresh entity per case, named after it, so no case can be handed the data made for an
    // earlier one.
    Entity* pEntity = MakeEntity(c.pWhat, {c.spec});
    StateRenderData* pData = StateRenderData::Get(pEntity, 1, true);
    ASSERT_NE(pData, nullptr);
    EXPECT_EQ(pData->m_bErrorData, c.bError);
    EXPECT_EQ(IsErrorStateRenderData(pEntity, 1), c.bError);
    ASSERT_EQ(pData->m_Levels.size(), 1u);
    EXPECT_TRUE(Holds(pData->m_Levels[0].mesh, c.pShownMesh));
    // An animation is expected in two situations: the animated error mesh brings its own, or the
    // spec names a required one. So "missing animation" still has one, from the error data, while
    // "_none.a.gr2" on a good mesh gives none.
    EXPECT_EQ(pData->m_Animation.Get() != nullptr, c.pShownMesh == g_szErrorAnimatedMesh || (!c.spec.anim.empty() && c.spec.anim[0] != '_'));
    EXPECT_EQ(StateRenderData::Get(pEntity, 1, true), pData) << "made once";
  }
  // With no specs the table entry for state 1 stays 0, and an absent state gives null, not error
  // data.
  EXPECT_EQ(StateRenderData::Get(MakeEntity("none", {}), 1, true), nullptr);
}

TEST_F(RenderDataFixture, StaticMeshDropsItsAnimationWithOneMessage)
{
  // The crate has no bones, so the walk has nothing to move.
  Entity* pEntity = MakeEntity("Crate", {{1, "units/crate.m.gr2", "units/worker_walk.a.gr2"}});
  StateRenderData* pData = StateRenderData::Get(pEntity, 1, true);
  ASSERT_NE(pData, nullptr);
  EXPECT_FALSE(pData->m_bErrorData);
  EXPECT_TRUE(Holds(pData->m_Levels[0].mesh, "units/crate.m.gr2"));
  EXPECT_EQ(pData->m_Animation.Get(), nullptr);
  std::string text = log->Text();
  size_t at = text.find("State 'Crate'/'s1' has static mesh AND animation!!!");
  ASSERT_NE(at, std::string::npos) << text;
  // The phrase starts 23 characters into the message, so searching from 40 on skips the first hit,
  // and a match there would be a second message.
  EXPECT_EQ(text.find("static mesh AND animation", at + 40), std::string::npos) << text;
}

TEST_F(RenderDataFixture, InheritedStatesShareTheParentsAnimationAndErrors)
{
  Entity* pParent = MakeEntity("Parent", {{1, "units/worker.m.gr2", "units/worker_walk.a.gr2"},
                                          {2, "units/missing.m.gr2", ""}});
  // The child has no own states, just two blank ones that carry the meshes for its inherited
  // states.
  Entity* pChild = MakeEntity("Child", {}, 2);
  for (int32_t s : {1, 2}) {
    // A negative entry marks an inherited state, as opposed to the positive position plus one of
    // an own state.
    pChild->m_StateTable[size_t(s)] = -1;
    // The child's copy has a good mesh and no animation, so an animation on state 1 or an error on
    // state 2 can come from nowhere but the parent.
    FillState(pChild->m_States[size_t(s - 1)], {s, "units/worker.m.gr2", ""});
  }
  pChild->m_Parents[0].pParent = pParent;
  pChild->m_Parents[0].pMeshState = &pChild->m_States[0];
  ASSERT_NE(StateRenderData::Get(pChild, 1, true), nullptr);
  StateRenderData* pOwn = StateRenderData::Get(pChild, 1, true);
  // The child gets a data object of its own for its mesh, yet points to the very same animation
  // object as the parent.
  EXPECT_NE(pOwn, Data(pParent, 1));
  EXPECT_EQ(pOwn->m_Animation.Get(), Data(pParent, 1)->m_Animation.Get());
  EXPECT_NE(pOwn->m_Animation.Get(), nullptr);
  // The parent's broken state shows its error data in the child too.
  pChild->m_Parents[0].pMeshState = &pChild->m_States[1];
  ASSERT_NE(StateRenderData::Get(pChild, 2, true), nullptr);
  StateRenderData* pError = StateRenderData::Get(pChild, 2, true);
  ASSERT_NE(pError, nullptr);
  // Same pointer, not a copy. The test never asks for the parent's state 2 itself, so the child's
  // request must have made it.
  EXPECT_EQ(pError, Data(pParent, 2));
  EXPECT_TRUE(pError->m_bErrorData);
  EXPECT_TRUE(IsErrorStateRenderData(pChild, 2));
}

TEST_F(RenderDataFixture, PrecachingMakesAvailableStatesOnceAndSkipsTheRest)
{
  Entity* pEntity = MakeEntity("Worker", {{1, "units/worker.m.gr2", "units/worker_walk.a.gr2"},
                                          {2, "units/missing.m.gr2", ""}});
  EXPECT_FALSE(IsStateRenderDataReady(pEntity, 1));
  PrecacheEntityStates();
  StateRenderData* pFirst = Data(pEntity, 1);
  ASSERT_NE(pFirst, nullptr);
  EXPECT_EQ(Data(pEntity, 2), nullptr) << "a missing mesh waits for its first draw";
  PrecacheEntityStates();
  // A second pass must keep the existing object, since replacing it would leave earlier pointers
  // dangling.
  EXPECT_EQ(Data(pEntity, 1), pFirst);
  EXPECT_TRUE(IsStateRenderDataReady(pEntity, 1));
  EXPECT_EQ(pEntity->m_nReadyState, 1);
  ReleaseAllStateRenderData();
  EXPECT_EQ(Data(pEntity, 1), nullptr);
}

TEST_F(RenderDataFixture, MaterialTimeScaleComesFromTheClass)
{
  Entity* pMinus = MakeEntity("Minus", {{1, "units/crate.m.gr2", "", "materials/minus.mtl.xml"}});
  Entity* pHalf = MakeEntity("Half", {{1, "units/crate.m.gr2", "", "materials/half.mtl.xml"}});
  // The class records have to exist before the first Get: the data is made once, and the time
  // scale is expected to be in it from then on. A value of 500 gives 0.5, so it counts
  // thousandths, and -1 gives the normal rate of 1.
  for (auto [pEntity, nValue] : {std::pair{pMinus, -1}, std::pair{pHalf, 500}}) {
    auto pClass = std::make_unique<Pelgin::ClassRecord>();
    pClass->m_Name = pEntity->m_Name;
    pClass->m_pEntity = pEntity;
    pClass->m_nTexScrollTime = nValue;
    Pelgin::AddClassRecord(std::move(pClass));
  }
  StateRenderData::Get(pMinus, 1, true);
  StateRenderData::Get(pHalf, 1, true);
  EXPECT_FLOAT_EQ(Data(pMinus, 1)->m_Levels[0].materials[0].second->m_fTimeScale, 1.0f);
  EXPECT_FLOAT_EQ(Data(pHalf, 1)->m_Levels[0].materials[0].second->m_fTimeScale, 0.5f);
  EXPECT_STREQ(Data(pHalf, 1)->m_Levels[0].materials[0].first.c_str(), "body");
  EXPECT_STREQ(Data(pHalf, 1)->m_Levels[0].materials[0].second->m_Entries[0].m_ShaderKind.c_str(), "mesh-phong");
  // The records hold raw pointers to the entities, and TearDown deletes entities but not classes,
  // so they are removed here first.
  Pelgin::DeleteAllClasses();
}

TEST_F(RenderDataFixture, RootMotionStatesMoveByTheirAnimation)
{
  Entity* pEntity = MakeEntity("Walker", {{1, "units/worker.m.gr2", "units/worker_walk.a.gr2"}});
  Entity::State& state = pEntity->m_States[0];
  state.m_nCompensation = 2;
  state.m_nDuration = 800;
  // A decoy along x: if the linear step were still used, it would show up in the result.
  state.m_StepVector = Corvel::Point(999, 0, 0);
  InstallStateRootMotion(true);
  Corvel::Point motion = pEntity->GetStepVector(1, 0, 400);
  Corvel::Point model;
  // The expected motion is read straight from the animation over the same 0 to 400 span.
  GetPackedRenderAnim("units/worker_walk.a.gr2")->GetRootMotion(model, 0, 400);
  // With zero motion the comparisons below would hold without proving anything.
  ASSERT_TRUE(model.x != 0 || model.y != 0) << "the walk moves its model";
  // The model faces its +y, its object heads along +x.
  EXPECT_EQ(motion.x, model.y);
  // Together with the line above this is a quarter turn: a model motion of (3, 100) becomes an
  // object motion of (100, -3).
  EXPECT_EQ(motion.y, -model.x);
  // 400 is half of the duration of 800, so the linear step would be 999 / 2 = 499.
  EXPECT_NE(motion.x, 999 / 2) << "not the linear step";
  // The installation is global, so it is undone before another test asks for a step vector.
  InstallStateRootMotion(false);
}

// The reload globals' entity hooks: a changed entity hands over all its
// states, a changed component only the states it feeds (names compared
// without case); here they are released at once, as the engine does at its
// render side's next tick.
TEST_F(RenderDataFixture, ReloadHooksReleaseTheStatesAChangedFileFeeds)
{
  // The crate mesh is shared by the first state of both entities, while the stone material belongs
  // to the tower alone. The cases below rely on this overlap.
  Entity* pHouse = MakeEntity("HouseBig", {{1, "units/crate.m.gr2", ""},
                                           {2, "units/worker.m.gr2", "units/worker_walk.a.gr2"}});
  Entity* pTower = MakeEntity("Tower", {{1, "units/crate.m.gr2", "", "materials/stone.mtl.xml"}});
  ReloadLuaContext context;
  int nReleases = 0;
  // Stands in for the engine: releases on the spot and counts the calls, so the number of states
  // handed over can be checked.
  context.releaseState = [&](Entity* pEntity, int32_t nState, bool bMeshes) {
    StateRenderData::ReleaseForState(pEntity, nState, bMeshes);
    ++nReleases;
  };
  InstallReloadRenderDataHooks(context);
  std::vector<std::string> names = context.entityNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "HouseBig"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Tower"), 1);

  // Get returns data that is still there and makes what was released, so calling this again
  // restores all three states.
  auto build = [&] {
    for (auto [pEntity, nState] : {std::pair{pHouse, 1}, {pHouse, 2}, {pTower, 1}})
      ASSERT_NE(StateRenderData::Get(pEntity, nState, true), nullptr);
  };
  // Lists the states that still have data. The h entries end in a space and t1 does not, hence "h1
  // h2 " when the tower is gone.
  auto held = [&] {
    return std::string(Data(pHouse, 1) ? "h1 " : "") + (Data(pHouse, 2) ? "h2 " : "") + (Data(pTower, 1) ? "t1" : "");
  };
  build();
  context.releaseEntity("HouseBig");
  EXPECT_EQ(held(), "t1");
  EXPECT_EQ(nReleases, 2);
  struct Case
  {
    const char* pComponent;
    const char* pLeft;
  } cases[] = {
      {"MATERIALS/STONE.MTL.XML", "h1 h2 "}, // a material of one LOD
      {"units/worker_walk.a.gr2", "h1 t1"},  // a state's own animation file
      {"Units/Crate.m.gr2", "h2 "},          // a mesh two entities use
      {"units/unused.m.gr2", "h1 h2 t1"},
  };
  for (const Case& c : cases) {
    // Rebuilding first makes the cases independent: each starts with all three states present.
    build();
    context.releaseComponent(c.pComponent);
    EXPECT_EQ(held(), c.pLeft) << c.pComponent;
  }
}

namespace {

// What the scene's render object of a drawn state holds: a raw pointer into
// the state's render data, read at every drawn frame and at its end.
struct DrawnStateObject final : CollectedRenderObj
{
  const StateRenderData* pData = nullptr;
  // Points to a counter in the test, which stays readable after the object is deleted.
  int* pDrawnLevels = nullptr;
  bool IsHeld() const override { return true; }
  void Draw() const { *pDrawnLevels += int(pData->m_Levels.size()); }
  // Reads the render data on purpose while dying. Data released too early is either caught as a
  // freed read or, with its mesh gone, adds 1000, far more than twelve frames of a one-level state
  // would add.
  ~DrawnStateObject() override { *pDrawnLevels += pData->m_Levels[0].mesh ? 0 : 1000; }
};

// The frame passes of a scene with the one object: each drawn frame reads
// its render data.
struct DrawingPasses final : IFramePasses
{
  const DrawnStateObject* pObject = nullptr;
  int nFrames = 0;
  void RenderFinal(FrameRecord&) override
  {
    ++nFrames;
    if (pObject)
      pObject->Draw();
  }
};

} // namespace

// The scripts reload a drawn entity every few frames through the engine: the
// engine clears its frames, its render side lets the render objects go at
// its next tick and only then the render data they point into (under the
// sanitizers a wrong order reads freed memory), and the next frames draw
// with render data made again.
TEST_F(RenderDataFixture, EngineReloadsADrawnEntityAfterItsRenderObjectsGo)
{
  Entity* pHouse = MakeEntity("HouseBig", {{1, "units/crate.m.gr2", ""}});
  Pelgin::Var::vistra::PauseRQ.Set(0);
  RenderDevice::ClearResourceFailure();
  Engine engine(nullptr, false); // installs the reload functions' engine side
  DrawingPasses passes;
  engine.SetPasses(&passes);
  Pelgin::LuaSetPoolSize(4 << 20);
  lua_State* L = Pelgin::LuaCreateState();
  ASSERT_NE(L, nullptr);
  RegisterReloadFunctions(L);
  int nDrawnLevels = 0, nReloads = 0;
  const StateRenderData* pLast = nullptr;
  for (int nFrame = 0; nFrame < 12; ++nFrame) {
    // True on the first frame and after each reload, when the old object is gone and a new one
    // must point to newly made data.
    if (!passes.pObject || !Data(pHouse, 1)) {
      auto* pObject = new DrawnStateObject;
      pObject->pData = StateRenderData::Get(pHouse, 1, true);
      pObject->pDrawnLevels = &nDrawnLevels;
      ASSERT_NE(pObject->pData, nullptr);
      // The collector now decides when the object is deleted; the test keeps a plain pointer for
      // drawing.
      engine.GetRenderObjGC().Register(pObject);
      passes.pObject = pObject;
      pLast = pObject->pData;
    }
    engine.BuildSide();
    engine.RenderSide();
    // Holds for frames 1, 4, 7 and 10, which gives the 4 reloads checked below and leaves
    // undisturbed frames in between.
    if (nFrame % 3 == 1) {
      ASSERT_EQ(luaL_dostring(L, "ReloadEntity('appdata/Entities/housebig.ent.xml.reload', '')"), 0)
          << lua_tostring(L, -1);
      ++nReloads;
      EXPECT_EQ(Data(pHouse, 1), pLast) << "the script thread releases nothing itself";
      engine.RenderSide(); // the tick that takes the cleared frames
      EXPECT_EQ(Data(pHouse, 1), nullptr) << "released at the render side";
      EXPECT_EQ(engine.GetRenderObjGC().GetCount(), 0u) << "after the render objects went";
      // The object has been deleted, so the pointer must be cleared before another frame is
      // rendered, or RenderFinal would draw through it.
      passes.pObject = nullptr;
    }
  }
  EXPECT_EQ(nReloads, 4);
  EXPECT_GE(passes.nFrames, 6);
  EXPECT_LT(nDrawnLevels, 1000) << "no render object outlived the render data it points into";
  Pelgin::LuaCloseState();
  Pelgin::LuaSetPoolSize(Pelgin::kLuaPoolSize);
  // The object made on frame 11 is still registered, and its destructor reads the render data and
  // writes nDrawnLevels. It has to go here, before that local ends and TearDown releases the data.
  engine.GetRenderObjGC().Flush();
}
