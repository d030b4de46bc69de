// Boot's mounting of the boot packs: 100 packs of 100 files each, against
// the least such a mount must do, reading each pack's directory once.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "Corvel/core/crSystemInfo.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsPack.h"
#include "Corvel/fs/fsPool.h"
#include "Corvel/fs/fsWinFS.h"
#include "Corvel/os/osRegistry.h"
#include "Pelgin/app/appPacks.h"
#include "bench/benchRatio.h"

namespace fs = std::filesystem;
using namespace Corvel;

namespace {

constexpr int kPacks = 100;
constexpr int kFiles = 100;

std::string PackBytes(int nPack)
{
  RCPtr<IBlock> memory;
  CreateMemBlock(memory, 256);
  RCPtr<IPool> pool;
  CreateBlockPool(pool, memory);
  RCPtr<IFileSystem> pack = CreatePackFS(pool);
  pack->CreateDirectory("data");
  for (int i = 0; i < kFiles; ++i) {
    RCPtr<IBlock> file;
    std::string path = "data/p" + std::to_string(nPack) + "_f" + std::to_string(i) + ".lua";
    pack->Open(file, path.c_str(), 0x0F);
    file->SetSize(64);
  }
  pack->Flush();
  pack.Reset();
  pool->Flush();
  std::string bytes(memory->GetSize(), '\0');
  memory->Read(0, bytes.data(), uint32_t(bytes.size()));
  return bytes;
}

// The installation: Packs/Boot holding the packs, made once per process.
const fs::path& Install()
{
  static fs::path root = [] {
    fs::path dir = fs::temp_directory_path() / ("verdano-bootmount-" + std::to_string(getpid()));
    fs::create_directories(dir / "Packs" / "Boot");
    for (int i = 0; i < kPacks; ++i)
      // Appends, not "x" + string: GCC 12 takes the latter for an overlapping copy (-Wrestrict).
      std::ofstream(dir / "Packs" / "Boot" / std::string("P").append(std::to_string(i)).append(".qpk"),
                    std::ios::binary)
          << PackBytes(i);
    return dir;
  }();
  return root;
}

void BM_BootMount(benchmark::State& state)
{
  fs::current_path(Install());
  for (auto _ : state) {
    Pelgin::MountBootPacks();
    Pelgin::DoneFileSystems();
  }
}
BENCHMARK(BM_BootMount)->Unit(benchmark::kMillisecond);

// Open each pack file from the disk, read its pool and list its folder once.
void BM_ReadEachDirectoryOnce(benchmark::State& state)
{
  fs::current_path(Install());
  RCPtr<IFileSystem> disk;
  CreateWinFS(disk);
  for (auto _ : state) {
    for (int i = 0; i < kPacks; ++i) {
      RCPtr<IBlock> file;
      disk->Open(file, ("Packs/Boot/P" + std::to_string(i) + ".qpk").c_str(), 0x11);
      RCPtr<IPool> pool;
      OpenBlockPool(pool, file);
      RCPtr<IFileSystem> pack = CreatePackFS(pool);
      RCPtr<FS::IEnum> e;
      for (pack->FindFirst(e, "data"); e && e->IsValid(); e->Next())
        benchmark::DoNotOptimize(e->GetName());
    }
  }
}
BENCHMARK(BM_ReadEachDirectoryOnce)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  Corvel::SetAppKeyName("Verdano");
  // Nothing is read from (or created in) the user's registry store.
  Corvel::SetLanguageOverride("English");
  Corvel::OS::Registry::SetStorePath((Install() / "registry.txt").string());
  int nResult = Bench::RunWithRatios(
      argc, argv,
      {{"boot mount of 100 packs / reading each directory once", "BM_BootMount", "BM_ReadEachDirectoryOnce", "<= 1.2"}});
  std::error_code ec;
  fs::remove_all(Install(), ec);
  return nResult;
}
