// The demo's map save (pelgin/demo/mapsave.lua) on a small world: save,
// load and save again give the same bytes; a save clears the editor's dirty
// flags; a save stopped before its rename leaves the old folder as it was,
// and it still loads; a process killed while it saves leaves a whole map.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include "Pelgin/app/appEngineExports.h"
#include "Pelgin/editor/edEditOp.h"
#include "Pelgin/editor/edEditor.h"
#include "Pelgin/editor/edTerrainOps.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/luaLib/luaUtil.h"
#include "Pelgin/luaVars/luaVarsApi.h"
#include "Pelgin/luaVars/luaVarsEditorState.h"
#include "Pelgin/terrain/terLua.h"
#include "Pelgin/terrain/terTerrain.h"
#include "common/testObjectWorld.h"

namespace V = Pelgin::Var::EditorState;

namespace {

// Bytes a file may grow to while a save is short of room.
constexpr size_t kRoom = 150;

constexpr char kSaveClasses[] = R"(
class("House", {"CObject"}, {})
FinishObjectClasses()
)";

class MapSaveTest : public ObjectWorldTest<GameWorldTest>
{
protected:
  void SetUp() override
  {
    GameWorldTest::SetUp();
    OpenWorld();
    RegisterObjectScripts(kSaveClasses);
    Pelgin::RegisterEngineExports(L);
    Pelgin::RegisterEngineExports2(L);
    Pelgin::RegisterTerrainTable(L);
    Pelgin::RegisterObjectQueryFunctions(L);
    Pelgin::RegisterUtilityLib(L);
    lua_settop(L, 0);
    m_pEditor = EDIT::CreateEditor();
    m_pEditor->Activate();
    V::Active.Set(1);
    EDIT::g_pEditor->Reload(true);
    EDIT::RegisterEditorLua(L);
    std::ifstream in(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/pelgin/demo/mapsave.lua");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(luaL_loadbuffer(L, text.data(), text.size(), "mapsave.lua"), 0) << lua_tostring(L, -1);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    lua_setglobal(L, "mapsave");
    Run("md = { Width = 33, Height = 33, BaseLayer = 'Grass' }");
    Pelgin::Terrain& t = *m_pRealm->GetTerrain();
    for (int32_t i = 0; i < t.m_nHeightMapWidth * t.m_nHeightMapHeight; ++i)
      t.m_pHeightMap[i] = uint16_t(1000 + i % 97 * 7);
    for (int32_t i = 0; i < t.m_nTypeMapWidth * t.m_nTypeMapHeight; ++i)
      t.m_pTypeMap[i] = uint8_t(i % 3);
  }
  void TearDown() override
  {
    m_pEditor->Deactivate();
    m_pEditor.Reset();
    V::Active.Set(0);
    CloseWorld();
    Pelgin::DeleteClassManagers();
    GameWorldTest::TearDown();
  }
  std::string Eval(const std::string& chunk)
  {
    Run(("__r = tostring(" + chunk + ")").c_str());
    lua_getglobal(L, "__r");
    std::string out = lua_tostring(L, -1);
    lua_pop(L, 1);
    return out;
  }

  // Runs a demo module with the saver it requires already loaded; its result becomes the global.
  void LoadDemoModule(const char* pFile, const char* pGlobal)
  {
    Run("package.loaded['pelgin.demo.mapsave'] = mapsave");
    std::ifstream in(std::string(VERDANO_SOURCE_DIR) + "/demo/packs/Packs/Boot/Base.qpk.d/pelgin/demo/" + pFile);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(text.empty()) << pFile;
    ASSERT_EQ(luaL_loadbuffer(L, text.data(), text.size(), pFile), 0) << lua_tostring(L, -1);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << lua_tostring(L, -1);
    lua_setglobal(L, pGlobal);
  }

  Corvel::RCPtr<EDIT::IEditor> m_pEditor;
};

TEST_F(MapSaveTest, SaveLoadSaveIsByteIdenticalAndClearsTheDirtyFlags)
{
  EDIT::g_pEditor->GetUndo()->Push(EDIT::CreateTupleEditOp(EDIT::EditOpPtr(), EDIT::EditOpPtr()));
  ASSERT_NE(EDIT::g_pEditor->GetUndo()->GetDirtyFlag(), 0u);
  EXPECT_EQ(Eval("mapsave.Save('maps/Saved/', md)"), "true");
  EXPECT_EQ(EDIT::g_pEditor->GetUndo()->GetDirtyFlag(), 0u) << "a finished save clears the dirty flags";
  EXPECT_FALSE(std::filesystem::exists(m_Dir / "maps/Saved.tmp")) << "the temporary folder became the map";
  for (const char* pFile : {"height.grid", "type.grid", "objects.lua", "mapdata.lua"})
    EXPECT_TRUE(std::filesystem::exists(m_Dir / "maps/Saved" / pFile)) << pFile;
  EXPECT_EQ(ReadDisk("maps/Saved/mapdata.lua"), "mapdata = {\n  BaseLayer = \"Grass\",\n  Height = 33,\n  Width = 33,\n}\n");

  // Another terrain in memory, then the saved one read back and saved again.
  Pelgin::Terrain& t = *m_pRealm->GetTerrain();
  std::fill_n(t.m_pHeightMap, t.m_nHeightMapWidth * t.m_nHeightMapHeight, uint16_t(5));
  std::fill_n(t.m_pTypeMap, t.m_nTypeMapWidth * t.m_nTypeMapHeight, uint8_t(0));
  EXPECT_EQ(Eval("mapsave.Load('maps/Saved/')"), "true");
  EXPECT_EQ(t.m_pHeightMap[40], uint16_t(1000 + 40 % 97 * 7));
  EXPECT_EQ(Eval("mapsave.Save('maps/Again/', md)"), "true");
  EXPECT_EQ(Eval("mapsave.Same('maps/Saved/', 'maps/Again/')"), "true");
  EXPECT_EQ(ReadDisk("maps/Saved/height.grid"), ReadDisk("maps/Again/height.grid"));
}

TEST_F(MapSaveTest, ASaveStoppedBeforeTheRenameLeavesTheOldFolderLoadable)
{
  ASSERT_EQ(Eval("mapsave.Save('maps/Saved/', md)"), "true");
  std::string before = ReadDisk("maps/Saved/height.grid");
  Pelgin::Terrain& t = *m_pRealm->GetTerrain();
  t.m_pHeightMap[3] = 4321;
  EDIT::g_pEditor->GetUndo()->Push(EDIT::CreateTupleEditOp(EDIT::EditOpPtr(), EDIT::EditOpPtr()));
  EXPECT_EQ(Eval("mapsave.Save('maps/Saved/', md, true)"), "false");
  EXPECT_NE(EDIT::g_pEditor->GetUndo()->GetDirtyFlag(), 0u) << "nothing was saved, so the edits stay unsaved";
  EXPECT_EQ(ReadDisk("maps/Saved/height.grid"), before);
  EXPECT_TRUE(std::filesystem::exists(m_Dir / "maps/Saved.tmp/height.grid")) << "the new files wait beside it";
  EXPECT_EQ(Eval("mapsave.Load('maps/Saved/')"), "true");
  EXPECT_NE(t.m_pHeightMap[3], 4321) << "the old map came back";
  // The next save replaces both the stale temporary folder and the map.
  t.m_pHeightMap[3] = 4321;
  EXPECT_EQ(Eval("mapsave.Save('maps/Saved/', md)"), "true");
  EXPECT_NE(ReadDisk("maps/Saved/height.grid"), before);
}

// A save that runs out of room part way (a grid the terrain cannot write,
// the files after it small enough to fit) leaves the map saved before as it
// was and its edits unsaved: it used to put a folder without that grid in
// its place and clear the marker. The limit on a file's size stands in for
// a full disk: both fail the write that would grow a file past them.
TEST_F(MapSaveTest, ASaveThatRunsOutOfRoomKeepsTheMapSavedBefore)
{
  ASSERT_EQ(Eval("mapsave.Save('maps/Saved/', md)"), "true");
  std::map<std::string, std::string> before;
  for (const auto& entry : std::filesystem::directory_iterator(m_Dir / "maps/Saved"))
    before[entry.path().filename().string()] = ReadDisk("maps/Saved/" + entry.path().filename().string());
  ASSERT_GT(before["height.grid"].size(), kRoom + 50);
  ASSERT_LT(before["objects.lua"].size(), kRoom - 10);
  Pelgin::Terrain& t = *m_pRealm->GetTerrain();
  t.m_pHeightMap[3] = 4321;
  EDIT::g_pEditor->GetUndo()->Push(EDIT::CreateTupleEditOp(EDIT::EditOpPtr(), EDIT::EditOpPtr()));

  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit room = old;
  room.rlim_cur = kRoom;
  void (*oldSignal)(int) = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &room);
  std::string answer = Eval("select(2, mapsave.Save('maps/Saved/', md))");
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldSignal);

  EXPECT_NE(answer.find("height.grid"), std::string::npos) << answer;
  EXPECT_FALSE(std::filesystem::exists(m_Dir / "maps/Saved.tmp")) << "the unfinished folder is gone";
  std::map<std::string, std::string> after;
  for (const auto& entry : std::filesystem::directory_iterator(m_Dir / "maps/Saved"))
    after[entry.path().filename().string()] = ReadDisk("maps/Saved/" + entry.path().filename().string());
  EXPECT_EQ(after, before);
  EXPECT_NE(EDIT::g_pEditor->GetUndo()->GetDirtyFlag(), 0u) << "the edits stay unsaved";
}

// A process killed in the middle of a map save leaves a map that loads and
// holds one version from file to file (the heights and mapdata's version):
// killed right after it moved the old folder aside, right after it put the
// new one in place, and at moments while it saves over and over.
TEST_F(MapSaveTest, AProcessKilledWhileSavingLeavesAWholeMap)
{
  Pelgin::Terrain& t = *m_pRealm->GetTerrain();
  const int32_t nHeights = t.m_nHeightMapWidth * t.m_nHeightMapHeight;
  auto save = [&](int nVersion) {
    std::fill_n(t.m_pHeightMap, nHeights, uint16_t(nVersion));
    Run(("md.Version = " + std::to_string(nVersion)).c_str());
    return Eval("mapsave.Save('maps/Saved/', md)") == "true";
  };
  ASSERT_TRUE(save(1));
  lua_register(L, "__KillSelf", [](lua_State*) -> int {
    raise(SIGKILL);
    return 0;
  });
  Run("local rename = os.rename "
      "function os.rename(from, to) "
      "  local ok, err = rename(from, to) "
      "  if from == kill_after_moving then __KillSelf() end "
      "  return ok, err "
      "end");

  struct Kill
  {
    const char* pMoved;  // the child dies right after moving this folder...
    int nVersion;        // ...while it saves this version
    int nDelayMs;        // else it is killed after this long, saving over and over
    int nLeft;           // the version the map must hold then, 0 for any
  };
  const Kill kills[] = {{"maps/Saved/", 2, 0, 1}, {"maps/Saved.tmp/", 3, 0, 3}, {nullptr, 0, 3, 0},
                        {nullptr, 0, 10, 0},      {nullptr, 0, 25, 0},          {nullptr, 0, 60, 0}};
  for (const Kill& step : kills) {
    const int nFirst = 10 + 1000 * int(&step - kills);
    const pid_t nChild = fork();
    ASSERT_GE(nChild, 0);
    if (nChild == 0) {
      if (step.pMoved) {
        Run(("kill_after_moving = '" + std::string(step.pMoved) + "'").c_str());
        save(step.nVersion);
        _exit(2);
      }
      for (int v = nFirst;; ++v)
        if (!save(v))
          _exit(1);
    }
    if (!step.pMoved) {
      std::this_thread::sleep_for(std::chrono::milliseconds(step.nDelayMs));
      kill(nChild, SIGKILL);
    }
    int nStatus = 0;
    waitpid(nChild, &nStatus, 0);
    const std::string where = step.pMoved ? std::string("after moving ") + step.pMoved
                                          : "after " + std::to_string(step.nDelayMs) + " ms";
    EXPECT_TRUE(WIFSIGNALED(nStatus)) << "the child stopped by itself " << where;
    std::fill_n(t.m_pHeightMap, nHeights, uint16_t(0));
    ASSERT_EQ(Eval("mapsave.Load('maps/Saved/')"), "true") << where;
    const std::string version = Eval("(mapsave.ReadMapData('maps/Saved/') or {}).Version");
    EXPECT_EQ(std::to_string(t.m_pHeightMap[0]), version) << where;
    EXPECT_TRUE(std::all_of(t.m_pHeightMap, t.m_pHeightMap + nHeights,
                            [&](uint16_t h) { return h == t.m_pHeightMap[0]; }))
        << "one version of the heights " << where;
    if (step.nLeft) {
      EXPECT_EQ(version, std::to_string(step.nLeft)) << where;
    }
  }
  // The next save cleans up after the last one killed.
  ASSERT_TRUE(save(7));
  EXPECT_FALSE(std::filesystem::exists(m_Dir / "maps/Saved.old"));
  EXPECT_FALSE(std::filesystem::exists(m_Dir / "maps/Saved.tmp"));
}

// A saved map whose files are no longer those the save wrote (cut short,
// damaged) is not loaded as if it were whole: the grid loader would put
// flat ground in place of heights it cannot read, and a save then writes
// that over the map. A map saved before checksums were kept still loads.
TEST_F(MapSaveTest, AMapDamagedSinceItsSaveIsNotLoaded)
{
  ASSERT_EQ(Eval("mapsave.Save('maps/Saved/', md)"), "true");
  EXPECT_EQ(Eval("mapsave.Check('maps/Saved/')"), "true");
  const std::string heights = ReadDisk("maps/Saved/height.grid");
  WriteDisk(m_Dir / "maps/Saved/height.grid", heights.substr(0, heights.size() / 2));
  EXPECT_EQ(Eval("select(2, mapsave.Check('maps/Saved/'))"), "height.grid");
  Pelgin::Terrain& t = *m_pRealm->GetTerrain();
  std::fill_n(t.m_pHeightMap, t.m_nHeightMapWidth * t.m_nHeightMapHeight, uint16_t(5));
  EXPECT_EQ(Eval("select(2, mapsave.Load('maps/Saved/'))"), "height.grid is not as it was saved");
  EXPECT_EQ(t.m_pHeightMap[40], 5u) << "nothing of the damaged map was read";

  // A checksum list that names no file for a grid is damaged too.
  WriteDisk(m_Dir / "maps/Saved/height.grid", heights);
  EXPECT_EQ(Eval("mapsave.Check('maps/Saved/')"), "true");
  WriteDisk(m_Dir / "maps/Saved/checksums.lua", "checksums = {\n}\n");
  EXPECT_EQ(Eval("select(2, mapsave.Check('maps/Saved/'))"), "checksums.lua");
  std::filesystem::remove(m_Dir / "maps/Saved/checksums.lua");
  EXPECT_EQ(Eval("mapsave.Load('maps/Saved/')"), "true");
  EXPECT_EQ(t.m_pHeightMap[40], uint16_t(1000 + 40 % 97 * 7));
}

// The window run's status line: "* " leads it from an edit until Ctrl+S has
// saved the map; a save that fails keeps it.
TEST_F(MapSaveTest, TheStatusLineMarksEditsUntilCtrlSSavesTheMap)
{
  Pelgin::RegisterVarFunctions(L);
  Run("logged = {} function ConsolePrint(text) logged[#logged + 1] = text end");
  LoadDemoModule("editorstatus.lua", "status");
  Run("mapdata = md status.folder = 'maps/Edited/' status.Bind() keybindings['ctrl-S']()");
  V::StatusText2.SetValue("Combine Brush");
  std::string line = Eval("status.Text()");
  EXPECT_EQ(line.rfind("Combine Brush", 0), 0u) << line << ": a fresh save leaves no marker";

  EDIT::g_pEditor->GetUndo()->Push(EDIT::CreateTupleEditOp(EDIT::EditOpPtr(), EDIT::EditOpPtr()));
  EXPECT_EQ(Eval("status.Text()"), "* " + line);
  Run("status.Watch()");
  EXPECT_EQ(Eval("logged[#logged]"), "demo editor status: status line \"* " + line + "\" (modified since the save)");
  EDIT::g_pEditor->GetUndo()->Undo();
  EXPECT_EQ(Eval("status.Text()"), "* " + line) << "undoing an edit is an edit too";

  // A save whose temporary folder cannot be made keeps the marker.
  WriteDisk(m_Dir / "maps/Blocked.tmp", "a file where the temporary folder would go");
  EXPECT_EQ(Eval("status.Save('maps/Blocked/')"), "false");
  EXPECT_EQ(Eval("status.Text()"), "* " + line);

  Run("keybindings['ctrl-S']()");
  EXPECT_EQ(EDIT::g_pEditor->GetUndo()->GetDirtyFlag(), 0u);
  EXPECT_EQ(Eval("status.Text()"), line);
  EXPECT_TRUE(std::filesystem::exists(m_Dir / "maps/Edited/mapdata.lua"));
  Run("status.Watch()");
  EXPECT_EQ(Eval("logged[#logged]"), "demo editor status: status line \"" + line + "\" (saved)");
  V::StatusText2.SetValue("");
}

} // namespace
