// Read and write streams over blocks.
#include "Corvel/fs/fsBlockStream.h"

#include <new>

#include "Corvel/core/crDebug.h"

namespace Corvel {

namespace {

// Reads and writes a block as a sequential stream by keeping a position that each successful call
// moves on. A read past the block's end fails as a whole, while a write or skip on the write side
// first has Reserve enlarge the block. The spare room this leaves stays until the destructor cuts
// the block at the final position.
constexpr uint32_t kGrowStep = 1048576;

// Subtracting instead of adding keeps huge sizes from wrapping: at position 100 with size
// 0xFFFFFFF0 the sum would be 84 and pass. The first test keeps the subtraction from going below
// zero.
bool OutOfBounds(uint32_t uPosition, uint32_t uSize, uint32_t uBlockSize)
{
  return uPosition > uBlockSize || uSize > uBlockSize - uPosition;
}

} // namespace

ErrorCategory CReadBlockStream::Read(void* pDest, uint32_t uSize)
{
  if (OutOfBounds(m_uPosition, uSize, m_pBlock->GetSize()))
    return SetError(Err::BlockError, "boundary check error");
  if (ErrorCategory err = m_pBlock->Read(m_uPosition, pDest, uSize))
    return err;
  m_uPosition += uSize;
  return nullptr;
}

ErrorCategory CReadBlockStream::Skip(uint32_t uSize)
{
  if (OutOfBounds(m_uPosition, uSize, m_pBlock->GetSize()))
    return SetError(Err::BlockError, "boundary check error");
  m_uPosition += uSize;
  return nullptr;
}

CWriteBlockStream::~CWriteBlockStream()
{
  // A block that never grew keeps its size, so overwriting its start does not cut off the rest. A
  // destructor can't return the error, so it is reported.
  if (m_bGrown && m_pBlock->SetSize(m_uPosition))
    Debug::ReportErrorCheck(__FILE__, __LINE__);
}

ErrorCategory CWriteBlockStream::Reserve(uint32_t uSize)
{
  uint32_t uBlockSize = m_pBlock->GetSize();
  if (!OutOfBounds(m_uPosition, uSize, uBlockSize))
    return nullptr;
  uint32_t uEnd = m_uPosition + uSize;
  if (uEnd < m_uPosition)
    return SetError(Err::BlockError, "block size is restricted to uint32!");
  uint32_t uNewSize = uBlockSize + kGrowStep;
  // An empty block asked for 3 MB gets exactly 3 MB, since one step is too little; near 4 GB the
  // step itself wraps and the exact end is used too.
  if (uNewSize < uEnd || uNewSize < uBlockSize)
    uNewSize = uEnd;
  if (ErrorCategory err = m_pBlock->SetSize(uNewSize))
    return err;
  m_bGrown = true;
  return nullptr;
}

ErrorCategory CWriteBlockStream::Write(const void* pSrc, uint32_t uSize)
{
  if (ErrorCategory err = Reserve(uSize))
    return err;
  if (ErrorCategory err = m_pBlock->Write(m_uPosition, pSrc, uSize))
    return err;
  m_uPosition += uSize;
  return nullptr;
}

ErrorCategory CWriteBlockStream::Skip(uint32_t uSize)
{
  if (ErrorCategory err = Reserve(uSize))
    return err;
  m_uPosition += uSize;
  return nullptr;
}

void CreateReadBlockStream(RCPtr<IReadStream>& out, RCPtr<IBlock> block)
{
  out = new (std::nothrow) CReadBlockStream(block);
}

void CreateWriteBlockStream(RCPtr<IWriteStream>& out, RCPtr<IBlock> block)
{
  out = new (std::nothrow) CWriteBlockStream(block, 0);
}

void CreateAppendBlockStream(RCPtr<IWriteStream>& out, RCPtr<IBlock> block)
{
  out = new (std::nothrow) CWriteBlockStream(block, block->GetSize());
}

} // namespace Corvel
