// The TLSF pool. Block layout, 8-byte words:
//   header + 0   previous physical block (valid only while that block is free)
//   header + 8   payload size | flags (bit 0 this block free, bit 1 previous free)
//   header + 16  payload; while free it holds the next and previous free block
// The next block's header starts 8 bytes before the end of this payload, so a
// used block costs one size word and its payload stays 8-byte aligned.
#include "Corvel/mem/memTLSF.h"

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "Corvel/core/crChannels.h"

namespace {

constexpr unsigned kAlignLog2 = 3;
constexpr size_t kAlign = size_t(1) << kAlignLog2;
constexpr unsigned kSlLog2 = 5;
constexpr unsigned kSlCount = 1u << kSlLog2;
// Sizes below 256 form class 0, divided linearly in steps of the alignment.
constexpr unsigned kFlShift = kSlLog2 + kAlignLog2;
constexpr size_t kSmallBlock = size_t(1) << kFlShift;
// Requests and blocks stay below 1 GB: classes for highest bits 8..29.
constexpr unsigned kFlMax = 30;
constexpr unsigned kFlCount = kFlMax - kFlShift + 1;
constexpr size_t kMaxBlock = (size_t(1) << kFlMax) - kAlign;

constexpr size_t kFlagFree = 1;
constexpr size_t kFlagPrevFree = 2;

struct Block
{
  Block* pPrevPhys;
  size_t uSize;
  Block* pNextFree;
  Block* pPrevFree;
};

constexpr size_t kPayloadOffset = offsetof(Block, pNextFree);
constexpr size_t kUsedOverhead = sizeof(size_t);
// A free block holds its two links and the next header's back link.
constexpr size_t kMinBlock = 3 * sizeof(void*);

struct Control
{
  Block nullBlock;  // per-pool empty-list sentinel, never written through a list
  uint32_t uFlBitmap;
  uint32_t auSlBitmap[kFlCount];
  Block* apHeads[kFlCount][kSlCount];
};

static_assert(sizeof(Control) % kAlign == 0);
static_assert(kMinBlock % kAlign == 0);

// Control record, the first block's size word and the end sentinel's size word.
constexpr size_t kPoolOverhead = sizeof(Control) + 2 * kUsedOverhead;

size_t SizeOf(const Block* pBlock)
{
  return pBlock->uSize & ~(kFlagFree | kFlagPrevFree);
}

void SetSize(Block* pBlock, size_t uSize)
{
  pBlock->uSize = uSize | (pBlock->uSize & (kFlagFree | kFlagPrevFree));
}

bool IsFree(const Block* pBlock) { return (pBlock->uSize & kFlagFree) != 0; }
bool IsPrevFree(const Block* pBlock) { return (pBlock->uSize & kFlagPrevFree) != 0; }
void SetFlag(Block* pBlock, size_t uFlag, bool bOn)
{
  pBlock->uSize = bOn ? (pBlock->uSize | uFlag) : (pBlock->uSize & ~uFlag);
}

char* PayloadOf(Block* pBlock) { return reinterpret_cast<char*>(pBlock) + kPayloadOffset; }
Block* BlockOf(const void* pPtr)
{
  return reinterpret_cast<Block*>(const_cast<char*>(static_cast<const char*>(pPtr)) - kPayloadOffset);
}

Block* NextPhys(Block* pBlock)
{
  return reinterpret_cast<Block*>(PayloadOf(pBlock) + SizeOf(pBlock) - kUsedOverhead);
}

// Makes the next block point back at this one; returns the next block.
Block* LinkNext(Block* pBlock)
{
  Block* pNext = NextPhys(pBlock);
  pNext->pPrevPhys = pBlock;
  return pNext;
}

void MarkFree(Block* pBlock)
{
  Block* pNext = LinkNext(pBlock);
  SetFlag(pNext, kFlagPrevFree, true);
  SetFlag(pBlock, kFlagFree, true);
}

void MarkUsed(Block* pBlock)
{
  SetFlag(NextPhys(pBlock), kFlagPrevFree, false);
  SetFlag(pBlock, kFlagFree, false);
}

void Mapping(size_t uSize, unsigned& fl, unsigned& sl)
{
  if (uSize < kSmallBlock)
  {
    fl = 0;
    sl = unsigned(uSize >> kAlignLog2);
    return;
  }
  unsigned f = unsigned(std::bit_width(uSize) - 1);
  sl = unsigned(uSize >> (f - kSlLog2)) ^ kSlCount;
  fl = f - (kFlShift - 1);
}

// Rounds the request up to the next second-level boundary so that every
// block of the chosen list fits. False when that lands past the last class.
bool MappingSearch(size_t uSize, unsigned& fl, unsigned& sl)
{
  if (uSize >= kSmallBlock)
    uSize += (size_t(1) << (std::bit_width(uSize) - 1 - kSlLog2)) - 1;
  Mapping(uSize, fl, sl);
  return fl < kFlCount;
}

// 0 and sizes of 1 GB or more are refused (0 returned).
size_t AdjustRequest(size_t uSize)
{
  if (uSize == 0 || uSize > kMaxBlock)
    return 0;
  size_t uAligned = (uSize + kAlign - 1) & ~(kAlign - 1);
  return uAligned < kMinBlock ? kMinBlock : uAligned;
}

void RemoveFree(Control* pCtl, Block* pBlock, unsigned fl, unsigned sl)
{
  Block* pPrev = pBlock->pPrevFree;
  Block* pNext = pBlock->pNextFree;
  if (pNext != &pCtl->nullBlock)
    pNext->pPrevFree = pPrev;
  if (pPrev != &pCtl->nullBlock)
    pPrev->pNextFree = pNext;
  if (pCtl->apHeads[fl][sl] != pBlock)
    return;
  pCtl->apHeads[fl][sl] = pNext;
  if (pNext == &pCtl->nullBlock)
  {
    pCtl->auSlBitmap[fl] &= ~(1u << sl);
    if (!pCtl->auSlBitmap[fl])
      pCtl->uFlBitmap &= ~(1u << fl);
  }
}

void RemoveFree(Control* pCtl, Block* pBlock)
{
  unsigned fl, sl;
  Mapping(SizeOf(pBlock), fl, sl);
  RemoveFree(pCtl, pBlock, fl, sl);
}

void InsertFree(Control* pCtl, Block* pBlock)
{
  unsigned fl, sl;
  Mapping(SizeOf(pBlock), fl, sl);
  assert(fl < kFlCount);
  Block* pHead = pCtl->apHeads[fl][sl];
  pBlock->pNextFree = pHead;
  pBlock->pPrevFree = &pCtl->nullBlock;
  if (pHead != &pCtl->nullBlock)
    pHead->pPrevFree = pBlock;
  pCtl->apHeads[fl][sl] = pBlock;
  pCtl->uFlBitmap |= 1u << fl;
  pCtl->auSlBitmap[fl] |= 1u << sl;
}

Block* FindFree(Control* pCtl, unsigned& fl, unsigned& sl)
{
  uint32_t uSlMap = pCtl->auSlBitmap[fl] & (~0u << sl);
  if (!uSlMap)
  {
    uint32_t uFlMap = fl + 1 < 32 ? pCtl->uFlBitmap & (~0u << (fl + 1)) : 0;
    if (!uFlMap)
      return nullptr;
    fl = unsigned(std::countr_zero(uFlMap));
    uSlMap = pCtl->auSlBitmap[fl];
  }
  sl = unsigned(std::countr_zero(uSlMap));
  return pCtl->apHeads[fl][sl];
}

// Splits the tail past uSize off a block when it can hold a block of its own;
// the tail is free but not yet in a list. Returns it, or null.
Block* SplitTail(Block* pBlock, size_t uSize)
{
  if (SizeOf(pBlock) < uSize + kMinBlock + kUsedOverhead)
    return nullptr;
  Block* pRest = reinterpret_cast<Block*>(PayloadOf(pBlock) + uSize - kUsedOverhead);
  pRest->uSize = SizeOf(pBlock) - uSize - kUsedOverhead;
  SetSize(pBlock, uSize);
  MarkFree(pRest);
  SetFlag(pRest, kFlagPrevFree, IsFree(pBlock));
  return pRest;
}

// Absorbs the free block after pBlock (already out of its list).
void Absorb(Block* pBlock, Block* pNext)
{
  SetSize(pBlock, SizeOf(pBlock) + SizeOf(pNext) + kUsedOverhead);
  LinkNext(pBlock);
}

Block* MergePrev(Control* pCtl, Block* pBlock)
{
  if (!IsPrevFree(pBlock))
    return pBlock;
  Block* pPrev = pBlock->pPrevPhys;
  RemoveFree(pCtl, pPrev);
  Absorb(pPrev, pBlock);
  return pPrev;
}

Block* MergeNext(Control* pCtl, Block* pBlock)
{
  Block* pNext = NextPhys(pBlock);
  if (IsFree(pNext))
  {
    RemoveFree(pCtl, pNext);
    Absorb(pBlock, pNext);
  }
  return pBlock;
}

Block* FirstBlock(Control* pCtl)
{
  return reinterpret_cast<Block*>(reinterpret_cast<char*>(pCtl) + sizeof(Control) - sizeof(Block*));
}

} // namespace

size_t tlsf_pool_overhead() { return kPoolOverhead; }
size_t tlsf_min_pool_bytes() { return kPoolOverhead + kMinBlock; }
size_t tlsf_max_pool_bytes() { return kPoolOverhead + kMaxBlock; }

tlsf_t tlsf_create(void* pMem, size_t uBytes)
{
  assert(reinterpret_cast<uintptr_t>(pMem) % kAlign == 0);
  size_t uPayload = uBytes >= kPoolOverhead ? (uBytes - kPoolOverhead) & ~(kAlign - 1) : 0;
  if (uPayload < kMinBlock || uPayload > kMaxBlock)
  {
    CR_PRINT(Corvel::g_chDebug, "tlsf_create: Pool size must be between %zu and %zu bytes.\n",
             tlsf_min_pool_bytes(), tlsf_max_pool_bytes());
    return nullptr;
  }
  Control* pCtl = static_cast<Control*>(pMem);
  memset(pCtl, 0, sizeof(Control));
  pCtl->nullBlock.pNextFree = pCtl->nullBlock.pPrevFree = &pCtl->nullBlock;
  for (auto& row : pCtl->apHeads)
    for (Block*& pHead : row)
      pHead = &pCtl->nullBlock;

  // The first block's back link overlaps the control's last word: it is never
  // read, since nothing lies before the first block.
  Block* pFirst = FirstBlock(pCtl);
  pFirst->uSize = uPayload;
  Block* pEnd = NextPhys(pFirst);
  pEnd->uSize = 0;
  MarkFree(pFirst);
  InsertFree(pCtl, pFirst);
  return pCtl;
}

void* tlsf_malloc(tlsf_t pool, size_t uSize)
{
  Control* pCtl = static_cast<Control*>(pool);
  size_t uAdjusted = AdjustRequest(uSize);
  unsigned fl, sl;
  if (!uAdjusted || !MappingSearch(uAdjusted, fl, sl))
    return nullptr;
  Block* pBlock = FindFree(pCtl, fl, sl);
  if (!pBlock)
    return nullptr;
  RemoveFree(pCtl, pBlock, fl, sl);
  if (Block* pRest = SplitTail(pBlock, uAdjusted))
    InsertFree(pCtl, pRest);
  MarkUsed(pBlock);
  return PayloadOf(pBlock);
}

void tlsf_free(tlsf_t pool, void* pPtr)
{
  if (!pPtr)
    return;
  Control* pCtl = static_cast<Control*>(pool);
  Block* pBlock = BlockOf(pPtr);
  assert(!IsFree(pBlock));
  MarkFree(pBlock);
  pBlock = MergePrev(pCtl, pBlock);
  pBlock = MergeNext(pCtl, pBlock);
  InsertFree(pCtl, pBlock);
}

void* tlsf_realloc(tlsf_t pool, void* pPtr, size_t uSize)
{
  if (!pPtr)
    return tlsf_malloc(pool, uSize);
  if (uSize == 0)
  {
    tlsf_free(pool, pPtr);
    return nullptr;
  }
  size_t uAdjusted = AdjustRequest(uSize);
  if (!uAdjusted)
    return nullptr;

  Control* pCtl = static_cast<Control*>(pool);
  Block* pBlock = BlockOf(pPtr);
  Block* pNext = NextPhys(pBlock);
  size_t uCurrent = SizeOf(pBlock);
  size_t uCombined = uCurrent + SizeOf(pNext) + kUsedOverhead;
  if (uAdjusted > uCurrent && (!IsFree(pNext) || uAdjusted > uCombined))
  {
    void* pNew = tlsf_malloc(pool, uSize);
    if (pNew)
    {
      memcpy(pNew, pPtr, uCurrent < uSize ? uCurrent : uSize);
      tlsf_free(pool, pPtr);
    }
    return pNew;
  }
  if (uAdjusted > uCurrent)
  {
    RemoveFree(pCtl, pNext);
    Absorb(pBlock, pNext);
    MarkUsed(pBlock);
  }
  if (Block* pRest = SplitTail(pBlock, uAdjusted))
  {
    SetFlag(NextPhys(pRest), kFlagPrevFree, true);
    InsertFree(pCtl, MergeNext(pCtl, pRest));
  }
  return pPtr;
}

void tlsf_walk_heap(tlsf_t pool, tlsf_walker pWalker, void* pUser)
{
  Block* pBlock = FirstBlock(static_cast<Control*>(pool));
  while (SizeOf(pBlock) != 0)
  {
    bool bUsed = !IsFree(pBlock);
    if (pWalker)
      pWalker(PayloadOf(pBlock), SizeOf(pBlock), bUsed, pUser);
    else
      CR_PRINT(Corvel::g_chDebug, "\t%p %s size: %zx\n", static_cast<void*>(PayloadOf(pBlock)),
               bUsed ? "used" : "free", SizeOf(pBlock));
    pBlock = NextPhys(pBlock);
  }
}

size_t tlsf_block_size(const void* pPtr)
{
  return SizeOf(BlockOf(pPtr));
}
