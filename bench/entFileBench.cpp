// Loading the demo's entities, fifty copies of the set, from the entity
// binary file held in memory against the progressive load of the same
// descriptions from a pack in memory. Prints the ratio of the medians.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/benchRatio.h"
#include "Corvel/core/crPersist.h"
#include "bench/benchPack.h"
#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsPack.h"
#include "Corvel/fs/fsPool.h"
#include "Pelgin/entity/entFile.h"
#include "Pelgin/entity/entRegistry.h"

namespace {

constexpr int kCopies = 50;
// The macro must be a string literal, since it is joined to the path at compile time. The demo is
// read from the source tree, which has to be there at run time.
const char kDemo[] = VERDANO_SOURCE_DIR "/demo/packs/Packs/Boot/Base.qpk.d";

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadText(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every "entity=\"X\"" of an inherit element points at copy i of X.
std::string CopyOf(std::string xml, int i)
{
  // The search text is 8 characters long, so at + 8 is where the value starts and end is its
  // closing quote. With i = 3, entity="Rock" becomes entity="Rock_3", the suffix the fixture gives
  // to the file names. A value without a closing quote would make insert throw.
  for (size_t at = xml.find("entity=\""); at != std::string::npos; at = xml.find("entity=\"", at + 1)) {
    size_t end = xml.find('"', at + 8);
    // Appends, not "x" + string: GCC 12 takes the latter for an overlapping copy (-Wrestrict).
    xml.insert(end, std::string("_").append(std::to_string(i)));
  }
  return xml;
}

// Clears the registry first, so each load starts with no entities, then scans the folder through
// the mounted file system. The file map is handed over to the load, which is stepped until done
// between Begin and End.
void LoadFromXml()
{
  Pelgin::Entity::DeleteAll();
  auto pFiles = std::make_unique<Pelgin::EntityFileMap>();
  Pelgin::ScanEntityFolder(*pFiles, "Copies");
  Pelgin::EntityManagerProgressiveLoad* pLoad = Pelgin::PrepareEntityLoad(std::move(pFiles));
  pLoad->Begin();
  while (!pLoad->IsDone())
    pLoad->Step();
  pLoad->End();
}

struct Fixture
{
  Corvel::RCPtr<Corvel::IBlock> file; // the entity binary file

  // The order matters: the pack is filled, mounted at the root and made the file system before
  // LoadFromXml can find "Copies" in it. The entities that load leaves in the registry are then
  // written to the binary file, so both benchmarks start from the same set.
  Fixture()
  {
    Corvel::RCPtr<Corvel::IFileSystem> pack = Bench::NewMemoryPack();
    // Parents are listed before the folders inside them.
    for (const char* pFolder : {"Copies", "Common", "Common/ui", "Common/ui/system", "Common/ui/system/erroranimatedmesh"})
      pack->CreateDirectory(pFolder);
    const char kError[] = "Common/ui/system/erroranimatedmesh/error.ent.xml";
    Bench::PutFile(pack.Get(), kError, ReadText(std::string(kDemo) + "/" + kError));
    for (const auto& entry : std::filesystem::directory_iterator(std::string(kDemo) + "/Entities")) {
      std::string stem = entry.path().filename().string();
      // Cuts at the first dot: Rock.ent.xml gives Rock, stored as Copies/Rock_0.ent.xml to
      // Copies/Rock_49.ent.xml.
      stem = stem.substr(0, stem.find('.'));
      for (int i = 0; i < kCopies; ++i)
        Bench::PutFile(pack.Get(), "Copies/" + stem + "_" + std::to_string(i) + ".ent.xml", CopyOf(ReadText(entry.path()), i));
    }
    Corvel::RCPtr<Corvel::IDispatchFS> root = Corvel::CreateDispatchFS();
    root->Mount(pack, "");
    Corvel::FS::Init(root.Get());
    LoadFromXml();
    Corvel::CreateMemBlock(file, 1 << 16);
    Corvel::RCPtr<Corvel::IPersistStream> writer;
    Corvel::CreatePersistWriter(writer, file);
    Pelgin::Entity::PersistAll(writer.Get());
    std::printf("%d entities, entity file of %u bytes\n", Pelgin::Entity::GetEntityCount(), file->GetSize());
  }
};

// Built on the first call and kept until the program ends.
Fixture& TheFixture()
{
  static Fixture s_Fixture;
  return s_Fixture;
}

void BinaryFile(benchmark::State& state)
{
  for (auto _ : state) {
    // Timed on purpose with the load, as LoadFromXml also deletes inside its timing.
    // LoadAllFromFile returns true on failure.
    Pelgin::Entity::DeleteAll();
    if (Pelgin::Entity::LoadAllFromFile(TheFixture().file))
      state.SkipWithError("the entity file did not load");
  }
}

void ProgressiveXml(benchmark::State& state)
{
  TheFixture();
  for (auto _ : state)
    LoadFromXml();
}

BENCHMARK(BinaryFile)->Unit(benchmark::kMillisecond);
BENCHMARK(ProgressiveXml)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  // Builds the fixture before any benchmark runs, which keeps its own XML load out of the timings.
  TheFixture();
  return Bench::RunAndPrintRatios(argc, argv, [](const Bench::MedianReporter& reporter) {
    // Entity file time over XML time, so a value below 1 means the binary file loads faster.
    reporter.PrintRatio("demo entities x50: entity file / progressive XML load", "BinaryFile", "ProgressiveXml");
  });
}
