// The block pool: header, allocation table, handles and the open-block list.
#include "Corvel/fs/fsPool.h"

#include <cstring>

#include "Corvel/core/crDebug.h"
#include "Corvel/fs/fsPoolImpl.h"

namespace Corvel {

namespace {

ErrorCategory PoolError(const char* pDetails) { return SetError(Err::PoolError, "%s", pDetails); }
ErrorCategory BadPool() { return SetError(Err::InvalidFormat, "Invalid blockpool"); }

// More span slots than any pool needs; n only comes from the file.
constexpr uint32_t kMaxN = 4096;

uint32_t GetPoolU32(const uint8_t* p)
{
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutPoolU32(uint8_t* p, uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    p[i] = uint8_t(v >> (8 * i));
}

// Spans are copied between the table and Span arrays with memcpy, so padding here would change the
// file format.
static_assert(sizeof(CBlockPool::Span) == 8, "spans are stored as they lie in memory (little-endian)");

} // namespace

CBlockPool::~CBlockPool()
{
  // Flush returns null on success, so the message appears only on failure. A pool whose Open
  // failed is not written back.
  if (m_bOpened && Flush())
    CR_PRINT_ERROR(Debug::g_chDebug, "Block pool lost changes: %s", GetThreadErrorText());
  delete m_pTableBlock;
  delete m_pFreeList;
}

ErrorCategory CBlockPool::Create(RCPtr<IBlock> pFile, uint32_t uN)
{
  // For n = 8 this is 28 + 64 = 92 bytes. The words left at zero mean no released handle, an empty
  // free list and no root.
  uint32_t uHeaderSize = kHeaderBytes + 8 * uN;
  std::vector<uint8_t> header(uHeaderSize, 0);
  PutPoolU32(&header[0], kMagic);
  PutPoolU32(&header[4], uHeaderSize);
  PutPoolU32(&header[8], uN);
  ErrorCategory err = pFile->SetSize(uHeaderSize);
  if (!err)
    err = pFile->Write(0, header.data(), uHeaderSize);
  return err ? err : Open(pFile);
}

ErrorCategory CBlockPool::Open(RCPtr<IBlock> pFile)
{
  m_pFile = pFile;
  uint32_t uFileSize = pFile->GetSize();
  if (uFileSize < kHeaderBytes)
    return BadPool();
  uint8_t raw[kHeaderBytes];
  ErrorCategory err = pFile->Read(0, raw, kHeaderBytes);
  if (err)
    return err;
  for (uint32_t i = 0; i < 7; ++i)
    m_header[i] = GetPoolU32(raw + 4 * i);
  uint32_t uN = m_header[2];
  // n is bounded before 8 * uN is computed, which could otherwise wrap in 32 bits and pass the
  // size test. Zero is refused because GetHandleCount divides by n.
  if (m_header[0] != kMagic || uN == 0 || uN > kMaxN || kHeaderBytes + 8 * uN > uFileSize)
    return BadPool();
  m_pFreeList = new FreeList(pFile, kHeaderBytes + 8 * uN, m_header[4], m_header[5]);
  if (!m_pFreeList)
    return SetError(Err::AllocationError, "no memory for a free list");
  if ((err = LoadTable()))
    return err;
  // Set last, so the destructor does not flush a pool that was only partly read.
  m_bOpened = true;
  return nullptr;
}

ErrorCategory CBlockPool::LoadTable()
{
  m_pTableBlock = new Block(this, 0);
  if (!m_pTableBlock)
    return SetError(Err::AllocationError, "no memory for the allocation table");
  if (m_pTableBlock->Init())
    return BadPool();
  m_uFirstFree = m_header[3] ? m_header[3] : kNoHandle;
  m_table.resize(m_pTableBlock->GetSize());
  ErrorCategory err = m_table.empty() ? nullptr : m_pTableBlock->Read(0, m_table.data(), uint32_t(m_table.size()));
  m_bTableDirty = false;
  return err;
}

ErrorCategory CBlockPool::CheckSpans(const Span* pSlots, int32_t& nCount) const
{
  uint64_t uFileSize = m_pFile->GetSize();
  uint64_t uSum = 0;
  nCount = 0;
  while (uint32_t(nCount) < GetN() && pSlots[nCount].uSize != 0) {
    const Span& s = pSlots[nCount];
    // The sums are made in 64 bits so that an offset near 4 GB plus a size cannot wrap back into
    // the file.
    if (s.uOffset < kHeaderBytes + 8ull * GetN() || uint64_t(s.uOffset) + s.uSize > uFileSize)
      return PoolError("span past the end of the pool");
    uSum += s.uSize;
    ++nCount;
  }
  // Spans that each fit the file can still exceed 32 bits together when they overlap, and a
  // block's size is a uint32_t.
  if (uSum > 0xFFFFFFFFull)
    return PoolError("block larger than 4 GB");
  return nullptr;
}

ErrorCategory CBlockPool::ReadRecord(uint32_t uHandle, Span* pSlots) const
{
  uint64_t uRecord = 8ull * GetN();
  if (uHandle == 0 || uHandle > GetHandleCount())
    return PoolError("invalid handle");
  std::memcpy(pSlots, &m_table[(uHandle - 1) * uRecord], uRecord);
  // An empty block has 0 in both words of its first slot, a filled one in neither. A released
  // record has an offset without a size, so this test refuses it.
  if ((pSlots[0].uOffset == 0) != (pSlots[0].uSize == 0))
    return PoolError("invalid handle");
  // Slots behind the first unused one carry nothing.
  bool bEnded = false;
  for (uint32_t i = 0; i < GetN(); ++i) {
    bEnded = bEnded || pSlots[i].uSize == 0;
    if (bEnded)
      pSlots[i] = Span{0, 0};
  }
  return nullptr;
}

void CBlockPool::WriteRecord(uint32_t uHandle, const Span* pSlots)
{
  uint64_t uRecord = 8ull * GetN();
  std::memcpy(&m_table[(uHandle - 1) * uRecord], pSlots, uRecord);
  m_bTableDirty = true;
}

bool CBlockPool::IsReleasedRecord(uint32_t uHandle) const
{
  if (uHandle == 0 || uHandle > GetHandleCount())
    return false;
  // Released form: the first offset holds the next released handle or kNoHandle, and the rest of
  // the record is 0.
  const uint8_t* p = &m_table[(uHandle - 1) * 8ull * GetN()];
  if (GetPoolU32(p) == 0 || GetPoolU32(p + 4) != 0)
    return false;
  for (uint32_t i = 8; i < 8 * GetN(); ++i)
    if (p[i])
      return false;
  return true;
}

void CBlockPool::SetRootHandle(uint32_t uHandle)
{
  if (m_header[6] != uHandle) {
    m_header[6] = uHandle;
    m_bHeaderDirty = true;
  }
}

ErrorCategory CBlockPool::AllocHandle(uint32_t& uHandle)
{
  uint64_t uRecord = 8ull * GetN();
  if (m_uFirstFree != kNoHandle) {
    uint32_t h = m_uFirstFree;
    // A chain that leads anywhere but to a released record is dropped: its
    // handles would otherwise be handed out twice.
    m_uFirstFree = kNoHandle;
    if (IsReleasedRecord(h)) {
      uint8_t* p = &m_table[(h - 1) * uRecord];
      uint32_t uNext = GetPoolU32(p);
      m_uFirstFree = uNext ? uNext : kNoHandle;
      // IsReleasedRecord found the other slots zero, so clearing the first one leaves the record
      // of an empty block.
      std::memset(p, 0, 8);
      // FlushTable stores m_uFirstFree only when the table is dirty, so a change to the chain must
      // mark it.
      m_bTableDirty = true;
      uHandle = h;
      return nullptr;
    }
  }
  uint32_t uCount = GetHandleCount();
  // The new handle must stay below kNoHandle and the table's bytes must fit 32 bits. With n = 8
  // the second limit comes first, at 67,108,863 handles.
  if (uint64_t(uCount) + 1 >= 0xFFFFFFFFull || (uint64_t(uCount) + 1) * uRecord > 0xFFFFFFFFull)
    return PoolError("pool can not support more handles");
  m_table.resize(m_table.size() + uRecord, 0);
  m_bTableDirty = true;
  uHandle = uCount + 1;
  return nullptr;
}

ErrorCategory CBlockPool::FreeHandle(uint32_t uHandle)
{
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // An open block has its own span list and would go on using the freed ranges.
    if (FindOpen(uHandle))
      return PoolError("not closed!");
  }
  std::vector<Span> slots(GetN());
  ErrorCategory err = ReadRecord(uHandle, slots.data());
  int32_t nCount = 0;
  // The whole record is checked before the first span is freed, so a malformed one leaves the free
  // list untouched.
  if (err || (err = CheckSpans(slots.data(), nCount)))
    return err;
  for (int32_t i = 0; i < nCount; ++i)
    if ((err = m_pFreeList->FreeSpan(slots[i].uOffset, slots[i].uSize)))
      return err;
  std::fill(slots.begin(), slots.end(), Span{0, 0});
  // Puts the handle at the head of the chain: after freeing 2, then 5, record 5 holds 2 and
  // AllocHandle gives 5 first. The chain ends with kNoHandle, not 0, because an offset of 0 would
  // read as an empty block.
  slots[0].uOffset = m_uFirstFree;
  WriteRecord(uHandle, slots.data());
  m_uFirstFree = uHandle;
  return nullptr;
}

CBlockPool::Block* CBlockPool::FindOpen(uint32_t uHandle) const
{
  auto it = m_openBlocks.find(uHandle);
  return it == m_openBlocks.end() ? nullptr : it->second;
}

void CBlockPool::Unlink(Block* pBlock)
{
  auto it = m_openBlocks.find(pBlock->GetHandle());
  if (it != m_openBlocks.end() && it->second == pBlock) {
    m_openBlocks.erase(it);
    return;
  }
  SetError(Err::PoolError, "block is not in list");
  CR_PRINT_ERROR(Debug::g_chDebug, "Pool block %u: block is not in list", pBlock->GetHandle());
}

ErrorCategory CBlockPool::OpenBlock(RCPtr<IBlock>& out, uint32_t uHandle)
{
  // The FS lock is taken before m_lock; code that needs both must keep this order to avoid a
  // deadlock.
  FS::ScopedFSLock fsLock;
  std::lock_guard<std::mutex> lock(m_lock);
  if (Block* p = FindOpen(uHandle)) {
    out = p;
    return nullptr;
  }
  if (uHandle == 0) // the allocation table is no user's block
    return PoolError("invalid handle");
  Block* p = new Block(this, uHandle);
  if (!p)
    return SetError(Err::AllocationError, "no memory for a pool block");
  ErrorCategory err = p->Init();
  if (err) {
    delete p;
    return err;
  }
  m_openBlocks[uHandle] = p;
  out = p;
  return nullptr;
}

uint32_t CBlockPool::GetBlockHandle(IBlock* pBlock)
{
  Block* p = dynamic_cast<Block*>(pBlock);
  return p && p->GetPool() == this ? p->GetHandle() : 0;
}

ErrorCategory CBlockPool::FlushTable()
{
  if (!m_bTableDirty)
    return nullptr;
  uint32_t uLength = uint32_t(m_table.size());
  ErrorCategory err = m_pTableBlock->SetSize(uLength);
  if (err || (uLength && (err = m_pTableBlock->Write(0, m_table.data(), uLength))))
    return err;
  m_bTableDirty = false;
  if ((err = m_pTableBlock->Flush()))
    return err;
  // Comes after the block's Flush, which gives back slack and so can change the spans. They go
  // straight behind the 28 header bytes, which Flush writes separately.
  if ((err = m_pFile->Write(kHeaderBytes, m_pTableBlock->GetSpans(), 8 * GetN())))
    return err;
  if (m_header[3] != m_uFirstFree) {
    m_header[3] = m_uFirstFree;
    m_bHeaderDirty = true;
  }
  return nullptr;
}

ErrorCategory CBlockPool::Flush()
{
  if (!m_bOpened)
    return nullptr;
  // The order matters: resizing the table's block can take or free ranges, so the free list is
  // stored afterwards, and the header last because it records where that list lies.
  ErrorCategory err = FlushTable();
  if (err)
    return err;
  uint32_t uOffset, uCount;
  if ((err = m_pFreeList->Store(uOffset, uCount)))
    return err;
  if (uOffset != m_header[4] || uCount != m_header[5]) {
    m_header[4] = uOffset;
    m_header[5] = uCount;
    m_bHeaderDirty = true;
  }
  if (m_bHeaderDirty) {
    uint8_t raw[kHeaderBytes];
    for (uint32_t i = 0; i < 7; ++i)
      PutPoolU32(raw + 4 * i, m_header[i]);
    if ((err = m_pFile->Write(0, raw, kHeaderBytes)))
      return err;
    m_bHeaderDirty = false;
  }
  return nullptr;
}

namespace {

ErrorCategory MakePool(RCPtr<IPool>& out, RCPtr<IBlock> pFile, bool bCreate)
{
  out.Reset();
  CBlockPool* p = new CBlockPool();
  if (!p)
    return SetError(Err::AllocationError, "no memory for a block pool");
  // Holds a reference from here on, so a failed Create or Open destroys the pool on return, while
  // on success out keeps it alive.
  RCPtr<CBlockPool> pHold(p);
  ErrorCategory err = !pFile ? SetError(Err::PoolError, "no pool file") : bCreate ? p->Create(pFile, 8) : p->Open(pFile);
  if (!err)
    out = p;
  return err;
}

} // namespace

ErrorCategory OpenBlockPool(RCPtr<IPool>& out, RCPtr<IBlock> pFile)
{
  return MakePool(out, pFile, false);
}

ErrorCategory CreateBlockPool(RCPtr<IPool>& out, RCPtr<IBlock> pFile)
{
  return MakePool(out, pFile, true);
}

} // namespace Corvel
