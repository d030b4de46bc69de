// What every draw asks of the texture manager: GetDeviceTexture and
// GetTexCoordRect of loaded textures, on 1 and 4 threads, against the same
// lookups in a std::unordered_map from handle to the same texture records (so
// both sides touch records of one size) guarded by a reader-writer mutex, each
// lookup under its shared lock. Also prints how many file-system queries
// 10,000 resolutions of listed names make (goal 0).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/texture/txTextureLowLevel.h"
#include "Vistra/texture/txTextureManager.h"
#include "benchPlacement.h"
#include "benchRatio.h"

using namespace Vistra;

namespace {

constexpr int kTextures = 512;
constexpr int kLookups = 1000;

// A 4x4 A8R8G8B8 DDS file with its pitch flag.
std::vector<uint8_t> SmallDds()
{
  std::vector<uint8_t> v(128 + 64, 0x40);
  auto put = [&v](size_t at, uint32_t u) {
    for (int i = 0; i < 4; ++i)
      v[at + i] = uint8_t(u >> (8 * i));
  };
  std::memcpy(v.data(), "DDS ", 4);
  put(4, 124);
  put(8, 0x100F);
  put(12, 4);
  put(16, 4);
  put(20, 16);
  for (size_t at : {24u, 28u, 80u, 84u, 108u, 112u})
    put(at, 0);
  put(76, 32);
  put(80, 0x41);
  put(88, 32);
  put(92, 0xFF0000);
  put(96, 0xFF00);
  put(100, 0xFF);
  put(104, 0xFF000000);
  return v;
}

struct Textures
{
  vd3d::DeviceConfig config;
  vd3d::D3DPRESENT_PARAMETERS params;
  vd3d::NullDevice* pDevice;
  TextureManager manager;
  std::vector<int32_t> handles;
  int nExists = 0;

  Textures() : pDevice(new vd3d::NullDevice(config, params))
  {
    std::vector<uint8_t> file = SmallDds();
    TextureFileAccess access;
    access.exists = [this](const char*) {
      ++nExists;
      return false;
    };
    access.readAll = [file](const char*, std::vector<uint8_t>& bytes, std::string*) {
      bytes = file;
      return true;
    };
    access.findFiles = [](std::vector<std::string>&, const char*, const char*, bool) {};
    manager.Store().SetFileAccess(access);
    manager.SetDevice(pDevice, 4096, 4096);
    for (int i = 0; i < kTextures; ++i) {
      std::string name = "textures/bench/t" + std::to_string(i) + ".dds";
      manager.Store().AddKnownFile(name.c_str());
      handles.push_back(manager.GetTextureHandle(name.c_str(), 0));
      manager.GetDeviceTexture(handles.back());
    }
  }
  ~Textures()
  {
    manager.ReleaseAllTextures();
    manager.SetDevice(nullptr, 0, 0);
    pDevice->Release();
  }
};

Textures& Shared()
{
  static Textures s_Textures;
  return s_Textures;
}

struct MapEntry
{
  TextureRecord record;
  const float* pRect;
};

// Both sides reach their entries with the same index arithmetic: a division
// by the handle count on one side alone was timed as part of its lookups.
void ManagerLookups(benchmark::State& state)
{
  Bench::ThreadPlacement placement(state.thread_index());
  Textures& t = Shared();
  size_t uAt = size_t(state.thread_index()) * 131;
  for (auto _ : state) {
    for (int i = 0; i < kLookups; ++i) {
      int32_t h = t.handles[(uAt + size_t(i)) % kTextures];
      benchmark::DoNotOptimize(t.manager.GetDeviceTexture(h));
      benchmark::DoNotOptimize(t.manager.GetTexCoordRect(h));
    }
  }
}

// Readers of a shared lock never wait for each other: what the four threads
// add is the lock's count passed between processors. Behind a plain mutex
// they took turns through the kernel, and how often a waiter slept decided
// the reference's time, from 55 to 132 us of processor time for the same
// lookups from run to run.
void MapLookups(benchmark::State& state)
{
  static std::shared_mutex s_Lock;
  static std::unordered_map<int32_t, MapEntry> s_Map = [] {
    static const float kRect[4] = {0, 0, 1, 1};
    std::unordered_map<int32_t, MapEntry> map;
    for (int i = 0; i < kTextures; ++i)
      map[i] = {TextureRecord(), kRect};
    return map;
  }();
  Bench::ThreadPlacement placement(state.thread_index());
  size_t uAt = size_t(state.thread_index()) * 131;
  for (auto _ : state) {
    for (int i = 0; i < kLookups; ++i) {
      int32_t h = int32_t((uAt + size_t(i)) % kTextures);
      {
        std::shared_lock<std::shared_mutex> lock(s_Lock);
        benchmark::DoNotOptimize(s_Map.find(h)->second.record.pTexture);
      }
      std::shared_lock<std::shared_mutex> lock(s_Lock);
      benchmark::DoNotOptimize(s_Map.find(h)->second.pRect);
    }
  }
}

// The runner's paired rounds: each side once a round, a ratio taken round by
// round, so that a spell in which one of the processors runs slower falls on
// both sides alike (in turns of their own, taken in a random order, one side
// could meet more of it than the other).
BENCHMARK(ManagerLookups)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(MapLookups)->Threads(1)->Threads(4)->UseRealTime();

void PrintFileQueries()
{
  Textures& t = Shared();
  t.nExists = 0;
  for (int i = 0; i < 10000; ++i) {
    std::string name = "Textures/Bench/T" + std::to_string(i % kTextures) + (i & 1 ? ".tga" : ".dds");
    benchmark::DoNotOptimize(t.manager.Store().ResolvePath(name.c_str()));
  }
  std::printf("file-system queries for 10,000 resolutions of listed names: %d  goal 0\n", t.nExists);
}

} // namespace

int main(int argc, char** argv)
{
  Bench::StartProcessors();
  PrintFileQueries();
  return Bench::RunWithRatios(
      argc, argv,
      {{"GetDeviceTexture + GetTexCoordRect, 1 thread / map", "ManagerLookups/real_time/threads:1",
        "MapLookups/real_time/threads:1", "<= 1.2"},
       {"GetDeviceTexture + GetTexCoordRect, 4 threads / map", "ManagerLookups/real_time/threads:4",
        "MapLookups/real_time/threads:4", "<= 1.2"}},
      Bench::Placement::Own);
}
