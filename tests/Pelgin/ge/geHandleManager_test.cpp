// The handle table: allocation order, stale handles, generations, the
// statistics line and the persisted free lists, with a model test against a
// shadow of the live handles.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>

#include "Corvel/core/crPersist.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Pelgin/game/gameErrorCodes.h"
#include "Pelgin/ge/geHandleManager.h"

using Pelgin::GameObject;
using Pelgin::Handle;
using Pelgin::HandleManager;

namespace {

// Tests the table that turns handles into object pointers, using invented pointers that are
// compared but not followed. A handle holds the slot index above an 8-bit generation; freeing a
// slot raises its generation, so older handles stop matching. Freed slots queue up behind the
// unused ones, and saving keeps that order and the generations, so a loaded table hands out the
// same handles. One test runs random steps against a simple model, and others feed the loader
// damaged data.
GameObject* Fake(uintptr_t n) { return reinterpret_cast<GameObject*>(n * 16); }

class HandleTable : public ::testing::Test
{
protected:
  // The table is global, so it is destroyed before the next test creates its own.
  void TearDown() override { HandleManager::Destroy(); }

  Handle Allocate(HandleManager& table, GameObject* pObject)
  {
    // Index 0 means that no slot was free; it is passed on as handle 0, which stands for no
    // object.
    int32_t nIndex = table.Allocate(pObject);
    return nIndex ? table.MakeHandle(nIndex) : 0;
  }
};

} // namespace

TEST_F(HandleTable, ObjectsTakeNegativeSlotsAndFreedSlotsWaitAtTheTail)
{
  // 501000 slots with 500000 of them negative run from -500000 to 999, slot 0 included.
  HandleManager* pTable = HandleManager::Create(501000, 500000);
  ASSERT_NE(pTable, nullptr);
  EXPECT_EQ(pTable->GetMinIndex(), -500000);
  EXPECT_EQ(pTable->GetMaxIndex(), 999);
  // Index -1 shifted up by 8 bits with generation 0 gives 0xFFFFFF00.
  EXPECT_EQ(Allocate(*pTable, Fake(1)), 0xFFFFFF00u);
  EXPECT_EQ(Allocate(*pTable, Fake(2)), 0xFFFFFE00u);
  EXPECT_EQ(Allocate(*pTable, Fake(3)), 0xFFFFFD00u);
  pTable->Free(-2);
  // Slot -2 was just freed but waits behind the unused slots, so -4 comes next.
  EXPECT_EQ(pTable->Allocate(Fake(4)), -4);
  EXPECT_EQ(pTable->GetAllocatedNegative(), 3u);
  EXPECT_EQ(pTable->GetAllocatedPositive(), 0u);
}

TEST_F(HandleTable, StaleHandlesResolveToNothingAndAreClearedInPlace)
{
  HandleManager* pTable = HandleManager::Create(4, 2);
  Handle first = Allocate(*pTable, Fake(1));
  // GetObject sets a stale handle to 0 in the caller's variable; the copy leaves first intact for
  // the later checks.
  Handle kept = first;
  EXPECT_EQ(pTable->GetObject(kept), Fake(1));
  pTable->Free(Pelgin::HandleIndex(first));
  EXPECT_EQ(pTable->GetObject(kept), nullptr);
  EXPECT_EQ(kept, 0u);
  Allocate(*pTable, Fake(2)); // slot -2
  Handle again = Allocate(*pTable, Fake(3));
  EXPECT_EQ(Pelgin::HandleIndex(again), -1);
  EXPECT_EQ(Pelgin::HandleGeneration(again), 1);
  Handle stale = first;
  // Slot -1 is in use again with generation 1. Writing through the old handle must clear that
  // handle and leave Fake(3) in the slot.
  pTable->SetObject(stale, Fake(9));
  EXPECT_EQ(stale, 0u);
  EXPECT_EQ(pTable->Resolve(again), Fake(3));
  // Index 0 with generation 5: slot 0 holds no object, whatever the generation.
  Handle zero = 0x05;
  EXPECT_EQ(pTable->GetObject(zero), nullptr);
  // Slots -1 and -2 are both taken; the free slot 1 on the positive side is not used instead.
  EXPECT_EQ(Allocate(*pTable, Fake(4)), 0u) << "a full negative side refuses";
}

TEST_F(HandleTable, GenerationWrapsAfter256Frees)
{
  // With a single negative slot each round reuses -1. After 256 frees the generation is back at 0,
  // so a handle from the first round has the same bits as a new one.
  HandleManager* pTable = HandleManager::Create(2, 1);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(pTable->Allocate(Fake(1)), -1);
    EXPECT_EQ(pTable->GetGeneration(-1), uint8_t(i));
    pTable->Free(-1);
  }
  EXPECT_EQ(pTable->GetGeneration(-1), 0);
}

TEST_F(HandleTable, StatisticsLineCountsBothSides)
{
  HandleManager* pTable = HandleManager::Create(501000, 500000);
  for (uintptr_t i = 1; i <= 10; ++i)
    Allocate(*pTable, Fake(i));
  EXPECT_EQ(pTable->GetStatsLine(), "Allocated sync: 0 (out of 999), Allocated async 10 (out of 500000)\n");
}

TEST_F(HandleTable, MatchesAShadowOfLiveHandlesAndItsFreeOrder)
{
  HandleManager* pTable = HandleManager::Create(64, 48);
  std::map<Handle, GameObject*> live;
  std::deque<int32_t> freeOrder;
  for (int32_t i = -1; i >= -48; --i)
    freeOrder.push_back(i);
  std::vector<Handle> dead;
  // The fixed seed repeats the same steps on every run.
  std::mt19937 random(7);
  // Steps count from 1 so that no fake pointer is null.
  for (uintptr_t uStep = 1; uStep < 5000; ++uStep) {
    // Allocates in about two of three steps while slots are free, so the table tends to fill up; a
    // full table forces a free and an empty one an allocation.
    if (live.empty() || (freeOrder.size() && random() % 3)) {
      Handle h = Allocate(*pTable, Fake(uStep));
      ASSERT_EQ(Pelgin::HandleIndex(h), freeOrder.front());
      freeOrder.pop_front();
      live[h] = Fake(uStep);
    } else {
      auto it = std::next(live.begin(), long(random() % live.size()));
      pTable->Free(Pelgin::HandleIndex(it->first));
      // The model queues the slot at the back, as the table should. The entry is erased last
      // because its handle is still read here.
      freeOrder.push_back(Pelgin::HandleIndex(it->first));
      dead.push_back(it->first);
      live.erase(it);
    }
    for (const auto& [h, pObject] : live)
      ASSERT_EQ(pTable->Resolve(h), pObject);
    ASSERT_EQ(pTable->GetAllocatedNegative(), live.size());
  }
  for (Handle h : dead) {
    // A handle whose generation has come round again may be live, so such handles are left out.
    if (!live.count(h)) {
      EXPECT_EQ(pTable->Resolve(h), nullptr);
    }
  }
}

TEST_F(HandleTable, FreeListsRoundTripWithTheirGenerations)
{
  HandleManager* pTable = HandleManager::Create(12, 8);
  for (uintptr_t i = 1; i <= 6; ++i)
    pTable->Allocate(Fake(i));
  // Slots -1 to -6 are in use, so after these two frees the waiting order is -7, -8, -3, -1, the
  // last two with generation 1.
  pTable->Free(-3);
  pTable->Free(-1);
  Corvel::RCPtr<Corvel::IBlock> block;
  Corvel::CreateMemBlock(block, 64);
  Corvel::RCPtr<Corvel::IPersistStream> writer, reader;
  Corvel::CreatePersistWriter(writer, block);
  ASSERT_EQ(pTable->Persist(writer.Get()), nullptr);
  // The order is read off the original after it was saved, so these four allocations are not in
  // the stream. The original is not used once the copy exists.
  std::vector<std::pair<int32_t, uint8_t>> expected;
  for (int i = 0; i < 4; ++i) {
    int32_t nIndex = pTable->Allocate(Fake(50));
    expected.push_back({nIndex, pTable->GetGeneration(nIndex)});
  }
  HandleManager* pCopy = HandleManager::Create(12, 8);
  Corvel::CreatePersistReader(reader, block);
  ASSERT_EQ(pCopy->Persist(reader.Get()), nullptr);
  EXPECT_EQ(pCopy->GetAllocatedNegative(), 4u);
  EXPECT_EQ(pCopy->GetSlotObject(-2), nullptr) << "an allocated slot waits for its object";
  for (const auto& [nIndex, uGeneration] : expected) {
    EXPECT_EQ(pCopy->Allocate(Fake(50)), nIndex);
    EXPECT_EQ(pCopy->GetGeneration(nIndex), uGeneration);
  }
}

TEST_F(HandleTable, DamagedFreeListsFailAsFileCorruptAndLeaveAUsableTable)
{
  // One value of the stream, written as a byte or as an int. A list starts with the slots in use
  // on the negative and the positive side, followed by an index and a generation byte for each
  // free slot, negative side first.
  struct Word
  {
    bool bByte;
    int32_t n;
  };
  // A table of 4 slots: -2, -1, (0), 1.
  const struct
  {
    const char* pWhat;
    std::vector<Word> words;
  } cases[] = {
      {"more in use than slots", {{false, 3}, {false, 0}}},
      {"index below the table", {{false, 1}, {false, 1}, {false, -3}, {true, 0}}},
      {"index on the wrong side", {{false, 1}, {false, 0}, {false, 1}, {true, 0}, {false, 1}, {true, 0}}},
      {"slot listed twice", {{false, 0}, {false, 1}, {false, -1}, {true, 0}, {false, -1}, {true, 0}}},
      {"index 0", {{false, 1}, {false, 1}, {false, 0}, {true, 0}}},
  };
  for (const auto& c : cases) {
    HandleManager* pTable = HandleManager::Create(4, 2);
    Corvel::RCPtr<Corvel::IBlock> block;
    Corvel::CreateMemBlock(block, 64);
    Corvel::RCPtr<Corvel::IPersistStream> writer, reader;
    Corvel::CreatePersistWriter(writer, block);
    for (Word w : c.words) {
      uint8_t u = uint8_t(w.n);
      w.bByte ? writer->PersistUChar(u) : writer->PersistInt(w.n);
    }
    Corvel::CreatePersistReader(reader, block);
    EXPECT_EQ(pTable->Persist(reader.Get()), Pelgin::Err::FileCorrupt) << c.pWhat;
    // The failed load must not have changed the free order: the first slot handed out is still -1.
    EXPECT_EQ(pTable->Allocate(Fake(1)), -1) << c.pWhat;
  }
}

TEST_F(HandleTable, SingleHandlesAreCheckedAgainstTheTable)
{
  HandleManager* pTable = HandleManager::Create(4, 2);
  // Slot -1 is used twice, so stale has generation 0 and live has generation 1; slot -2 is taken
  // in between because it was waiting first.
  Handle stale = Allocate(*pTable, Fake(1));
  pTable->Free(-1);
  Allocate(*pTable, Fake(2));
  Handle live = Allocate(*pTable, Fake(3));
  ASSERT_EQ(live, 0xFFFFFF01u);
  Corvel::RCPtr<Corvel::IBlock> block;
  Corvel::CreateMemBlock(block, 64);
  Corvel::RCPtr<Corvel::IPersistStream> writer, reader;
  Corvel::CreatePersistWriter(writer, block);
  ASSERT_EQ(pTable->PersistHandle(writer.Get(), stale), nullptr);
  ASSERT_EQ(pTable->PersistHandle(writer.Get(), live), nullptr);
  // Index 5 with generation 0, while a table of this size ends at index 1.
  int32_t nOutside = 0x00000500;
  writer->PersistInt(nOutside);
  HandleManager* pCopy = HandleManager::Create(4, 2);
  Corvel::CreatePersistReader(reader, block);
  // Starts at 1 so that the 0 read from the stream can be seen.
  Handle h = 1;
  ASSERT_EQ(pCopy->PersistHandle(reader.Get(), h), nullptr);
  EXPECT_EQ(h, 0u) << "a stale handle is written as 0";
  ASSERT_EQ(pCopy->PersistHandle(reader.Get(), h), nullptr);
  EXPECT_EQ(h, live);
  EXPECT_TRUE(pCopy->IsLive(h)) << "reading sets the slot's generation";
  EXPECT_EQ(pCopy->PersistHandle(reader.Get(), h), Pelgin::Err::FileCorrupt);
}
