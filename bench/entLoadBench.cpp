// Loading 500 generated entity descriptions from a pack held in memory (as
// boot content is read) into the registry, against expat parsing the same
// bytes from memory with empty handlers. No goal was set (the load ran about
// 3 times the parse when it landed); the ratio of medians is printed.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <expat.h>

#include "bench/benchPack.h"
#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsPack.h"
#include "Corvel/fs/fsPool.h"
#include "Pelgin/entity/entEntity.h"
#include "Pelgin/entity/entRegistry.h"
#include "benchRatio.h"

namespace {

// Times loading generated XML descriptions into the entity registry against a bare expat parse of
// the same bytes. A fixture built once keeps each text in memory and also writes it to a pack
// mounted at the root of the file system facade, so both benchmarks work on identical input. main
// builds the fixture before the run starts, which keeps generation and packing out of the timings.
// Being a function static, the fixture is destroyed after main returns.
constexpr int kEntities = 500;

// An entity of three states over one mesh description with levels of
// detail, spots, surfaces and a collision box.
std::string MakeDescription(int i)
{
  std::string n = std::to_string(i);
  // The numbers that depend on i make the descriptions differ: for i = 120 the first level of
  // detail has distance 2120 and the sphere's last value is 300 + 120 % 50 = 320.
  std::string xml = "<?xml version=\"1.0\"?>\n<entity path=\"Gen/" + n + "\">\n"
                    "  <mesh_description id=\"body\">\n    <mesh file=\"body" + n + ".gr2\"/>\n"
                    "    <material id=\"skin\" file=\"skin" + n + ".mtl\"/><material id=\"trim\" file=\"trim.mtl\"/>\n"
                    "    <lod idx=\"1\" distance=\"" + std::to_string(2000 + i) + "\"><mesh file=\"lod1.gr2\"/></lod>\n"
                    "    <lod idx=\"2\" distance=\"900\"><mesh file=\"lod2.gr2\"/></lod>\n"
                    "    <bsphere value=\"0,0,200," + std::to_string(300 + i % 50) + "\"/>\n"
                    "    <box min=\"-300,-300,0\" max=\"300,300,400\"/>\n";
  for (const char* pSpot : {"door", "window", "chimney"})
    xml += std::string("    <attach name=\"") + pSpot + "\" spot_pos=\"" + std::to_string(i % 7 * 10) + ",-300,0\" spot_rot=\"0,0,1,90\"/>\n";
  xml += "    <surf type=\"build\" points=\"-300,-300;300,-300;300,300\"/>\n"
         "    <surf type=\"build\" points=\"-300,-300;300,300;-300,300\"/>\n"
         "    <surf type=\"blockpass\" name=\"0\" points=\"-250,-250;250,-250;250,250\"/>\n"
         "    <surf type=\"walk\" points=\"-300,-400,0;300,-400,0;300,-300,0\"/>\n"
         "    <collision_box value=\"0,0,200,600,0,0,0,600,0,0,0,400\"/>\n  </mesh_description>\n";
  for (const char* pState : {"idle", "walk", "work"})
    xml += std::string("  <state id=\"") + pState + "\"><mesh_ref ref=\"body\"/><anim file=\"" + pState +
           ".gr2\" duration=\"1600\" looping=\"1\"/><step length=\"100\" vector=\"0,100,0\"/>"
           "<moment id=\"a\" time=\"400\"/><moment id=\"hit\" time=\"800\"/></state>\n";
  return xml + "</entity>\n";
}

struct Fixture
{
  // Parallel arrays with one slot per entity: slot 7 holds "Gen7", "Gen/Gen7.ent.xml" and the text
  // made for 7. The expat side reads texts directly, while the loader reaches the same bytes
  // through paths.
  std::vector<std::string> names, paths, texts;

  Fixture()
  {
    Corvel::RCPtr<Corvel::IFileSystem> pack = Bench::NewMemoryPack();
    pack->CreateDirectory("Gen");
    for (int i = 0; i < kEntities; ++i) {
      names.push_back("Gen" + std::to_string(i));
      paths.push_back("Gen/" + names.back() + ".ent.xml");
      texts.push_back(MakeDescription(i));
      Bench::PutFile(pack.Get(), paths.back(), texts.back());
    }
    Corvel::RCPtr<Corvel::IDispatchFS> root = Corvel::CreateDispatchFS();
    root->Mount(pack, "");
    Corvel::FS::Init(root.Get());
    Pelgin::RegisterDefaultStates();
  }
  ~Fixture()
  {
    // Teardown runs against the order of setup: the entities go while the facade they were loaded
    // through is still up.
    Pelgin::Entity::DeleteAll();
    Corvel::FS::Done();
  }
};

Fixture& TheFixture()
{
  static Fixture s_fixture;
  return s_fixture;
}

// False when a description failed to load.
bool LoadAll()
{
  Fixture& f = TheFixture();
  // Empties the registry so that each pass loads into the same starting state. Deleting what the
  // previous pass left is therefore part of the measured time.
  Pelgin::Entity::DeleteAll();
  bool bAllLoaded = true;
  for (int i = 0; i < kEntities; ++i) {
    // Reset for each entity, so one failure marks the whole pass through bAllLoaded but does not
    // stop it; the remaining descriptions are still attempted.
    bool bFailed = false;
    Pelgin::Entity::LoadEntity(Corvel::StrID(f.names[size_t(i)].c_str()), f.paths[size_t(i)].c_str(), &bFailed);
    bAllLoaded &= !bFailed;
  }
  // Runs once after the loop, when the whole set is loaded, and counts towards the load time.
  Pelgin::Entity::ResolveAll();
  return bAllLoaded;
}

void XMLCALL OnStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL OnEnd(void*, const XML_Char*) {}

// An expat parser takes one document, so a new one is made and freed for each text, and that cost
// belongs to the reference. XML_TRUE tells expat that the buffer is the whole document. The
// handlers do nothing, which leaves tokenizing, attribute handling and the callbacks themselves.
void ParseAllWithExpat()
{
  for (const std::string& text : TheFixture().texts) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_Parse(parser, text.data(), int(text.size()), XML_TRUE);
    XML_ParserFree(parser);
  }
}

void BM_LoadEntities(benchmark::State& state)
{
  bool bAllLoaded = true;
  for (auto _ : state)
    bAllLoaded &= LoadAll();
  // Checked after the loop, so a failure in any iteration reports the benchmark as an error
  // instead of a time.
  if (!bAllLoaded)
    state.SkipWithError("a description did not load");
  state.SetItemsProcessed(int64_t(state.iterations()) * kEntities);
}
BENCHMARK(BM_LoadEntities)->Unit(benchmark::kMillisecond);

void BM_ExpatEmptyHandlers(benchmark::State& state)
{
  for (auto _ : state)
    ParseAllWithExpat();
  state.SetItemsProcessed(int64_t(state.iterations()) * kEntities);
}
BENCHMARK(BM_ExpatEmptyHandlers)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  TheFixture();
  return Bench::RunWithRatios(argc, argv,
                                         {{"entity load / expat parse of 500 descriptions", "BM_LoadEntities",
                                           "BM_ExpatEmptyHandlers", "none set"}});
}
