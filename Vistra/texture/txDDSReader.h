// DDS headers and reads of DDS levels straight into locked texture memory.
// The header table keeps each file's size, levels and format (from header
// files, 128-byte head reads, or on demand). A reader starts the reads of a
// file's levels into a texture's locked levels (or a system-memory staging
// copy) through an engine file reader; polling unlocks and copies once all
// have arrived. Rules: the header table has no lock (its callers hold the
// texture-manager lock); a reader's own lock guards its requests; locks,
// unlocks and copies run on the render thread, the file reader's threads
// only fill locked memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Corvel/core/crStrID.h"
#include "Vistra/device/vdDevice.h"

namespace Corvel {
class IAsyncReader;
}

namespace Vistra {

struct TextureHeader
{
  uint32_t uFlags = 0, uHeight = 0, uWidth = 0, uPitchOrLinearSize = 0, uDepth = 0, uMipCount = 0;
  uint32_t uFormat = 0; // D3DFORMAT; 0 for a pixel format the texture code does not read
};

class CDDSHeaderManager
{
public:
  // Path resolution of the texture store: name in, file path out (empty: none).
  using Resolver = std::function<Corvel::StrID(Corvel::StrID)>;

  explicit CDDSHeaderManager(Corvel::IAsyncReader* pFileReader); // takes the reader
  virtual ~CDDSHeaderManager();

  void SetResolver(Resolver resolver) { m_Resolve = std::move(resolver); }
  // Stores the header of a 128-byte DDS head under the lower-cased name;
  // nothing for a null buffer or one without the "DDS " magic.
  void AddHeader(const char* pName, const uint8_t* pHead, const TextureHeader** ppEntry = nullptr);
  // The header of a path (resolved first); read from the file's first 128
  // bytes when unknown and on-demand reads are on.
  bool GetHeader(Corvel::StrID path, const TextureHeader** ppEntry);
  bool FindHeader(Corvel::StrID path, const TextureHeader** ppEntry) const;
  bool FindHeaderByName(const char* pName, const TextureHeader** ppEntry) const;
  // True for a buffer beginning with "DDS " and a header of size 124,
  // neither side over 16384.
  static bool ParseHeader(const uint8_t* pHead, TextureHeader& entry);
  static void SetOnDemandReads(bool bOn);
  static bool GetOnDemandReads();
  size_t GetCount() const { return m_Headers.size(); }

private:
  std::unique_ptr<Corvel::IAsyncReader> m_pFileReader;
  std::unordered_map<Corvel::StrID, TextureHeader> m_Headers;
  Resolver m_Resolve;
};

// Lower-cases and interns a text.
Corvel::StrID LowerName(const char* pText);
// Whether a header describes a file whose levels can be read, with its
// level-0 byte count filled where the file left it 0.
bool CheckReadableHeader(TextureHeader& header);

class CAsyncDDSReader
{
public:
  // Takes the file reader; the header table is the store's.
  CAsyncDDSReader(Corvel::IAsyncReader* pFileReader, CDDSHeaderManager* pHeaders, vd3d::IDirect3DDevice9* pDevice);
  virtual ~CAsyncDDSReader();

  // A request handle, or -1 when nothing could be started.
  int32_t StartRead(const char* pPath, vd3d::IDirect3DTexture9* pTexture, bool bDirect);
  // Reads every face and level of a cube DDS whose header is already in the
  // table and matches the cube's format and size; -1 otherwise.
  int32_t StartCubeRead(const char* pPath, vd3d::IDirect3DCubeTexture9* pCube);
  // 1 while reading, 2 done, -1 failed, 0 unknown handle (or a read reporting 0).
  int32_t Poll(int32_t nHandle);
  void Cancel(int32_t nHandle);
  void UnlockStagingTextures();
  // Levels narrower than nSmallest are not read; wider than nLargest skipped (-1: no limit).
  void SetEdges(int32_t nHandle, int32_t nSmallest, int32_t nLargest);
  Corvel::IAsyncReader* GetFileReader() const { return m_pFileReader.get(); }
  void SetDevice(vd3d::IDirect3DDevice9* pDevice) { m_pDevice = pDevice; }

private:
  struct Request;
  struct Staging;
  bool StartLevels(Request& request);
  int32_t TakeStaging(const vd3d::D3DSURFACE_DESC& top);
  bool LockAndRead(Request& request, vd3d::IDirect3DTexture9* pDest, uint32_t uLevel, uint32_t uOffset,
                   uint32_t uBytes);
  bool LockAndReadFace(Request& request, uint32_t uFace, uint32_t uLevel, uint32_t uOffset, uint32_t uBytes);
  int32_t Register(std::unique_ptr<Request> pRequest);
  int32_t Finish(std::unordered_map<int32_t, std::unique_ptr<Request>>::iterator it);
  void StopReads(Request& request);
  void UnlockAll(Request& request);
  void CopyLevel(vd3d::IDirect3DTexture9* pFrom, uint32_t uFromLevel, vd3d::IDirect3DTexture9* pTo,
                 uint32_t uToLevel);

  // After the texture store's lock: StartRead resolves names through the store under it.
  std::recursive_mutex m_Lock;
  std::unique_ptr<Corvel::IAsyncReader> m_pFileReader;
  CDDSHeaderManager* m_pHeaders;
  vd3d::IDirect3DDevice9* m_pDevice;
  std::unordered_map<int32_t, std::unique_ptr<Request>> m_Requests;
  int32_t m_nNext = 0;
  std::vector<std::unique_ptr<Staging>> m_Staging;
};

} // namespace Vistra
