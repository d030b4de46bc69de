// Loading the packed mesh and animation files (about 50 MB, generated)
// against a raw read of the same four files into memory: the records are
// validated and registered where they lie, so the load should cost little
// more than the reads.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsFileSystem.h"
#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/granny/grnBinaryPack.h"
#include "Vistra/granny/grnCaches.h"
#include "Vistra/render/reBuffers.h"
#include "benchDisk.h"
#include "benchRatio.h"
#include "tests/common/testPackedAssets.h"

namespace {

using namespace Vistra;

constexpr int kMeshes = 250, kAnims = 36;
const char* const kFiles[] = {"disk/meshes.gr2.bin", "disk/meshes.vb.bin", "disk/meshes.ib.bin", "disk/animations.bin"};

void WriteWhole(const std::filesystem::path& path, const std::string& bytes)
{
  std::ofstream(path, std::ios::binary) << bytes;
}

// The scratch folder with the packed files and a null device for the buffers.
struct PackBenchWorld
{
  Bench::TempDisk disk{"grnpack"};
  vd3d::NullDevice* pDevice = nullptr;
  size_t uBytes = 0;

  PackBenchWorld()
  {
    Test::PackedFolder f;
    // Meshes of a few thousand vertices and animations of a minute or so,
    // as a game's packs hold them.
    for (int i = 0; i < kMeshes; ++i)
      f.AddMesh("bench/mesh" + std::to_string(i) + ".m.gr2", {3000, 1500}, {6000, 3000}, i % 2 ? 0 : 13);
    for (int i = 0; i < kAnims; ++i)
      f.AddAnim("bench/anim" + std::to_string(i) + ".a.gr2", 80.0f, 13);
    WriteWhole(disk.Dir() / "meshes.gr2.bin", f.meshes);
    WriteWhole(disk.Dir() / "meshes.vb.bin", f.vb);
    WriteWhole(disk.Dir() / "meshes.ib.bin", f.ib);
    WriteWhole(disk.Dir() / "animations.bin", f.anims);
    uBytes = f.meshes.size() + f.vb.size() + f.ib.size() + f.anims.size();
    vd3d::DeviceConfig config;
    vd3d::D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = params.BackBufferHeight = 16;
    std::printf("packed files: %zu bytes of mesh records, %zu of vertices, %zu of indices, %zu of animations\n",
                f.meshes.size(), f.vb.size(), f.ib.size(), f.anims.size());
    pDevice = new vd3d::NullDevice(config, params);
    VertexBuffer::SetDevice(pDevice);
    IndexBuffer::SetDevice(pDevice);
  }
  ~PackBenchWorld()
  {
    GrannyBinaryPack::Clear();
    VertexBuffer::SetDevice(nullptr);
    IndexBuffer::SetDevice(nullptr);
    pDevice->Release();
  }
};

PackBenchWorld& World()
{
  static PackBenchWorld s_World;
  return s_World;
}

void LoadPackedFiles(benchmark::State& state)
{
  World();
  for (auto _ : state) {
    state.PauseTiming();
    GrannyBinaryPack::Clear();
    GrannyBinaryPack::Load("disk/");
    state.ResumeTiming();
    if (GrannyBinaryPack::LoadMeshes() || GrannyBinaryPack::LoadAnimations())
      state.SkipWithError("the packed files did not load");
    state.PauseTiming();
    GrannyBinaryPack::Unlock();
    if (g_PackedMeshes.size() != size_t(kMeshes) || g_PackedRenderAnims.size() != size_t(kAnims))
      state.SkipWithError("records missing");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(World().uBytes));
}

// The same four files read whole into fresh memory, as the loader reads
// them into fresh blocks and buffers (made outside the timing in both).
void RawReadPackedFiles(benchmark::State& state)
{
  World();
  std::vector<uint32_t> sizes;
  for (const char* pPath : kFiles)
    sizes.push_back(Corvel::FS::GetFileSize(pPath));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<uint8_t[]>> buffers;
    for (uint32_t uSize : sizes)
      buffers.emplace_back(new uint8_t[uSize]);
    state.ResumeTiming();
    for (size_t i = 0; i < buffers.size(); ++i) {
      Corvel::RCPtr<Corvel::IBlock> block;
      if (Corvel::FS::Open(block, kFiles[i], Corvel::FS::OPEN_READ | Corvel::FS::OPEN_SHARE_READ) ||
          block->Read(0, buffers[i].get(), sizes[i]))
        state.SkipWithError("raw read failed");
      benchmark::DoNotOptimize(buffers[i].get());
    }
    state.PauseTiming();
    buffers.clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(World().uBytes));
}

BENCHMARK(LoadPackedFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(RawReadPackedFiles)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(argc, argv,
                              {{"packed files, ~50 MB: LoadMeshes + LoadAnimations / raw read", "LoadPackedFiles",
                                "RawReadPackedFiles", "<= 1.25"}});
}
