// The scripts' line reading: read('*l') over a file of 100,000 lines through
// the engine's io library (over the engine file system), against the same
// loop in the stock Lua io library. The ratio of medians is printed.
#include <cstdio>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"
#include "Pelgin/luaLib/luaIo.h"
#include "Pelgin/luaBase/luaState.h"
#include "benchRatio.h"
#include "lua.hpp"

namespace {

// Times one script over the same scratch file in two Lua states, one reaching it through a mounted
// engine path and the other through its disk path. The file must exist before any benchmark runs,
// so main writes it first and deletes the folder last.
constexpr int kLines = 100000;

std::filesystem::path Folder()
{
  static const std::filesystem::path s_Folder = Bench::ScratchPath("lines");
  return s_Folder;
}

void MakeFile()
{
  std::filesystem::create_directories(Folder());
  // Binary mode keeps the written \r\n endings exactly as they are on every platform.
  FILE* pFile = std::fopen((Folder() / "lines.txt").c_str(), "wb");
  for (int i = 0; i < kLines; ++i)
    std::fprintf(pFile, "entity%d = { pos = point(%d, %d), name = \"house %d\" }\r\n", i, i * 7, i * 13, i);
  std::fclose(pFile);
}

// The count is spelled out here and must change with kLines: past the last line read returns nil,
// and taking its length raises an error.
const char* kLoop = "local f = io.open(...) local n = 0\n"
                    "for i = 1, 100000 do n = n + #f:read('*l') end\n"
                    "f:close() return n";

void RunLoop(benchmark::State& state, lua_State* L, const std::string& path)
{
  for (auto _ : state) {
    luaL_loadstring(L, kLoop);
    lua_pushstring(L, path.c_str());
    // The path arrives in the script as its "..." argument. Either outcome leaves one value, the
    // count or the error message, which is popped to keep the stack level.
    if (lua_pcall(L, 1, 1, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      lua_pop(L, 1);
      return;
    }
    lua_pop(L, 1);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
}

void BM_EngineReadLine(benchmark::State& state)
{
  Corvel::RCPtr<Corvel::IFileSystem> disk;
  Corvel::CreateWinFS(disk);
  Corvel::RCPtr<Corvel::IDispatchFS> root = Corvel::CreateDispatchFS();
  // Maps the prefix t to the scratch folder, so t/lines.txt opens its lines.txt.
  root->Mount(Corvel::CreateTransFS((Folder().string() + "/").c_str(), disk), "t");
  Corvel::FS::Init(root.Get());
  Pelgin::LuaInstallEngineLibraries();
  lua_State* L = Pelgin::g_pLuaState = Pelgin::LuaCreateState();
  RunLoop(state, L, "t/lines.txt");
  Pelgin::LuaCloseState();
  Corvel::FS::Done();
}
BENCHMARK(BM_EngineReadLine)->Unit(benchmark::kMillisecond);

void BM_StockReadLine(benchmark::State& state)
{
  lua_State* L = luaL_newstate();
  lua_pushcfunction(L, &luaopen_base);
  lua_call(L, 0, 0);
  lua_pushcfunction(L, &luaopen_io);
  lua_call(L, 0, 0);
  RunLoop(state, L, (Folder() / "lines.txt").string());
  lua_close(L);
}
BENCHMARK(BM_StockReadLine)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  MakeFile();
  int nResult = Bench::RunAndPrintRatios(argc, argv, [](const Bench::MedianReporter& r) {
    // Stock time is the numerator, so higher is better for the engine: 0.5 means it takes twice as
    // long.
    r.PrintRatio("stock io / engine io, read('*l') of 100,000 lines", "BM_StockReadLine", "BM_EngineReadLine",
                 ">= 0.5");
  });
  std::filesystem::remove_all(Folder());
  return nResult;
}
