// Mounting a pack and looking every one of its files up once through the
// engine's file tree (as boot builds it: the game folder asked first, then
// the packs), against an opendir/readdir walk of the same files unpacked on
// the disk; packs of 1,000 and 10,000 files. Also the pack alone (mounted
// and asked directly) against a plain hash set of its names, built and asked
// the same way. Ratios of medians are printed.
#include <dirent.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include <benchmark/benchmark.h>

#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMulti.h"
#include "Corvel/fs/fsPack.h"
#include "Corvel/fs/fsPool.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/fs/fsWinFS.h"
#include "benchRatio.h"

using namespace Corvel;
namespace fsys = std::filesystem;

namespace {

// Times mounting a pack and finding each of its files, once through a tree like the engine's and
// once on the pack alone, against a directory walk and a hash set. MakeTree first writes the same
// list of paths both as loose files and into a pack, and the benchmarks rebuild that list to ask
// for it. Mounting or building happens inside the timed loops, so the results cover setup plus one
// lookup per file. Everything lives under one scratch folder, which main clears before and after.
fsys::path Root()
{
  static const fsys::path s_Root = Bench::ScratchPath("tree");
  return s_Root;
}

// n files, 100 to a folder, two folder levels deep.
std::vector<std::string> Paths(int nFiles)
{
  std::vector<std::string> paths;
  // File 4321 becomes data/group4/set3/File4321.lua: 4321 / 1000 = 4 and 4321 / 100 % 10 = 3.
  for (int i = 0; i < nFiles; ++i)
    paths.push_back("data/group" + std::to_string(i / 1000) + "/set" + std::to_string(i / 100 % 10) + "/File" +
                    std::to_string(i) + ".lua");
  return paths;
}

std::string PackPath(int nFiles)
{
  return (Root() / ("files" + std::to_string(nFiles) + ".qpk")).string();
}

void MakeTree(int nFiles)
{
  fsys::path unpacked = Root() / ("unpacked" + std::to_string(nFiles));
  RCPtr<IFileSystem> disk;
  CreateWinFS(disk);
  RCPtr<IBlock> file;
  RCPtr<IPool> pool;
  disk->Open(file, PackPath(nFiles).c_str(), 0x0F);
  CreateBlockPool(pool, file);
  RCPtr<IFileSystem> pack = CreatePackFS(pool);
  for (const std::string& path : Paths(nFiles)) {
    fsys::create_directories((unpacked / path).parent_path());
    std::ofstream(unpacked / path) << "x";
    // The part before the last slash is the folder, made before the file is created in it. The
    // call repeats for each of the 100 files that share the folder.
    pack->CreateDirectory(path.substr(0, path.rfind('/')).c_str());
    RCPtr<IBlock> b;
    pack->Open(b, path.c_str(), 0x0E);
    b->SetSize(1);
    b->Write(0, "x", 1);
  }
  // The pack is flushed before the references end, because the benchmarks open it again from the
  // disk.
  pack->Flush();
}

void BM_MountAndLookUp(benchmark::State& state)
{
  int nFiles = int(state.range(0));
  std::vector<std::string> paths = Paths(nFiles);
  // This folder stays empty, so a lookup finds nothing in it and has to be answered by the pack.
  fsys::create_directories(Root() / "game");
  std::string game = (Root() / "game/").string();
  for (auto _ : state) {
    RCPtr<IFileSystem> disk;
    CreateWinFS(disk);
    RCPtr<IFileSystem> folder = CreateTransFS(game.c_str(), disk);
    RCPtr<IDispatchFS> root = CreateDispatchFS(), packs = CreateDispatchFS();
    RCPtr<IMultiFS> multi = CreateMultiFS();
    // The order added is the order of the tree: the game folder, the packs, then the game folder
    // once more. The packs' dispatcher is still empty at this point; the pack is mounted into it
    // below, after the tree is already in place.
    multi->Add(folder);
    multi->Add(packs);
    multi->Add(folder);
    FS::Init(root.Get());
    root->Mount(multi, "");
    RCPtr<IBlock> file;
    RCPtr<IPool> pool;
    disk->Open(file, PackPath(nFiles).c_str(), 0x51);
    OpenBlockPool(pool, file);
    packs->Mount(CreatePackFS(pool), "");
    for (const std::string& path : paths)
      if (!FS::Exists(path.c_str()))
        state.SkipWithError("a file was not found");
    // Pairs with the Init above, so the next iteration starts without a mounted tree and pays for
    // mounting again.
    FS::Done();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * nFiles);
}
BENCHMARK(BM_MountAndLookUp)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Asks the pack directly, without the facade, dispatchers or game folder, which shows what those
// layers add when set beside BM_MountAndLookUp. The disk file system is made once outside the
// timing; opening the pool and the pack is inside it.
void BM_PackAlone(benchmark::State& state)
{
  int nFiles = int(state.range(0));
  std::vector<std::string> paths = Paths(nFiles);
  RCPtr<IFileSystem> disk;
  CreateWinFS(disk);
  for (auto _ : state) {
    RCPtr<IBlock> file;
    RCPtr<IPool> pool;
    disk->Open(file, PackPath(nFiles).c_str(), 0x51);
    OpenBlockPool(pool, file);
    RCPtr<IFileSystem> pack = CreatePackFS(pool);
    for (const std::string& path : paths)
      if (!pack->Exists(path.c_str()))
        state.SkipWithError("a file was not found");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * nFiles);
}
BENCHMARK(BM_PackAlone)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Takes its argument by value and changes the copy, so the caller's path keeps its case.
std::string Lowered(std::string s)
{
  for (char& c : s)
    c = FS::LowerAscii(c);
  return s;
}

// The names hashed as the pack holds them (lower case, whole paths), then
// each looked up.
void BM_PlainHash(benchmark::State& state)
{
  int nFiles = int(state.range(0));
  std::vector<std::string> paths = Paths(nFiles);
  for (auto _ : state) {
    // Built anew in each iteration as the counterpart of mounting. Every name is lowered twice,
    // once when inserted and once when asked for.
    std::unordered_set<std::string> names;
    for (const std::string& path : paths)
      names.insert(Lowered(path));
    for (const std::string& path : paths)
      if (!names.count(Lowered(path)))
        state.SkipWithError("a file was not found");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * nFiles);
}
BENCHMARK(BM_PlainHash)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Counts entries depth first, folders included: the tree of 1,000 files gives 1 + 1 + 10 + 1000 =
// 1012. A folder that cannot be opened counts as 0 entries.
size_t Walk(const std::string& folder)
{
  size_t uCount = 0;
  DIR* pDir = opendir(folder.c_str());
  if (!pDir)
    return 0;
  while (dirent* pEntry = readdir(pDir)) {
    // Leaves out "." and "..", without which the recursion would never end, and with them any
    // other name that starts with a dot.
    if (pEntry->d_name[0] == '.')
      continue;
    ++uCount;
    // The entry's type comes from readdir itself, so the walk makes no stat call per file.
    if (pEntry->d_type == DT_DIR)
      uCount += Walk(folder + "/" + pEntry->d_name);
  }
  closedir(pDir);
  return uCount;
}

void BM_ReaddirWalk(benchmark::State& state)
{
  std::string unpacked = (Root() / ("unpacked" + std::to_string(state.range(0)))).string();
  for (auto _ : state)
    benchmark::DoNotOptimize(Walk(unpacked));
  // Counts files, not the folders Walk also visits, so the rate compares with the lookup
  // benchmarks.
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ReaddirWalk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  // Clears what an earlier run may have left, so the packs and loose files are made from nothing
  // and the game folder starts empty.
  fsys::remove_all(Root());
  fsys::create_directories(Root());
  MakeTree(1000);
  MakeTree(10000);
  // Goals are given only for the full tree, which may take up to twice the walk's time; the
  // comparison of the pack alone with the hash set is printed without one.
  int nResult = Bench::RunAndPrintRatios(argc, argv, [](const Bench::MedianReporter& r) {
    r.PrintRatio("tree: mount + look up 1,000 pack files / readdir walk", "BM_MountAndLookUp/1000",
                 "BM_ReaddirWalk/1000", "<= 2");
    r.PrintRatio("tree: mount + look up 10,000 pack files / readdir walk", "BM_MountAndLookUp/10000",
                 "BM_ReaddirWalk/10000", "<= 2");
    r.PrintRatio("pack alone: 1,000 files / plain hash of the names", "BM_PackAlone/1000", "BM_PlainHash/1000");
    r.PrintRatio("pack alone: 10,000 files / plain hash of the names", "BM_PackAlone/10000", "BM_PlainHash/10000");
  });
  fsys::remove_all(Root());
  return nResult;
}
