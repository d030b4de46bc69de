// A small town on GL (Mesa's llvmpipe): a street of tall houses with lower
// houses right behind them, a tower over the street, a worker in front and
// a hill with a house behind it, seen from street height. The frame
// gathered through the cell index and the outdoor occlusion culler must
// look like the frame gathered with both off, while the culler hides the
// objects nobody can see.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/testBoxShaders.h"
#include "common/testGolden.h"
#include "common/testTerrainGrid.h"
#include "common/gl/testGLDevice.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdImage.h"
#include "Vistra/landscape/trTerrainQuadtree.h"
#include "Vistra/material/mtMaterialManager.h"
#include "Vistra/queue/rqFrameSlot.h"
#include "Vistra/queue/rqRenderQueue.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/frame/frClipVolume.h"
#include "Vistra/queue/rqBoxGridDemo.h"
#include "Vistra/render/reDynVBStack.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/scene/scSceneFrame.h"
#include "Vistra/scene/scBoxStandIn.h"
#include "Vistra/scene/scCellCuller.h"
#include "Vistra/scene/scCuller.h"
#include "Vistra/scene/scCurrentView.h"
#include "Vistra/scene/scGatherWorld.h"
#include "Vistra/scene/scOutdoorOcclusion.h"
#include "Vistra/scene/scViewGather.h"
#include "Vistra/shader/reShaderCache.h"
#include "Vistra/shader/reStandardParams.h"

using namespace Vistra;
using namespace Vistra::vd3d;
using Corvel::Vec3F;

namespace {

using TestBoxes::BoxKindEffect;
using TestBoxes::BoxShaders;
namespace Var = Pelgin::Var::vistra;

constexpr uint32_t kSize = 64;
constexpr int32_t kPatches = 5; // the map: 5 x 5 patches of 48 m
constexpr uint32_t kEnumFlags = 0x8 | 0x2 | 0x20000; // visible, past the fade cull radius too, not yet in the index

// The position is in hundredths of a metre while the box is in metres relative to it: the first
// house, at x 8500 with -10 to 10, spans 75 to 95 m. A row's place in the table is the object's
// identity throughout the test.
struct TownObject
{
  int32_t x, y;  // world units
  Vec3F min, max; // metres
  bool bStatic, bOccludes;
};

// Keep the order when adding rows: the test names the hidden houses by their index here, 2 and 8,
// and expects the plain frame to queue as many objects as there are rows.
const TownObject kTown[] = {
    {8500, 4500, {-10.0f, -5.0f, 0.0f}, {10.0f, 5.0f, 12.0f}, true, true},  // the street's front row
    {11500, 4500, {-10.0f, -5.0f, 0.0f}, {10.0f, 5.0f, 12.0f}, true, true},
    {8500, 7500, {-5.0f, -4.0f, 0.0f}, {5.0f, 4.0f, 6.0f}, true, false},    // lower houses behind them
    {11500, 7500, {-5.0f, -4.0f, 0.0f}, {5.0f, 4.0f, 6.0f}, true, false},
    {10000, 13000, {-4.0f, -4.0f, 0.0f}, {4.0f, 4.0f, 8.0f}, true, false},  // seen down the street
    {4000, 9000, {-4.0f, -4.0f, 0.0f}, {4.0f, 4.0f, 8.0f}, true, false},    // off to the left
    {7000, 12000, {-3.0f, -3.0f, 0.0f}, {3.0f, 3.0f, 45.0f}, true, false}, // a tower over the roofs
    {9700, 3000, {-0.4f, -0.4f, 0.0f}, {0.4f, 0.4f, 1.8f}, false, false},  // a worker in the street
    {19500, 17500, {-4.0f, -4.0f, 0.0f}, {4.0f, 4.0f, 6.0f}, true, false}, // behind the hill
};
// The hill: patch (3, 2), 15 m high, drawn as a block.
constexpr int32_t kHillColumn = 3, kHillRow = 2;
// Shared by the patch list and the drawn block, so the hill the culler reasons about is as high as
// the one on screen.
constexpr float kHillHeight = 15.0f;

Pelgin::GameObject* Handle(size_t i) { return reinterpret_cast<Pelgin::GameObject*>(uintptr_t(i + 1) * 16); }
size_t Index(const Pelgin::GameObject* p) { return size_t(reinterpret_cast<uintptr_t>(p) / 16) - 1; }

// The town as the cell index, the gathering and the occlusion culler see it.
struct Town final : ICellCullerWorld, IGatherWorld, IOcclusionWorld
{
  explicit Town(SceneCuller& c) : culler(c)
  {
    for (const TownObject& t : kTown) {
      auto o = std::make_unique<SceneObject>();
      o->pos = o->visualPos = {t.x, t.y, 0};
      o->boxMin = t.min;
      o->boxMax = t.max;
      // Bit 0x4 decides whether CollectCell offers the object to the cell index; the worker lacks
      // it and can only be found through the map's queries.
      o->uGameFlags = (t.bStatic ? 0x4u : 0u) | (t.bOccludes ? 0x10u : 0u);
      o->uEnumFlags = kEnumFlags;
      // Half the box's diagonal: a front house of 20 x 10 x 12 m gets about 12.7 m.
      o->fEntityRadius = Corvel::Vec3Length(Corvel::Vec3Sub(t.max, t.min)) * 0.5f;
      objects.push_back(std::move(o));
    }
  }
  // A snapshot: the flags are copied as they stand now, so a later ClearCulledByMap does not reach
  // a GatherObject already handed out.
  GatherObject Gathered(size_t i) const
  {
    const SceneObject& o = *objects[i];
    GatherObject g;
    g.pObject = Handle(i);
    g.uGameFlags = o.uGameFlags, g.uEnumFlags = o.uEnumFlags;
    g.pos = o.pos;
    g.nGroundZ = 0;
    return g;
  }
  // Both the plain gathering and the occlusion culler queue through here, so the list records what
  // was drawn by either route. Only objects the scene culler accepted are noted, and one queued
  // twice would be listed twice and upset the test's count.
  bool QueueIndex(size_t i, uint32_t uCull, int32_t nStart, int32_t nEnd)
  {
    bool b = culler.CullAndQueue(*objects[i], uCull & 0x40, nStart, nEnd, 0, 0);
    if (b)
      queued.push_back(i);
    return b;
  }

  // The cell index's world.
  bool HasRealm() const override { return true; }
  Corvel::Point GetMapSize() const override { return {kPatches * 4800, kPatches * 4800, 0}; }
  // Lists the static objects whose position lies in the box, whatever their extent. The lower
  // bounds are inclusive and the upper ones exclusive, so an object on the edge shared by two
  // cells belongs to just one of them.
  void CollectCell(const Corvel::Box& box, std::vector<CellCandidate>& out) override
  {
    for (size_t i = 0; i < objects.size(); ++i) {
      const SceneObject& o = *objects[i];
      if (!(o.uGameFlags & 0x4) || o.pos.x < box.min.x || o.pos.x >= box.max.x || o.pos.y < box.min.y ||
          o.pos.y >= box.max.y)
        continue;
      CellCandidate c;
      c.pObject = Handle(i);
      c.uGameFlags = o.uGameFlags, c.uEnumFlags = o.uEnumFlags;
      c.bUpright = true;
      // World units become metres here, as the local box and the radius already are: 8500 becomes
      // 85. The first house's centre then comes to (85, 45, 6).
      c.pos = {float(o.pos.x) * 0.01f, float(o.pos.y) * 0.01f, 0.0f};
      c.localMin = o.boxMin, c.localMax = o.boxMax;
      c.centre = Corvel::Vec3Add(c.pos, Corvel::Vec3Scale(Corvel::Vec3Add(o.boxMin, o.boxMax), 0.5f));
      c.fRadius = o.fEntityRadius;
      out.push_back(c);
    }
  }
  void ClearCulledByMap(Pelgin::GameObject* p) override { objects[Index(p)]->uEnumFlags &= ~0x20000u; }

  // The gathering's world: the map holds every object of the town.
  void CopyAlwaysRenderable(int32_t, std::vector<GatherObject>&) override {}
  void GetObjects(const Corvel::Box& box, uint32_t uRequired, std::vector<GatherObject>& out) override
  {
    for (size_t i = 0; i < objects.size(); ++i) {
      const SceneObject& o = *objects[i];
      // An object must carry all the required bits, not just one of them. Once ClearCulledByMap
      // has taken 0x20000 away, a query that asks for that bit passes the object by.
      if ((o.uEnumFlags & uRequired) == uRequired && o.pos.x >= box.min.x && o.pos.x < box.max.x &&
          o.pos.y >= box.min.y && o.pos.y < box.max.y)
        out.push_back(Gathered(i));
    }
  }
  void GetOutsideObjects(uint32_t, std::vector<GatherObject>&) override {}
  void RefreshAttachmentTree(const GatherObject&) override {}
  void CullAndQueue(const GatherObject& o, uint32_t uCull, int32_t nStart, int32_t nEnd, uint32_t, uint32_t) override
  {
    QueueIndex(Index(o.pObject), uCull, nStart, nEnd);
  }

  // The occlusion culler's world: a house occludes with the edges of its roof.
  void Queue(const GatherObject& o, uint32_t uCull, int32_t nStart, int32_t nEnd) override
  {
    QueueIndex(Index(o.pObject), uCull, nStart, nEnd);
  }
  // Depends on the eye, which the test has to set before the first gathering.
  void Describe(const GatherObject& o, OccludeeShape& s) override { DescribeOccludee(*objects[Index(o.pObject)], eye, s); }
  // Writes the roof as a list of separate segments, two points each, so four edges give eight
  // points. The box is taken as unrotated.
  void GetOccluderEdges(const GatherObject& o, std::vector<Vec3F>& out) override
  {
    const SceneObject& h = *objects[Index(o.pObject)];
    const float x = float(h.pos.x) * 0.01f, y = float(h.pos.y) * 0.01f, z = h.boxMax.z;
    // The corners run around the roof in order, for the first house (75, 40), (95, 40), (95, 50)
    // and (75, 50) at 12 m. Swapping two of them would turn edges into diagonals.
    const Vec3F c[4] = {{x + h.boxMin.x, y + h.boxMin.y, z}, {x + h.boxMax.x, y + h.boxMin.y, z},
                        {x + h.boxMax.x, y + h.boxMax.y, z}, {x + h.boxMin.x, y + h.boxMax.y, z}};
    for (int i = 0; i < 4; ++i) {
      out.push_back(c[i]);
      // The remainder closes the ring: the last edge runs from corner 3 back to corner 0.
      out.push_back(c[(i + 1) % 4]);
    }
  }

  // Held by reference, so the culler has to outlive the town.
  SceneCuller& culler;
  // Handles encode positions in this vector, so it must not be reordered or shortened while any
  // handle is in use.
  std::vector<std::unique_ptr<SceneObject>> objects;
  Vec3F eye;
  std::vector<size_t> queued; // in queueing order
};

struct GLTownCulling : ::testing::Test
{
  std::string renderer;
  std::unique_ptr<RenderDevice> pDevice;
  StandardParams block;
  BoxShaders shaders;
  MaterialRecord material;
  BoxKit kit;
  std::unique_ptr<IRenderQueue> queue;
  Vistra::Test::VarGuard vars;

  void SetUp() override
  {
    if (!Verdano::Test::StartGLDevice(renderer, pDevice, block, kSize, kSize))
      return;
    IDirect3DDevice9* d = RenderDevice::GetDevice();
    // The instance buffer and the queue's cap are given the same count; change the two together.
    CreateInstanceBuffer(32);
    SetQueueInstanceCap(32);
    SetShaderCache(&shaders);
    SetMaterialKindEffects(&BoxKindEffect);
    SetQueueRenderThread(std::this_thread::get_id());
    material.Name = Corvel::StrID("box");
    material.Kind = Corvel::StrID("mesh-phong");
    ASSERT_TRUE(kit.Start(d, material));
    queue.reset(CreateRenderQueue(d));
  }
  void TearDown() override
  {
    // GoogleTest runs this even when SetUp returned early, so each step has to cope with a fixture
    // that was never filled. The queue, the kit and the shaders let go of their resources before
    // the device is stopped.
    queue.reset();
    kit.Stop();
    SetMaterialKindEffects(nullptr);
    SetShaderCache(nullptr);
    shaders.m_Shaders[0] = shaders.m_Shaders[1] = nullptr;
    DestroyInstanceBuffer();
    SetQueueRenderThread(std::thread::id());
    Verdano::Test::StopGLDevice(pDevice);
  }
};

// Every patch of the map as the terrain walk would list it; the hill's patch is 15 m high.
std::vector<TerrainPatchEntry> Patches(const Vec3F& eye)
{
  // Row by row, so the hill's patch at column 3, row 2 is entry 13 of 25.
  std::vector<TerrainPatchEntry> list;
  for (int32_t row = 0; row < kPatches; ++row)
    for (int32_t col = 0; col < kPatches; ++col) {
      TerrainPatchEntry e;
      e.nColumn = col, e.nRow = row;
      bool bHill = col == kHillColumn && row == kHillRow;
      e.fMinHeight = e.fMaxHeight = bHill ? kHillHeight : 0.0f;
      // Distance along one axis from the eye to the patch, zero when the eye is within its span.
      // From x = 100, column 2 (96 to 144 m) gives 0, column 3 gives 44 and column 0 gives 52.
      float dx = std::max({float(col) * 48.0f - eye.x, 0.0f, eye.x - float(col + 1) * 48.0f});
      float dy = std::max({float(row) * 48.0f - eye.y, 0.0f, eye.y - float(row + 1) * 48.0f});
      e.fDistSq = dx * dx + dy * dy;
      e.uClipMask = 0x0FFFFFFF;
      e.uFlags = TerrainPatchEntry::kVisible;
      list.push_back(e);
    }
  return list;
}

// Draws the same town twice, first with culling off and then with it on, and compares both the
// pictures and the lists of queued objects. The picture shows that nothing visible was lost, the
// lists that something was really left out.
TEST_F(GLTownCulling, CulledFrameEqualsTheFrameWithoutCulling)
{
  if (!pDevice)
    return;
  Camera camera;
  camera.Init();
  camera.m_fAspect = 1.0f;
  camera.m_fFarZ = 1000.0f;
  // The target comes first, then the eye: the camera stands at (100, 0, 10) and looks down the 10
  // m gap between the two front houses.
  camera.m_Transform.LookAt({110.0f, 120.0f, 0.0f}, {100.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 1.0f});
  camera.UpdateMatrices();
  SceneView view;
  view.camera = camera;
  view.volume.BuildFrustum(camera);
  view.cullVolume = view.volume;
  view.cameraPos = view.eye = camera.m_Transform.position;
  view.view = camera.m_View;
  view.proj = camera.m_Projection;
  view.pQueue = queue.get();

  // The maker keeps the addresses of the local camera and cull volume, so these must stay in place
  // for both frames.
  SceneCuller culler;
  culler.maker.uPresentCount = 1;
  culler.maker.pActiveCamera = &camera;
  culler.maker.pMainVolume = &view.cullVolume;
  culler.maker.make = [this](SceneObject&) { return new BoxStandIn(kit); };
  Town town(culler);
  town.eye = view.cameraPos;
  CellCuller cells(town);
  // Both frames run after this flush; the plain one is given no index and is still expected to
  // find all nine objects.
  cells.FlushPending(); // the index's objects leave the map's queries
  BoxStandIn ground(kit), hill(kit);
  const Vec3F hGround[3] = {{200.0f, 0.0f, 0.0f}, {0.0f, 200.0f, 0.0f}, {0.0f, 0.0f, 0.05f}};
  const Vec3F hHill[3] = {{24.0f, 0.0f, 0.0f}, {0.0f, 24.0f, 0.0f}, {0.0f, 0.0f, kHillHeight * 0.5f}};
  // The vectors are half extents: the ground's centre at -0.05 m puts its top at 0, and the hill's
  // block, centred at (168, 120, 7.5), fills its 48 m patch from 0 to 15 m.
  ground.Place({96.0f, 96.0f, -0.05f}, hGround);
  hill.Place({kHillColumn * 48.0f + 24.0f, kHillRow * 48.0f + 24.0f, kHillHeight * 0.5f}, hHill);

  OutdoorOcclusionCuller occlusion(town, 256);
  ViewGatherer gatherer;
  ClipVolume working, reduced;
  OcclusionSetup setup{view.cameraPos, camera.m_Transform.forward, view.proj, false};
  // Draws one frame and returns its pixels. The setting, the occlusion culler and the cell index
  // are switched together by bCulled; the mark differs between the two calls.
  auto render = [&](bool bCulled, uint32_t uMark) {
    vars.Set(Var::SceneCuller, bCulled ? 1 : 0);
    queue->Clear();
    view.queued.clear();
    culler.BeginView(view, 0, uMark);
    // The ground and the hill bypass the gathering, so they are in both frames and never appear in
    // the town's list.
    ground.QueueOps(view, 0, 1.0f, 0);
    hill.QueueOps(view, 0, 1.0f, 0);
    std::vector<TerrainPatchEntry> patches = Patches(view.cameraPos);
    GatherView v;
    v.pVolume = &view.cullVolume, v.pWorking = &working, v.pReduced = &reduced;
    v.camera = view.cameraPos;
    v.pOcclusion = bCulled ? &occlusion : nullptr;
    v.pSetup = &setup;
    v.pPatches = &patches;
    v.uFrame = uMark;
    // Emptied before each gathering, so the caller must copy the list before drawing the next
    // frame.
    town.queued.clear();
    gatherer.Gather(v, town, bCulled ? &cells : nullptr);
    SetCurrentView(block, view);
    int32_t nDepth = EnsureSceneDepth(*pDevice, -1, kSize, kSize);
    BindSceneDepth(*pDevice, nDepth);
    pDevice->SetClearColor(0xFF304050u);
    pDevice->Clear(0x3);
    pDevice->BeginScene();
    queue->Prepare(0);
    queue->Prepare(1);
    queue->Render(0);
    pDevice->EndScene();
    ClearCurrentView(block);
    pDevice->DeleteRenderTarget(nDepth);
    return Verdano::Test::ReadBackBuffer(*pDevice, kSize, kSize);
  };

  ImageRGBA plain = render(false, 2);
  std::vector<size_t> shown = town.queued;
  ImageRGBA culled = render(true, 3);
  std::vector<size_t> kept = town.queued;
  // Queueing order may differ between the two routes, and std::includes and std::set_difference
  // need sorted ranges.
  std::sort(shown.begin(), shown.end());
  std::sort(kept.begin(), kept.end());
  // Guards against an empty success: with an idle culler the two pictures would match anyway.
  ASSERT_TRUE(occlusion.IsActive());
  EXPECT_EQ(shown.size(), std::size(kTown)) << "every object stands in the view";
  EXPECT_TRUE(std::includes(shown.begin(), shown.end(), kept.begin(), kept.end())) << "occlusion never adds";
  // The left house behind the front row and the house behind the hill are
  // hidden. The right one stays: its bounding sphere reaches into the gap.
  std::vector<size_t> hidden;
  std::set_difference(shown.begin(), shown.end(), kept.begin(), kept.end(), std::back_inserter(hidden));
  EXPECT_EQ(hidden, (std::vector<size_t>{2, 8}));
  // The plain frame was never given the occlusion culler, so these counts belong to the culled
  // one.
  EXPECT_EQ(occlusion.m_nOccluded, 2);
  EXPECT_EQ(occlusion.m_nOccluders, 2) << "the front row writes its roofs";
  // Both frames are held to one golden, which ties them to each other as well as to the stored
  // picture.
  EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "town-culling", plain, renderer));
  EXPECT_TRUE(Verdano::Test::MatchesGolden("render", "town-culling", culled, renderer))
      << "the culled frame differs from the plain one";
}

} // namespace
