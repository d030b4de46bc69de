// The scene culling's CullAndQueue over 10,000 objects spread around a
// camera (about half in view, each with a render object that queues
// nothing of its own) against a bare visit of an object map holding
// 10,000 objects. Prints the ratio of median times over the repetitions.
#include <random>
#include <vector>

#include "bench/benchRatio.h"
#include "Corvel/mem/memAlloc.h"
#include "Corvel/mem/memFixedSize.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geMap.h"
#include "Vistra/frame/frCamera.h"
#include "Vistra/scene/scCuller.h"
#include "Vistra/scene/scSceneFrame.h"

namespace {

using Corvel::Point;

// Compares the culler's work per object with the least a walk over a map can cost. World builds
// two separate sets at the same random points: game objects placed in the map for MapVisit, and
// scene objects with render objects for CullAndQueue. The camera and the view are set up once and
// stay still, so the passes of a benchmark repeat the same work.
constexpr int32_t kObjects = 10000;
constexpr int32_t kSide = 48000; // 480 m, 10 x 10 cells

struct NullObj final : Vistra::SceneRenderObj
{
  bool QueueOps(Vistra::SceneView&, uint32_t, float, int32_t) override { return true; }
};

struct World
{
  Pelgin::CMap* pMap = nullptr;
  std::vector<std::unique_ptr<Vistra::SceneObject>> objects;
  Vistra::Camera camera;
  Vistra::SceneView view;

  World()
  {
    void* pMemory = nullptr;
    void* pExMemory = nullptr;
    // The pool is sized for exactly kObjects game objects, so the two have to grow together.
    Pelgin::SetObjectPools(
        Corvel::CreateFixedSizeAllocator(sizeof(Pelgin::GameObject), kObjects, &pMemory, "GameObject", 0x80),
        Corvel::CreateFixedSizeAllocator(sizeof(Pelgin::GameObjectEx), 16, &pExMemory, "GameObjectEx", 0x80));
    Pelgin::HandleManager::Create(kObjects + 1000, kObjects);
    // Integer steps: 10000 / 7 = 1428, a quarter more is 1785, and 100 on top makes 1885.
    Pelgin::CMap::CreateChunkAllocator(uint32_t(kObjects / 7 * 125 / 100 + 100));
    pMap = new Pelgin::CMap(Point(kSide, kSide, 0));
    std::mt19937 random(5);
    camera.Init();
    // The middle of the map, 240 m along both sides, looking towards smaller y and upwards.
    camera.m_Transform.LookAt({240.0f, 240.0f, 0.0f}, {240.0f, 140.0f, 60.0f}, {0.0f, 0.0f, 1.0f});
    camera.UpdateMatrices();
    view.cullVolume.BuildFrustum(camera);
    // Needed before the loop, which measures fDistance from it.
    view.cameraPos = camera.m_Transform.position;
    for (int32_t i = 0; i < kObjects; ++i) {
      Point p(int32_t(random() % kSide), int32_t(random() % kSide), 0);
      Pelgin::GameObject* pObject = Pelgin::NewObjectRecord();
      pObject->m_enumFlags = 1 | Pelgin::efVisible;
      pMap->Move(pObject, p);
      // SumVisit reads this field, so the record carries the same point it was placed at.
      pObject->m_pos = p;
      auto o = std::make_unique<Vistra::SceneObject>();
      o->pos = p;
      o->nGroundZ = 0;
      auto* r = new NullObj;
      // A bare pointer back to the owner. It stays valid while objects grows, because the vector
      // moves the unique_ptrs and not what they point to.
      r->pOwner = o.get();
      // Computed from the scene object, so its pos and nGroundZ are set first.
      r->centre = Vistra::SceneObjectCentre(*o);
      r->fRadius = 1.0f;
      r->fDistance = Corvel::Vec3Length(Corvel::Vec3Sub(r->centre, view.cameraPos));
      o->pRenderObj.store(r);
      objects.push_back(std::move(o));
    }
  }
};

World& TheWorld()
{
  static World s_World;
  return s_World;
}

class SumVisit final : public Pelgin::IMapEnum
{
public:
  int32_t Visit(Pelgin::GameObject* p) override
  {
    // Reads one field so that the visit touches each record. The sum stays below 480 million and
    // cannot overflow.
    uSum += uint32_t(p->m_pos.x);
    return kContinue;
  }
  uint32_t uSum = 0;
};

void MapVisit(benchmark::State& state)
{
  World& w = TheWorld();
  for (auto _ : state) {
    SumVisit visit;
    w.pMap->EnumAllObjects(visit);
    benchmark::DoNotOptimize(visit.uSum);
  }
}

void CullAndQueue(benchmark::State& state)
{
  World& w = TheWorld();
  Vistra::SceneCuller culler;
  uint32_t uMark = 2;
  for (auto _ : state) {
    // Emptied so that the size read below belongs to one pass.
    w.view.queued.clear();
    // Opens the view ahead of the objects, with a mark that goes up each pass, starting at 3.
    culler.BeginView(w.view, 0, ++uMark);
    for (auto& o : w.objects)
      culler.CullAndQueue(*o, 0, -1, -1, 0, 0);
    benchmark::DoNotOptimize(w.view.queued.size());
  }
}

BENCHMARK(MapVisit)->Unit(benchmark::kMicrosecond);
BENCHMARK(CullAndQueue)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
  TheWorld();
  return Bench::RunAndPrintRatios(argc, argv, [](const Bench::MedianReporter& reporter) {
    reporter.PrintRatio("CullAndQueue of 10,000 objects / bare map visit", "CullAndQueue", "MapVisit");
  });
}
