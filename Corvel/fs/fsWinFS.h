// The folder file system over the disk. Engine paths are checked against the
// Windows naming rules (so content made here works wherever they apply),
// then resolved on the disk without regard to ASCII case. Relative paths
// resolve against the current folder. Plain-reading blocks (modes 0x01, 0x10,
// 0x11) read by positioned reads without a lock, so several threads may read
// one block; other blocks serialise their operations on the block's lock.
#pragma once

#include <cstdint>
#include <string>

#include "Corvel/fs/fsFileSystem.h"

namespace Corvel {

class CWinFS : public IFileSystem, public virtual CFSRefCounted
{
public:
  ErrorCategory Open(RCPtr<IBlock>& out, const char* pPath, uint32_t uMode) override;
  ErrorCategory OpenIfExists(RCPtr<IBlock>& out, const char* pPath, uint32_t uMode, bool& bExists) override;
  ErrorCategory FindFirst(RCPtr<FS::IEnum>& out, const char* pFolder) override;
  bool Exists(const char* pPath) override;
  uint32_t GetFileSize(const char* pPath) override { return uint32_t(GetFileSize64(pPath)); }
  ErrorCategory Delete(const char* pPath) override;
  ErrorCategory Rename(const char* pOld, const char* pNew) override;
  // One system rename, so the old file stays whole until the new one takes its place.
  ErrorCategory Replace(const char* pFrom, const char* pTo) override;
  ErrorCategory GetAttributes(uint32_t& uAttributes, const char* pPath) override;
  ErrorCategory SetAttributes(const char* pPath, uint32_t uSet, uint32_t uClear) override;
  ErrorCategory CreateDirectory(const char* pPath) override;
  ErrorCategory GetFileMemory(const char* pPath, const void*& pData, uint32_t& uSize) override;
  ErrorCategory ReservedQuery(const char*, uint32_t, uint32_t) override { return nullptr; }
  ErrorCategory GetMetadata(const char* pPath, const StrID& key, RCPtr<IBlock>& out) override;
  ErrorCategory ReservedUpdate(const char*, uint32_t, uint32_t) override { return nullptr; }
  ErrorCategory SetMetadata(const char*, const StrID&, RCPtr<IBlock>) override { return nullptr; }
  ErrorCategory Flush() override { return nullptr; }
  RCPtr<IFileSystem> GetInner() override { return {}; }

  // GetAttributes with FS::ATTR_LINK for a symbolic link.
  ErrorCategory GetAttributesWithLink(uint32_t& uAttributes, const char* pPath);
  // Size in bytes; 0 for a refused name or a missing file.
  uint64_t GetFileSize64(const char* pPath);

  // Validates the path as a Windows name would be and gives its form with
  // backslashes; a refused name leaves the category in err and returns "".
  static std::string CheckName(const char* pPath, ErrorCategory& err);
  // The disk path of an engine path (name check, then case lookup); empty
  // with err set when the name is refused.
  // pMissing, when given, tells that the path is known not to exist.
  static std::string ToDiskPath(const char* pPath, ErrorCategory& err, bool* pMissing = nullptr);
};

// A new folder file system; out is null when memory runs out. Always succeeds.
ErrorCategory CreateWinFS(RCPtr<IFileSystem>& out);

namespace FS {
// Attribute bit the folder file system's listings add for symbolic links, so
// that tree walks remove links instead of descending into them. It stays
// inside the walks: GetAttributes and the walks' own listings leave it out.
constexpr uint32_t ATTR_LINK = 8;
} // namespace FS

} // namespace Corvel
