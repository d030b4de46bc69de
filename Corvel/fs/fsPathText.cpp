// Path-text helpers: comparison, splitting and normalisation.
#include "Corvel/fs/fsUtil.h"

namespace Corvel {

namespace FS {

// Compares exactly n characters and does not stop at a terminator, so both texts must reach n
// characters or differ earlier.
bool EqualNoCase(const char* a, const char* b, size_t n)
{
  for (size_t i = 0; i < n; ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i]))
      return false;
  return true;
}

void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
  // Both outputs are cleared before path is read, so neither may be the same string as path.
  folder.clear();
  name.clear();
  size_t uSlash = path.rfind('/');
  if (uSlash == std::string::npos) {
    name = path;
    return;
  }
  folder = path.substr(0, uSlash);
  name = path.substr(uSlash + 1);
}

void SplitPathExt(const std::string& path, std::string& folder, std::string& base, std::string& ext)
{
  std::string name;
  SplitPath(path, folder, name);
  ext.clear();
  // The dot is sought in the name alone: "a.b/c" has no extension, while "a/.cfg" gives an empty
  // base and "cfg".
  size_t uDot = name.rfind('.');
  if (uDot == std::string::npos) {
    base = name;
    return;
  }
  base = name.substr(0, uDot);
  ext = name.substr(uDot + 1);
}

void NormalizePath(char* pPath)
{
  // Works in place: the output is never longer than the input, so pWrite cannot overtake pRead.
  // "a/b/../c" becomes "a/c".
  char* pWrite = pPath;
  const char* pRead = pPath;
  while (*pRead) {
    if (*pRead != '/') {
      *pWrite++ = *pRead++;
      continue;
    }
    *pWrite++ = *pRead++;
    for (;;) {
      if (*pRead == '/') {
        ++pRead;
      } else if (pRead[0] == '.' && pRead[1] == '/') {
        pRead += 2;
      } else if (pRead[0] == '.' && pRead[1] == '.' && pRead[2] == '/') {
        pRead += 3;
        // Back to the '/' before the last written component, keeping it.
        char* pBack = pWrite - 1;
        while (pBack > pPath && pBack[-1] != '/')
          --pBack;
        if (pBack > pPath)
          pWrite = pBack;
      } else {
        break;
      }
    }
  }
  *pWrite = 0;
}

std::string FromWinPath(const char* pPath)
{
  std::string s = pPath ? pPath : "";
  // Must come before the conversion, which would turn the double backslash into slashes: "\\srv\x"
  // becomes "srv/x".
  if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\')
    s.erase(0, 2);
  for (char& c : s)
    if (c == '\\')
      c = '/';
  return s;
}

} // namespace FS

bool PathCutLastComponent(std::string& path)
{
  size_t uSep = path.find_last_of("/\\");
  if (uSep == std::string::npos)
    return false;
  // A trailing separator counts as part of the last component, so "a/b/" becomes "a/". When this
  // branch returns false, "a/" has already become "a".
  if (uSep + 1 == path.size()) {
    path.pop_back();
    uSep = path.find_last_of("/\\");
    if (uSep == std::string::npos)
      return false;
  }
  path.resize(uSep + 1);
  return true;
}

} // namespace Corvel
