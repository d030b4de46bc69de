// The mixer back end's files: opening and measuring sounds, the files that
// failed, background loads and the length tables.
#include "Corvel/snd/sndSdlLib.h"

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/snd/sndResult.h"
#include "Corvel/snd/sndSdlLib_internal.h"
#include "Corvel/snd/sndSource.h"

namespace Corvel {

// Opens and measures sound files and remembers the outcome, so that repeated questions cost no
// file access. Blocking and background opens both go through OpenSoundFile, which publishes its
// outcome in the file's nState. Background loads wait in m_Preloaded until a start takes them,
// they fail or they are freed. The duration table fills m_Lengths in advance, which lets a length
// be answered without opening the sound.
SoundLengthMap g_soundFileSizes;

namespace {

constexpr uint32_t kMaxTableBytes = 64u << 20;

} // namespace

int32_t OpenSoundFile(SdlSoundLib::SoundFile& file)
{
  RCPtr<IBlock> block = OpenSoundBlock(file.name);
  if (block)
    file.decoder = OpenSoundDecoder(std::make_unique<SoundSource>(block));
  int32_t nResult = file.decoder ? kSndOk : kSndErrFileBad;
  file.nResult.store(nResult, std::memory_order_relaxed);
  // Stored last and with release, so a thread that reads the new state with acquire also sees the
  // decoder and nResult.
  file.nState.store(file.decoder ? kOpenReady : kOpenError, std::memory_order_release);
  return nResult;
}

int32_t SdlSoundLib::CreateSound(const std::string& name, bool bNonBlocking, std::shared_ptr<SoundFile>& out)
{
  out.reset();
  // A name that failed is not tried again until Reload clears the set.
  if (m_BadFiles.count(name))
    return kSndErrFileBad;
  auto file = std::make_shared<SoundFile>();
  file->name = name;
  int32_t nResult = kSndErrFileBad;
  // Names of four characters or fewer fail unopened: ".ogg" is refused, "a.ogg" is tried.
  if (name.size() > 4 && bNonBlocking) {
    // The job holds its own reference, so the file lives until the open ends even if the caller
    // drops it. Success here means only that the job was queued; a later failure shows in nState.
    m_Streamer.AddJob([file] { OpenSoundFile(*file); });
    nResult = kSndOk;
  } else if (name.size() > 4) {
    nResult = OpenSoundFile(*file);
  }
  if (nResult != kSndOk) {
    CR_PRINT(g_chDebug, "[FMOD] CreateSound failed for file %s: %s", name.c_str(), GetSoundResultName(nResult));
    m_BadFiles.insert(name);
    return nResult;
  }
  out = std::move(file);
  return kSndOk;
}

int32_t SdlSoundLib::GetLength(const std::string& name, int32_t* pLength, std::shared_ptr<SoundFile>& sound)
{
  auto it = m_Lengths.find(NormaliseSoundName(name));
  if (it != m_Lengths.end()) {
    *pLength = it->second;
    // sound stays empty on this path, which tells Play that it still has to open the file.
    return kSndOk;
  }
  // The opened file is handed back through sound, so a start that needed the length does not open
  // it twice.
  if (int32_t nResult = CreateSound(name, false, sound))
    return nResult;
  *pLength = sound->decoder->GetLengthMs();
  m_Lengths[NormaliseSoundName(name)] = *pLength;
  return kSndOk;
}

int32_t SdlSoundLib::GetFileLength(const char* pFile)
{
  std::shared_ptr<SoundFile> sound;
  int32_t nLength = -1;
  return GetLength(pFile, &nLength, sound) == kSndOk ? nLength : -1;
}

int32_t SdlSoundLib::StartPreload(const char* pFile, uint32_t)
{
  std::string key = NormaliseSoundName(pFile);
  // An entry that exists, even one still loading, is kept and no second open is started.
  if (!m_Preloaded.count(key)) {
    std::shared_ptr<SoundFile> sound;
    if (CreateSound(pFile, true, sound) != kSndOk)
      return kPreloadFailed;
    m_Preloaded[key] = sound;
  }
  return GetPreloadState(pFile);
}

int32_t SdlSoundLib::GetPreloadState(const char* pFile)
{
  std::string key = NormaliseSoundName(pFile);
  auto it = m_Preloaded.find(key);
  if (it == m_Preloaded.end())
    return kPreloadFailed;
  if (m_Lengths.count(key))
    return kPreloadLoaded;
  switch (it->second->nState.load(std::memory_order_acquire)) {
  case kOpenReady:
    // The length is noted at the first poll that finds the file ready.
    m_Lengths[key] = it->second->decoder->GetLengthMs();
    return kPreloadLoaded;
  case kOpenError:
    // Removing the failed entry lets a later StartPreload try the name again.
    m_Preloaded.erase(it);
    return kPreloadFailed;
  default:
    return kPreloadLoading;
  }
}

void SdlSoundLib::FreePreload(const char* pFile)
{
  m_Preloaded.erase(NormaliseSoundName(pFile));
}

void SdlSoundLib::Reload()
{
  CR_PRINT(g_chDebug, "[SND] reload");
  // Only the failed names are forgotten; known lengths and background loads stay.
  m_BadFiles.clear();
}

bool SdlSoundLib::ReadWholeFile(const char* pPath, std::vector<uint8_t>& out)
{
  RCPtr<IBlock> block;
  // FS::Open and Read return null for success.
  if (FS::Open(block, pPath, FS::OPEN_READ | FS::OPEN_SHARE_READ) != nullptr)
    return false;
  uint32_t uSize = block->GetSize();
  // The size is checked before the buffer grows. An empty file counts as read, without a Read
  // call.
  if (uSize > kMaxTableBytes)
    return false;
  out.resize(uSize);
  return uSize == 0 || block->Read(0, out.data(), uSize) == nullptr;
}

void SdlSoundLib::LoadLengthTables(const char* pDurations, const char* pSizes)
{
  std::vector<uint8_t> bytes;
  // Either name may be null or empty to skip that table. A file that cannot be read leaves its map
  // as it was.
  if (pSizes && *pSizes) {
    CR_PRINT(g_chDebug, "[SND load filesizes] %s", pSizes);
    if (ReadWholeFile(pSizes, bytes))
      ParseSoundSizes(bytes.data(), bytes.size(), g_soundFileSizes);
  }
  if (pDurations && *pDurations) {
    CR_PRINT(g_chDebug, "[SND load durations] %s", pDurations);
    if (ReadWholeFile(pDurations, bytes))
      ParseSoundDurations(bytes.data(), bytes.size(), GetCurrentLanguage(), m_Lengths);
  }
}

} // namespace Corvel
