// Whole-file and whole-folder helpers over the process-wide root, and the
// path-text helpers. The file helpers take the FS lock around each root call
// only; they are called from the script thread and at boot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Corvel/fs/fsFileSystem.h"

namespace Corvel {

namespace FS {

constexpr char LowerAscii(char c)
{
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}
// The first n characters of a and b agree without regard to ASCII case.
bool EqualNoCase(const char* a, const char* b, size_t n);

// Hashes strings and string views alike, so that a map keyed by strings is
// asked with a view and no string is made for the lookup.
struct ViewHash
{
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
template <class T> using ViewMap = std::unordered_map<std::string, T, ViewHash, std::equal_to<>>;

// A name lower-cased for a lookup: on the stack when short, else on the heap.
class LoweredName
{
public:
  LoweredName(const char* pName, size_t uLength)
  {
    char* p = m_Short;
    if (uLength > sizeof(m_Short)) {
      m_Long.resize(uLength);
      p = m_Long.data();
    }
    for (size_t i = 0; i < uLength; ++i)
      p[i] = LowerAscii(pName[i]);
    m_View = std::string_view(p, uLength);
  }
  LoweredName(const LoweredName&) = delete;
  LoweredName& operator=(const LoweredName&) = delete;
  std::string_view View() const { return m_View; }

private:
  char m_Short[256];
  std::string m_Long;
  std::string_view m_View;
};

// Appends the path of every entry of the folder whose name matches the
// wildcard mask; the vector is not cleared first.
ErrorCategory FindFiles(std::vector<std::string>& out, const char* pFolder, const char* pMask);
// The same over the whole tree below the folder, depth first, a folder after its contents.
ErrorCategory FindFilesRecursive(std::vector<std::string>& out, const char* pFolder, const char* pMask);
// A depth-first enumerator of the tree; out is set even when an error is returned.
ErrorCategory FindFirstRecursive(RCPtr<IEnum>& out, const char* pFolder);
// The loop the listings share: appends matching paths until the enumerator ends.
ErrorCategory CollectMatches(RCPtr<IEnum> e, const char* pMask, std::vector<std::string>& out);
// Deletes the folder and everything below it; symbolic links are removed,
// never followed. The first failure stops the deletion.
ErrorCategory DeleteFolderTree(const char* pFolder);
// Copies a file, decoding it unless bRaw is set.
ErrorCategory CopyFile(const char* pSource, const char* pDestination, bool bRaw);
// Replaces the file's whole content with the text's bytes.
ErrorCategory WriteFile(const char* pPath, const std::string& text);
// Saves a file of user data: write fills a new file beside it (path + ".new"),
// which then replaces the file. On any failure the old file stays as it was
// and the new one is removed.
ErrorCategory SaveFileReplacing(const char* pPath, const std::function<ErrorCategory(RCPtr<IBlock>)>& write);
// The whole block into the text; "Allocation Error" (text unchanged) when
// memory for its size can't be had: sizes come from files, and a container
// that fails to grow must not be written into.
ErrorCategory ReadBlockToString(IBlock* pBlock, std::string& text);
// The file's decoded contents up to the first zero byte; text unchanged on failure.
ErrorCategory ReadFileToString(const char* pPath, std::string& text);
// The MD5 digest text of the file; empty for a missing path or a failed read.
std::string MD5File(const char* pPath);
// The CreationTime metadata record (16 bytes); left untouched when there is none.
ErrorCategory GetCreationTime(const char* pPath, void* pRecord16);
// True when the folder exists on the disk relative to the current folder.
bool IsFolderUnpacked(const char* pPath);
// True when the folder is unpacked and holds a version-control ".svn" folder.
bool IsFolderSynched(const char* pPath);
// Splits at the last '/': folder before it, name after it.
void SplitPath(const std::string& path, std::string& folder, std::string& name);
// As SplitPath, then the name's last '.' splits base and extension.
void SplitPathExt(const std::string& path, std::string& folder, std::string& base, std::string& ext);
// Removes empty, "." and ".." components (with the one before) in place.
void NormalizePath(char* pPath);
// Engine path of an OS path: drops a leading "\\" and turns '\' into '/'.
std::string FromWinPath(const char* pPath);

} // namespace FS

// Cuts the path after its second-to-last separator ("a/b/c" -> "a/b/",
// "a/b/" -> "a/"); false when there is none.
bool PathCutLastComponent(std::string& path);

} // namespace Corvel
