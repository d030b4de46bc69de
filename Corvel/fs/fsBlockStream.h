// Streams over blocks. They keep only a position and buffer nothing; a write
// stream grows its block in steps of at least 1 MB and cuts it back to the
// bytes written when it is destroyed.
#pragma once

#include "Corvel/fs/fsFileSystem.h"
#include "Corvel/fs/fsStream.h"

namespace Corvel {

class CReadBlockStream : public IReadStream, public virtual CFSRefCounted
{
public:
  explicit CReadBlockStream(RCPtr<IBlock> block) : m_pBlock(block) {}
  ErrorCategory Read(void* pDest, uint32_t uSize) override;
  ErrorCategory Skip(uint32_t uSize) override;

private:
  RCPtr<IBlock> m_pBlock;
  uint32_t m_uPosition = 0;
};

class CWriteBlockStream : public IWriteStream, public virtual CFSRefCounted
{
public:
  CWriteBlockStream(RCPtr<IBlock> block, uint32_t uPosition) : m_pBlock(block), m_uPosition(uPosition) {}
  ~CWriteBlockStream() override;
  ErrorCategory Write(const void* pSrc, uint32_t uSize) override;
  ErrorCategory Skip(uint32_t uSize) override;

private:
  // Makes room for uSize bytes at the position.
  ErrorCategory Reserve(uint32_t uSize);

  RCPtr<IBlock> m_pBlock;
  bool m_bGrown = false;
  uint32_t m_uPosition;
};

// Streams at position 0 (read, write) or at the block's size (append);
// out is null when memory runs out.
void CreateReadBlockStream(RCPtr<IReadStream>& out, RCPtr<IBlock> block);
void CreateWriteBlockStream(RCPtr<IWriteStream>& out, RCPtr<IBlock> block);
void CreateAppendBlockStream(RCPtr<IWriteStream>& out, RCPtr<IBlock> block);

} // namespace Corvel
