// The demo's own world some ticks in (300 unless Town::nStartTicks says
// otherwise), as the demo's course runs its town, made once for a
// benchmark's process: the boot packs (classes, entities,
// models, textures, effects), the demo map (Maps/Demo, with its roads and
// bridge, each road shaped from its spline), six Workers beside the
// crossroad stepping between their walk, work and idle states on a seeded
// generator, a Crate stacked every seventh tick (the oldest beyond nine
// taken away), a meadow packed into the grass grid over the crossroad, a
// House whose chimney carries the demo's "smoke" system, and every Worker
// playing the "WorkerHum" that the demo's object sound scenario adds to its
// sound description (Game/Sound/sound.lua). Each tick is the render loop's
// turn (the sky's loading), the frame builder's build of the scene, one
// scene frame drawn through the engine's own passes from the course's max
// camera under the morning sky, one pass of the script thread's ticker
// (terminal events, the clocks, the listener's update of the object
// sounds, "OnRender" with the town's own tick, the map's object
// collection), the particle thread's step and the sound system's. The
// frames go to the recorder (the device the game falls back to without
// EGL) or, with Town::bGLDevice set before Start, to the GL device on EGL.
//
// The demo's content is read from the source tree's demo folder, its
// generated parts included (./build.sh run or scripts/pack-demo.sh makes
// them); MissingDemoFile names the first one absent. Without them Start
// makes a stand-in town of its own instead, drawing nothing: 60 workers
// walking and turning, crates made and destroyed (at most 40 at a time) on
// a 257 x 257 map, every worker humming, and smoke rising from 8 chimneys.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lua.hpp"
#include "Corvel/fs/fsPageBlock.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/mem/memFixedSize.h"
#include "Corvel/snd/sndFacade.h"
#include "Corvel/snd/sndScript.h"
#include "Pelgin/app/appApp.h"
#include "Pelgin/app/appEngineExports.h"
#include "Pelgin/app/appGame.h"
#include "Pelgin/app/appGameSession.h"
#include "Pelgin/app/appGameState.h"
#include "Pelgin/app/appRegister.h"
#include "Pelgin/app/appRenderEngine.h"
#include "Pelgin/app/appRequests.h"
#include "Pelgin/app/appSaveGame.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geHandleManager.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geObjectFlags.h"
#include "Pelgin/ge/geObjectLua.h"
#include "Pelgin/ge/geObjectSound.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/luaBase/luaPool.h"
#include "Pelgin/luaBase/luaState.h"
#include "Pelgin/luaLib/luaIo.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Pelgin/luaPersist/luaPluto.h"
#include "Pelgin/luaPersist/luaSaveGame.h"
#include "Pelgin/luaSound/luaSound.h"
#include "Pelgin/luaVars/luaVarsApi.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Pelgin/terrain/terTerrain.h"
#include "Pelgin/terrain/terTextures.h"
#include "Vistra/camera/camController.h"
#include "Vistra/device/gl/vdGLDevice.h"
#include "Vistra/device/vdDirect3D.h"
#include "Vistra/engine/enEngine.h"
#include "Vistra/frame/frViewsLayout.h"
#include "Vistra/landscape/trSky.h"
#include "Vistra/render/reRenderDevice.h"
#include "Vistra/particles/parBehavior.h"
#include "Vistra/particles/parManager.h"
#include "Vistra/particles/parRenderObj.h"
#include "bench/benchDisk.h"
#include "bench/benchSoundView.h"
#include "tests/common/testScriptClasses.h"
#include "tests/common/testSoundLib.h"

namespace Bench {


// What the engine calls in script around its clocks and a change of world.
constexpr char kEngineCalls[] = R"(
real, game = 0, 0
function RealTime() return real end
function AdvanceRealTime(t) real = t __setRealTime(t) end
function AdvanceGameTime(t) game = t __setGameTime(t) end
function ApplyMapEngineSettings() end
function MissionAutodone() end
)";

// The stand-in town: its state lives in the script world (saved with the
// game), its generator is seeded, and its tick runs from the engine's
// "OnRender".
constexpr char kTown[] = R"(
class("Worker", {"CObject"}, {})
class("Crate", {"CObject"}, {})
FinishObjectClasses()
world = {}
function GetLuaSaveGameData() return ClassSavePermanents(), { world = world } end
GetLuaLoadGamePermanents = ClassLoadPermanents
function LuaLoadGameData(root) world = root.world end
function Rand(n)
  local s = world.sim
  s.seed = (s.seed * 75 + 74) % 65537
  return s.seed % n
end
function TownStart(workers)
  world.sim = { seed = 1214, tick = 0, workers = {}, crates = {}, made = 0 }
  for i = 1, workers do
    local w = Worker:new()
    w:SetPos(point(2000 + Rand(12000), 2000 + Rand(12000)), 1)
    w.next = Rand(20)
    w.carried = 0
    table.insert(world.sim.workers, w)
  end
end
function TownTick()
  local s = world.sim
  s.tick = s.tick + 1
  for _, w in ipairs(s.workers) do
    if w.next <= s.tick then
      local ms = 400 + Rand(2400)
      local x, y = w:GetPos():xy()
      w:SetPos(point(x - 800 + Rand(1600), y - 800 + Rand(1600)), ms)
      w:SetAngle(Rand(21600), ms / 2)
      w.next = s.tick + ms / 33 + Rand(5)
      w.carried = w.carried + 1
    end
  end
  if s.tick % 3 == 0 then
    local c = Crate:new()
    c:SetPos(point(1000 + Rand(14000), 1000 + Rand(14000)))
    s.made = s.made + 1
    c.number = s.made
    table.insert(s.crates, c)
  end
  if #s.crates > 40 then
    table.remove(s.crates, 1):delete()
  end
end
function Msg(name)
  if name == "OnRender" then TownTick() end
end
-- The chimney smoke: one system the particle manager reads through the
-- description functions.
ParticleSystems = { { name = "Smoke", behaviors = {
  { class = "ParticleEmitter", bins = "A", parts_per_sec = 12000, max_live_count = 400, simul_fps = 20,
    texture = "smoke.dds", time_stop = -1000 },
  { class = "Rename", bins = "A", life_time = 3000, add_bins = "B" } } } }
function ParticleSystemGetCount() return #ParticleSystems end
function ParticleSystemGetName(i) return ParticleSystems[i].name end
function ParticleSystemGetNumBehaviors(name) return #ParticleSystems[1].behaviors end
function ParticleSystemIsParamDynamic() return false end
function ParticleSystemReadValue(name, b, key, sub)
  local v = ParticleSystems[1].behaviors[b][key]
  if type(v) == "table" then return v[sub] end
  return v
end
function ParticleSystemCleanup() end
)";

constexpr int kWorkers = 60;
constexpr uint32_t kTickMs = 33;
constexpr int kMapSize = 257;
constexpr int kChimneys = 8;

// The demo's world around the boot pack's classes (pelgin/core/classes.lua)
// and particle systems (Game/Particles/particles.lua): the save's root, the
// map text's MapObject and the course's town, kept in the script world and
// saved with it.
constexpr char kDemoTown[] = R"(
town = {}
function GetLuaSaveGameData() return ClassSavePermanents(), { town = town } end
GetLuaLoadGamePermanents = ClassLoadPermanents
function LuaLoadGameData(root) town = root.town end
-- One line of the map's objects.lua: its roads and bridge, each road shaped
-- from its spline as the map's load does (mapsave.lua, loaded as "mapsave").
map_objects = 0
function MapObject(class, x, y, z, angle, spline)
  local o = _G[class]:new()
  o.map_object, o.map_z, o.map_spline = true, z, spline
  o:SetPos(z and point(x, y, z) or point(x, y))
  if angle ~= 0 then o:SetAngle(angle) end
  if spline then mapsave.ShapeRoad(o) end
  map_objects = map_objects + 1
end
-- A meadow of GrassTuft objects over the 48 m grass cell with its corner at
-- (x, y), the roads through it left bare, packed into the grass grid as the
-- grass scenario packs its own; the tufts planted.
function PlantMeadow(x, y, road_x, road_y, house_x, house_y)
  local side, planted = 40, 0
  for i = 0, side * side - 1 do
    local tx, ty = x + 60 + (i % side) * 118, y + 60 + (i - i % side) / side * 118
    local bare = (tx > road_x - 500 and tx < road_x + 500) or (ty > road_y - 500 and ty < road_y + 500) or
                 (tx > house_x - 800 and tx < house_x + 800 and ty > house_y - 800 and ty < house_y + 800)
    if not bare then
      PlaceAndInit3("GrassTuft", tx, ty, nil, (i * 37) % 360, 100, 0x50a030 + (i % 7) * 0x10100)
      planted = planted + 1
    end
  end
  Grass_Pack(box(x, y, x + 4800, y + 4800))
  return planted
end
-- The course's town (pelgin/demo/town.lua, loaded as "townlib").
function TownStart(x, y)
  town = townlib.New(x, y)
end
function TownTick()
  townlib.Tick(town)
end
function Msg(name)
  if name == "OnRender" then TownTick() end
end
function ObjectCount()
  local n = 0
  for _ in pairs(__cobjectToCObject) do n = n + 1 end
  return n
end
)";

// The course's site beside the crossroad of the map's two roads and the
// House whose chimney smokes, east of the site in the camera's view (world
// units).
constexpr int kSiteX = 42500, kSiteY = 33000, kSite = 3000;
constexpr int kHouseX = 46000, kHouseY = 34500;

inline const std::string kDemoDir = std::string(VERDANO_SOURCE_DIR) + "/demo";
inline const std::string kBootBase = kDemoDir + "/packs/Packs/Boot/Base.qpk.d";
// The boot packs' source folders, in the order the game mounts the packs.
inline const char* const kBootPacks[] = {"Base", "Materials", "Models", "Movies", "Override", "Patterns", "Sounds", "Textures"};
// The grass cell the meadow fills: north-east of the site's corner, over the
// crossroad the course's camera looks at.
constexpr int kMeadowX = 43200, kMeadowY = 33600;
constexpr int kRoadX = 44000, kRoadY = 36000;
constexpr char kSky[] = "Textures/Sky/morning";

// The first demo file the world needs that is not there, or "".
inline std::string MissingDemoFile()
{
  for (const std::string& file :
       {kBootBase + "/pelgin/core/classes.lua", kBootBase + "/pelgin/demo/town.lua",
        kBootBase + "/Game/Particles/particles.lua", kBootBase + "/Game/Sound/sound.lua",
        kBootBase + "/Entities/Worker.ent.xml", kBootBase + "/Entities/Crate.ent.xml",
        kBootBase + "/Entities/House.ent.xml", kDemoDir + "/Maps/Demo/mapdata.lua",
        kDemoDir + "/Maps/Demo/objects.lua", kDemoDir + "/Maps/Demo/height.grid",
        kDemoDir + "/Maps/Demo/passable.grid", kBootBase + "/pelgin/demo/mapsave.lua",
        kBootBase + "/Game/TerrainTextures.lua", kBootBase + "/Entities/GrassTuft.ent.xml",
        kDemoDir + "/packs/Packs/Boot/Models.qpk.d/meshes.gr2.bin", kDemoDir + "/packs/Packs/Boot/Textures.qpk.d/Textures/Sky/morning.dds",
        kDemoDir + "/Packs/ShaderCache.qpk"}) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error))
      return file;
  }
  return {};
}

inline uint32_t s_uNow = 1000;
inline uint32_t TownClock()
{
  return s_uNow;
}

inline lua_State* L = nullptr;

// The stand-in's sound description: one positional type and the workers' hum.
class TownSounds final : public Corvel::ISoundScript
{
public:
  std::string type = "Work", name = "Hum", file = "hum.wav";

  void Run(const char*) override {}
  Corvel::SoundSettings ReadSettings() override
  {
    Corvel::SoundSettings settings;
    settings.bEnable = true;
    settings.nMaxChannels = 32;
    return settings;
  }
  int32_t GetTypeCount() override { return 1; }
  bool ReadType(int32_t, Corvel::SoundTypeDesc& out) override
  {
    out.id = type;
    out.nChannels = 16;
    out.bEnable = out.bPositional = true;
    return true;
  }
  int32_t GetEntityCount() override { return 1; }
  bool ReadEntity(int32_t, Corvel::SoundEntityDesc& out) override
  {
    out.name = name;
    out.type = type;
    out.bLooping = true;
    out.files.push_back({file, 100});
    return true;
  }
  void Finish() override {}
};

inline void Run(const char* pChunk)
{
  if (luaL_dostring(L, pChunk)) {
    std::fprintf(stderr, "town script failed: %s\n", lua_tostring(L, -1));
    std::exit(2);
  }
}

inline std::string RunText(const std::string& chunk)
{
  Run(("__r = tostring(" + chunk + ")").c_str());
  lua_getglobal(L, "__r");
  std::string text = lua_tostring(L, -1);
  lua_pop(L, 1);
  return text;
}

// Runs a script of the engine's file system, its result kept in the
// global pResult when given; false, said, when it fails.
// The objects of the class in the current map.
inline int CountMapObjects(const char* pClass)
{
  class Count final : public Pelgin::IMapEnum
  {
  public:
    explicit Count(Corvel::StrID name) : m_Name(name) {}
    int32_t Visit(Pelgin::GameObject* pObject) override
    {
      m_nFound += pObject->m_pClass && pObject->m_pClass->m_Name == m_Name;
      return kContinue;
    }
    uint32_t GetRequiredFlags() override { return 0; }
    Corvel::StrID m_Name;
    int m_nFound = 0;
  } count{Corvel::StrID(pClass)};
  if (Pelgin::Realm* pRealm = Pelgin::GetRealm())
    pRealm->GetMap()->EnumAllObjects(count);
  return count.m_nFound;
}

inline bool RunFile(const char* pPath, const char* pResult = nullptr)
{
  std::string text;
  Corvel::RCPtr<Corvel::IBlock> block;
  if (Corvel::FS::Open(block, pPath, Corvel::FS::OPEN_READ) || Corvel::FS::ReadBlockToString(block, text)) {
    std::fprintf(stderr, "cannot read %s\n", pPath);
    return false;
  }
  if (luaL_loadbuffer(L, text.data(), text.size(), pPath) || lua_pcall(L, 0, 1, 0)) {
    std::fprintf(stderr, "%s failed: %s\n", pPath, lua_tostring(L, -1));
    lua_pop(L, 1);
    return false;
  }
  if (pResult)
    lua_setglobal(L, pResult);
  else
    lua_pop(L, 1);
  return true;
}

// The engine around the town, made once for the process.
struct Town
{
  Bench::TempDisk disk{"town"};
  Pelgin::CGameApp app;
  Pelgin::GameState state;
  Pelgin::CScriptTicker ticker;
  Bench::OneSoundView view{{80.0f, 80.0f, 0.0f}}; // the listener in the middle of the town
  Pelgin::ObjectSound sound{&view};
  TownSounds sounds;
  Corvel::Test::RecordingSoundLib* pSoundLib = new Corvel::Test::RecordingSoundLib(); // the sound system's
  int nSoundsStarted = 0;
  // The game's one view, the course's max camera on it; the engine reads it.
  Pelgin::ViewsLayout views;
  std::unique_ptr<Vistra::IRenderEngine> pEngine;
  bool bDemo = false;
  bool bGLDevice = false; // set before Start: the demo's frames on the GL device, not the recorder
  int nStartTicks = 300;   // set before Start: the ticks Start runs the world
  // Where the ticks' time went: the frame's build, its drawing and the
  // world's step (scripts, particles, sound).
  double fBuildSeconds = 0, fDrawSeconds = 0, fWorldSeconds = 0;
  std::string tickExpr = "world.sim.tick"; // the town's tick, in script

  bool Start()
  {
    const std::string missing = MissingDemoFile();
    bDemo = missing.empty();
    if (!bDemo)
      std::printf("the demo's content is missing (%s; ./build.sh run or scripts/pack-demo.sh makes it): "
                  "a stand-in town runs instead\n",
                  missing.c_str());
    if (!StartEngine())
      return false;
    return bDemo ? StartDemo() : StartStandIn();
  }

  // The subsystems both worlds share, up to the script state's functions.
  bool StartEngine()
  {
    Corvel::RegisterPageDecoders();
    Pelgin::LuaInstallEngineLibraries();
    Pelgin::LuaSetPoolSize(64 << 20);
    L = Pelgin::g_pLuaState = Pelgin::LuaCreateState();
    if (!L)
      return false;
    constexpr uint32_t kObjects = 8192;
    void *pMemory = nullptr, *pExMemory = nullptr;
    Pelgin::SetObjectPools(
        Corvel::CreateFixedSizeAllocator(sizeof(Pelgin::GameObject), kObjects, &pMemory, "GameObject", 0x80),
        Corvel::CreateFixedSizeAllocator(sizeof(Pelgin::GameObjectEx), 1024, &pExMemory, "GameObjectEx", 0x80));
    if (!Pelgin::HandleManager::Create(2 * kObjects, kObjects) || !Pelgin::CMap::CreateChunkAllocator(kObjects))
      return false;
    Pelgin::GetWorldLinks() = Pelgin::WorldLinks();
    Pelgin::GetRealmLinks() = Pelgin::RealmLinks();
    Pelgin::SetGameClock(&TownClock);
    Pelgin::Var::config::RunUnfocused.Set(1);
    // The demo world is drawn as the game draws it, on EGL or (the game's
    // fallback without EGL) the recorder: the engine makes its device at its
    // first scene frame, on this thread. The stand-in town draws nothing.
    if (bDemo) {
      if (bGLDevice)
        Vistra::RenderDevice::SetBackend(
            {[] { return Vistra::vd3d::Direct3DCreate9GL(Vistra::vd3d::DeviceConfig()); }, {}, {}});
      else
        Vistra::RenderDevice::SetBackend(
            {[] { return Vistra::vd3d::Direct3DCreate9Null(Vistra::vd3d::DeviceConfig()); }, {}, {}});
      Pelgin::SetRenderMode(Pelgin::kModeScene);
    }
    pEngine = Pelgin::CreateRenderEngine(bDemo);
    Pelgin::g_pRenderEngine = pEngine.get();
    Pelgin::g_pApp = &app;
    Pelgin::g_pGameState = &state;
    Pelgin::SetGameSession(new Pelgin::GameSession());
    Pelgin::RegisterEngineExports(L);
    Pelgin::RegisterEngineExports2(L);
    Pelgin::RegisterTimeFunctions(L);
    Pelgin::RegisterClockSetterFunctions(L);
    Pelgin::RegisterSaveGameFunctions(L);
    Pelgin::RegisterSaveGamePermanents(L);
    Pelgin::luaopen_pluto(L);
    Pelgin::InstallObjectLinks();
    Pelgin::RegisterGameObjectFunctions(L);
    Pelgin::RegisterPointType(L);
    Pelgin::RegisterPointFunctions(L);
    Pelgin::RegisterBoxType(L);
    lua_settop(L, 0);
    Run(kEngineCalls);
    Vistra::Particles::RegisterBehaviors();
    Vistra::Particles::SeedRandom(7);
    return true;
  }

  // The sound system on the recording library, and the hum (the sound
  // entity named in `sounds`) started on each of the workers (script
  // objects listed by the expression). pAdd, when given, is script run
  // once the sound system has read its description.
  bool StartSounds(const char* pList, int nWorkers, const char* pAdd = nullptr)
  {
    Corvel::InitSoundSystem(pSoundLib, nullptr, true);
    if (pAdd)
      Run(pAdd);
    sound.ApplyConfig();
    Pelgin::SetObjectSound(&sound);
    for (int i = 1; i <= nWorkers; ++i) {
      Run((std::string("__w = ") + pList + "[" + std::to_string(i) + "][true]").c_str());
      lua_getglobal(L, "__w");
      auto* pWorker = static_cast<Pelgin::GameObject*>(lua_touserdata(L, -1));
      lua_pop(L, 1);
      if (!pWorker || Pelgin::PlayObjectSound(pWorker, Corvel::StrID(sounds.name.c_str()), Corvel::StrID(), 0) < 0)
        return false;
    }
    return true;
  }

  const char* DeviceName() const { return bGLDevice ? "GL device" : "recorder"; }

  void RunToStart()
  {
    for (int i = 0; i < nStartTicks; ++i)
      Tick();
  }

  bool StartDemo()
  {
    tickExpr = "town.tick";
    // The boot packs' folders laid over one another at the top, as the game
    // mounts its boot packs; the demo's maps, its shipped shader cache and a
    // writable AppData beside them.
    std::vector<std::string> packs;
    for (const char* pPack : kBootPacks)
      packs.push_back(kDemoDir + "/packs/Packs/Boot/" + pPack + ".qpk.d");
    disk.MountUnion(packs, "");
    disk.Mount(kDemoDir + "/Maps", "Maps");
    disk.Mount(kDemoDir + "/Packs", "Packs");
    std::filesystem::create_directories(disk.Dir() / "AppData");
    disk.Mount((disk.Dir() / "AppData").string(), "AppData");
    Pelgin::RegisterGameEnumFlags(L);
    Pelgin::RegisterRendererLua(L);
    lua_settop(L, 0);
    Run("entities = { 'Entities' } DeleteAnimMoments = DeleteAnimMoments or function() end "
        "ReloadEntitiesFromXml()");
    if (!RunFile("pelgin/core/classes.lua"))
      return false;
    Run(Pelgin::Test::kClassPermanentsKit);
    Pelgin::ReloadStaticClassData();
    Pelgin::SetUpRenderShadowBias();
    if (!RunFile("Game/TerrainTextures.lua"))
      return false;
    Pelgin::LoadTerrainTextures();
    if (!RunFile("Game/Particles/particles.lua"))
      return false;
    if (!RunFile("pelgin/demo/town.lua", "townlib") || !RunFile("pelgin/demo/mapsave.lua", "mapsave"))
      return false;
    Run(kDemoTown);
    if (state.Init())
      return false;
    // The first scene frame makes the device, the renderer's services and the
    // packed models, whose entity states get their render data then; as in
    // the game, before the map opens: the grass grid comes with the map only
    // once the renderer has started.
    pEngine->RenderSceneFrame();
    if (!static_cast<Vistra::Engine*>(pEngine.get())->GetDevice()) {
      std::fprintf(stderr, "the renderer did not start on the %s\n", DeviceName());
      return false;
    }
    if (!Pelgin::ChangeWorld("Maps/Demo", nullptr)) {
      std::fprintf(stderr, "the demo map did not open\n");
      return false;
    }
    if (!RunFile("Maps/Demo/objects.lua"))
      return false;
    Run("UpdateRoadSystem()");
    Run(("Resume() ResumeAnim() TownStart(" + std::to_string(kSiteX) + ", " + std::to_string(kSiteY) + ")").c_str());
    Run(("house = House:new() house:SetPos(point(" + std::to_string(kHouseX) + ", " + std::to_string(kHouseY) +
         "))")
            .c_str());
    const std::string tufts = RunText("PlantMeadow(" + std::to_string(kMeadowX) + ", " + std::to_string(kMeadowY) +
                                      ", " + std::to_string(kRoadX) + ", " + std::to_string(kRoadY) + ", " +
                                      std::to_string(kHouseX) + ", " + std::to_string(kHouseY) + ")");
    // Packed, the tufts are the grass grid's and no longer objects of the map.
    if (const int nLeft = CountMapObjects("GrassTuft")) {
      std::fprintf(stderr, "%d of the meadow's %s tufts were not packed into the grass grid\n", nLeft, tufts.c_str());
      return false;
    }
    // The listener over the middle of the site (metres).
    view.MoveTo({float(kSiteX + kSite / 2) / 100.0f, float(kSiteY + kSite / 2) / 100.0f, 0.0f});
    // The demo's sound description (Game/Sound/sound.lua) and the hum its
    // object sound scenario adds to it.
    Pelgin::RegisterVarFunctions(L);
    Pelgin::RegisterSoundLua(L);
    sounds.name = "WorkerHum";
    if (!StartSounds("town.workers", std::stoi(RunText("#town.workers")),
                     "table.insert(DataInstances.Sound, { name = 'WorkerHum', type = 'SFX', looping = true, "
                     "mindistance = 1000, { file = 'Sounds/Ambient/wind.ogg', frequency = 1 } }) "
                     "assert(RegisterSound(#DataInstances.Sound))"))
      return false;
    Vistra::Particles::Reload();
    // The smoke on the House's chimney, a carrier as the particle scenario
    // places it (the scene draws carriers): user value 1 is its rate.
    const Pelgin::Terrain& terrain = *Pelgin::GetRealm()->GetTerrain();
    const int nChimneyX = kHouseX + 150, nChimneyY = kHouseY - 100;
    Run(("chimney = PlaceParticles('Particles/smoke') chimney:SetPos(point(" + std::to_string(nChimneyX) + ", " +
         std::to_string(nChimneyY) + ", " + std::to_string(terrain.GetHeight({nChimneyX, nChimneyY})) +
         ")) chimney:SetUserDataEx(1, 400)")
            .c_str());
    StartView(terrain.GetHeight({kSiteX + kSite / 2, kSiteY + kSite / 2}));
    RunToStart();
    std::printf("demo world at tick %d: %s objects (%s of the map, %s Workers, %s Crates, a House, the chimney), "
                "%s grass tufts packed, %d smoke particles, %d sounds started (of %s sound entities described); "
                "frame %u on the %s: %s render objects, sky \"%s\"\n",
                nStartTicks, RunText("ObjectCount()").c_str(), RunText("map_objects").c_str(),
                RunText("#town.workers").c_str(),
                RunText("#town.crates").c_str(), tufts.c_str(), Vistra::Particles::GetManager()->GetParticleCount(),
                nSoundsStarted, RunText("#DataInstances.Sound").c_str(),
                static_cast<Vistra::Engine*>(pEngine.get())->GetFrameNumber(), DeviceName(),
                RunText("GetLiveRenderObjectCount()").c_str(), pEngine->GetSky().GetName().c_str());
    return RunText(tickExpr) == std::to_string(nStartTicks) &&
           Vistra::Particles::GetManager()->GetParticleCount() > 0 && nSoundsStarted > 0;
  }

  // The game's view through the course's max camera over the site, from
  // 11 m above the ground south of it towards its middle, under the
  // morning sky.
  void StartView(int nGround)
  {
    views.SetViewCount(1);
    Vistra::Camera& camera = views.GetCamera(0);
    int32_t nWidth = 0, nHeight = 0;
    pEngine->GetResolution(nWidth, nHeight);
    camera.Init();
    camera.m_fAspect = float(nWidth) / float(nHeight);
    camera.SetHorizontalFov(float(Pelgin::Var::vistra::FovAngle) * 3.14159265f / 180.0f);
    camera.UpdateMatrices();
    views.GetView(0).transform = camera.m_Transform;
    Pelgin::g_pViewsLayout = &views;
    pEngine->SetViews(&views);
    views.SetControllerByKind(0, Vistra::kMaxCamKind);
    // The max camera takes thousandths of world units.
    views.GetMaxCam().SetPositionLookatAndRoll(
        Corvel::Point((kSiteX + 200) * 1000, (kSiteY - 800) * 1000, (nGround + 1100) * 1000),
        Corvel::Point((kSiteX + kSite / 2) * 1000, (kSiteY + kSite / 2) * 1000, nGround * 1000), 0.0f);
    Vistra::SkyCylinder& sky = pEngine->GetSky();
    sky.Prefetch(kSky);
    // Its files are read on the reader thread: the render loop looks each turn.
    for (int i = 0; i < 2000 && !sky.IsPrefetchDone(); ++i) {
      pEngine->Tick();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!sky.SetSkybox(kSky, 0, 0, 255))
      std::printf("the sky %s did not load\n", kSky);
  }

  bool StartStandIn()
  {
    for (const char* pName : {"Object", "CObject", "Worker", "Crate"}) {
      auto pRecord = std::make_unique<Pelgin::ClassRecord>();
      pRecord->m_Name = Corvel::StrID(pName);
      const bool bAudible = std::string(pName) == "Worker";
      pRecord->m_uEnumFlags = Pelgin::efVisible | (bAudible ? Pelgin::efAudible : 0) | 1;
      pRecord->m_uClassFlags = Pelgin::cfLuaObject | (bAudible ? Pelgin::cfAudible : 0);
      Pelgin::AddClassRecord(std::move(pRecord));
    }
    Run("objlist = {}");
    Run(Pelgin::Test::kScriptClassKit);
    Run(Pelgin::Test::kObjectClassKit);
    Run(Pelgin::Test::kObjectDeleteKit);
    Run(Pelgin::Test::kClassPermanentsKit);
    Run(kTown);
    if (state.Init())
      return false;
    std::filesystem::create_directories(disk.Dir() / "maps/Town");
    std::ofstream(disk.Dir() / "maps/Town/mapdata.lua", std::ios::binary)
        << "mapdata = {Width = " << kMapSize << ", Height = " << kMapSize << "}";
    if (!Pelgin::ChangeWorld("disk/maps/Town", nullptr))
      return false;
    Run(("Resume() ResumeAnim() TownStart(" + std::to_string(kWorkers) + ")").c_str());
    // Every worker hums while it works, on a sound library that records.
    Corvel::SetSoundScript(&sounds);
    if (!StartSounds("world.sim.workers", kWorkers))
      return false;
    Vistra::Particles::Reload();
    for (int i = 0; i < kChimneys; ++i)
      if (!Vistra::Particles::GetManager()->PlaceFree(Corvel::StrID("Smoke"),
                                                       {20.0f + 15.0f * float(i), 40.0f + 9.0f * float(i % 3), 6.0f}))
        return false;
    RunToStart();
    std::printf("town at tick %d: %s workers, %s crates, %d smoke particles, %d sounds started\n", nStartTicks,
                RunText("#world.sim.workers").c_str(), RunText("#world.sim.crates").c_str(),
                Vistra::Particles::GetManager()->GetParticleCount(), nSoundsStarted);
    return RunText(tickExpr) == std::to_string(nStartTicks) &&
           Vistra::Particles::GetManager()->GetParticleCount() > 0 && nSoundsStarted > 0;
  }

  // One 33 ms step of the game: a frame of the render engine (the demo
  // world's built and drawn), then the world's own step.
  void Tick()
  {
    s_uNow += kTickMs;
    DrawFrame();
    StepWorld();
  }

  // The render loop's turn and the frame builder's, one after the other:
  // the frame built from the world as the last tick left it, drawn.
  void DrawFrame()
  {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    if (bDemo) {
      pEngine->Tick();
      pEngine->SetGameTime(Pelgin::g_pGameSession->GetClock().nGameTime);
      pEngine->BuildFrame();
      Pelgin::FreeReleasedMapChunks();
    }
    const Clock::time_point built = Clock::now();
    if (bDemo)
      pEngine->RenderSceneFrame();
    else
      pEngine->RenderUIFrame();
    fBuildSeconds += std::chrono::duration<double>(built - start).count();
    fDrawSeconds += std::chrono::duration<double>(Clock::now() - built).count();
  }

  // A pass of the script thread's ticker, the particle thread's step and
  // the sound system's.
  void StepWorld()
  {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    ticker.Tick();
    Vistra::Particles::ThreadStep();
    Corvel::UpdateSoundSystem(s_uNow);
    // The library's record of calls is read and let go of, as a test would.
    std::lock_guard<std::recursive_mutex> lock(Corvel::GetSoundLock());
    for (const std::string& call : pSoundLib->Take())
      nSoundsStarted += call.compare(0, 5, "Play ") == 0;
    fWorldSeconds += std::chrono::duration<double>(Clock::now() - start).count();
  }

  // A save of the town into an image written to disk; the bytes it saved.
  bool Save(std::string* pBytes)
  {
    if (RunText("savegame.WriteInit(4194304)") != "0")
      return false;
    Pelgin::SetSaveName("Savegame/town");
    Pelgin::DoPendingSave();
    if (Pelgin::GetLastSaveError())
      return false;
    if (pBytes) {
      pBytes->clear();
      for (const char* pEnding : {"_state", "_camera", "_ini"}) {
        std::string bytes;
        Corvel::RCPtr<Corvel::IBlock> block;
        if (Corvel::FS::Open(block, (std::string("Savegame/town") + pEnding).c_str(), Corvel::FS::OPEN_READ) ||
            Corvel::FS::ReadBlockToString(block, bytes))
          return false;
        *pBytes += bytes;
      }
    }
    return RunText("savegame.WriteDone('disk/town.sav')") == "0";
  }
};

} // namespace Bench
