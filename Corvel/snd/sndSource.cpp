// Sound file bytes and the result names.
#include "Corvel/snd/sndSource.h"

#include <algorithm>
#include <cstring>

#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsFileSystem.h"
#include "Corvel/snd/sndResult.h"

namespace Corvel {

// Serves the bytes of a sound file by offset, opens such files with fallbacks on the extension,
// and turns result codes into text. OpenSoundBlock yields a block, a SoundSource wraps it, and
// ReadSome is Read without the status. The constructors settle through m_pData whether Read copies
// from memory or goes through the block.
const char* GetSoundResultName(int32_t nResult)
{
  switch (nResult) {
  case kSndOk:
    return "FMOD_OK";
  case kSndErrFileBad:
    return "FMOD_ERR_FILE_BAD";
  case kSndErrFileEof:
    return "FMOD_ERR_FILE_EOF";
  case kSndErrMemory:
    return "FMOD_ERR_MEMORY";
  case kSndErrOutputCreateBuffer:
    return "FMOD_ERR_OUTPUT_CREATEBUFFER";
  default:
    return "unknown fmod error";
  }
}

SoundSource::SoundSource(RCPtr<IBlock> block) : m_Block(std::move(block))
{
  // A null block gives size 0, so Read returns before it could reach m_Block.
  m_uSize = m_Block ? m_Block->GetSize() : 0;
  m_pData = m_Block ? static_cast<const uint8_t*>(m_Block->GetMemory()) : nullptr;
}

SoundSource::SoundSource(const void* pData, uint64_t uSize, RCPtr<IBlock> keep)
    : m_Block(std::move(keep)), m_pData(static_cast<const uint8_t*>(pData)), m_uSize(uSize)
{
}

SoundSource::~SoundSource() = default;

int32_t SoundSource::Read(uint64_t uOffset, void* pBuffer, size_t uCount, size_t* pCopied)
{
  *pCopied = 0;
  // Tested first so that the subtraction below cannot wrap.
  if (uOffset >= m_uSize)
    return uCount == 0 ? kSndOk : kSndErrFileEof;
  // With a size of 100, asking for 50 bytes at offset 80 copies 20 and returns kSndErrFileEof.
  size_t uTake = size_t(std::min<uint64_t>(uCount, m_uSize - uOffset));
  if (m_pData)
    memcpy(pBuffer, m_pData + uOffset, uTake);
  else if (m_Block->Read(uint32_t(uOffset), pBuffer, uint32_t(uTake)) != nullptr)
    return kSndErrFileEof;
  *pCopied = uTake;
  return uTake < uCount ? kSndErrFileEof : kSndOk;
}

size_t SoundSource::ReadSome(uint64_t uOffset, void* pBuffer, size_t uCount)
{
  size_t uCopied = 0;
  Read(uOffset, pBuffer, uCount, &uCopied);
  return uCopied;
}

RCPtr<IBlock> OpenSoundBlock(const std::string& name)
{
  RCPtr<IBlock> block;
  uint32_t uMode = FS::OPEN_READ | FS::OPEN_SHARE_READ;
  if (FS::Open(block, name.c_str(), uMode) == nullptr)
    return block;
  // The dot stays in the base: "music.mp3" gives "music.", then "music.ogg" and "music.wav".
  size_t uDot = name.rfind('.');
  std::string base = uDot == std::string::npos ? name : name.substr(0, uDot + 1);
  for (const char* pExtension : {"ogg", "wav"})
    if (FS::Open(block, (base + pExtension).c_str(), uMode) == nullptr)
      return block;
  return RCPtr<IBlock>();
}

} // namespace Corvel
