// Fallback texture sets read from atlas folders.
#include "Vistra/texture/txFallbackTextureSet.h"

#include <cstring>
#include <set>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Vistra/texture/txTextureLowLevel.h"
#include "Vistra/texture/txTextureManager.h"

namespace Vistra {

using namespace vd3d;

namespace {

// Builds a table from texture handle to a rectangle inside a shared atlas and answers draws and
// size queries from it. Index records are filtered by the accepted names, so the name list has to
// be read before the indexes it should filter. Loading runs in steps: start the reads, poll until
// none is running, and later release the textures. Entries of one atlas share its texture, and a
// single one carries the read. A handle without an entry gets atlas -1, the full rectangle and a
// null texture.
const float kWholeAtlas[4] = {0, 0, 1, 1};
constexpr uint32_t kAtlasMagic = 0x41544C53; // "SLTA"
constexpr uint32_t kLongestName = 1024;      // names and file names stay below this

// Sequential little-endian reads over a whole file; false once it runs out.
struct IndexReader
{
  const std::vector<uint8_t>& bytes;
  size_t uAt = 0;

  bool U32(uint32_t& u)
  {
    // uAt moves only after a successful check and so stays within the size, which keeps this
    // unsigned subtraction from wrapping.
    if (bytes.size() - uAt < 4)
      return false;
    std::memcpy(&u, &bytes[uAt], 4);
    uAt += 4;
    return true;
  }
  bool Text(uint32_t uLength, std::string& text)
  {
    if (bytes.size() - uAt < uLength)
      return false;
    text.assign(reinterpret_cast<const char*>(&bytes[uAt]), uLength);
    uAt += uLength;
    return true;
  }
  bool Float(float& f)
  {
    uint32_t u = 0;
    if (!U32(u))
      return false;
    std::memcpy(&f, &u, 4);
    return true;
  }
};

} // namespace

void FallbackTextureSet::LoadNameList(const char* pPath)
{
  m_Accepted.clear();
  std::vector<uint8_t> bytes;
  std::string why;
  CTextureLowLevel& store = m_Manager.Store();
  if (!pPath || !store.Files().exists(pPath) || !store.Files().readAll(pPath, bytes, &why))
    return;
  std::string text(bytes.begin(), bytes.end());
  size_t uStart = 0;
  // The last line needs no line feed, and empty lines are skipped: "a", an empty line and "b" give
  // two names.
  while (uStart <= text.size()) {
    size_t uEnd = text.find('\n', uStart);
    if (uEnd == std::string::npos)
      uEnd = text.size();
    if (uEnd > uStart)
      m_Accepted.push_back(text.substr(uStart, uEnd - uStart));
    uStart = uEnd + 1;
  }
}

bool FallbackTextureSet::IsAccepted(const std::string& name) const
{
  // An empty list means no filter, which is also the outcome of a missing or unreadable list file.
  if (m_Accepted.empty())
    return true;
  for (const std::string& accepted : m_Accepted) {
    if (EqualNoCase(accepted.c_str(), name.c_str()))
      return true;
  }
  return false;
}

void FallbackTextureSet::LoadIndex(const std::string& folder, int32_t nFlags)
{
  std::string path = folder + "index.bin";
  std::vector<uint8_t> bytes;
  std::string why = "File Not Found";
  CTextureLowLevel& store = m_Manager.Store();
  if (!store.Files().exists(path.c_str()) || !store.Files().readAll(path.c_str(), bytes, &why)) {
    // A folder without atlases has no index; one that is there lost it.
    std::string bare = folder.substr(0, folder.find_last_not_of('/') + 1);
    if (store.Files().exists(path.c_str()) || (!bare.empty() && store.Files().exists(bare.c_str())))
      CR_PRINT_ERROR(Corvel::g_chVistra, "texture atlas index %s not loaded: %s\n", path.c_str(), why.c_str());
    return;
  }
  IndexReader in{bytes};
  uint32_t uMagic = 0, uVersion = 0;
  if (!in.U32(uMagic) || !in.U32(uVersion) || uMagic != kAtlasMagic || uVersion != 1) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "texture atlas index %s not loaded: not an index of version 1\n", path.c_str());
    return;
  }
  for (;;) {
    uint32_t uNameLength = 0, uFileLength = 0;
    std::string name, file;
    float rect[4];
    // The file has no record count, so running out here, between records, is the normal end and
    // prints nothing.
    if (!in.U32(uNameLength))
      break;
    // The chain stops at the first failure, so uFileLength is still 0 when the name is at fault.
    // Records entered before a corrupt one stay.
    if (uNameLength >= kLongestName || !in.Text(uNameLength, name) || !in.U32(uFileLength) ||
        uFileLength >= kLongestName || !in.Text(uFileLength, file) || !in.Float(rect[0]) || !in.Float(rect[1]) ||
        !in.Float(rect[2]) || !in.Float(rect[3])) {
      CR_PRINT_ERROR(Corvel::g_chVistra, "corrupt index %s: a record near byte %u %s\n", path.c_str(),
                     unsigned(in.uAt), uNameLength >= kLongestName || uFileLength >= kLongestName
                                           ? "has a name too long" : "runs past the end of the file");
      break;
    }
    // A rectangle outside the atlas, upside down or not a number is a
    // damaged record: its sizes would be cast from anything.
    if (!(rect[0] >= 0 && rect[0] <= rect[2] && rect[2] <= 1 && rect[1] >= 0 && rect[1] <= rect[3] && rect[3] <= 1)) {
      CR_PRINT_ERROR(Corvel::g_chVistra, "index %s: rectangle of %s outside its atlas\n", path.c_str(), name.c_str());
      // The whole record has been read by now, so the reader stands at the next one and the loop
      // can go on.
      continue;
    }
    if (!IsAccepted(name))
      continue;
    int32_t nKey = m_Manager.GetTextureHandle(name.c_str(), nFlags);
    int32_t nAtlas = m_Manager.GetTextureHandle((folder + file).c_str(), 0);
    if (nKey < 0)
      continue;
    // Handles index the table directly; gaps get default entries, whose atlas of -1 means no
    // substitute. A name listed again overwrites its earlier rectangle.
    if (m_Entries.size() <= size_t(nKey))
      m_Entries.resize(size_t(nKey) + 1);
    Entry& entry = m_Entries[size_t(nKey)];
    entry.nAtlas = nAtlas;
    std::memcpy(entry.rect, rect, sizeof(rect));
  }
  // Draws of the newly listed names bind their atlas regions from now on.
  store.ClearDrawCaches();
}

// Never null. The pointer may lead into m_Entries, so it holds only until LoadIndex grows the
// table or Clear empties it.
const float* FallbackTextureSet::GetRect(int32_t h) const
{
  if (h < 0 || size_t(h) >= m_Entries.size() || m_Entries[size_t(h)].nAtlas == -1)
    return kWholeAtlas;
  return m_Entries[size_t(h)].rect;
}

int32_t FallbackTextureSet::GetAtlas(int32_t h) const
{
  return h < 0 || size_t(h) >= m_Entries.size() ? -1 : m_Entries[size_t(h)].nAtlas;
}

IDirect3DBaseTexture9* FallbackTextureSet::GetDeviceTexture(int32_t h)
{
  int32_t nAtlas = GetAtlas(h);
  if (nAtlas == -1)
    return nullptr;
  m_Manager.Store().GetRecord(nAtlas); // described, as every texture a draw binds
  return m_Manager.Store().LoadNow(nAtlas);
}

void FallbackTextureSet::GetTextureSize(int32_t h, int32_t* pWidth, int32_t* pHeight, int32_t* pLevels)
{
  *pWidth = *pHeight = 0;
  *pLevels = 0x7fffffff;
  CTextureLowLevel& store = m_Manager.Store();
  if (!store.IsValid(h))
    return;
  TextureRecord& record = store.RawRecord(h);
  int32_t nAtlas = GetAtlas(h);
  // Only a record still at its unknown values is filled in, and the result is stored there for
  // later calls. A rectangle from 0.25 to 0.5 across an atlas 1024 wide gives a width of 256;
  // fractions are cut off.
  if (record.nWidth == 0 && record.nHeight == 0 && record.nMipLevels == 0x7fffffff && store.IsValid(nAtlas)) {
    TextureRecord& atlas = store.GetRecord(nAtlas);
    const float* r = GetRect(h);
    record.nWidth = int32_t((r[2] - r[0]) * float(atlas.nWidth));
    record.nHeight = int32_t((r[3] - r[1]) * float(atlas.nHeight));
    record.nMipLevels = atlas.nMipLevels;
  }
  *pWidth = record.nWidth;
  *pHeight = record.nHeight;
  *pLevels = record.nMipLevels;
}

void FallbackTextureSet::StartLoads()
{
  CTextureLowLevel& store = m_Manager.Store();
  std::set<int32_t> started;
  for (Entry& entry : m_Entries) {
    // The first entry naming an atlas starts its read and the others are passed over, even when
    // creating the texture failed.
    if (entry.nAtlas == -1 || !started.insert(entry.nAtlas).second)
      continue;
    if (!store.CreateTextureFromHeader(entry.nAtlas))
      continue;
    TextureRecord& atlas = store.RawRecord(entry.nAtlas);
    entry.nLoad = store.StartDDSRead(atlas.path.c_str(), atlas.pTexture2D);
    entry.nLoadState = entry.nLoad == -1 ? 0 : 1;
    atlas.nRead = entry.nLoad;
  }
}

bool FallbackTextureSet::PollLoads()
{
  CTextureLowLevel& store = m_Manager.Store();
  bool bDone = true;
  for (Entry& entry : m_Entries) {
    if (entry.nLoad == -1)
      continue;
    entry.nLoadState = store.PollDDSRead(entry.nLoad);
    // 1 means still running. Any other result ends the read, and dropping its number keeps it from
    // being polled again.
    if (entry.nLoadState == 1) {
      bDone = false;
      continue;
    }
    if (store.IsValid(entry.nAtlas))
      store.RawRecord(entry.nAtlas).nRead = -1;
    entry.nLoad = -1;
  }
  return bDone;
}

void FallbackTextureSet::ReleaseAll()
{
  CTextureLowLevel& store = m_Manager.Store();
  for (Entry& entry : m_Entries) {
    if (!store.IsValid(entry.nAtlas))
      continue;
    // The read was given the atlas's texture to fill, so it is cancelled before that texture is
    // released.
    if (entry.nLoad != -1) {
      store.CancelDDSRead(entry.nLoad);
      store.RawRecord(entry.nAtlas).nRead = -1;
      entry.nLoad = -1;
    }
    store.ReleaseRecordTextures(entry.nAtlas);
  }
}

// Cancels no read and releases no texture, so ReleaseAll belongs before it, while the entries
// still hold the read numbers.
void FallbackTextureSet::Clear()
{
  m_Manager.Store().ClearDrawCaches();
  m_Entries.clear();
  m_Accepted.clear();
}

} // namespace Vistra
