// The texture store's records, path resolution and descriptions.
#include "Vistra/texture/txTextureLowLevel.h"

#include <atomic>
#include <cctype>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/core/crError.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/mem/memAlloc.h"
#include "Pelgin/luaVars/luaVarsConfig.h"
#include "Pelgin/luaVars/luaVarsVistra.h"
#include "Vistra/device/vdTextureLoad.h"

namespace Vistra {

using namespace vd3d;

namespace {

// Keeps the table of named texture records and works out which file stands behind each and what
// size and format it has. FindOrAddRecord lower-cases a name, resolves it to a path on
// registration and may start a read; the description waits until GetRecord first needs it. Known
// files must therefore be added before the names that depend on them are registered, and the size
// limit set before the records it should affect are described. Both DDS readers exist side by
// side, and this flag picks the one in use for every store.
std::atomic<bool> g_bAsyncReader{true};

// The resolution order of alternative extensions for listed files.
const char* const kListedExtensions[] = {"xtex", "dds", "tga", "ptc", "jpg", "bmp", "png", "mct"};

bool ReadWithEngineFiles(const char* pPath, std::vector<uint8_t>& bytes, std::string* pWhy)
{
  Corvel::RCPtr<Corvel::IBlock> pBlock;
  Corvel::ErrorCategory err = Corvel::FS::Open(pBlock, pPath, Corvel::FS::OPEN_READ);
  // Opening can also end without an error text and without a block, so both are checked.
  if (err || !pBlock) {
    *pWhy = err ? err : "cannot open";
    return false;
  }
  bytes.resize(pBlock->GetSize());
  // An empty file is not read at all and counts as success with no bytes.
  err = bytes.empty() ? nullptr : pBlock->Read(0, bytes.data(), uint32_t(bytes.size()));
  if (err) {
    *pWhy = err;
    return false;
  }
  return true;
}

// The text up to and including the last '.', followed by another extension.
std::string WithExtension(const std::string& path, const char* pExtension)
{
  // "textures/wall.tga" with "dds" gives "textures/wall.dds". Without a dot only the extension
  // would be left, so callers check for a dot first.
  return path.substr(0, path.rfind('.') + 1) + pExtension;
}

} // namespace

bool EqualNoCase(const std::string& a, const char* pB)
{
  // Comparing the lengths first makes the bounded comparison cover both whole texts. A null pB
  // equals nothing, not even an empty text.
  size_t uLength = pB ? std::strlen(pB) : 0;
  return pB && a.size() == uLength && Corvel::FS::EqualNoCase(a.c_str(), pB, uLength);
}

std::string PathExtension(const char* pPath)
{
  // Only the last dot counts and it is not kept: "sky.cube.dds" gives "dds". A null path gives an
  // empty text.
  const char* pDot = pPath ? std::strrchr(pPath, '.') : nullptr;
  return pDot ? std::string(pDot + 1) : std::string();
}

CTextureLowLevel::CTextureLowLevel(Corvel::IAsyncReader* pSyncFiles, Corvel::IAsyncReader* pAsyncFiles,
                                   Corvel::IAsyncReader* pHeaderFiles)
{
  m_Files.exists = [](const char* pPath) { return Corvel::FS::Exists(pPath); };
  m_Files.readAll = ReadWithEngineFiles;
  m_Files.findFiles = [](std::vector<std::string>& out, const char* pFolder, const char* pMask, bool bRecursive) {
    if (bRecursive)
      Corvel::FS::FindFilesRecursive(out, pFolder, pMask);
    else
      Corvel::FS::FindFiles(out, pFolder, pMask);
  };
  // Made before the readers, which are given its plain pointer.
  m_pHeaders = std::make_unique<CDDSHeaderManager>(pHeaderFiles ? pHeaderFiles : Corvel::CreateSyncReader());
  // The callback keeps this store's address; that holds because the mutex member makes the store
  // neither copyable nor movable.
  m_pHeaders->SetResolver([this](Corvel::StrID name) { return ResolvePath(name); });
  m_pSyncReader = std::make_unique<CAsyncDDSReader>(pSyncFiles ? pSyncFiles : Corvel::CreateSyncReader(),
                                                    m_pHeaders.get(), nullptr);
  m_pAsyncReader = std::make_unique<CAsyncDDSReader>(
      pAsyncFiles ? pAsyncFiles : Corvel::CreateAsyncReader("", 1), m_pHeaders.get(), nullptr);
}

CTextureLowLevel::~CTextureLowLevel()
{
  // The readers go before the header manager they point to, and before the textures they may have
  // been given to fill.
  m_pAsyncReader.reset();
  m_pSyncReader.reset();
  m_pHeaders.reset();
  for (size_t i = 0; i < m_Records.size(); ++i) {
    if (m_Records[i].pTexture)
      m_Records[i].pTexture->Release();
    // Bytes of a whole-file read that never became a texture still belong to the record.
    Corvel::MemFree(m_Records[i].file.pData);
  }
}

void CTextureLowLevel::SetDevice(IDirect3DDevice9* pDevice)
{
  // The pointer is kept without adding a reference. Both readers get it, as the selection may
  // change later.
  m_pDevice = pDevice;
  m_pSyncReader->SetDevice(pDevice);
  m_pAsyncReader->SetDevice(pDevice);
}

void CTextureLowLevel::SetMaxSize(uint32_t uWidth, uint32_t uHeight)
{
  // Zero means no limit on that side. Sizes already described are not worked out again.
  m_uMaxWidth = uWidth;
  m_uMaxHeight = uHeight;
}

void CTextureLowLevel::SelectAsyncReader(bool bAsync) { g_bAsyncReader = bAsync; }

CAsyncDDSReader& CTextureLowLevel::SelectedReader() { return g_bAsyncReader ? *m_pAsyncReader : *m_pSyncReader; }

int32_t CTextureLowLevel::FindRecord(Corvel::StrID name) const
{
  // The keys are lower-case, so the caller must lower the name first.
  auto it = m_Names.find(name);
  return it == m_Names.end() ? -1 : it->second;
}

int32_t CTextureLowLevel::AppendRecord()
{
  // The limit is 16384 chunks of 256 records, 4194304 in all.
  if (!m_Records.emplace_back()) {
    CR_PRINT(Corvel::g_chVistra, "Texture table full: no more textures can be registered\n");
    return -1;
  }
  return int32_t(m_Records.size() - 1);
}

void CTextureLowLevel::ClearDrawCaches()
{
  for (size_t i = 0; i < m_Records.size(); ++i)
    m_Records.DrawCache(i).Clear();
}

void CTextureLowLevel::AddKnownFile(const char* pPath)
{
  // Stored in lower case to match the names ResolvePath receives; a path added twice is kept once.
  if (pPath && *pPath)
    m_KnownFiles.insert(LowerName(pPath));
}

bool CTextureLowLevel::ExistsAs(const std::string& text, Corvel::StrID* pOut)
{
  // The output is written only when the file exists, so a failed try leaves it as it was.
  if (!Exists(text.c_str()))
    return false;
  *pOut = Corvel::StrID(text.c_str());
  return true;
}

// Tries the listed name itself, then a listed sibling with another extension, then the file
// system, and last the fallbacks of ResolveMissing. An empty result means no file was found.
Corvel::StrID CTextureLowLevel::ResolvePath(Corvel::StrID name)
{
  // Recursive, because a thread that starts a read already holds this lock when the reader
  // resolves a name through here.
  std::lock_guard<std::recursive_mutex> lock(m_StoreLock);
  if (name.IsEmpty())
    return name;
  if (m_KnownFiles.count(name))
    return name;
  // In developer mode an existing file with the exact name wins over a listed sibling of another
  // type.
  if (Pelgin::Var::config::Developer && Exists(name.c_str()))
    return name;
  std::string text = name.c_str();
  bool bHasExtension = text.find('.') != std::string::npos;
  if (bHasExtension) {
    // The order of the list decides: for "wall.tga" with both "wall.dds" and "wall.xtex" listed,
    // the xtex is taken.
    for (const char* pExtension : kListedExtensions) {
      Corvel::StrID candidate(WithExtension(text, pExtension).c_str());
      if (m_KnownFiles.count(candidate))
        return candidate;
    }
  }
  if (Exists(text.c_str()))
    return name;
  // The fallbacks swap the extension, so a name without a dot ends here.
  if (!bHasExtension)
    return Corvel::StrID();
  return ResolveMissing(name);
}

// Steps for a name that is neither listed nor present: its tga and dds
// siblings, then the same under the current texture set's folder.
Corvel::StrID CTextureLowLevel::ResolveMissing(Corvel::StrID name)
{
  // With the texture set "HD", "wall.bmp" is tried as wall.tga, wall.dds, textures/hd/wall.bmp,
  // textures/hd/wall.tga and textures/hd/wall.dds, and the first that exists is taken.
  std::string text = name.c_str();
  std::string extension = PathExtension(text.c_str());
  Corvel::StrID found;
  // The name's own extension is skipped because ResolvePath has just tested that file.
  if (!EqualNoCase(extension.c_str(), "tga") && ExistsAs(WithExtension(text, "tga"), &found))
    return found;
  if (!EqualNoCase(extension.c_str(), "dds") && ExistsAs(WithExtension(text, "dds"), &found))
    return found;
  std::string set = "textures/" + *Pelgin::Var::vistra::TextureSet.Get() + "/";
  // Names are lower-case, so the set's folder must be too. The cast matters because tolower is
  // undefined for negative values.
  for (char& c : set)
    c = char(std::tolower(uint8_t(c)));
  std::string inSet = set + text;
  if (ExistsAs(inSet, &found))
    return found;
  if (!EqualNoCase(extension.c_str(), "tga") && ExistsAs(WithExtension(inSet, "tga"), &found))
    return found;
  if (!EqualNoCase(extension.c_str(), "dds") && ExistsAs(WithExtension(inSet, "dds"), &found))
    return found;
  return Corvel::StrID();
}

// Returns the existing handle or adds a record, -1 when the table is full. Mode 1 with streaming
// marks dds and xtex files as streamed, mode 2 starts the file read at once, and mode 4 only flags
// the record as immediate, leaving the start to a later call for the same name.
int32_t CTextureLowLevel::FindOrAddRecord(const char* pName, int32_t nMode, bool bStreaming)
{
  Corvel::StrID name = LowerName(pName);
  int32_t h = FindRecord(name);
  if (h >= 0) {
    TextureRecord& record = m_Records[size_t(h)];
    std::string extension = PathExtension(record.path.c_str());
    bool bStreamable = extension == "dds" || extension == "xtex";
    // A record first registered without streaming is switched over when streaming is asked for,
    // and its present texture is dropped. Nothing here switches it back.
    if (nMode == 1 && bStreaming && !record.bStreamed && !record.path.IsEmpty() && bStreamable) {
      record.bStreamed = true;
      ReleaseRecordTextures(h);
    }
    // Starts the read for an immediate record that has no texture, unless one is already running
    // or an earlier one failed.
    if (record.bImmediate && !record.pTexture && record.nRead == -1 && !record.bReadFailed)
      StartFileRead(h);
    return h;
  }
  h = AppendRecord();
  if (h == -1)
    return -1;
  m_Names[name] = h;
  TextureRecord& record = m_Records[size_t(h)];
  record.name = name;
  record.path = ResolvePath(name);
  record.bImmediate = nMode == 2 || nMode == 4;
  if (nMode == 2) {
    // With no file to read the flag is taken back; otherwise each later lookup of this name would
    // try to start a read.
    if (record.path.IsEmpty())
      record.bImmediate = false;
    else
      StartFileRead(h);
  }
  // The resolved path decides, not the name: "wall.tga" that resolved to "wall.xtex" can be
  // streamed.
  std::string extension = PathExtension(record.path.c_str());
  if (!record.path.IsEmpty() && (extension == "dds" || extension == "xtex"))
    record.bStreamed = nMode == 1 && bStreaming;
  return h;
}

void CTextureLowLevel::DescribeOnAccess(int32_t h)
{
  // The error is only printed. The record stays undescribed, so the next access tries again.
  if (const char* pWhy = DescribeRecord(h))
    CR_PRINT_ERROR(Corvel::g_chVistra, "%s(%d) :[ERROR] %s\n", __FILE__, __LINE__, pWhy);
}

const char* CTextureLowLevel::DescribeRecord(int32_t h)
{
  TextureRecord& record = m_Records[size_t(h)];
  // Nothing to describe from a file here; null means no error, though bDescribed stays unset.
  if (record.path.IsEmpty() || record.bImmediate)
    return nullptr;
  const TextureHeader* pHeader = nullptr;
  std::string extension = PathExtension(record.path.c_str());
  auto fromHeader = [&record](const TextureHeader& header) {
    record.nWidth = int32_t(header.uWidth);
    record.nHeight = int32_t(header.uHeight);
    record.uFormat = header.uFormat;
    record.nMipLevels = 0x7fffffff;
  };
  if (m_pHeaders->FindHeader(record.path, &pHeader)) {
    fromHeader(*pHeader);
    record.bDescribed = true;
    return nullptr;
  }
  if (EqualNoCase(extension.c_str(), "dds")) {
    // The header pointer is used only when the call succeeds.
    if (m_pHeaders->GetHeader(record.path, &pHeader))
      fromHeader(*pHeader);
    else
      CR_PRINT_ERROR(Corvel::g_chVistra, "Can't get image info for texture %s (file name: %s)\n", record.name.c_str(),
                     record.path.c_str());
  } else if (!extension.empty() && extension != "xtex") {
    // The whole file is read just for its size and format, and the bytes are dropped afterwards.
    std::vector<uint8_t> bytes;
    std::string why;
    if (!m_Files.readAll(record.path.c_str(), bytes, &why)) {
      Corvel::SetError("Cannot open file", "%s: %s", record.path.c_str(), why.c_str());
      // Leaves before bDescribed is set, so a file that cannot be opened now is tried again on the
      // next access.
      return "Cannot open file";
    }
    D3DXIMAGE_INFO info;
    if (D3DXGetImageInfoFromFileInMemory(bytes.data(), UINT(bytes.size()), &info) == S_OK) {
      record.nWidth = int32_t(info.Width);
      record.nHeight = int32_t(info.Height);
      record.uFormat = info.Format;
      record.nMipLevels = 0x7fffffff;
    } else {
      CR_PRINT_ERROR(Corvel::g_chVistra, "Can't get image info for texture %s (file name: %s)\n", record.name.c_str(),
                     record.path.c_str());
    }
  }
  ApplyClamp(record);
  // Set even when the header or image info could not be had, so that message is not repeated on
  // every access; the size then stays as it was, 0 by default.
  record.bDescribed = true;
  return nullptr;
}

// Signed arithmetic, width first and then height with the new width.
void CTextureLowLevel::ApplyClamp(TextureRecord& record)
{
  int32_t nMaxW = int32_t(m_uMaxWidth), nMaxH = int32_t(m_uMaxHeight);
  // With a limit of 1024x512, a 4096x4096 image first becomes 1024x1024 and then 512x512, so both
  // limits hold and the proportions stay.
  if (nMaxW > 0 && record.nWidth > nMaxW) {
    // The height must be worked out before the width it depends on is overwritten. The 64-bit
    // product cannot overflow.
    record.nHeight = int32_t(int64_t(record.nHeight) * nMaxW / record.nWidth);
    record.nWidth = nMaxW;
  }
  if (nMaxH > 0 && record.nHeight > nMaxH) {
    record.nWidth = int32_t(int64_t(record.nWidth) * nMaxH / record.nHeight);
    record.nHeight = nMaxH;
  }
}

// Drops the record's one reference but keeps the record, so its handle stays valid. A read in
// progress is not cancelled here.
void CTextureLowLevel::ReleaseRecordTextures(int32_t h)
{
  if (!IsValid(h))
    return;
  TextureRecord& record = m_Records[size_t(h)];
  if (record.pTexture)
    record.pTexture->Release();
  record.pTexture = nullptr;
  // Cleared without a release, because it shares the reference held by pTexture.
  record.pTexture2D = nullptr;
  // Draws read this cache without the lock, so it must not go on naming the released texture.
  m_Records.DrawCache(size_t(h)).Clear();
}

void CTextureLowLevel::ReleaseAllRecordTextures()
{
  for (int32_t h = 0; h < GetRecordCount(); ++h)
    ReleaseRecordTextures(h);
}

const char* CTextureLowLevel::GetFormatName(uint32_t uFormat)
{
  switch (uFormat) {
  case D3DFMT_A8R8G8B8: return "argb32";
  case D3DFMT_DXT1: return "dxt1";
  case D3DFMT_DXT3: return "dxt3";
  case D3DFMT_DXT5: return "dxt5";
  default: return "unknown";
  }
}

uint32_t CTextureLowLevel::GetFormatByName(const char* pName)
{
  // The names come from GetFormatName, which keeps both directions in step. An unknown or null
  // name gives 0.
  for (uint32_t uFormat : {uint32_t(D3DFMT_A8R8G8B8), uint32_t(D3DFMT_DXT1), uint32_t(D3DFMT_DXT3), uint32_t(D3DFMT_DXT5)}) {
    if (pName && EqualNoCase(pName, GetFormatName(uFormat)))
      return uFormat;
  }
  return 0;
}

uint32_t CTextureLowLevel::GetImageByteSize(const TextureRecord& record)
{
  // Counts the top level only, without mipmaps. A 256x256 image has 65536 texels: 262144 bytes as
  // A8R8G8B8, 65536 as DXT5 and 32768 as DXT1. Formats not in the switch give 0.
  uint32_t uTexels = uint32_t(record.nWidth) * uint32_t(record.nHeight);
  switch (record.uFormat) {
  case D3DFMT_R8G8B8: return uTexels * 3;
  case D3DFMT_A8R8G8B8: return uTexels * 4;
  case D3DFMT_A4R4G4B4: return uTexels * 2;
  case D3DFMT_DXT1: return uTexels / 2;
  case D3DFMT_DXT2:
  case D3DFMT_DXT3:
  case D3DFMT_DXT4:
  case D3DFMT_DXT5: return uTexels;
  default: return 0;
  }
}

// The text may stand anywhere in the path, in lower case only: "sky.cube.dds" counts as a cube.
bool CTextureLowLevel::IsCubeName(const char* pPath) { return pPath && std::strstr(pPath, ".cube"); }

void CTextureLowLevel::DumpTextures()
{
  // Two passes over the records, so that the ptc files are listed as a group after the others.
  for (bool bPtc : {false, true}) {
    CR_PRINT(Corvel::g_chVistra, "%s\n",
             bPtc ? "-----------.ptc textures is LLTM:" : "-----------Non-.ptc textures is LLTM:");
    for (size_t i = 0; i < m_Records.size(); ++i) {
      const TextureRecord& record = m_Records[i];
      std::string path = record.path.c_str();
      bool bIsPtc = path.size() >= 3 && path.compare(path.size() - 3, 3, "ptc") == 0;
      // Records without a texture are left out. Sizes are rounded down to whole kilobytes, so a
      // 16x16 DXT1 texture of 128 bytes shows as 0K.
      if (record.pTexture && bIsPtc == bPtc)
        CR_PRINT(Corvel::g_chVistra, "%uK - %s\n", GetImageByteSize(record) / 1024, path.c_str());
    }
  }
}

} // namespace Vistra
