// The low-level texture store behind the texture handles: one record per
// registered name, path resolution against the packs' known files, lazy
// descriptions (size and format) and the creation of device textures from
// files, DDS headers and asynchronous reads. Every operation runs under the
// texture manager's lock, taken by its callers; resolution and the starts of
// DDS reads also take the store's own lock. Device work is render-thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Corvel/core/crStrID.h"
#include "Corvel/fs/ioCorvelAsyncReader.h"
#include "Vistra/device/vdDevice.h"
#include "Vistra/texture/txDDSReader.h"

namespace Vistra {

struct TextureRecord
{
  // What every draw reads comes first: one cache line per lookup.
  vd3d::IDirect3DBaseTexture9* pTexture = nullptr; // holds the one reference
  bool bStreamed = false, bDescribed = false, bAliasResolved = false, bCodeCreated = false, bImmediate = false;
  bool bReadFailed = false; // a whole-file read failed: not started again
  bool bFileRead = false;   // nRead is a whole-file read of the file reader, not a DDS read
  int32_t nRead = -1;       // the asynchronous read in progress, -1 none
  Corvel::StrID name; // lower-case; carries a queued reload's path until it is applied
  Corvel::StrID path; // empty: no file
  int32_t nAlias = -1;
  vd3d::IDirect3DTexture9* pTexture2D = nullptr; // the same object when made from a header
  int32_t nWidth = 0, nHeight = 0;
  int32_t nMipLevels = 0x7fffffff; // 0x7fffffff: not known
  uint32_t uFormat = 0;
  int32_t nKind = 9;
  Corvel::IAsyncReader::FileResult file; // a whole-file read's bytes until the texture is made
};

// What a draw binds for a record, kept beside it so that the common lookups
// read it without the manager's lock. Written under the lock; cleared whenever
// the record's own texture goes or what draws bind may change otherwise.
struct TextureDrawCache
{
  std::atomic<vd3d::IDirect3DBaseTexture9*> pTexture{nullptr}; // the record's own texture, null: ask under the lock
  std::atomic<bool> bWholeRect{false};                        // the draw uses the whole texture
  void Clear()
  {
    pTexture.store(nullptr, std::memory_order_relaxed);
    bWholeRect.store(false, std::memory_order_relaxed);
  }
};

// The records by handle, in chunks that never move: a record's address stays
// valid while the table grows, and a lookup is two indexings. Growth happens
// under the manager's lock; the chunk directory and the count are published
// so that any thread may read the draw caches of valid handles without it.
class TextureRecordTable
{
public:
  static constexpr uint32_t kChunkBits = 8;
  static constexpr size_t kChunkSize = size_t(1) << kChunkBits;
  static constexpr size_t kMaxChunks = size_t(1) << 14; // four million records

  TextureRecord& operator[](size_t i) { return Chunk(i).records[i & (kChunkSize - 1)]; }
  const TextureRecord& operator[](size_t i) const { return Chunk(i).records[i & (kChunkSize - 1)]; }
  TextureDrawCache& DrawCache(size_t i) { return Chunk(i).caches[i & (kChunkSize - 1)]; }
  size_t size() const { return m_uCount.load(std::memory_order_acquire); }
  // False when the table is full.
  bool emplace_back()
  {
    size_t uCount = m_uCount.load(std::memory_order_relaxed);
    if (uCount == m_Owned.size() * kChunkSize) {
      if (m_Owned.size() == kMaxChunks)
        return false;
      m_Owned.push_back(std::make_unique<RecordChunk>());
      m_Directory[m_Owned.size() - 1].store(m_Owned.back().get(), std::memory_order_release);
    }
    m_uCount.store(uCount + 1, std::memory_order_release);
    return true;
  }
  void pop_back()
  {
    size_t uLast = m_uCount.load(std::memory_order_relaxed) - 1;
    m_uCount.store(uLast, std::memory_order_release);
    (*this)[uLast] = TextureRecord();
    DrawCache(uLast).Clear();
  }

private:
  struct RecordChunk
  {
    TextureRecord records[kChunkSize];
    TextureDrawCache caches[kChunkSize];
  };
  RecordChunk& Chunk(size_t i) const { return *m_Directory[i >> kChunkBits].load(std::memory_order_acquire); }

  std::vector<std::unique_ptr<RecordChunk>> m_Owned;
  std::unique_ptr<std::atomic<RecordChunk*>[]> m_Directory{new std::atomic<RecordChunk*>[kMaxChunks]()};
  std::atomic<size_t> m_uCount{0};
};

// How the store reaches files; the defaults go through the engine's file system.
struct TextureFileAccess
{
  std::function<bool(const char*)> exists;
  // The whole file, or false with the file system's error text.
  std::function<bool(const char*, std::vector<uint8_t>&, std::string*)> readAll;
  // Appends the files of a folder matching a wildcard mask (with bRecursive, the whole tree below it).
  std::function<void(std::vector<std::string>&, const char*, const char*, bool)> findFiles;
};

class CTextureLowLevel
{
public:
  // The readers are taken over; null ones are made over the engine's file system.
  CTextureLowLevel(Corvel::IAsyncReader* pSyncFiles = nullptr, Corvel::IAsyncReader* pAsyncFiles = nullptr,
                   Corvel::IAsyncReader* pHeaderFiles = nullptr);
  virtual ~CTextureLowLevel();

  void SetDevice(vd3d::IDirect3DDevice9* pDevice);
  vd3d::IDirect3DDevice9* GetDevice() const { return m_pDevice; }
  void SetMaxSize(uint32_t uWidth, uint32_t uHeight);
  void SetFileAccess(TextureFileAccess access) { m_Files = std::move(access); }
  TextureFileAccess& Files() { return m_Files; }
  // Which DDS reader serves reads, cancels and polls: 1 asynchronous (default), 0 synchronous.
  static void SelectAsyncReader(bool bAsync);

  // Registration; the handle of the lower-cased name, added when new.
  int32_t FindOrAddRecord(const char* pName, int32_t nMode, bool bStreaming);
  int32_t FindRecord(Corvel::StrID name) const;
  // Appends a default record; its handle.
  int32_t AppendRecord();
  void PopRecord() { m_Records.pop_back(); }
  int32_t GetRecordCount() const { return int32_t(m_Records.size()); }
  bool IsValid(int32_t h) const { return h >= 0 && h < int32_t(m_Records.size()); }
  // The record of a handle; a file record gets its description on first access
  // (immediate and code-made records already have theirs).
  TextureRecord& GetRecord(int32_t h)
  {
    TextureRecord& record = m_Records[size_t(h)];
    if (!record.bDescribed && !record.bImmediate && !record.bCodeCreated)
      DescribeOnAccess(h);
    return record;
  }
  TextureRecord& RawRecord(int32_t h) { return m_Records[size_t(h)]; }
  // The handle's draw cache, null for a handle out of range; any thread.
  TextureDrawCache* FindDrawCache(int32_t h)
  {
    return h >= 0 && size_t(h) < m_Records.size() ? &m_Records.DrawCache(size_t(h)) : nullptr;
  }
  // Forgets what every record's draws bound (a mode or atlas change).
  void ClearDrawCaches();

  Corvel::StrID ResolvePath(Corvel::StrID name);
  Corvel::StrID ResolvePath(const char* pName) { return ResolvePath(LowerName(pName)); }
  void AddKnownFile(const char* pPath);
  bool IsKnownFile(Corvel::StrID path) const { return m_KnownFiles.count(path) != 0; }
  // Error text, null on success.
  const char* DescribeRecord(int32_t h);

  vd3d::IDirect3DBaseTexture9* LoadNow(int32_t h);
  vd3d::IDirect3DBaseTexture9* CreateTextureFromFile(TextureRecord& record);
  // The image's size limited to the device maximum; true when it changed.
  bool ClampToDevice(const uint8_t* pBytes, uint32_t uSize, uint32_t* pWidth, uint32_t* pHeight);
  vd3d::IDirect3DTexture9* CreateNormalMapTexture(const uint8_t* pPixels, uint32_t uWidth, uint32_t uHeight,
                                                  uint32_t uBytesPerPixel, bool bBottomUp);
  void StartFileRead(int32_t h);
  void ProcessPendingReads();
  bool CreateTextureFromHeader(int32_t h);
  // Error text, null when the record's texture matches the path's DDS header.
  const char* VerifyCustomLoad(int32_t h, Corvel::StrID path);
  const char* ReloadNowAndWait(int32_t h, const char* pPath);
  int32_t StartDDSRead(const char* pPath, vd3d::IDirect3DTexture9* pTexture);
  bool ReadDDSAndWait(const char* pPath, vd3d::IDirect3DTexture9* pTexture);
  // Resolves the path and starts a read of every face and level; -1 when none started.
  int32_t StartCubeRead(const char* pPath, vd3d::IDirect3DCubeTexture9* pCube);
  int32_t PollDDSRead(int32_t nRead);
  void CancelDDSRead(int32_t nRead);
  // Cancels the record's read, whole-file or DDS.
  void CancelRecordRead(int32_t h);
  void ReleaseRecordTextures(int32_t h);
  void ReleaseAllRecordTextures();
  void DumpTextures();

  CDDSHeaderManager& Headers() { return *m_pHeaders; }
  CAsyncDDSReader& SelectedReader();

  static const char* GetFormatName(uint32_t uFormat);
  static uint32_t GetFormatByName(const char* pName);
  static uint32_t GetImageByteSize(const TextureRecord& record);
  static bool IsCubeName(const char* pPath);

  std::recursive_mutex& StoreLock() { return m_StoreLock; }

private:
  bool Exists(const char* pPath) { return m_Files.exists(pPath); }
  void DescribeOnAccess(int32_t h);
  bool ExistsAs(const std::string& text, Corvel::StrID* pOut);
  Corvel::StrID ResolveMissing(Corvel::StrID name);
  void ApplyClamp(TextureRecord& record);
  void PollFileRead(int32_t h);
  vd3d::IDirect3DTexture9* CreateFromBytes(const TextureRecord& record, const std::vector<uint8_t>& bytes);
  vd3d::IDirect3DTexture9* TryNormalMap(const TextureRecord& record, const std::vector<uint8_t>& bytes,
                                        uint32_t uWidth, uint32_t uHeight);

  // Lock order: this lock, then a DDS reader's. A reader resolves names
  // through ResolvePath, which takes this lock, while it holds its own, so
  // whoever starts a read takes this one first.
  std::recursive_mutex m_StoreLock;
  std::unordered_set<Corvel::StrID> m_KnownFiles;
  std::unique_ptr<CDDSHeaderManager> m_pHeaders;
  std::unique_ptr<CAsyncDDSReader> m_pSyncReader, m_pAsyncReader;
  TextureRecordTable m_Records;
  std::unordered_map<Corvel::StrID, int32_t> m_Names;
  std::vector<int32_t> m_PendingReads;
  uint32_t m_uMaxWidth = 0, m_uMaxHeight = 0;
  vd3d::IDirect3DDevice9* m_pDevice = nullptr;
  TextureFileAccess m_Files;
};

// The extension of a path (after its last '.'), empty when it has none.
std::string PathExtension(const char* pPath);
// Equal texts when ASCII case is ignored.
bool EqualNoCase(const std::string& a, const char* pB);

} // namespace Vistra
