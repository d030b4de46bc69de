// The "DTM" script table over a streaming manager on the null device:
// argument counts, the boost in percent, slot levels and usage, the lending
// events answered at once, and dumps of slots that do not exist.
#include "Vistra/texture/txDtmLua.h"
#include "Vistra/texture/txDtmServices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../../Pelgin/luaBase/luaTestState.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"
#include "common/testDisk.h"
#include "Vistra/texture/txDynamicTextureManager.h"
#include "Vistra/texture/txTextureManager.h"
#include "common/testLuaRun.h"
#include "common/testTextureStore.h"

namespace Vistra {
namespace {

using namespace vd3d;

struct NullServices : public IDtmServices
{
  explicit NullServices(IDirect3DDevice9* p) : pDevice(p) {}
  uint32_t TickMs() override { return 1000; }
  bool Describe(int32_t, uint32_t* pWidth, uint32_t* pFourCC, int32_t* pKind) override
  {
    *pWidth = 512;
    *pFourCC = kFourDxt1;
    *pKind = 0;
    return true;
  }
  IDirect3DTexture9* CreateSlotTexture(uint32_t uEdge, uint32_t uFourCC, bool) override
  {
    IDirect3DTexture9* p = nullptr;
    pDevice->CreateTexture(uEdge, uEdge, 0, 0, D3DFORMAT(uFourCC), D3DPOOL_MANAGED, &p, nullptr);
    return p;
  }
  int32_t StartRead(int32_t, IDirect3DTexture9*, bool) override { return -1; }
  int32_t PollRead(int32_t) override { return -1; }
  void CancelRead(int32_t) override {}
  void UnlockStaging() override {}
  IDirect3DBaseTexture9* Fallback(int32_t, const float** ppRect) override
  {
    *ppRect = nullptr;
    return nullptr;
  }
  IDirect3DBaseTexture9* ErrorTexture() override { return nullptr; }
  IDirect3DBaseTexture9* WhiteTexture() override { return nullptr; }
  void Print(const char*) override {}
  void DumpSlot(IDirect3DBaseTexture9* pSlot, int32_t, const char* pDds, const char* pCopy) override
  {
    dumps.push_back({pSlot, pDds, pCopy});
  }
  struct Dump
  {
    IDirect3DBaseTexture9* pSlot;
    std::string dds, copy;
  };
  IDirect3DDevice9* pDevice;
  std::vector<Dump> dumps;
};

struct DtmLuaTest : public LuaStateTest, public TestImages::ManagerFixture
{
  void SetUp() override
  {
    LuaStateTest::SetUp();
    RegisterDTMLua(L);
    settings.nVideoMemory = 4;
    dtm.Reset();
    DtmLuaContext& ctx = GetDtmLuaContext();
    ctx = {&dtm, &settings, &manager, [this](const char* p) { events.push_back(p); }};
  }
  void TearDown() override
  {
    GetDtmLuaContext() = DtmLuaContext();
    CDynamicTextureManager::PriorityBoost() = 1.0f;
    LuaStateTest::TearDown();
  }
  std::string Eval(const std::string& expr) { return Pelgin::Test::LuaRunText(L, "return " + expr, ", "); }

  NullServices services{device.pDevice};
  DtmSettings settings;
  CDynamicTextureManager dtm{services, settings};
  std::vector<std::string> events;
};

TEST_F(DtmLuaTest, CountsBoostAndLevels)
{
  Console();
  EXPECT_EQ(Eval("DTM.SetDebugTextures()"), "nil");
  std::vector<Pelgin::ConsoleLine> lines = Console();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].text.find("Vistra::lua_dtmSetDebug: Invalid number of arguments - 1 expected, got 0"),
            std::string::npos)
      << lines[0].text;
  EXPECT_EQ(Eval("DTM.SetPriorityBoost(150), DTM.GetPriorityBoost()"), "nil, 150");
  EXPECT_EQ(Eval("DTM.SetPriorityBoost(33), DTM.GetPriorityBoost()"), "nil, 33");
  EXPECT_EQ(Eval("DTM.GetSlotLevels()"), "4");
  settings.nMinSlotSize = settings.nMaxSlotSize = 512;
  EXPECT_EQ(Eval("DTM.GetSlotLevels()"), "1");
  settings.nMinSlotSize = 1024;
  EXPECT_EQ(Eval("next(DTM.GetSlotUsage())"), "nil");
  EXPECT_EQ(Eval("DTM.TexName(100000)"), ", ");
}

TEST_F(DtmLuaTest, SlotUsageCountsEachEdgeAndFormat)
{
  int nTotal1 = dtm.SlotUsage(2048, kFourDxt1).nTotal;
  ASSERT_GT(nTotal1, 0);
  EXPECT_EQ(Eval("DTM.GetSlotUsage()[2048].TotalDxt1, DTM.GetSlotUsage()[256].UsedDxt5"),
            std::to_string(nTotal1) + ", 0");
}

TEST_F(DtmLuaTest, LendingIsAnsweredAtOnceWithNothingLent)
{
  Eval("DTM.RequestMemoryYield(0)");
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(Eval("DTM.RequestMemoryYield(4096), DTM.MemoryYielded()"), "nil, false");
  EXPECT_EQ(events, std::vector<std::string>{"OnDtmYield"});
  Eval("DTM.RequestMemoryReclaim()");
  EXPECT_EQ(events.back(), "OnDtmReclaim");
}

// Lending to the main script state as the engine runs it: the script asks
// through "DTM", the texture manager's frame update opens and drops the
// pool. The string table's bucket array is kept for as long as the state
// lives: in the lent block, it would keep the block from being taken back.
TEST_F(DtmLuaTest, TheStringTablesBucketsStayOutOfLentMemory)
{
  constexpr uint32_t kBlock = 8u << 20; // room for every array below
  std::vector<uint64_t> block(kBlock / 8);
  manager.SetStreamingSettingsFromVariables(false);
  manager.SetMode(true);
  ASSERT_NE(manager.Streaming(), nullptr);
  manager.Streaming()->Lending().SetLentBlock(block.data(), kBlock);
  GetDtmLuaContext() = {nullptr, nullptr, &manager, [this](const char* p) { events.push_back(p); }};
  DtmLending& lending = manager.Streaming()->Lending();

  Eval("DTM.RequestMemoryYield(0)");
  manager.Update();
  ASSERT_EQ(Eval("DTM.MemoryYielded()"), "true");
  Run("DTM.UseAsLuaAllocator(true) big = {} for i = 1, 70000 do big[i] = i end");
  const int32_t nTableBytes = lending.LentBytes();
  EXPECT_GE(nTableBytes, int32_t(DtmLending::kLuaThreshold)) << "the hook places large blocks in the pool";
  // Some 140,000 new strings (the numbers' texts among them): the bucket
  // arrays the table grows through, 512 KB and more from 65,536 buckets on,
  // stay out.
  Run("collectgarbage('stop') for i = 1, 70000 do local s = 'interned ' .. i end");
  EXPECT_EQ(lending.LentBytes(), nTableBytes);
  // Once the script lets go of what it placed, the block comes back; the
  // collection shrinks the string table, whose smaller array (512 KB) stays
  // out as well.
  Run("big = nil collectgarbage('restart') collectgarbage('collect')");
  EXPECT_EQ(lending.LentBytes(), 0);
  Eval("DTM.RequestMemoryReclaim()");
  manager.Update();
  EXPECT_EQ(Eval("DTM.MemoryYielded()"), "false");
  EXPECT_EQ(events, (std::vector<std::string>{"OnDtmYield", "OnDtmReclaim"}));
  Run("DTM.UseAsLuaAllocator(false)");
  manager.SetMode(false);
}

TEST_F(DtmLuaTest, DumpOfASlotPastTheEndWritesNothingAndALaterRequestReplacesAnEarlierOne)
{
  Eval("DTM.DebugDumpTexture(100000, 'past.dds', 'copy.dds')");
  dtm.BeginFrame();
  EXPECT_TRUE(services.dumps.empty());
  Eval("DTM.DebugDumpTexture(1, 'first.dds', 'first-copy.dds')");
  Eval("DTM.DebugDumpTexture(0, 'slot.dds', 'copy.dds')");
  dtm.BeginFrame();
  ASSERT_EQ(services.dumps.size(), 1u);
  EXPECT_EQ(services.dumps[0].pSlot, dtm.Slots()[0].pTexture);
  EXPECT_EQ(services.dumps[0].dds, "slot.dds");
  EXPECT_EQ(services.dumps[0].copy, "copy.dds");
  dtm.BeginFrame();
  EXPECT_EQ(services.dumps.size(), 1u) << "a request is carried out once";
}

// Scripts may call the table before the texture manager is handed over, or
// after it is gone: every call then does nothing rather than touch it.
TEST_F(DtmLuaTest, CallsWithoutATextureManagerDoNothing)
{
  const char* const kCalls[] = {
    "DTM.DebugDumpTexture(0, 'slot.dds', 'copy.dds')", "DTM.Flush()", "DTM.Uncache('a')", "DTM.CancelAllReads()",
    "DTM.TexName(0)", "DTM.GetTextureDebugInfo(0)", "DTM.GetSlotUsage()", "DTM.Enable(true)",
  };
  for (bool bWithDtm : {true, false}) {
    GetDtmLuaContext() = bWithDtm ? DtmLuaContext{&dtm, &settings, nullptr, {}} : DtmLuaContext();
    for (const char* pCall : kCalls)
      Eval(pCall);
  }
  dtm.BeginFrame();
  EXPECT_TRUE(services.dumps.empty());
}

// The texture manager's dump, through the engine's file system: the slot
// texture as a DDS, and the file the texture was read from copied byte for byte.
TEST_F(DtmLuaTest, DumpWritesTheSlotsDdsAndCopiesTheTexturesOwnFile)
{
  std::filesystem::path dir = std::filesystem::current_path() / "dtm_dump_files";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  Corvel::RCPtr<Corvel::IFileSystem> disk;
  ASSERT_EQ(Corvel::CreateWinFS(disk), nullptr);
  Corvel::FS::Init(Corvel::CreateTransFS((dir.string() + "/").c_str(), disk));
  { std::ofstream(dir / "source.dds", std::ios::binary) << "source bytes"; }
  int32_t h = manager.NewCustomTextureRecord();
  manager.Store().RawRecord(h).path = Corvel::StrID("source.dds");
  TextureManagerDtmServices real(manager);
  real.DumpSlot(dtm.Slots()[0].pTexture, h, "slot.dds", "copy.dds");
  std::string written = Corvel::Test::ReadDisk(dir / "slot.dds");
  ASSERT_GE(written.size(), 128u);
  EXPECT_EQ(written.substr(0, 4), "DDS ");
  EXPECT_EQ(Corvel::Test::ReadDisk(dir / "copy.dds"), "source bytes");
  // A texture without a file copies nothing.
  std::filesystem::remove(dir / "copy.dds");
  real.DumpSlot(dtm.Slots()[0].pTexture, manager.NewCustomTextureRecord(), "", "copy.dds");
  EXPECT_FALSE(std::filesystem::exists(dir / "copy.dds"));
  Corvel::FS::Done();
  std::filesystem::remove_all(dir);
}

} // namespace
} // namespace Vistra
