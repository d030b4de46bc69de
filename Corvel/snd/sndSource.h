// The bytes of one sound file: the file system's own copy in memory when it
// has one, else reads through the open block. Used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Corvel/core/crRefCounted.h"
#include "Corvel/fs/fsFileSystem.h"

namespace Corvel {

class SoundSource
{
public:
  // Over the block, or over its memory when it shows its bytes.
  explicit SoundSource(RCPtr<IBlock> block);
  // Over memory that stays valid while the source lives (pKeep may hold it).
  SoundSource(const void* pData, uint64_t uSize, RCPtr<IBlock> keep = RCPtr<IBlock>());
  ~SoundSource();

  uint64_t GetSize() const { return m_uSize; }
  // Copies up to uCount bytes from uOffset into pBuffer and writes how many
  // it copied: kSndOk, or kSndErrFileEof when fewer than asked came (also
  // for an offset at or behind the end, and for a failing block).
  int32_t Read(uint64_t uOffset, void* pBuffer, size_t uCount, size_t* pCopied);
  // The bytes copied, 0 at the end (the form the decoders want).
  size_t ReadSome(uint64_t uOffset, void* pBuffer, size_t uCount);

private:
  RCPtr<IBlock> m_Block;
  const uint8_t* m_pData = nullptr;
  uint64_t m_uSize = 0;
};

// Opens a sound file for reading: the name as asked, else the same name with
// the extension "ogg", then "wav"; null when none of them opens.
RCPtr<IBlock> OpenSoundBlock(const std::string& name);

} // namespace Corvel
