// Raw and bit grid files: reading with the size check and the resampling of
// coarser water grids, writing through a compressed temporary file.
#include "Pelgin/terrain/terGridFiles.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Corvel/core/crError.h"
#include "Corvel/core/crPersist.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsZlib.h"
#include "Corvel/mem/memAlloc.h"

namespace Pelgin {

namespace {

using Corvel::ErrorCategory;
using Corvel::IBlock;
using Corvel::RCPtr;

constexpr uint32_t kReadMode = Corvel::FS::OPEN_READ | Corvel::FS::OPEN_SHARE_READ;
// The compressed block reads back what it stored when it moves pages.
constexpr uint32_t kWriteMode = Corvel::FS::OPEN_READ | Corvel::FS::OPEN_WRITE | Corvel::FS::OPEN_CREATE |
                                Corvel::FS::OPEN_TRUNCATE | Corvel::FS::OPEN_SHARE_WRITE;
constexpr uint32_t kZlibPage = 0x100000;
constexpr uint32_t kMaxResampleSamples = uint32_t(Terrain::kMaxSamples) * Terrain::kMaxSamples;

// A reader's error names the file it failed on: the decoders under the file
// system know no path ("Invalid Format -> <>" says nothing of which grid of
// a map folder is damaged).
ErrorCategory InFile(ErrorCategory err, const char* pPath)
{
  if (!err)
    return nullptr;
  const char* pText = Corvel::GetThreadErrorText();
  std::string detail = pText ? pText : "";
  // A code returned without a text of its own leaves an older one behind.
  const std::string lead = std::string(err) + " -> ";
  if (detail.compare(0, lead.size(), lead) != 0)
    return Corvel::SetError(err, "%s", pPath);
  if (detail.find(pPath) != std::string::npos)
    return err;
  return Corvel::SetError(err, "%s: %s", pPath, detail.c_str() + lead.size());
}

// Content that still begins with "LZIS" once decoded is opened once more as
// a compressed block; files this code writes never do.
ErrorCategory OpenGridFile(const char* pPath, RCPtr<IBlock>& file)
{
  if (ErrorCategory err = Corvel::FS::Open(file, pPath, kReadMode))
    return err;
  char signature[4];
  if (file->GetSize() < 4 || file->Read(0, signature, 4) || std::memcmp(signature, "LZIS", 4) != 0)
    return nullptr;
  RCPtr<IBlock> decoded;
  ErrorCategory err = Corvel::OpenZlibBlock(decoded, file);
  file = decoded;
  return err;
}

ErrorCategory Resample(IBlock* pFile, const char* pPath, uint16_t* pDest, int32_t nDestWidth, int32_t nDestHeight)
{
  uint32_t uSamples = pFile->GetSize() / 2;
  if (uSamples < 4 || uSamples > kMaxResampleSamples || nDestWidth < 2 || nDestHeight < 2)
    return Corvel::SetError(Err::Size, "%s: %u samples can't be resampled", pPath, uSamples);
  double r = double(nDestWidth - 1) / double(nDestHeight - 1);
  double n = double(uSamples);
  int32_t nWidth = int32_t(0.5 * (std::sqrt((r - 1.0) * (r - 1.0) + 4.0 * r * n) + 1.0 - r));
  int32_t nHeight = nWidth > 0 ? int32_t(uSamples / uint32_t(nWidth)) : 0;
  if (nWidth < 2 || nHeight < 2)
    return Corvel::SetError(Err::Size, "%s: %u samples make no grid", pPath, uSamples);
  auto* pSource = static_cast<uint16_t*>(Corvel::MemAlloc(uSamples * 2));
  if (!pSource)
    return Corvel::SetError(Corvel::Err::OutOfMemory, "%s", pPath);
  ErrorCategory err = pFile->Read(0, pSource, uSamples * 2);
  if (!err)
    ResampleGridMax(pDest, pSource, nDestWidth - 1, nDestHeight - 1, nWidth - 1, nHeight - 1);
  Corvel::MemFree(pSource);
  return err;
}

// The old file goes only once the new one is complete.
ErrorCategory ReplaceFile(const std::string& temp, const char* pPath)
{
  if (Corvel::FS::Exists(pPath))
    if (ErrorCategory err = Corvel::FS::Delete(pPath))
      return err;
  return Corvel::FS::Rename(temp.c_str(), pPath);
}

ErrorCategory WriteZlib(const char* pPath, uint32_t uSize, const void* pData)
{
  RCPtr<IBlock> file, packed;
  ErrorCategory err = Corvel::FS::Open(file, pPath, kWriteMode);
  if (!err)
    err = Corvel::CreateZlibBlock(packed, file, kZlibPage, 9);
  if (!err)
    err = packed->SetSize(uSize);
  if (!err && uSize)
    err = packed->Write(0, pData, uSize);
  if (!err)
    err = packed->Flush();
  return err;
}

} // namespace

ErrorCategory LoadRawGridFile(const char* pPath, uint8_t* pResampled, uint32_t uExpectedSize, void* pDest,
                              bool bMayResample, int32_t nDestWidth, int32_t nDestHeight)
{
  if (!pPath || !*pPath)
    return Corvel::SetError(Err::File, "no grid file named");
  RCPtr<IBlock> file;
  if (ErrorCategory err = OpenGridFile(pPath, file))
    return InFile(err, pPath);
  uint32_t uSize = file->GetSize();
  if (uSize == uExpectedSize)
    return uSize ? InFile(file->Read(0, pDest, uSize), pPath) : nullptr;
  if (!bMayResample)
    return Corvel::SetError(Err::Size, "%s holds %u bytes, %u expected", pPath, uSize, uExpectedSize);
  ErrorCategory err = Resample(file, pPath, static_cast<uint16_t*>(pDest), nDestWidth, nDestHeight);
  if (!err && pResampled)
    *pResampled = 1;
  return InFile(err, pPath);
}

ErrorCategory SaveRawGridFile(const char* pPath, uint32_t uSize, const void* pData)
{
  if (!pPath || !*pPath)
    return Corvel::SetError(Err::File, "no grid file named");
  std::string temp = std::string(pPath) + ".tmp";
  ErrorCategory err = WriteZlib(temp.c_str(), uSize, pData);
  if (!err)
    err = ReplaceFile(temp, pPath);
  if (err)
    Corvel::FS::Delete(temp.c_str());
  return err;
}

void ResampleGridMax(uint16_t* pDst, const uint16_t* pSrc, int32_t nDstW, int32_t nDstH, int32_t nSrcW, int32_t nSrcH)
{
  if (nDstW < 1 || nDstH < 1)
    return;
  for (int32_t j = 0; j <= nDstH; ++j) {
    int32_t nRow0 = std::max(0, ((j - 1) * nSrcH) / nDstH), nRow1 = std::min(nSrcH, ((j + 1) * nSrcH) / nDstH);
    for (int32_t i = 0; i <= nDstW; ++i) {
      int32_t nCol0 = std::max(0, ((i - 1) * nSrcW) / nDstW), nCol1 = std::min(nSrcW, ((i + 1) * nSrcW) / nDstW);
      uint16_t uMax = 0;
      for (int32_t r = nRow0; r <= nRow1; ++r)
        for (int32_t c = nCol0; c <= nCol1; ++c)
          uMax = std::max(uMax, pSrc[r * (nSrcW + 1) + c]);
      pDst[j * (nDstW + 1) + i] = uMax;
    }
  }
}

ErrorCategory ReadBitGridFile(const char* pPath, uint32_t uMaxCells, PassGrid*& out)
{
  out = nullptr;
  if (!pPath || !*pPath)
    return Corvel::SetError(Err::File, "no grid file named");
  RCPtr<IBlock> file, memory;
  if (ErrorCategory err = Corvel::FS::Open(file, pPath, kReadMode))
    return InFile(err, pPath);
  // Tag, five sizes, then a marker and at most one block per 64 x 64 cells.
  uint64_t uLargest = 24 + uint64_t(uMaxCells / (64 * 64) + 1) * (4 + PassGrid::kBlockBytes);
  if (file->GetSize() > uLargest)
    return Corvel::SetError(Err::Size, "%s holds %u bytes", pPath, file->GetSize());
  Corvel::CreateMemBlock(memory, 256 * 1024);
  if (!memory)
    return Corvel::SetError(Corvel::Err::OutOfMemory, "%s", pPath);
  if (ErrorCategory err = Corvel::CopyBlock(file, memory))
    return InFile(err, pPath);
  RCPtr<Corvel::IPersistStream> stream;
  Corvel::CreatePersistReader(stream, memory);
  if (!stream)
    return Corvel::SetError(Corvel::Err::OutOfMemory, "%s", pPath);
  // The first reference of a fresh stream is always a new object: ours to delete.
  Corvel::IPersistent* pObject = nullptr;
  ErrorCategory err = stream->PersistObject(pObject);
  out = err ? nullptr : dynamic_cast<PassGrid*>(pObject);
  if (!err && !out)
    err = Corvel::SetError(Corvel::Err::InvalidFormat, "%s holds no passability grid", pPath);
  if (err)
    delete pObject;
  return InFile(err, pPath);
}

} // namespace Pelgin
