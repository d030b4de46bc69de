// Continuation: a game saved at any tick, loaded and run on to the end
// must reach the game that ran straight through: the very bytes of the
// world (realm, terrain, objects, clocks) and the same script world, value
// by value (its bytes follow the layout of the scripts' hash tables, which a
// load builds afresh, so they are compared as a sorted dump). The world is
// a small town whose units move and turn over several ticks, whose
// crates come and go, driven by a seeded generator kept in the script world
// (small numbers: the scripts' numbers are 32-bit integers),
// on fixed 33 ms ticks of a fake clock. The same town, saved, loaded and
// saved again at once, gives the same save.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "Corvel/core/crPersist.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsUtil.h"
#include "Pelgin/ge/geObjList.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/terrain/terTerrain.h"
#include "common/testObjectWorld.h"

namespace {

constexpr char kTown[] = R"(
class("Unit", {"CObject"}, {})
class("Crate", {"CObject"}, {})
FinishObjectClasses()
-- Objects keep their class by name. The table that finds an engine object's
-- script table is made again on load, not saved: it is keyed by the objects'
-- addresses, so its order in a save differs from run to run.
function GetLuaSaveGameData() return ClassSavePermanents(), { world = world } end
GetLuaLoadGamePermanents = ClassLoadPermanents
function LuaLoadGameData(root)
  world = root.world
  __cobjectToCObject = {}
  for _, list in ipairs({ world.sim.units, world.sim.crates }) do
    for _, o in ipairs(list) do __cobjectToCObject[o[true]] = o end
  end
end
-- The script world as text with every table's keys sorted; an object is
-- its class and its fields.
function Dump(v, out)
  local t = type(v)
  if t ~= "table" then
    out[#out + 1] = tostring(v)
    return
  end
  local keys = {}
  for k in pairs(v) do
    if k ~= true then keys[#keys + 1] = k end
  end
  table.sort(keys, function(a, b)
    if type(a) ~= type(b) then return type(a) < type(b) end
    return a < b
  end)
  out[#out + 1] = (v.class or "") .. "{"
  for _, k in ipairs(keys) do
    out[#out + 1] = tostring(k) .. "="
    Dump(v[k], out)
    out[#out + 1] = ","
  end
  out[#out + 1] = "}"
end
function DumpWorld()
  local out = {}
  Dump(world, out)
  return table.concat(out)
end
function Rand(n)
  local s = world.sim
  s.seed = (s.seed * 75 + 74) % 65537
  return s.seed % n
end
function SimStart()
  world.sim = { seed = 1214, tick = 0, units = {}, crates = {}, made = 0 }
  for i = 1, 12 do
    local u = Unit:new()
    -- A move over time gives the unit its extension record now: a record
    -- is stamped with the real time it was made at, which a load does not
    -- turn back, so none is made after the first save.
    u:SetPos(point(400 + Rand(2400), 400 + Rand(2400)), 1)
    u.next = Rand(20)
    table.insert(world.sim.units, u)
  end
end
function SimTick()
  local s = world.sim
  s.tick = s.tick + 1
  for _, u in ipairs(s.units) do
    if u.next <= s.tick then
      local ms = 200 + Rand(1200)
      u:SetPos(point(200 + Rand(2800), 200 + Rand(2800)), ms)
      u:SetAngle(Rand(21600), ms / 2)
      u.next = s.tick + ms / 33 + Rand(5)
    end
  end
  if s.tick % 7 == 0 then
    local c = Crate:new()
    c:SetPos(point(300 + Rand(2600), 300 + Rand(2600)))
    s.made = s.made + 1
    c.number = s.made
    table.insert(s.crates, c)
  end
  if #s.crates > 9 then
    __DestroyObject(table.remove(s.crates, 1))
  end
end
)";

constexpr int kTicks = 600;
constexpr uint32_t kTickMs = 33;

class Continuation : public ObjectWorldTest<GameAppTest>
{
protected:
  void SetUp() override
  {
    GameAppTest::SetUp();
    for (const char* pName : {"CObject", "Unit", "Crate"})
      Pelgin::Test::ObjectPools::Class(pName, Pelgin::efVisible)->m_uClassFlags = Pelgin::cfLuaObject;
    Run(Pelgin::Test::kClassPermanentsKit);
    RegisterObjectScripts(kTown);
    WriteMap("maps/Town", 65, 65);
  }

  void TearDown() override
  {
    m_State.Stop();
    m_State.DoneRealm();
    Pelgin::g_ObjectGroups.Clear();
    Pelgin::ResetPlacementState();
    GameAppTest::TearDown();
  }

  void Tick()
  {
    Run("SimTick()");
    Advance(kTickMs);
  }

  // The files of a save as the game writes them (the state, the cameras and
  // the header), by the ending of their names.
  std::map<std::string, std::string> SaveFiles(const std::string& name)
  {
    EXPECT_EQ(Eval("savegame.WriteInit(8388608)"), "0");
    Pelgin::SetSaveName(("Savegame/" + name).c_str());
    Pelgin::DoPendingSave();
    EXPECT_EQ(Pelgin::GetLastSaveError(), nullptr) << name;
    std::map<std::string, std::string> files;
    for (const char* pEnding : {"_state", "_camera", "_ini"}) {
      Corvel::RCPtr<Corvel::IBlock> block;
      if (Corvel::FS::Open(block, ("Savegame/" + name + pEnding).c_str(), Corvel::FS::OPEN_READ) ||
          Corvel::FS::ReadBlockToString(block, files[pEnding]))
        ADD_FAILURE() << "no file " << pEnding << " in " << name;
    }
    EXPECT_EQ(Eval("savegame.WriteDone('t/" + name + ".sav')"), "0");
    return files;
  }

  // The session's state file as the game writes it into a save.
  std::string SaveState(const std::string& name) { return SaveFiles(name)["_state"]; }

  // The session's world as a save writes it before the script world.
  static std::string WorldBytes()
  {
    Corvel::RCPtr<Corvel::IBlock> block;
    Corvel::CreateMemBlock(block, 65536);
    Corvel::RCPtr<Corvel::IPersistStream> stream;
    Corvel::CreatePersistWriter(stream, block);
    EXPECT_EQ(Pelgin::g_pGameSession->Persist(stream), nullptr);
    stream.Reset();
    return std::string(static_cast<const char*>(block->GetMemory()), block->GetSize());
  }

  void Load(const std::string& name)
  {
    ASSERT_EQ(Eval("savegame.ReadInit('t/" + name + ".sav')"), "0");
    Run(("LoadGame('Savegame/" + name + "')").c_str());
    Pelgin::DoPendingLoad();
    ASSERT_EQ(Pelgin::GetLastSaveError(), nullptr) << name;
    EXPECT_EQ(Eval("savegame.ReadDone()"), "0");
  }

  // "identical", or where the two states part.
  static std::string Compare(const std::string& straight, const std::string& resumed)
  {
    if (straight == resumed)
      return "identical";
    auto at = std::mismatch(straight.begin(), straight.end(), resumed.begin(), resumed.end());
    return "first difference at byte " + std::to_string(at.first - straight.begin()) + " of " +
           std::to_string(straight.size()) + " (resumed: " + std::to_string(resumed.size()) + " bytes)";
  }
};

// One case per save point: the first tick, the middle and the last but one.
class ContinuationAt : public Continuation, public ::testing::WithParamInterface<int>
{
};

TEST_P(ContinuationAt, ALoadedGameRunsOnToTheStraightRunsState)
{
  const int nSaveAt = GetParam();
  ASSERT_TRUE(Pelgin::ChangeWorld("t/maps/Town", nullptr));
  Run("Resume() ResumeAnim() SimStart()");
  std::string saved;
  uint32_t uClockAtSave = 0;
  for (int t = 1; t <= kTicks; ++t) {
    Tick();
    if (t == nSaveAt) {
      uClockAtSave = s_uNow;
      saved = SaveState("mid");
    }
  }
  SaveState("straight");
  const std::string straight = WorldBytes(), script = Eval("DumpWorld()");
  ASSERT_FALSE(saved.empty());
  EXPECT_NE(Compare(straight, saved.substr(0, straight.size())), "identical") << "the world moved after the save";
  const std::string units = Eval("#world.sim.units, world.sim.made, world.sim.tick");

  // The fake wall clock goes back to the moment of the save, as for a game
  // loaded then.
  s_uNow = uClockAtSave;
  Load("mid");
  EXPECT_EQ(Eval("world.sim.tick"), std::to_string(nSaveAt));
  for (int t = nSaveAt + 1; t <= kTicks; ++t)
    Tick();
  EXPECT_EQ(Eval("#world.sim.units, world.sim.made, world.sim.tick"), units);
  SaveState("resumed");
  EXPECT_EQ(Compare(straight, WorldBytes()), "identical") << "saved at tick " << nSaveAt;
  EXPECT_EQ(Eval("DumpWorld()"), script) << "saved at tick " << nSaveAt;
}

INSTANTIATE_TEST_SUITE_P(Ticks, ContinuationAt, ::testing::Values(1, 300, 599));

// A game loaded and saved again at once gives the save it came from: the
// cameras, the header and the world's bytes in the state file (the realm
// with an edited terrain, the objects in the middle of their moves, their
// groups and handles, the editor's data a save carries, and the clocks) are
// the same; the script world after them is the same value by value and of
// the same size (its bytes follow the scripts' hash tables, rebuilt by the
// load).
TEST_F(Continuation, ASavedGameLoadedAndSavedAgainIsTheSameSave)
{
  ASSERT_TRUE(Pelgin::ChangeWorld("t/maps/Town", nullptr));
  Run("Resume() ResumeAnim() SimStart()");
  Pelgin::Terrain& terrain = *Pelgin::GetRealm()->GetTerrain();
  for (int32_t i = 0; i < terrain.m_nHeightMapWidth * terrain.m_nHeightMapHeight; i += 3)
    terrain.m_pHeightMap[i] = uint16_t(900 + i % 251 * 5);
  const int32_t nEdited = 3 * 40;
  const uint16_t uEdited = terrain.m_pHeightMap[nEdited];
  for (const auto& group : {std::vector<int>{1, 2, 3}, std::vector<int>{5, 6}}) {
    Pelgin::ObjList list;
    for (int i : group)
      list.Add(Obj("world.sim.units[" + std::to_string(i) + "]")->m_handle);
    Pelgin::GroupObjects(list);
  }
  for (int t = 1; t <= 45; ++t)
    Tick();
  const std::string world = WorldBytes(), script = Eval("DumpWorld()");
  const auto first = SaveFiles("first");
  ASSERT_EQ(Compare(world, first.at("_state").substr(0, world.size())), "identical");
  ASSERT_GT(first.at("_state").size(), world.size()) << "the script world follows the world";

  Load("first");
  EXPECT_EQ(Pelgin::GetRealm()->GetTerrain()->m_pHeightMap[nEdited], uEdited);
  EXPECT_EQ(Eval("#world.sim.units[1]:GetObjectsInGroup(), #world.sim.units[6]:GetObjectsInGroup(), "
                 "world.sim.units[4]:IsGrouped()"),
            "3|2|false");
  EXPECT_EQ(Eval("DumpWorld()"), script);
  auto second = SaveFiles("second");
  EXPECT_EQ(Compare(world, second.at("_state").substr(0, world.size())), "identical") << "the world";
  EXPECT_EQ(second.at("_state").size(), first.at("_state").size()) << "the script world's size";
  for (const char* pEnding : {"_camera", "_ini"})
    EXPECT_EQ(Compare(first.at(pEnding), second.at(pEnding)), "identical") << pEnding;
}

} // namespace
