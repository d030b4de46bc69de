// A file system in memory for tests: files and folders by path (compared
// without regard to ASCII case, spelling kept), recording the paths it gets.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Corvel/fs/fsFileSystem.h"

namespace FsTest {

struct NoCaseLess
{
  bool operator()(const std::string& a, const std::string& b) const;
};

class CFakeFS : public Corvel::IFileSystem, public virtual Corvel::CFSRefCounted
{
public:
  using ErrorCategory = Corvel::ErrorCategory;

  // Adds a file and every folder above it.
  void AddFile(const std::string& path, const std::string& contents = "");
  void AddFolder(const std::string& path);

  ErrorCategory Open(Corvel::RCPtr<Corvel::IBlock>& out, const char* pPath, uint32_t uMode) override;
  ErrorCategory FindFirst(Corvel::RCPtr<Corvel::FS::IEnum>& out, const char* pFolder) override;
  bool Exists(const char* pPath) override;
  uint32_t GetFileSize(const char* pPath) override;
  ErrorCategory Delete(const char* pPath) override;
  ErrorCategory Rename(const char* pOld, const char* pNew) override;
  ErrorCategory GetAttributes(uint32_t& uAttributes, const char* pPath) override;
  ErrorCategory SetAttributes(const char* pPath, uint32_t, uint32_t) override { return Record(pPath); }
  ErrorCategory CreateDirectory(const char* pPath) override;
  ErrorCategory GetFileMemory(const char* pPath, const void*& pData, uint32_t& uSize) override;
  ErrorCategory ReservedQuery(const char* pPath, uint32_t, uint32_t) override { return Record(pPath); }
  ErrorCategory GetMetadata(const char* pPath, const Corvel::StrID&, Corvel::RCPtr<Corvel::IBlock>& out) override;
  ErrorCategory ReservedUpdate(const char* pPath, uint32_t, uint32_t) override { return Record(pPath); }
  ErrorCategory SetMetadata(const char* pPath, const Corvel::StrID&, Corvel::RCPtr<Corvel::IBlock>) override
  {
    return Record(pPath);
  }
  ErrorCategory Flush() override;
  Corvel::RCPtr<Corvel::IFileSystem> GetInner() override { return {}; }

  std::string m_LastPath;        // the last path an operation received
  std::string m_LastRename;      // "old -> new"
  uint32_t m_uLastMode = 0;
  int m_nFlushes = 0;
  bool m_bHasMemory = false;     // GetFileMemory answers success (with null data)
  Corvel::RCPtr<Corvel::IFileSystem> m_pFlushAlso;  // flushed from Flush, to build cycles

private:
  ErrorCategory Record(const char* pPath)
  {
    m_LastPath = pPath;
    return nullptr;
  }

  std::map<std::string, std::string, NoCaseLess> m_Files;
  std::map<std::string, std::string, NoCaseLess> m_Folders;  // value: spelling
};

} // namespace FsTest
