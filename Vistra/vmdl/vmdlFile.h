// Reading and validating model images. An image is checked whole before any
// of it is used: every offset, count, string and parent index must lie inside
// it, so a damaged file is refused with a message and never read out of
// bounds. Nothing throws; failures answer null. Any thread may call these.
#pragma once

#include <cstdint>
#include <string>

#include "Vistra/vmdl/vmdlData.h"

namespace vmdl {

constexpr uint16_t kVersion = 1;
constexpr uint16_t kFlagStripped = 1;      // vertex and index data moved to the packed buffers
constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kMaxImageSize = 256u << 20;  // bytes a reader may deliver

// Source of a file's bytes, supplied by the caller.
class IReader
{
public:
  // Copies up to uCount bytes at uPos into pDest; answers the bytes actually
  // read, fewer at the end of the file or when the read failed.
  virtual uint32_t ReadAtMost(uint32_t uPos, uint32_t uCount, void* pDest) = 0;
  virtual ~IReader() = default;
};

class File;

// Reads the reader to its end and validates the bytes; null and a message in
// *pError (when given) for a failed read or a damaged image.
File* ReadFile(IReader& reader, std::string* pError = nullptr);
// Validates an image that the caller keeps (in-place data of packed files);
// the image must be 4-byte aligned and stay alive and unmoved while the file
// is used. Only an animation's duration is ever written into it.
File* Rebase(void* pImage, uint32_t uLength, std::string* pError = nullptr);
const FileInfo* GetFileInfo(const File* pFile);
FileInfo* GetFileInfo(File* pFile);
uint16_t GetFlags(const File* pFile);
// Frees the file and, for ReadFile's files, its bytes.
void FreeFile(File* pFile);

// Bytes per vertex (or per converted object) of a layout.
uint32_t LayoutSize(const Layout& layout);
// Fills pOut, laid out as `wanted`, from the extended data: members found by
// exact name and type are copied (up to the wanted count), the rest stays 0.
// A String member becomes a const char* into the image.
void ReadExtended(const std::vector<Member>& ext, const Layout& wanted, void* pOut);
// True when the names are equal ignoring ASCII case (bone, track group and
// vertex member names compare so).
bool NamesEqual(const char* pA, const char* pB);
// The member of that exact name, or null.
const Member* FindMember(const std::vector<Member>& ext, const char* pName);

} // namespace vmdl
