// DDS header table and level reads into locked textures.
#include "Vistra/texture/txDDSReader.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/core/crDebug.h"
#include "Corvel/fs/ioCorvelAsyncReader.h"
#include "Vistra/device/vdDds.h"
#include "Vistra/device/vdFormats.h"

namespace Vistra {

using namespace vd3d;

namespace {

// Keeps parsed DDS heads in a table and reads the levels of DDS files asynchronously into locked
// textures. StartRead issues the level reads at once when the head is in the table; otherwise it
// reads the head first, and a later Poll enters it and starts the levels. Nothing moves on without
// Poll, which also ends a request: running reads are stopped, then levels unlocked, then staging
// copied, and that order must hold because reads write into locked memory. Poll answers 1 while
// running, 2 when done, -1 on failure, and 0 for an unknown handle or a read that ended with 0.
// One recursive lock guards requests and staging textures.
constexpr uint32_t kMaxHeaderSide = 16384;

std::atomic<bool> g_bOnDemandHeaders{true};

// Subtracting 1 flips the lowest set bit and those below it: 64 & 63 is 0, while 96 & 95 is 64.
// Zero is ruled out separately.
bool IsPowerOfTwo(uint32_t u) { return u != 0 && (u & (u - 1)) == 0; }

bool IsDxt(uint32_t uFormat)
{
  return uFormat == D3DFMT_DXT1 || uFormat == D3DFMT_DXT2 || uFormat == D3DFMT_DXT3 || uFormat == D3DFMT_DXT4 ||
         uFormat == D3DFMT_DXT5;
}

// Turns on-demand header reads off for a scope.
struct NoOnDemandReads
{
  // The exchange returns the old setting as it stores the new one, so a nested scope puts back the
  // "off" it found and only the outermost restores "on".
  bool bWas = g_bOnDemandHeaders.exchange(false);
  ~NoOnDemandReads() { g_bOnDemandHeaders = bWas; }
};

} // namespace

// Null gives the id of an empty text. The cast to an unsigned byte matters, because tolower is
// undefined for negative values, which a plain char above 127 may have.
Corvel::StrID LowerName(const char* pText)
{
  std::string text(pText ? pText : "");
  for (char& c : text)
    c = char(std::tolower(uint8_t(c)));
  return Corvel::StrID(text.c_str());
}

CDDSHeaderManager::CDDSHeaderManager(Corvel::IAsyncReader* pFileReader) : m_pFileReader(pFileReader) {}

CDDSHeaderManager::~CDDSHeaderManager() = default;

// The entry is written only after the checks have passed, so a refused head leaves it as it was.
bool CDDSHeaderManager::ParseHeader(const uint8_t* pHead, TextureHeader& entry)
{
  DdsHead head;
  if (!pHead || !ParseDdsHead(pHead, kDdsHeadBytes, head))
    return false;
  // Sizes are handed on as signed numbers: a head beyond any texture the
  // device makes is a damaged one.
  if (head.uWidth > kMaxHeaderSide || head.uHeight > kMaxHeaderSide)
    return false;
  entry.uFlags = head.uFlags;
  entry.uHeight = head.uHeight;
  entry.uWidth = head.uWidth;
  entry.uPitchOrLinearSize = head.uPitchOrLinearSize;
  entry.uDepth = head.uDepth;
  // The count in the file only means something with its flag; without it the file has just the top
  // level.
  entry.uMipCount = (head.uFlags & DDSD_MIPMAPCOUNT) ? head.uMipCount : 1;
  entry.uFormat = 0;
  if (head.uPixelFlags & DDPF_FOURCC) {
    // A format that is not DXT is recorded as 0 and still accepted into the table, so its size can
    // be looked up; CheckReadableHeader refuses it when levels are to be read.
    entry.uFormat = IsDxt(head.uFourCC) ? head.uFourCC : 0;
  } else if (head.uPixelFlags & DDPF_RGB) {
    // The bit count alone decides and the channel masks are not consulted. Of these three, only
    // the 32-bit format gets past CheckReadableHeader.
    entry.uFormat = head.uRgbBits == 16   ? uint32_t(D3DFMT_A4R4G4B4)
                    : head.uRgbBits == 24 ? uint32_t(D3DFMT_R8G8B8)
                    : head.uRgbBits == 32 ? uint32_t(D3DFMT_A8R8G8B8)
                                          : 0u;
  }
  return true;
}

// A bad head is dropped silently, with *ppEntry left alone; a good one replaces an earlier entry
// of the same name.
void CDDSHeaderManager::AddHeader(const char* pName, const uint8_t* pHead, const TextureHeader** ppEntry)
{
  TextureHeader entry;
  if (!pHead || std::memcmp(pHead, "DDS ", 4) != 0 || !ParseHeader(pHead, entry))
    return;
  TextureHeader& stored = m_Headers[LowerName(pName)];
  stored = entry;
  if (ppEntry)
    *ppEntry = &stored;
}

// The id is looked up as given. AddHeader files its entries under lower-case names, so text from
// outside should come through FindHeaderByName.
bool CDDSHeaderManager::FindHeader(Corvel::StrID path, const TextureHeader** ppEntry) const
{
  auto it = m_Headers.find(path);
  if (it == m_Headers.end())
    return false;
  *ppEntry = &it->second;
  return true;
}

bool CDDSHeaderManager::FindHeaderByName(const char* pName, const TextureHeader** ppEntry) const
{
  return FindHeader(LowerName(pName), ppEntry);
}

// The table is asked first, under the resolved path. With on-demand reads on, a miss reads the
// head within this call and stores it, so the next query needs no file access. A failure stores
// nothing, and the next query tries the file again.
bool CDDSHeaderManager::GetHeader(Corvel::StrID path, const TextureHeader** ppEntry)
{
  Corvel::StrID resolved = m_Resolve ? m_Resolve(path) : path;
  if (FindHeader(resolved, ppEntry))
    return true;
  if (!g_bOnDemandHeaders || resolved.IsEmpty() || !m_pFileReader)
    return false;
  uint8_t head[kDdsHeadBytes] = {};
  TextureHeader entry;
  if (m_pFileReader->ReadNow(resolved.c_str(), 0, kDdsHeadBytes, head) != Corvel::AsyncRead::STATUS_DONE ||
      !ParseHeader(head, entry))
    return false;
  TextureHeader& stored = m_Headers[resolved];
  stored = entry;
  *ppEntry = &stored;
  return true;
}

void CDDSHeaderManager::SetOnDemandReads(bool bOn) { g_bOnDemandHeaders = bOn; }

bool CDDSHeaderManager::GetOnDemandReads() { return g_bOnDemandHeaders; }

// Fills in missing values of the header it is given, so callers pass a copy and the table keeps
// what the file said.
bool CheckReadableHeader(TextureHeader& h)
{
  bool bPitch = (h.uFlags & DDSD_PITCH) != 0;
  // The pitch flag belongs to uncompressed files, the linear size to block files.
  if (h.uFormat == D3DFMT_A8R8G8B8 ? !bPitch : IsDxt(h.uFormat) ? bPitch : true)
    return false;
  // Some files leave the size at 0. For sides that are powers of two it is derived: 256 by 128
  // gives 16384 bytes as DXT1, 32768 as the other DXT formats, and a pitch of 1024 as A8R8G8B8.
  // With other sides it stays 0 and the header is refused below.
  if (h.uPitchOrLinearSize == 0 && IsPowerOfTwo(h.uWidth) && IsPowerOfTwo(h.uHeight)) {
    if (h.uFormat == D3DFMT_A8R8G8B8)
      h.uPitchOrLinearSize = h.uWidth * 4;
    else
      h.uPitchOrLinearSize = h.uWidth * h.uHeight / (h.uFormat == D3DFMT_DXT1 ? 2 : 1);
  }
  // Repeats the default for headers that did not come through ParseHeader; a count of 0 with the
  // flag set is refused below.
  if (!(h.uFlags & DDSD_MIPMAPCOUNT))
    h.uMipCount = 1;
  return h.uPitchOrLinearSize != 0 && h.uMipCount != 0;
}

struct CAsyncDDSReader::Request
{
  IDirect3DTexture9* pTexture = nullptr;
  std::string path;
  // Limits on the width of the levels to read; -1 means no limit.
  int32_t nSmallest = -1, nLargest = -1;
  std::unique_ptr<uint8_t[]> pHead; // the file's first 128 bytes while they are being read
  // Index into the staging list, -1 while none is taken. It is an index because the list may grow.
  int32_t nStaging = -1;
  bool bDirect = true;
  std::vector<uint32_t> reads;
  // One per read, at the same index: 1 running, 2 done, -1 failed or stopped. A 0 also ends the
  // request without a copy.
  std::vector<int32_t> statuses;
  std::vector<uint32_t> levels; // the locked level each read fills
  IDirect3DCubeTexture9* pCube = nullptr; // set for a cube read: levels then pair with faces
  std::vector<uint32_t> faces;
};

// A system-memory texture that takes the file's levels before they are copied to the real target.
// The reader owns it and releases it in its destructor; textures of requests are only unlocked
// there.
struct CAsyncDDSReader::Staging
{
  IDirect3DTexture9* pTexture = nullptr;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  bool bInUse = false;
  uint32_t uWidth = 0, uHeight = 0;
};

CAsyncDDSReader::CAsyncDDSReader(Corvel::IAsyncReader* pFileReader, CDDSHeaderManager* pHeaders,
                                 IDirect3DDevice9* pDevice)
    : m_pFileReader(pFileReader), m_pHeaders(pHeaders), m_pDevice(pDevice)
{
}

CAsyncDDSReader::~CAsyncDDSReader()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  // Reads still running write into locked levels: they end before anything is freed.
  for (auto& [nHandle, pRequest] : m_Requests) {
    StopReads(*pRequest);
    UnlockAll(*pRequest);
  }
  m_Requests.clear();
  m_pFileReader.reset();
  for (auto& pStaging : m_Staging) {
    if (pStaging->pTexture)
      pStaging->pTexture->Release();
  }
}

int32_t CAsyncDDSReader::StartRead(const char* pPath, IDirect3DTexture9* pTexture, bool bDirect)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  auto pRequest = std::make_unique<Request>();
  pRequest->pTexture = pTexture;
  pRequest->path = pPath ? pPath : "";
  pRequest->bDirect = bDirect;
  const TextureHeader* pHeader = nullptr;
  bool bKnown = false;
  {
    // Only the table may answer here. A miss must not read the file inside this call, since the
    // head is then requested asynchronously below.
    NoOnDemandReads noReads;
    bKnown = m_pHeaders->GetHeader(LowerName(pPath), &pHeader);
  }
  if (!bKnown) {
    // The request owns the buffer, because the read writes into it long after this function has
    // returned.
    pRequest->pHead.reset(new uint8_t[kDdsHeadBytes]());
    pRequest->reads.push_back(m_pFileReader->RequestRead(pRequest->path.c_str(), 0, kDdsHeadBytes, pRequest->pHead.get()));
    pRequest->statuses.push_back(1);
  } else if (!StartLevels(*pRequest)) {
    return -1;
  }
  return Register(std::move(pRequest));
}

int32_t CAsyncDDSReader::StartCubeRead(const char* pPath, IDirect3DCubeTexture9* pCube)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  const TextureHeader* pFound = nullptr;
  // A cube read has no head stage: the header must be in the table beforehand, or the call fails.
  if (!pCube || !m_pHeaders->FindHeaderByName(pPath, &pFound))
    return -1;
  TextureHeader header = *pFound;
  D3DSURFACE_DESC top;
  pCube->GetLevelDesc(0, &top);
  if (!CheckReadableHeader(header) || uint32_t(top.Format) != header.uFormat || top.Width != header.uWidth ||
      top.Height != header.uHeight)
    return -1;
  auto pRequest = std::make_unique<Request>();
  pRequest->pCube = pCube;
  pRequest->path = pPath;
  // Bytes of the top level: an uncompressed header gives the pitch of one row, a block format the
  // size of the whole level.
  uint64_t uFirst = (header.uFlags & DDSD_PITCH) ? uint64_t(header.uPitchOrLinearSize) * header.uHeight
                                                  : header.uPitchOrLinearSize;
  // The smallest levels still take one whole block. A 256 by 256 DXT1 face runs 32768, 8192, 2048,
  // 512, 128, 32, 8, 8, 8 bytes.
  uint32_t uMinBytes = header.uFormat == D3DFMT_DXT1 ? 8 : IsDxt(header.uFormat) ? 16 : 1;
  uint32_t uLevels = std::min<uint32_t>(header.uMipCount, pCube->GetLevelCount());
  uint64_t uOffset = kDdsHeadBytes;
  for (uint32_t uFace = 0; uFace < 6; ++uFace) {
    uint64_t uBytes = uFirst;
    // The file holds all levels of one face before the next face. Levels the cube lacks are
    // therefore stepped over, not left out of the count, or the following faces would start at a
    // wrong offset.
    for (uint32_t uLevel = 0; uLevel < header.uMipCount; ++uLevel) {
      bool bOk = uLevel >= uLevels ||
                 (uOffset + uBytes <= 0xFFFFFFFFu &&
                  LockAndReadFace(*pRequest, uFace, uLevel, uint32_t(uOffset), uint32_t(uBytes)));
      if (!bOk) {
        StopReads(*pRequest);
        UnlockAll(*pRequest);
        return -1;
      }
      uOffset += uBytes;
      uBytes = std::max<uint64_t>(uBytes / 4, uMinBytes);
    }
  }
  return Register(std::move(pRequest));
}

// As LockAndRead, for one face of a cube.
bool CAsyncDDSReader::LockAndReadFace(Request& request, uint32_t uFace, uint32_t uLevel, uint32_t uOffset,
                                      uint32_t uBytes)
{
  D3DSURFACE_DESC desc;
  request.pCube->GetLevelDesc(uLevel, &desc);
  D3DLOCKED_RECT locked;
  auto face = D3DCUBEMAP_FACES(uFace);
  if (request.pCube->LockRect(face, uLevel, &locked, nullptr, 0) != S_OK) {
    CR_PRINT_ERROR(Corvel::g_chVistra, "LoadCubemap() LockRect for '%s' face:%u, mip:%u failed\n",
                   request.path.c_str(), uFace, uLevel);
    // A level that cannot be locked is skipped and the rest of the cube goes on; no entry is made,
    // so it is not unlocked later either.
    return true;
  }
  if (uint64_t(uint32_t(locked.Pitch)) * PitchRows(desc.Format, desc.Height) != uBytes) {
    request.pCube->UnlockRect(face, uLevel);
    CR_PRINT_ERROR(Corvel::g_chVistra, "DDS level %u of '%s' does not fit its cube (%u bytes)\n", uLevel,
                   request.path.c_str(), uBytes);
    return false;
  }
  uint32_t uRead = m_pFileReader->RequestRead(request.path.c_str(), uOffset, uBytes, locked.pBits);
  if (uRead == 0)
    CR_PRINT(Corvel::g_chVistra, "async read failed\n");
  // Recorded even when the request number is 0, because the face is locked by now and UnlockAll
  // finds it only through these lists.
  request.reads.push_back(uRead);
  request.statuses.push_back(1);
  request.levels.push_back(uLevel);
  request.faces.push_back(uFace);
  return true;
}

// The limits are used when StartLevels runs, so they take effect on a request still waiting for
// its head. When the header was known, StartRead has already issued the levels. An unknown handle
// is ignored.
void CAsyncDDSReader::SetEdges(int32_t nHandle, int32_t nSmallest, int32_t nLargest)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  auto it = m_Requests.find(nHandle);
  if (it != m_Requests.end()) {
    it->second->nSmallest = nSmallest;
    it->second->nLargest = nLargest;
  }
}

int32_t CAsyncDDSReader::Register(std::unique_ptr<Request> pRequest)
{
  // A request without a single read could never finish; this happens when no level was in range or
  // none could be locked.
  if (pRequest->reads.empty())
    return -1;
  // -1 is the failure answer and must not be handed out as a handle.
  if (m_nNext == -1)
    m_nNext = 0;
  int32_t nHandle = m_nNext++;
  m_Requests[nHandle] = std::move(pRequest);
  return nHandle;
}

// Walks the file's levels from the largest down, skips those wider than the texture and fills
// destination levels from 0. For a 1024 square DXT1 file and a 256 wide texture, two levels are
// skipped and level 0 is read from 128 + 524288 + 131072 = 655488.
bool CAsyncDDSReader::StartLevels(Request& request)
{
  // After the head stage these lists still hold the head's read, which must not be polled as a
  // level.
  request.reads.clear();
  request.statuses.clear();
  request.levels.clear();
  const TextureHeader* pFound = nullptr;
  if (!request.pTexture || !m_pHeaders->FindHeader(LowerName(request.path.c_str()), &pFound))
    return false;
  // A copy, since CheckReadableHeader may fill in values.
  TextureHeader header = *pFound;
  D3DSURFACE_DESC top;
  request.pTexture->GetLevelDesc(0, &top);
  if (uint32_t(top.Format) != header.uFormat || !CheckReadableHeader(header))
    return false;
  uint32_t uLargest = top.Width;
  if (request.nLargest != -1)
    uLargest = std::min(uLargest, uint32_t(std::max(request.nLargest, 1)));
  // At least 1, which also ends the loop below: after the level of width 1 the halved edge is 0.
  uint32_t uSmallest = uint32_t(std::max(request.nSmallest, 1));
  IDirect3DTexture9* pDest = request.pTexture;
  if (!request.bDirect) {
    request.nStaging = TakeStaging(top);
    if (request.nStaging < 0)
      return false;
    pDest = m_Staging[size_t(request.nStaging)]->pTexture;
  }
  uint64_t uBytes = (header.uFlags & DDSD_PITCH) ? uint64_t(header.uPitchOrLinearSize) * header.uHeight
                                                  : header.uPitchOrLinearSize;
  uint32_t uMinBytes = header.uFormat == D3DFMT_DXT1 ? 8 : IsDxt(header.uFormat) ? 16 : 1;
  uint64_t uOffset = kDdsHeadBytes;
  uint32_t uEdge = header.uWidth, uDestLevel = 0, uDestLevels = pDest->GetLevelCount();
  for (uint32_t i = 0; uEdge >= uSmallest && i < header.uMipCount && uDestLevel < uDestLevels; ++i) {
    if (uEdge <= uLargest) {
      if (uOffset + uBytes > 0xFFFFFFFFu || !LockAndRead(request, pDest, uDestLevel, uint32_t(uOffset), uint32_t(uBytes))) {
        // Levels begun earlier have reads writing into them, so those are stopped before the
        // unlock.
        StopReads(request);
        UnlockAll(request);
        return false;
      }
      ++uDestLevel;
    }
    // The offset moves on for skipped levels too, as their bytes are still in the file.
    uOffset += uBytes;
    uEdge /= 2;
    uBytes = std::max<uint64_t>(uBytes / 4, uMinBytes);
  }
  return true;
}

// Locks a destination level and reads the file's level into it. A level
// whose byte count differs from the locked level's is refused: the file lies
// about its size or does not fit the texture, and the read would run past the lock.
bool CAsyncDDSReader::LockAndRead(Request& request, IDirect3DTexture9* pDest, uint32_t uLevel, uint32_t uOffset,
                                  uint32_t uBytes)
{
  D3DSURFACE_DESC desc;
  pDest->GetLevelDesc(uLevel, &desc);
  D3DLOCKED_RECT locked;
  if (pDest->LockRect(uLevel, &locked, nullptr, 0) != S_OK)
    return true; // nothing issued for this level, as with any failed lock
  // The read is one unbroken run of bytes, so the locked rows must lie as tightly as in the file;
  // a padded pitch fails here too. A 256 square DXT1 level passes with pitch 512 times 64 block
  // rows, 32768 bytes.
  if (uint64_t(uint32_t(locked.Pitch)) * PitchRows(desc.Format, desc.Height) != uBytes) {
    pDest->UnlockRect(uLevel);
    CR_PRINT_ERROR(Corvel::g_chVistra, "DDS level %u of '%s' does not fit its texture (%u bytes)\n", uLevel,
                   request.path.c_str(), uBytes);
    return false;
  }
  uint32_t uRead = m_pFileReader->RequestRead(request.path.c_str(), uOffset, uBytes, locked.pBits);
  if (uRead == 0)
    CR_PRINT(Corvel::g_chVistra, "async read failed\n");
  request.reads.push_back(uRead);
  request.statuses.push_back(1);
  request.levels.push_back(uLevel);
  return true;
}

// Takes a free staging texture of the target's format and size, or makes one
// (two per width and format below 1024 texels, one at 1024 and above).
int32_t CAsyncDDSReader::TakeStaging(const D3DSURFACE_DESC& top)
{
  auto& staging = m_Staging;
  IDirect3DDevice9* pDevice = m_pDevice;
  uint32_t uSame = 0;
  for (size_t i = 0; i < staging.size(); ++i) {
    auto& s = *staging[i];
    // Height counts as well: 512 by 512 and 512 by 256 textures are kept and limited separately.
    if (s.format != top.Format || s.uWidth != top.Width || s.uHeight != top.Height)
      continue;
    ++uSame;
    if (!s.bInUse) {
      s.bInUse = true;
      return int32_t(i);
    }
  }
  // At the limit the caller gets -1 at once and its read fails; nothing waits for a texture to
  // come free.
  if (!pDevice || uSame >= (top.Width >= 1024 ? 1u : 2u))
    return -1;
  auto pNew = std::make_unique<Staging>();
  // A level count of 0 asks Direct3D for the full chain, so each level of the target has its
  // counterpart under the same number.
  if (pDevice->CreateTexture(top.Width, top.Height, 0, 0, top.Format, D3DPOOL_SYSTEMMEM, &pNew->pTexture, nullptr) !=
      S_OK)
    return -1;
  pNew->format = top.Format;
  pNew->uWidth = top.Width;
  pNew->uHeight = top.Height;
  pNew->bInUse = true;
  staging.push_back(std::move(pNew));
  return int32_t(staging.size() - 1);
}

int32_t CAsyncDDSReader::Poll(int32_t nHandle)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  auto it = m_Requests.find(nHandle);
  if (it == m_Requests.end())
    return 0;
  Request& request = *it->second;
  if (request.pHead) {
    int32_t nStatus = m_pFileReader->GetStatus(request.reads[0]);
    if (nStatus == 1)
      return 1;
    if (nStatus != 2) {
      m_Requests.erase(it);
      return nStatus;
    }
    // A damaged head is not entered; StartLevels then finds no header and the request ends with
    // -1.
    m_pHeaders->AddHeader(request.path.c_str(), request.pHead.get());
    // Must come before StartLevels: a set pHead tells Poll, StopReads and UnlockAll that no level
    // is locked yet.
    request.pHead.reset();
    if (!StartLevels(request) || request.reads.empty()) {
      m_Requests.erase(it);
      return -1;
    }
    return 1;
  }
  bool bFailed = false, bZero = false, bRunning = false;
  for (size_t i = 0; i < request.reads.size(); ++i) {
    // Only running reads are asked again; a settled status is kept.
    if (request.statuses[i] == 1)
      request.statuses[i] = m_pFileReader->GetStatus(request.reads[i]);
    bFailed |= request.statuses[i] == -1;
    bZero |= request.statuses[i] == 0;
    bRunning |= request.statuses[i] == 1;
  }
  // One failed read or one 0 ends the request at once, even with others still running.
  if (!bFailed && !bZero && bRunning)
    return 1;
  return Finish(it);
}

// Ends a request whose reads are over or one of which failed: the reads still
// running are cancelled (the file reader waits for one in progress), and only
// then are the levels unlocked and, from a staging texture, copied.
int32_t CAsyncDDSReader::Finish(std::unordered_map<int32_t, std::unique_ptr<Request>>::iterator it)
{
  Request& request = *it->second;
  // Both results are taken before StopReads, which turns running entries into -1. With statuses 0
  // and 1 the answer is therefore 0 and not -1.
  bool bFailed = std::count(request.statuses.begin(), request.statuses.end(), -1) > 0;
  bool bZero = std::count(request.statuses.begin(), request.statuses.end(), 0) > 0;
  // UnlockAll empties the list, and the copy below still needs it.
  std::vector<uint32_t> levels = request.levels;
  StopReads(request);
  UnlockAll(request);
  if (!request.bDirect && request.nStaging >= 0) {
    Staging& staging = *m_Staging[size_t(request.nStaging)];
    for (uint32_t uLevel : levels) {
      // The target gets all levels or none: after any failure the staging contents are dropped.
      if (!bFailed && !bZero)
        CopyLevel(staging.pTexture, uLevel, request.pTexture, uLevel);
    }
    staging.bInUse = false;
  }
  m_Requests.erase(it);
  return bFailed ? -1 : bZero ? 0 : 2;
}

void CAsyncDDSReader::StopReads(Request& request)
{
  for (size_t i = 0; i < request.reads.size(); ++i) {
    if (request.statuses[i] == 1) {
      m_pFileReader->Cancel(request.reads[i]);
      // No longer 1, so a second call does not cancel the same read again.
      request.statuses[i] = request.pHead ? 0 : -1;
    }
  }
}

void CAsyncDDSReader::UnlockAll(Request& request)
{
  if (request.pHead)
    return; // only the head was being read: no level is locked
  if (request.pCube) {
    for (size_t i = 0; i < request.levels.size(); ++i)
      request.pCube->UnlockRect(D3DCUBEMAP_FACES(request.faces[i]), request.levels[i]);
    request.levels.clear();
    request.faces.clear();
    return;
  }
  IDirect3DTexture9* pSource = request.pTexture;
  // The locks were taken on the staging texture, not on the request's own.
  if (!request.bDirect && request.nStaging >= 0)
    pSource = m_Staging[size_t(request.nStaging)]->pTexture;
  for (uint32_t uLevel : request.levels)
    pSource->UnlockRect(uLevel);
  request.levels.clear();
}

// Every row of the level: block rows of a compressed format, texel rows otherwise.
void CAsyncDDSReader::CopyLevel(IDirect3DTexture9* pFrom, uint32_t uFromLevel, IDirect3DTexture9* pTo,
                                uint32_t uToLevel)
{
  D3DSURFACE_DESC desc;
  D3DLOCKED_RECT from, to;
  if (pTo->GetLevelDesc(uToLevel, &desc) != S_OK || pFrom->LockRect(uFromLevel, &from, nullptr, D3DLOCK_READONLY) != S_OK)
    return;
  if (pTo->LockRect(uToLevel, &to, nullptr, 0) == S_OK) {
    // Both sides step by their own pitch and only the bytes of real data are copied, as the two
    // pitches may differ.
    uint32_t uRow = RowPitch(desc.Format, desc.Width);
    for (uint32_t y = 0; y < PitchRows(desc.Format, desc.Height); ++y)
      std::memcpy(static_cast<uint8_t*>(to.pBits) + size_t(y) * to.Pitch,
                  static_cast<const uint8_t*>(from.pBits) + size_t(y) * from.Pitch, uRow);
    pTo->UnlockRect(uToLevel);
  }
  pFrom->UnlockRect(uFromLevel);
}

// Ends a request without a result: levels already read stay in a direct texture, while a staging
// texture goes back unused and uncopied. An unknown handle is ignored.
void CAsyncDDSReader::Cancel(int32_t nHandle)
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  auto it = m_Requests.find(nHandle);
  if (it == m_Requests.end())
    return;
  Request& request = *it->second;
  StopReads(request);
  UnlockAll(request);
  if (request.nStaging >= 0)
    m_Staging[size_t(request.nStaging)]->bInUse = false;
  m_Requests.erase(it);
}

// Marks all staging textures free and unlocks every level, whoever holds them. It stops no reads,
// so requests that fill a staging texture must have ended before this is called.
void CAsyncDDSReader::UnlockStagingTextures()
{
  std::lock_guard<std::recursive_mutex> lock(m_Lock);
  for (auto& pStaging : m_Staging) {
    pStaging->bInUse = false;
    for (DWORD i = 0; i < pStaging->pTexture->GetLevelCount(); ++i)
      pStaging->pTexture->UnlockRect(i);
  }
}

} // namespace Vistra
