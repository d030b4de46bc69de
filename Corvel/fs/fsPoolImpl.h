// The block pool's private classes: the pool, its pool blocks and its free
// list. Only the pool's own sources and its tests include this header.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Corvel/fs/fsPool.h"

namespace Corvel {

class CBlockPool : public IPool, public CFSRefCounted
{
public:
  static constexpr uint32_t kMagic = 0x4C555042; // "BPUL"
  static constexpr uint32_t kHeaderBytes = 28;
  static constexpr uint32_t kNoHandle = 0xFFFFFFFFu;
  static constexpr uint32_t kGrowth = 1024; // slack reserved by growth

  struct Span
  {
    uint32_t uOffset;
    uint32_t uSize;
  };

  // The unused ranges of the pool file, sorted by offset, merged, never
  // reaching the used end; read from the file on first need.
  class FreeList
  {
  public:
    // uDataStart: where block data may begin (behind the header).
    FreeList(IBlock* pFile, uint32_t uDataStart, uint32_t uStoredOffset, uint32_t uStoredCount)
        : m_uStoredCount(uStoredCount), m_uStoredOffset(uStoredOffset), m_pFile(pFile), m_uDataStart(uDataStart)
    {
    }

    ErrorCategory NewSpan(uint32_t uSize, uint32_t& uOffset);
    ErrorCategory FreeSpan(uint32_t uOffset, uint32_t uSize);
    ErrorCategory TakeSpanAt(uint32_t uOffset, uint32_t uSize, bool& bTaken);
    // Free bytes beginning at uOffset; 0xFFFFFFFF at the used end (unbounded).
    ErrorCategory FreeBytesAt(uint32_t uOffset, uint32_t& uBytes);
    ErrorCategory Store(uint32_t& uOffset, uint32_t& uCount);

    const std::vector<Span>& GetSpans() const { return m_spans; }
    uint32_t GetUsedEnd() const { return m_uUsedEnd; }

  private:
    ErrorCategory Load();
    ErrorCategory Append(uint32_t uSize, uint32_t& uOffset);
    size_t FindFrom(uint32_t uOffset) const; // first span at or after uOffset

    bool m_bLoaded = false;
    bool m_bDirty = false;
    std::vector<Span> m_spans;
    uint32_t m_uStoredCount;
    uint32_t m_uStoredOffset;
    IBlock* m_pFile; // the pool holds the reference
    uint32_t m_uDataStart;
    uint32_t m_uUsedEnd = 0;
    uint32_t m_uFileSize = 0;
  };

  // The bytes of one handle, in at most n spans. Handle 0 is the allocation
  // table, whose spans lie in the header.
  class Block : public IBlock
  {
  public:
    // Reads the handle's spans; check the result with Init.
    Block(CBlockPool* pPool, uint32_t uHandle);
    ~Block() override;
    ErrorCategory Init();

    int32_t AddRef() override;
    // The last release leaves the pool's open-block list under the pool
    // lock, so OpenBlock never hands out a dying block.
    int32_t Release() override;
    int32_t GetRefCount() const override { return m_nRefCount.load(std::memory_order_relaxed); }

    ErrorCategory Read(uint32_t uOffset, void* pDest, uint32_t uSize) override;
    ErrorCategory Write(uint32_t uOffset, const void* pSrc, uint32_t uSize) override;
    uint32_t GetSize() override { return m_uSize; }
    ErrorCategory SetSize(uint32_t uSize) override;
    // Gives the slack back and writes the span list into the table.
    ErrorCategory Flush() override;
    void* GetMemory() override;

    uint32_t GetHandle() const { return m_uHandle; }
    CBlockPool* GetPool() const { return m_pOwner; }
    const Span* GetSpans() const { return m_slots.data(); }
    int32_t GetSpanCount() const { return m_nCount; }
    uint32_t GetCapacity() const { return m_uCapacity; }


  private:
    friend class CBlockPool;
    ErrorCategory Transfer(uint32_t uOffset, uint8_t* pRead, const uint8_t* pWrite, uint32_t uSize);
    ErrorCategory Shrink(uint32_t uSize);
    ErrorCategory Grow(uint32_t uSize, bool& bDone, bool bInPlaceOnly);
    ErrorCategory GrowInPlace(uint32_t uSize, bool& bDone);
    ErrorCategory GrowNewSpan(uint32_t uSize, bool& bDone);
    ErrorCategory Relocate(uint32_t uSize);
    ErrorCategory Compact(bool& bMerged);
    ErrorCategory MergeBefore(int32_t i, bool& bDone);
    ErrorCategory MergeAfter(int32_t i, bool& bDone);
    ErrorCategory MovePair(int32_t i);
    ErrorCategory GiveBackSlack();
    void RemoveSlot(int32_t i);
    uint32_t UsedOfLast() const;

    std::atomic<int32_t> m_nRefCount{0};
    RCPtr<CBlockPool> m_pPool; // null for the allocation table, which the pool owns
    CBlockPool* m_pOwner;
    uint32_t m_uHandle;
    std::vector<Span> m_slots; // n slots, the first m_nCount in use
    int32_t m_nCount = 0;
    uint32_t m_uN;
    bool m_bSpansDirty = false;
    uint32_t m_uSize = 0;
    uint32_t m_uCapacity = 0; // sum of the span sizes, never below the size
    ErrorCategory m_initError = nullptr;
  };

  CBlockPool() = default;
  ~CBlockPool() override;

  ErrorCategory Create(RCPtr<IBlock> pFile, uint32_t uN);
  ErrorCategory Open(RCPtr<IBlock> pFile);

  uint32_t GetRootHandle() override { return m_header[6]; }
  void SetRootHandle(uint32_t uHandle) override;
  ErrorCategory AllocHandle(uint32_t& uHandle) override;
  ErrorCategory FreeHandle(uint32_t uHandle) override;
  ErrorCategory OpenBlock(RCPtr<IBlock>& out, uint32_t uHandle) override;
  uint32_t GetBlockHandle(IBlock* pBlock) override;
  ErrorCategory Flush() override;

  uint32_t GetN() const { return m_header[2]; }
  uint32_t GetHandleCount() const { return uint32_t(m_table.size() / (8ull * GetN())); }
  IBlock* GetFile() const { return m_pFile.Get(); }
  FreeList& GetFreeList() { return *m_pFreeList; }

private:
  friend class Block;
  ErrorCategory LoadTable();
  ErrorCategory FlushTable();
  // The spans of handle h (n slots); "invalid handle" for bad handles.
  ErrorCategory ReadRecord(uint32_t uHandle, Span* pSlots) const;
  void WriteRecord(uint32_t uHandle, const Span* pSlots);
  // Checks spans read from the file: in use, behind the header, inside the file.
  ErrorCategory CheckSpans(const Span* pSlots, int32_t& nCount) const;
  bool IsReleasedRecord(uint32_t uHandle) const;
  Block* FindOpen(uint32_t uHandle) const;
  void Unlink(Block* pBlock);

  RCPtr<IBlock> m_pFile;
  bool m_bOpened = false;
  uint32_t m_header[7] = {};
  bool m_bHeaderDirty = false;
  FreeList* m_pFreeList = nullptr;
  Block* m_pTableBlock = nullptr; // handle 0, owned
  uint32_t m_uFirstFree = kNoHandle;
  std::vector<uint8_t> m_table; // the whole allocation table
  bool m_bTableDirty = false;
  std::unordered_map<uint32_t, Block*> m_openBlocks; // by handle, no references
  mutable std::mutex m_lock;      // guards the open-block list
};

} // namespace Corvel
