// The chunked buffer lists over the null device, and the first-fit range
// allocator against a plain model of its ranges.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>

#include "common/testLogCapture.h"
#include "Vistra/device/vdCoreDevice.h"
#include "Vistra/render/reBWList.h"
#include "Vistra/render/reBufferLists.h"
#include "Vistra/render/reRenderDevice.h"
#include "tests/Vistra/render/reNullBufferFixture.h"

using namespace Vistra;
using namespace Vistra::vd3d;

using ChunkedListFixture = Vistra::Test::NullBufferFixture;

// Follows requests through the chunk search: a chunk already in use takes a request only when it
// has more room than asked for, while a fresh one may be filled to its last byte.
TEST_F(ChunkedListFixture, IndexChunksOpenWhenNoChunkHasMoreRoomThanTheRequest)
{
  std::unique_ptr<IndexBufferChunkedList> pList(IndexBufferChunkedList::Create());
  IndexBuffer a, b, c, tooBig;
  // Indices are 16 bits wide, hence two bytes each.
  constexpr uint32_t kChunkIndices = IndexBufferChunkedList::kChunkBytes / 2;
  EXPECT_FALSE(pList->Allocate(tooBig, kChunkIndices + 1));
  EXPECT_EQ(pList->ChunksInUse(), 0) << "a request above the chunk size opens nothing";
  ASSERT_TRUE(pList->Allocate(a, 1000));
  EXPECT_EQ(a.GetOffset(), 0u);
  EXPECT_EQ(a.GetCount(), 1000u);
  // Exactly the room that is left is not enough: a second chunk opens.
  ASSERT_TRUE(pList->Allocate(b, kChunkIndices - 1000));
  // The first chunk had exactly kChunkIndices - 1000 indices left, and an equal fit is refused.
  EXPECT_EQ(pList->ChunksInUse(), 2);
  EXPECT_NE(b.GetDeviceBuffer(), a.GetDeviceBuffer());
  IndexBuffer whole;
  ASSERT_TRUE(pList->Allocate(whole, kChunkIndices));
  EXPECT_EQ(pList->ChunksInUse(), 3);
  EXPECT_EQ(pList->UsedBytes(2), IndexBufferChunkedList::kChunkBytes) << "a whole chunk in one request";
  // The first two chunks both have room for 10 indices; the search starts at the first one.
  ASSERT_TRUE(pList->Allocate(c, 10));
  EXPECT_EQ(c.GetDeviceBuffer(), a.GetDeviceBuffer());
  // Offsets are in bytes while counts are in indices: the 1000 indices of `a` end at byte 2000.
  EXPECT_EQ(c.GetOffset(), 2000u);
  D3DINDEXBUFFER_DESC desc;
  a.GetDeviceBuffer()->GetDesc(&desc);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  EXPECT_EQ(desc.Size, IndexBufferChunkedList::kChunkBytes);
  // Empties the list but not the wrappers, which hold references of their own to the device
  // buffers.
  pList->ReleaseAll();
  EXPECT_EQ(pList->ChunksInUse(), 0);
  EXPECT_NE(a.GetDeviceBuffer(), nullptr) << "ranges handed out keep their buffer";
}

TEST_F(ChunkedListFixture, VertexRangesStartOn32BytesAndFailuresAreReported)
{
  std::unique_ptr<VertexBufferChunkedList> pList(VertexBufferChunkedList::Create());
  VertexBuffer a, b;
  // 3 vertices of 12 bytes are 36 bytes, rounded up to the next multiple of 32, so the following
  // range starts at 64.
  ASSERT_TRUE(pList->Allocate(a, 3, 12));
  EXPECT_EQ(pList->UsedBytes(0), 64u);
  ASSERT_TRUE(pList->Allocate(b, 1, 12));
  EXPECT_EQ(b.GetOffset(), 64u);
  EXPECT_EQ(b.GetStride(), 12u);
  EXPECT_STREQ(b.GetName(), "Meshes");

  Corvel::Test::ScopedLogCapture log;
  // With the device taken away, opening another chunk has to fail.
  VertexBuffer::SetDevice(nullptr);
  VertexBuffer c;
  // Chunk 0 has 96 bytes in use (64 and a rounded 32), so kChunkBytes - 64 doesn't fit there and a
  // second chunk is needed. The failed one must not be counted afterwards.
  EXPECT_FALSE(pList->Allocate(c, 1, VertexBufferChunkedList::kChunkBytes - 64));
  EXPECT_TRUE(RenderDevice::HasResourceFailed());
  EXPECT_EQ(log.Count("Failed to allocate MANAGED  vertex buffer (2048 Kb)"), 1u) << log.Text();
  EXPECT_EQ(pList->ChunksInUse(), 1);
}

// Walks the list through splits and merges by hand, checking sizes and states by item index in
// order of start.
TEST(BWList, FirstFitSplitsAndMergesFreedNeighbours)
{
  BWList list;
  list.Init();
  list.Grow(100);
  // Starts at a value that is neither a result nor the failure mark, so the -1 below must have
  // been written by the failing call.
  int32_t nStart = 7;
  EXPECT_FALSE(list.Allocate(0, nStart));
  EXPECT_EQ(nStart, -1);
  EXPECT_FALSE(list.Allocate(101, nStart));
  ASSERT_TRUE(list.Allocate(30, nStart));
  EXPECT_EQ(nStart, 0);
  ASSERT_TRUE(list.Allocate(30, nStart));
  EXPECT_EQ(nStart, 30);
  list.Release(0);
  // The list is now 30 free at 0, 30 used at 30 and 40 free at 60. Taking 20 splits the first item
  // and leaves 10 free at 20.
  ASSERT_TRUE(list.Allocate(20, nStart));
  EXPECT_EQ(nStart, 0) << "first fit";
  uint32_t uSize = 0;
  bool bAllocated = true;
  ASSERT_TRUE(list.ItemAt(1, uSize, bAllocated));
  EXPECT_EQ(uSize, 10u);
  EXPECT_FALSE(bAllocated) << "10 left free at 20";
  // The item sits between 10 free units before it and 40 after it; joined they are 10 + 30 + 40 =
  // 80 units from 20 on.
  list.Release(30);
  ASSERT_TRUE(list.ItemAt(1, uSize, bAllocated));
  EXPECT_EQ(uSize, 80u) << "the freed item joins both free neighbours";
  EXPECT_FALSE(list.ItemAt(2, uSize, bAllocated));
  // Growing extends the free tail; after an allocated tail it adds an item.
  ASSERT_TRUE(list.Allocate(80, nStart));
  list.Grow(5);
  EXPECT_TRUE(list.ItemAt(2, uSize, bAllocated));
  EXPECT_EQ(list.FreeSize(), 5u);
  EXPECT_EQ(list.TotalSize(), 105u);
}

// Wrong releases are logged and leave the list as it was; Destroy logs what is still allocated.
TEST(BWList, BadReleasesAndLeaksAreReported)
{
  Corvel::Test::ScopedLogCapture log;
  BWList list;
  list.Init();
  list.Grow(100);
  int32_t nStart = 0;
  list.Allocate(10, nStart);
  list.Allocate(10, nStart);
  list.Release(10);
  // After the first release the item at 10 has joined the free tail and still starts at 10, so the
  // second call finds it, but free.
  list.Release(10);
  EXPECT_EQ(log.Count("BWList: trying to release item that is not allocated (start=10)!"), 1u) << log.Text();
  // 5 lies inside the allocated item at 0; a release must name the exact start of an item.
  list.Release(5);
  EXPECT_EQ(log.Count("BWList: can not find the item with start=5 to release!"), 1u);
  EXPECT_EQ(list.AllocatedItems(), 1u);
  list.Destroy();
  // What remains is 10 units used at 0 and 90 free after them: two items, 10 of 100 units in use.
  EXPECT_EQ(log.Count("BWList: there are items leaked in the Black-White list - (1 used, 1 free, 2 total, 10% used "
                      "space)!"),
            1u)
      << log.Text();
  BWList clean;
  clean.Init();
  clean.Grow(50);
  clean.Allocate(50, nStart);
  clean.Release(0);
  clean.Destroy();
  // The log still holds the first list's message, so a count of one means that the second list
  // added none.
  EXPECT_EQ(log.Count("leaked"), 1u) << "a list with everything free reports nothing";
}

// Random grows, allocations and releases against a map of start -> (size,
// allocated) that does first fit the plain way; every step compares.
TEST(BWList, MatchesAPlainFirstFitModel)
{
  BWList list;
  list.Init();
  std::map<uint32_t, std::pair<uint32_t, bool>> model;
  uint32_t uTotal = 0;
  std::vector<uint32_t> starts;
  // The fixed seed makes each run repeat the same steps, so a failing step number can be
  // reproduced.
  std::mt19937 random(66);
  // Takes the first free item that is large enough, in order of start, and returns that start or
  // -1, the same value Allocate leaves in nStart.
  auto modelAllocate = [&](uint32_t uSize) -> int32_t {
    for (auto& [uAt, item] : model) {
      if (item.second || item.first < uSize)
        continue;
      // The rest is added before `item` is overwritten, because its old size is still needed.
      // Inserting into a std::map leaves references to other elements valid, so `item` can be used
      // afterwards.
      if (item.first > uSize)
        model[uAt + uSize] = {item.first - uSize, false};
      item = {uSize, true};
      return int32_t(uAt);
    }
    return -1;
  };
  // Joins free neighbours. After a join the iterator stays where it is, so a run of three free
  // items becomes one.
  auto modelMerge = [&] {
    for (auto it = model.begin(); it != model.end();) {
      auto next = std::next(it);
      if (next != model.end() && !it->second.second && !next->second.second) {
        it->second.first += next->second.first;
        model.erase(next);
      } else {
        ++it;
      }
    }
  };
  for (int step = 0; step < 3000; ++step) {
    // 0 grows the list, as does any draw while it is still empty; 1 to 5 allocate and 6 to 9
    // release. A release with nothing held changes nothing, but the lists are compared all the
    // same.
    uint32_t uOp = random() % 10;
    if (uOp == 0 || uTotal == 0) {
      uint32_t uSize = 1 + random() % 64;
      // The new units first form an item of their own at the old end; the merge then joins them to
      // a free tail, as Grow does.
      model[uTotal] = {uSize, false};
      uTotal += uSize;
      modelMerge();
      list.Grow(uSize);
    } else if (uOp < 6) {
      uint32_t uSize = 1 + random() % 24;
      int32_t nStart = 0;
      bool bOk = list.Allocate(uSize, nStart);
      // Failures are compared too, as both sides give -1 then.
      ASSERT_EQ(nStart, modelAllocate(uSize)) << "step " << step;
      ASSERT_EQ(bOk, nStart >= 0);
      if (bOk)
        starts.push_back(uint32_t(nStart));
    } else if (!starts.empty()) {
      size_t n = random() % starts.size();
      list.Release(starts[n]);
      model[starts[n]].second = false;
      modelMerge();
      starts.erase(starts.begin() + long(n));
    }
    // The map runs in order of start and ItemAt in order of index, so both are walked together;
    // one index past the last item must be refused, or the list holds an extra one.
    uint32_t uSize = 0;
    bool bAllocated = false;
    uint32_t i = 0;
    for (const auto& [uAt, item] : model) {
      ASSERT_TRUE(list.ItemAt(i++, uSize, bAllocated)) << "step " << step;
      ASSERT_EQ(uSize, item.first) << "step " << step << " item at " << uAt;
      ASSERT_EQ(bAllocated, item.second);
    }
    ASSERT_FALSE(list.ItemAt(i, uSize, bAllocated));
  }
  // Merging touches free items only, so each start still held stands for exactly one allocated
  // item.
  EXPECT_EQ(list.AllocatedItems(), starts.size());
  list.Clear();
  EXPECT_EQ(list.TotalSize(), 0u);
}
