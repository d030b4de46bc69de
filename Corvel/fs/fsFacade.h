// The facade of the process-wide virtual file system: engine code reaches
// files through these functions, which forward to the root under the FS lock
// and decode compressed files when they are opened for reading.
// Init and Done run while no other thread uses the file system; the decoder
// table is filled before Init. Everything but Exists, GetRoot, Init, Done,
// the decoder table and GetMetadataString requires a root.
#pragma once

#include <cstdint>
#include <string>

#include "Corvel/fs/fsFileSystem.h"

namespace Corvel::FS {

// Presents the decoded contents of src in out; returns an error category.
using DecoderFactory = ErrorCategory (*)(RCPtr<IBlock>& out, RCPtr<IBlock> src);

// Makes fs the root (releasing a previous one) and creates the FS lock.
void Init(RCPtr<IFileSystem> root);
// Deletes the FS lock, then releases the root.
void Done();
// The root, null before Init.
RCPtr<IFileSystem> GetRoot();

// Signature: a file's first four bytes read little-endian. A known signature
// gets the new factory; at most three signatures are kept (more are dropped).
void RegisterDecoder(uint32_t uSignature, DecoderFactory pfnFactory);
// Index of the signature in the decoder table, or -1.
int FindDecoder(uint32_t uSignature);
// Empties the decoder table (start-up and tests).
void ClearDecoders();
// The signature of a four-character text such as "ZLIB".
constexpr uint32_t MakeSignature(const char (&tag)[5])
{
  return uint32_t(uint8_t(tag[0])) | uint32_t(uint8_t(tag[1])) << 8 |
         uint32_t(uint8_t(tag[2])) << 16 | uint32_t(uint8_t(tag[3])) << 24;
}

// Opens through the root; decodes unless uMode has OPEN_RAW or OPEN_WRITE.
// A failing decoder leaves the undecoded block in out.
ErrorCategory Open(RCPtr<IBlock>& out, const char* pPath, uint32_t uMode);
// On failure out is cleared.
ErrorCategory FindFirst(RCPtr<IEnum>& out, const char* pFolder);
// False for a null or empty path and before Init.
bool Exists(const char* pPath);
// Decoded size (stored size when bRaw); 0 when the file can't be opened.
uint32_t GetFileSize(const char* pPath, bool bRaw = false);
ErrorCategory Delete(const char* pPath);
ErrorCategory Rename(const char* pOld, const char* pNew);
// Moves a file over another (which need not exist); see IFileSystem::Replace.
ErrorCategory Replace(const char* pFrom, const char* pTo);
ErrorCategory GetAttributes(uint32_t& uAttributes, const char* pPath);
ErrorCategory SetAttributes(const char* pPath, uint32_t uSet, uint32_t uClear);
ErrorCategory CreateDirectory(const char* pPath);
ErrorCategory GetMetadata(const char* pPath, const StrID& key, RCPtr<IBlock>& out);
ErrorCategory GetFileMemory(const char* pPath, const void*& pData, uint32_t& uSize);
ErrorCategory Flush();
// The metadata value as text (may hold zero bytes); empty when there is none.
// Before Init the OSPath key answers the path itself.
ErrorCategory GetMetadataString(const char* pPath, const StrID& key, std::string& text);
// Folders of the disk show another program's changes after a short delay;
// this makes every change finished before the call visible to the next
// lookup (the engine's own changes always are).
void WaitForOutsideChanges();
// The decoding step of Open: out is src, or a decoder's block over it.
ErrorCategory DecodeBlock(RCPtr<IBlock> src, RCPtr<IBlock>& out);

} // namespace Corvel::FS
