// Grass: packing 50,000 grass objects of a flat map against placing the
// same objects, unpacking them against the same placement, and loading the
// packed set from a compressed grass.bin against reading a zlib stream of
// the same bytes and inflating it. Ratios of medians are printed at the end.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsPageBlock.h"
#include "Corvel/fs/fsZlib.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Vistra/landscape/trGrass.h"
#include "Vistra/render/reEngineFile.h"
#include "benchWorld.h"

namespace {

constexpr int32_t kObjects = 50000;

std::unique_ptr<Pelgin::Realm> s_pRealm;
std::vector<Corvel::Point> s_Positions;
Vistra::Grass::Grid s_Packed;
std::vector<uint8_t> s_FileBytes, s_Deflated;

void Place(std::vector<Pelgin::GameObject*>* pOut)
{
  Corvel::StrID cls("Tuft");
  for (const Corvel::Point& p : s_Positions) {
    Pelgin::GameObject* pObject = Pelgin::CreateObject(cls, p);
    if (pOut)
      pOut->push_back(pObject);
  }
}

// Every object gone and collected, the map empty again.
void ClearMap()
{
  Pelgin::IMap* pMap = s_pRealm->GetMap();
  pMap->Init(pMap->GetSize());
}

void BM_Place(benchmark::State& state)
{
  for (auto _ : state) {
    Place(nullptr);
    state.PauseTiming();
    ClearMap();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_Pack(benchmark::State& state)
{
  Vistra::Grass& grass = Vistra::Grass::Get();
  for (auto _ : state) {
    state.PauseTiming();
    grass.Replace(s_Packed);
    grass.UpdateArea(nullptr, true);
    state.ResumeTiming();
    grass.UpdateArea(nullptr, false);
    state.PauseTiming();
    ClearMap();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_Unpack(benchmark::State& state)
{
  Vistra::Grass& grass = Vistra::Grass::Get();
  for (auto _ : state) {
    state.PauseTiming();
    grass.Replace(s_Packed);
    state.ResumeTiming();
    grass.UpdateArea(nullptr, true);
    state.PauseTiming();
    ClearMap();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kObjects);
}

void BM_LoadCompressed(benchmark::State& state)
{
  Vistra::Grass& grass = Vistra::Grass::Get();
  for (auto _ : state)
    grass.Load("disk/g");
  if (grass.Snapshot().TotalRecords() != s_Packed.TotalRecords())
    state.SkipWithError("the compressed grass.bin did not load back");
}

void BM_ReadAndInflate(benchmark::State& state)
{
  std::vector<uint8_t> out(s_FileBytes.size());
  for (auto _ : state) {
    // A file that cannot be opened or read stops the benchmark instead of
    // being used: its figures would measure nothing.
    Corvel::RCPtr<Corvel::IBlock> file;
    if (Corvel::FS::Open(file, "disk/g/raw.z", Corvel::FS::OPEN_READ | Corvel::FS::OPEN_RAW) || !file) {
      state.SkipWithError("disk/g/raw.z did not open");
      break;
    }
    std::vector<uint8_t> in(file->GetSize());
    uLongf uLength = uLongf(out.size());
    if (file->Read(0, in.data(), uint32_t(in.size())) ||
        uncompress(out.data(), &uLength, in.data(), uLong(in.size())) != Z_OK || uLength != out.size()) {
      state.SkipWithError("disk/g/raw.z did not read back");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(BM_Place)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unpack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAndInflate)->Unit(benchmark::kMillisecond);

// grass.bin as a "ZLIB" page container, and the same bytes as one zlib stream.
bool WriteFiles()
{
  Corvel::RCPtr<Corvel::IBlock> target, zlib;
  uint32_t uSize = uint32_t(s_FileBytes.size());
  Corvel::CreateMemBlock(target, 1 << 20);
  if (Corvel::CreateZlibBlock(zlib, target, 0x10000, -1) || zlib->SetSize(uSize) ||
      zlib->Write(0, s_FileBytes.data(), uSize))
    return false;
  zlib = nullptr;
  const uint8_t* pPaged = static_cast<const uint8_t*>(target->GetMemory());
  std::vector<uint8_t> paged(pPaged, pPaged + target->GetSize());
  uLongf uLength = compressBound(uLong(uSize));
  s_Deflated.resize(uLength);
  compress2(s_Deflated.data(), &uLength, s_FileBytes.data(), uLong(uSize), Z_DEFAULT_COMPRESSION);
  s_Deflated.resize(uLength);
  return !Vistra::WriteEngineFile("disk/g/grass.bin", paged) && !Vistra::WriteEngineFile("disk/g/raw.z", s_Deflated);
}

// A flat map of 32 x 32 grass cells, 50,000 tufts at random spots packed once.
bool SetUpWorld(const std::filesystem::path& dir)
{
  Bench::PrepareObjects(kObjects + 1000, {"Tuft"});
  Pelgin::GetClassByName(Corvel::StrID("Tuft"))->m_uClassFlags = Pelgin::cfBakeInGrass;
  s_pRealm = Bench::OpenFlatRealm(dir);
  if (!s_pRealm)
    return false;
  std::mt19937 rng(87);
  std::uniform_int_distribution<int32_t> coord(0, s_pRealm->GetTerrain()->m_nMapWidth - 1);
  for (int32_t i = 0; i < kObjects; ++i)
    s_Positions.push_back(Corvel::Point(coord(rng), coord(rng)));
  Vistra::Grass& grass = Vistra::Grass::Get();
  grass.Load("disk/none");
  Place(nullptr);
  grass.UpdateArea(nullptr, false);
  s_Packed = grass.Snapshot();
  s_FileBytes = Vistra::Grass::Encode(s_Packed);
  ClearMap();
  if (s_Packed.TotalRecords() == 0) {
    std::fprintf(stderr, "nothing was packed\n");
    return false;
  }
  if (!WriteFiles()) {
    std::fprintf(stderr, "the grass files could not be written\n");
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char** argv)
{
  Corvel::RegisterPageDecoders();
  // Written to a file, the report would otherwise reach it in 4 KB blocks:
  // a run that dies would show a cut that says nothing of where it died.
  // The reporter writes between the runs only, never inside a timed loop.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // The repetitions take turns: on a busy machine a pass of one side alone
  // lands in a quiet or a loaded stretch, and its ratio with it.
  return Bench::RunInWorld(argc, argv, "grass", s_pRealm, SetUpWorld,
                           {{"pack 50,000 grass objects / place them", "BM_Pack", "BM_Place", "<= 1.0"},
                            {"unpack them / place them", "BM_Unpack", "BM_Place", "<= 1.5"},
                            {"load the compressed grass.bin / read and inflate", "BM_LoadCompressed",
                             "BM_ReadAndInflate", "<= 1.3"}});
}
