// Grid records: cell and block sizes, alignment, the side limits, the memory
// statistics, the lent memory and the store rule of every packing.
#include "Pelgin/grid/gridGrid.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Pelgin/grid/gridMemory.h"
#include "Pelgin/luaVars/luaVarsGridStats.h"
#include "Pelgin/grid/gridTestGrids.h"

namespace {

using namespace GridTest;

// Checks the grid record itself: how many bytes a side and packing take, which sides are accepted,
// where the memory comes from and how values change when stored. The creation tests call
// CreateGrid directly, while the store tests build grids through the shared helpers and go through
// Set, Add, SetData and the 16-cell blocks. Two tests touch process-wide state, the memory
// statistic and the lent region, and put it back before they end, since later tests create grids
// too. The expected store results are the rule that other grid operations rely on when they write
// through Set.
TEST(GridRecord, CellAndBlockBytes)
{
  // Cell bytes are the exact data size: 9 bits need 2 bytes. Blocks add room on top: UInt1 adds 4
  // bytes, Int8 and Int16 round up to a multiple of 16 (100 becomes 112), and Float32 rounds up to
  // a multiple of 64 and adds 16, so 100 bytes become 128 + 16 = 144.
  struct Case
  {
    int32_t nPacking, nSide, nBytes, nBlock;
  } const cases[] = {
      {Corvel::UInt1, 1, 1, 5},    {Corvel::UInt1, 3, 2, 6},    {Corvel::UInt1, 8, 8, 12},
      {Corvel::Int8, 1, 1, 16},    {Corvel::Int8, 10, 100, 112}, {Corvel::Int16, 5, 50, 64},
      {Corvel::Float32, 1, 4, 80}, {Corvel::Float32, 4, 64, 80}, {Corvel::Float32, 5, 100, 144},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(PackingName(c.nPacking)) + " side " + std::to_string(c.nSide));
    EXPECT_EQ(Pelgin::GridCellBytes(c.nPacking, c.nSide), c.nBytes);
    EXPECT_EQ(Pelgin::GridBlockBytes(c.nPacking, c.nSide), c.nBlock);
    GridPtr grid(Pelgin::CreateGrid(c.nPacking, c.nSide));
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->m_uBytes, c.nBytes);
    EXPECT_EQ(grid->GetSize(), c.nSide);
    EXPECT_EQ(grid->GetPacking(), c.nPacking);
    // A new grid starts without references; the caller owns it through the pointer alone.
    EXPECT_EQ(grid->m_nRefs, 0);
    // Float32 cells must start on a 16-byte boundary, wherever the block begins. The other
    // packings start at the block itself.
    if (c.nPacking == Corvel::Float32) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(grid->m_pData) % 16, 0u);
    } else {
      EXPECT_EQ(grid->m_pData, grid->m_pBlock);
    }
  }
}

TEST(GridRecord, SidesAndPackingsOutsideTheRangeGiveNoGrid)
{
  for (int32_t nSide : {0, -1, -16384, 16385, INT32_MAX})
    EXPECT_EQ(Pelgin::CreateGrid(Corvel::Int8, nSide), nullptr) << nSide;
  // The values just below and just above the packing range.
  for (int32_t nPacking : {-1, 4})
    EXPECT_EQ(Pelgin::CreateGrid(nPacking, 4), nullptr) << nPacking;
  // The largest side is tried with one bit per cell to keep the allocation small: 16384 * 16384 /
  // 8 is 32 MiB.
  GridPtr largest(Pelgin::CreateGrid(Corvel::UInt1, 16384));
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->m_uBytes, 16384 * 16384 / 8);
}

TEST(GridRecord, MemoryStatisticOnlyGrows)
{
  auto& memory = Pelgin::Var::GridStats::Memory;
  // The statistic is shared by the whole process, so the test works with differences and keeps the
  // starting value to restore it at the end.
  int32_t nBefore = memory;
  GridPtr grid(Pelgin::CreateGrid(Corvel::Int8, 10));
  EXPECT_EQ(int32_t(memory), nBefore + 100);
  // Freeing a grid does not subtract its bytes: the statistic adds up what was ever allocated, not
  // what is alive.
  grid.reset();
  EXPECT_EQ(int32_t(memory), nBefore + 100);
  // Ten below the limit, another 100 bytes must stop at INT32_MAX instead of wrapping to a
  // negative number.
  memory.Set(INT32_MAX - 10);
  grid.reset(Pelgin::CreateGrid(Corvel::Int8, 10));
  EXPECT_EQ(int32_t(memory), INT32_MAX);
  memory.Set(nBefore);
}

TEST(GridLentMemory, GridsUseItOnlyWhileLentAndSwitchedOn)
{
  // Switching on fails while nothing is lent, and the failed attempt must not leave the switch on.
  EXPECT_FALSE(Pelgin::GridUseDtmMemory(true));
  EXPECT_FALSE(Pelgin::GridUsesDtmMemory());

  // Declared before the grids, so the region outlives the ones that may sit inside it. The 64-bit
  // elements give its start a suitable alignment.
  std::vector<uint64_t> region(64 * 1024 / 8);
  ASSERT_TRUE(Pelgin::GridLendMemory(region.data(), region.size() * 8));
  // A second region is refused while one is already lent.
  EXPECT_FALSE(Pelgin::GridLendMemory(region.data(), region.size() * 8));
  // Lending alone changes nothing: until the switch is on, grids still come from the usual
  // allocator.
  GridPtr before(Pelgin::CreateGrid(Corvel::Float32, 8));
  EXPECT_FALSE(before->m_bDtmMemory);

  ASSERT_TRUE(Pelgin::GridUseDtmMemory(true));
  GridPtr lent(Pelgin::CreateGrid(Corvel::Float32, 8));
  ASSERT_TRUE(lent);
  EXPECT_TRUE(lent->m_bDtmMemory);
  auto* pBlock = static_cast<uint8_t*>(lent->m_pBlock);
  auto* pRegion = reinterpret_cast<uint8_t*>(region.data());
  EXPECT_TRUE(pBlock >= pRegion && pBlock < pRegion + region.size() * 8);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(lent->m_pData) % 16, 0u);
  // Too large for the pool: the process-wide allocator serves it.
  GridPtr big(Pelgin::CreateGrid(Corvel::Float32, 256));
  ASSERT_TRUE(big);
  EXPECT_FALSE(big->m_bDtmMemory);

  // The region cannot be taken back while a grid uses it. Once that grid is gone it can, although
  // the other two are still alive, because their blocks lie elsewhere. Reclaiming also turns the
  // switch off.
  EXPECT_FALSE(Pelgin::GridReclaimMemory()) << "a grid block still lives in the region";
  lent.reset();
  EXPECT_TRUE(Pelgin::GridReclaimMemory());
  EXPECT_FALSE(Pelgin::GridHasLentMemory());
  EXPECT_FALSE(Pelgin::GridUsesDtmMemory());
}

// Every packing's store rule, in every lane of a group and both halves of a
// bit byte, through Set and Get.
TEST(GridStore, RuleOfEveryPackingInEveryCellPosition)
{
  // Int8 drops the fraction and stops at -127 and 127. Int16 rounds to nearest with ties to even,
  // so 2.5 gives 2 and 3.5 gives 4, and stops at -32767 and 32767. In both a NaN becomes the
  // lowest value. UInt1 stores 1 for values above 0, however small, and 0 for negative values and
  // NaN.
  struct Case
  {
    int32_t nPacking;
    float fIn, fOut;
  } const cases[] = {
      {Corvel::Int8, -127.9f, -127},   {Corvel::Int8, -200, -127},     {Corvel::Int8, 126.7f, 126},
      {Corvel::Int8, -1.5f, -1},       {Corvel::Int8, kNaN, -127},     {Corvel::Int8, kInf, 127},
      {Corvel::Int8, -128, -127},      {Corvel::Int16, 2.5f, 2},       {Corvel::Int16, 3.5f, 4},
      {Corvel::Int16, -2.5f, -2},      {Corvel::Int16, -40000, -32767}, {Corvel::Int16, kNaN, -32767},
      {Corvel::Int16, 32767.6f, 32767}, {Corvel::UInt1, 0.0f, 0},      {Corvel::UInt1, -0.5f, 0},
      {Corvel::UInt1, kNaN, 0},        {Corvel::UInt1, 1e-8f, 1},      {Corvel::UInt1, 7, 1},
      {Corvel::Float32, -0.0f, -0.0f}, {Corvel::Float32, 1e-8f, 1e-8f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(PackingName(c.nPacking)) + " " + std::to_string(c.fIn));
    GridPtr grid = Make(c.nPacking, 3);
    // Nine cells cover each position in a group of four and run past the eighth bit into a second
    // byte.
    for (int32_t i = 0; i < 9; ++i) {
      grid->Set(i % 3, i / 3, 1.0f); // set bits must be cleared by the rule too
      grid->Set(i % 3, i / 3, c.fIn);
      EXPECT_TRUE(Same(grid->Get(i % 3, i / 3), c.fOut)) << "cell " << i;
    }
  }
}

TEST(GridStore, SingleCellChangeStoresItsGroupAgain)
{
  GridPtr bytes = Make(Corvel::Int8, 4);
  std::vector<uint8_t> raw(16, 0);
  raw[0] = 0x80; // -128, only reachable through raw data
  ASSERT_TRUE(bytes->SetData(raw.data(), 16));
  // Reading does not apply the store rule, so the raw -128 comes back as it is.
  EXPECT_EQ(bytes->Get(0, 0), -128.0f);
  // Cell 3 shares its group of four with cell 0. Storing the group again puts all four cells
  // through the rule, which turns the untouched -128 into -127.
  bytes->Set(3, 0, 5);
  EXPECT_EQ(Cells(*bytes), (std::vector<float>{-127, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  GridPtr words = Make(Corvel::Int16, 2);
  std::vector<uint8_t> wordRaw = {0x00, 0x80, 0, 0, 0, 0, 0, 0}; // -32768
  ASSERT_TRUE(words->SetData(wordRaw.data(), 8));
  // The same effect in Int16: the 2 x 2 grid is a single group, so adding to its last cell moves
  // the first from -32768 to -32767.
  words->Add(1, 1, 1);
  EXPECT_EQ(Cells(*words), (std::vector<float>{-32767, 0, 0, 1}));
}

TEST(GridStore, AddUsesTheReadValue)
{
  GridPtr bits = Make(Corvel::UInt1, 3, {1, 1, 1, 0, 0, 0, 1, 0, 1});
  // The sum is taken on the value read and then stored by the rule. 1 - 0.5 = 0.5 is above 0 and
  // keeps the bit, 1 - 1 = 0 clears it, and 0 + 0.25 sets it.
  bits->Add(0, 0, -0.5f);
  bits->Add(1, 0, -1.0f);
  bits->Add(0, 1, 0.25f);
  EXPECT_EQ(Cells(*bits), (std::vector<float>{1, 0, 1, 1, 0, 0, 1, 0, 1}));
  GridPtr floats = Make(Corvel::Float32, 1, {0.5f});
  floats->Add(0, 0, 0.25f);
  EXPECT_EQ(floats->Get(0, 0), 0.75f);
}

TEST(GridData, SetDataCopiesExactlyTheCellBytes)
{
  for (int32_t nPacking : kPackings) {
    GridPtr grid = Make(nPacking, 3);
    // One byte more than the grid holds, so that the call with the larger size still names a real
    // buffer. Bytes of 0x01 make the first cell non-zero in each packing; as Float32 they form a
    // tiny but non-zero number.
    std::vector<uint8_t> raw(size_t(grid->m_uBytes) + 1, 0x01);
    EXPECT_FALSE(grid->SetData(raw.data(), grid->m_uBytes - 1));
    EXPECT_FALSE(grid->SetData(raw.data(), grid->m_uBytes + 1));
    // A size that does not match exactly is refused before any cell is touched.
    EXPECT_EQ(Cells(*grid), std::vector<float>(9, 0.0f)) << PackingName(nPacking);
    EXPECT_TRUE(grid->SetData(raw.data(), grid->m_uBytes));
    EXPECT_NE(grid->Get(0, 0), 0.0f) << PackingName(nPacking);
  }
}

// Blocks of 16 read and write whole groups, from any multiple of 4, and stop
// at the last cell.
TEST(GridBlocks, ReadAndWriteBlock16FollowTheCellRules)
{
  std::mt19937 rng(7);
  for (int32_t nPacking : kPackings)
    for (int32_t nSide : kSides) {
      SCOPED_TRACE(std::string(PackingName(nPacking)) + " side " + std::to_string(nSide));
      GridPtr grid = Make(nPacking, nSide);
      int32_t nCells = nSide * nSide;
      std::vector<float> want(static_cast<size_t>(nCells));
      // Writes advance by 4 but cover 16 cells, so each overlaps the next. The last 12 values of a
      // write are replaced by later ones or lie past the end, which is why just the first 4 go
      // into the expected cells.
      for (int32_t i = 0; i < nCells; i += 4) {
        alignas(16) float afIn[16];
        std::vector<float> values = MixedValues(rng, 16);
        std::copy(values.begin(), values.end(), afIn);
        grid->WriteBlock16(i, afIn);
        for (int32_t k = 0; k < 4 && i + k < nCells; ++k)
          want[size_t(i + k)] = Stored(nPacking, afIn[k]);
      }
      EXPECT_EQ(Diff(Cells(*grid), want), "");
      for (int32_t i = 0; i < nCells; i += 4) {
        alignas(16) float afOut[16];
        grid->ReadBlock16(i, afOut);
        // Near the end of the grid fewer than 16 cells remain; the rest of the buffer is not
        // compared, as those places belong to no cell.
        for (int32_t k = 0; k < 16 && i + k < nCells; ++k)
          EXPECT_TRUE(Same(afOut[k], want[size_t(i + k)])) << i + k;
      }
    }
}

} // namespace
