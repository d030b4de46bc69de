// Game object models each frame: posing the frame record of 10,000 static
// objects that have not moved while the game clock ran (the common case of
// houses and trees) against the same objects forced to pose anew. Goal: <= 0.2.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "Vistra/granny/grnCaches.h"
#include "Vistra/granny/grnMesh.h"
#include "Vistra/granny/grnStateRenderData.h"
#include "Vistra/scene/scGameRenderObj.h"
#include "Vistra/vmdl/vmdlFile.h"
#include "bench/benchRatio.h"
#include "tests/common/testPackedAssets.h"

namespace {

// Both benchmarks share one lazily built Fixture, which loads a mesh, registers it and a one-state
// entity in global tables, and creates objects that are each tied to an owner holding position and
// clock. Every object is posed once during setup, so the timed loops start from existing records.
// The loops advance each owner's clock and call PoseRecord, differing only in the force argument,
// and main compares their times.
constexpr int kObjects = 10000;
constexpr const char* kMesh = "props/bench_house.m.gr2";

struct Fixture
{
  Vistra::Test::CountingVertexPool vertices;
  Vistra::Test::CountingIndexPool indices;
  Corvel::RCPtr<Vistra::IMesh> mesh;
  std::vector<std::unique_ptr<Vistra::SceneObject>> owners;
  std::vector<std::unique_ptr<Vistra::GameRenderObj>> objects;

  Fixture()
  {
    Vistra::SetMeshBufferPools(&vertices, &indices);
    Vistra::Test::VectorReader reader(vmdl::Build::WriteImage(Vistra::Test::SingleModelFile("house.gltf", 2, 24, 36)));
    auto* pMesh = new Vistra::GrannyMesh;
    // The counted pointer takes hold before Load runs, so the mesh has an owner from the start.
    mesh = pMesh;
    pMesh->Load(vmdl::ReadFile(reader, nullptr), kMesh, Vistra::emlCreateBuffers, 1);
    Vistra::g_PackedMeshes[Corvel::StrID(kMesh).c_str()] = mesh.Get();
    Pelgin::Entity* pEntity = MakeEntity();
    for (int i = 0; i < kObjects; ++i) {
      owners.push_back(std::make_unique<Vistra::SceneObject>());
      // A 100 by 100 grid with steps of 100 units: object 250 stands at (5000, 200, 0).
      owners.back()->visualPos = Corvel::Point(100 * (i % 100), 100 * (i / 100), 0);
      owners.back()->nTime = 1000;
      objects.emplace_back(Vistra::GameRenderObj::Create(pEntity, 1, 0, nullptr, nullptr, nullptr));
      // A failed Create leaves its null as the last element, which is how Ready() notices the
      // early return.
      if (!objects.back())
        return;
      // The raw pointer stays valid while owners grows, because the vector moves the unique_ptrs
      // and not the objects they hold.
      objects.back()->pOwner = owners.back().get();
      objects.back()->PoseRecord(0);
    }
  }

  // The state's render data holds the mesh: it goes before the pools it returns buffers to.
  ~Fixture()
  {
    objects.clear();
    Vistra::ReleaseAllStateRenderData();
    Pelgin::Entity::DeleteAll();
    // Uses the same key as the constructor, and drops the table entry before the fixture gives up
    // its own reference.
    Vistra::g_PackedMeshes.erase(Corvel::StrID(kMesh).c_str());
    mesh = nullptr;
    Vistra::SetMeshBufferPools(nullptr, nullptr);
  }

  static Pelgin::Entity* MakeEntity()
  {
    auto p = std::make_unique<Pelgin::Entity>();
    p->m_Name = Corvel::StrID("bench_house");
    p->m_States.resize(1);
    p->m_StateTable.assign(8, 0);
    Pelgin::Entity::State& s = p->m_States[0];
    s.m_Name = Corvel::StrID("s1");
    s.m_LODs.resize(1);
    s.m_LODs[0].m_MeshFile = kMesh;
    p->m_StateTable[1] = 1;
    p->m_nOwnStates = 1;
    p->m_nStateTableSize = 8;
    // Taken before the move below, which leaves p null; g_Entities owns the entity from then on.
    Pelgin::Entity* pRaw = p.get();
    Pelgin::g_Entities[p->m_Name] = std::move(p);
    Pelgin::g_EntityNames.push_back(pRaw->m_Name);
    return pRaw;
  }
  bool Ready() const { return objects.size() == size_t(kObjects) && objects.back(); }
};

Fixture& TheFixture()
{
  // Built on the first call, ahead of the timed loop, and kept for later runs, so clocks carry on
  // from where the last run left them.
  static Fixture f;
  return f;
}

void BM_UnchangedStatic(benchmark::State& state)
{
  Fixture& f = TheFixture();
  if (!f.Ready()) {
    state.SkipWithError("no model objects");
    return;
  }
  for (auto _ : state) {
    int nPosed = 0;
    for (size_t i = 0; i < f.objects.size(); ++i) {
      // Time must pass or the case would be trivial: the first pass after setup takes each clock
      // from 1000 to 1016.
      f.owners[i]->nTime += 16;
      nPosed += f.objects[i]->PoseRecord(0) ? 1 : 0;
    }
    benchmark::DoNotOptimize(nPosed);
  }
}
BENCHMARK(BM_UnchangedStatic);

void BM_Forced(benchmark::State& state)
{
  Fixture& f = TheFixture();
  if (!f.Ready()) {
    state.SkipWithError("no model objects");
    return;
  }
  for (auto _ : state) {
    int nPosed = 0;
    for (size_t i = 0; i < f.objects.size(); ++i) {
      f.owners[i]->nTime += 16;
      // Same clock step as in BM_UnchangedStatic, so the ratio reflects the forced posing alone.
      nPosed += f.objects[i]->PoseRecord(0, true) ? 1 : 0;
    }
    benchmark::DoNotOptimize(nPosed);
  }
}
BENCHMARK(BM_Forced);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(argc, argv,
                              {{"Update of 10,000 unchanged static / forced", "BM_UnchangedStatic", "BM_Forced",
                                "<= 0.2"}});
}
