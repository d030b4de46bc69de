// The registry store as one text file: "[ROOT\path]" lines open a key, the
// "name=value" lines below it are its values. Bytes that would break the
// layout are written as "\xHH".
#include "Corvel/os/osRegistry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Corvel/os/osSystemInfo.h"

namespace Corvel::OS::Registry {

struct Key
{
  std::string path;  // "ROOT\a\b" as first spelled
  uint32_t uAccess;
  bool bRoot;
};

namespace {

struct KeyEntry
{
  std::string path;
  std::vector<std::pair<std::string, std::string>> values;
};

struct Store
{
  std::mutex lock;
  std::string filePath;
  bool bLoaded = false;
  std::map<std::string, KeyEntry> keys;  // by lower-cased path
};

Store& TheStore()
{
  static Store* s_pStore = new Store();  // lives for the process
  return *s_pStore;
}

Key s_CurrentUser{"HKEY_CURRENT_USER", AccessQuery | AccessSet, true};
Key s_LocalMachine{"HKEY_LOCAL_MACHINE", AccessQuery | AccessSet, true};

std::string Lower(std::string s)
{
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
  }
  return s;
}

bool NeedsEscape(unsigned char c)
{
  return c < 0x20 || c == '\\' || c == '=' || c == '[' || c == ']' || c == 0x7F;
}

std::string Escape(const std::string& text)
{
  std::string out;
  for (unsigned char c : text) {
    if (NeedsEscape(c)) {
      char hex[8];
      snprintf(hex, sizeof(hex), "\\x%02X", c);
      out += hex;
    } else {
      out += char(c);
    }
  }
  return out;
}

int HexDigit(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Unescape(const std::string& text)
{
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x' && HexDigit(text[i + 2]) >= 0 &&
        HexDigit(text[i + 3]) >= 0) {
      out += char(HexDigit(text[i + 2]) * 16 + HexDigit(text[i + 3]));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string DefaultStorePath()
{
  return GetConfigFolder() + "/verdano/registry.txt";
}

using KeyMap = std::map<std::string, KeyEntry>;  // by lower-cased path

// Reads the store's file into keys; a missing file is an empty store. Lines
// may end in LF or CR LF.
void ReadStore(const std::string& path, KeyMap& keys)
{
  keys.clear();
  FILE* pFile = fopen(path.c_str(), "rb");
  if (!pFile)
    return;
  KeyEntry* pKey = nullptr;
  std::string line;
  for (int c = fgetc(pFile);; c = fgetc(pFile)) {
    if (c != '\n' && c != EOF) {
      line += char(c);
      continue;
    }
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      std::string keyPath = Unescape(line.substr(1, line.size() - 2));
      pKey = &keys[Lower(keyPath)];
      pKey->path = keyPath;
    } else if (size_t uEq = line.find('='); pKey && uEq != std::string::npos) {
      pKey->values.emplace_back(Unescape(line.substr(0, uEq)), Unescape(line.substr(uEq + 1)));
    }
    // Anything else (comments, damaged lines) is skipped.
    line.clear();
    if (c == EOF)
      break;
  }
  fclose(pFile);
}

void LoadLocked(Store& st)
{
  if (st.bLoaded)
    return;
  if (st.filePath.empty())
    st.filePath = DefaultStorePath();
  ReadStore(st.filePath, st.keys);
  st.bLoaded = true;
}

bool MakeFolders(const std::string& filePath)
{
  for (size_t i = 1; i < filePath.size(); ++i) {
    if (filePath[i] != '/')
      continue;
    std::string folder = filePath.substr(0, i);
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      return false;
  }
  return true;
}

// Writes the keys to a new file beside the store (path + ".new") and renames
// it over the store, so a failed write never leaves a half-written store. The
// name is fixed: the caller holds the store's lock, and a copy left by a
// process that died is simply written again.
bool WriteStore(const std::string& path, const KeyMap& keys)
{
  std::string temp = path + ".new";
  int nFd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (nFd < 0)
    return false;
  FILE* pFile = fdopen(nFd, "wb");
  if (!pFile) {
    close(nFd);
    unlink(temp.c_str());
    return false;
  }
  bool bOk = fputs("# Verdano registry store\n", pFile) >= 0;
  for (const auto& [lower, key] : keys) {
    bOk = bOk && fprintf(pFile, "[%s]\n", Escape(key.path).c_str()) >= 0;
    for (const auto& [name, data] : key.values)
      bOk = bOk && fprintf(pFile, "%s=%s\n", Escape(name).c_str(), Escape(data).c_str()) >= 0;
  }
  bOk = (fclose(pFile) == 0) && bOk;
  if (!bOk || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

// Several processes share the store: a change is made under a lock on a
// file beside it, to the store as it is on the disk at that moment, so
// nobody's values are lost or mixed with a stale copy.
bool CommitLocked(Store& st, const std::function<void(KeyMap&)>& change)
{
  if (st.filePath.empty())
    st.filePath = DefaultStorePath();
  if (!MakeFolders(st.filePath))
    return false;
  int nLock = open((st.filePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (nLock < 0)
    return false;
  while (flock(nLock, LOCK_EX) != 0 && errno == EINTR) {
  }
  KeyMap keys;
  ReadStore(st.filePath, keys);
  change(keys);
  bool bOk = WriteStore(st.filePath, keys);
  if (bOk) {
    st.keys.swap(keys);
    st.bLoaded = true;
  }
  close(nLock);  // releases the lock
  return bOk;
}

// "parent\name" with empty components refused; an empty name is the parent.
bool JoinPath(const Key* pParent, const char* pName, std::string& out)
{
  if (!pParent || !pName)
    return false;
  out = pParent->path;
  std::string name = pName;
  if (name.empty())
    return true;
  size_t uStart = 0;
  while (uStart <= name.size()) {
    size_t uEnd = name.find('\\', uStart);
    if (uEnd == std::string::npos)
      uEnd = name.size();
    if (uEnd == uStart)
      return false;
    out += '\\';
    out += name.substr(uStart, uEnd - uStart);
    uStart = uEnd + 1;
  }
  return true;
}

} // namespace

Key* GetRoot(Root root)
{
  return root == Root::CurrentUser ? &s_CurrentUser : &s_LocalMachine;
}

Key* OpenKey(Key* pParent, const char* pName, uint32_t uAccess)
{
  std::string path;
  if (!JoinPath(pParent, pName, path))
    return nullptr;
  Store& st = TheStore();
  std::lock_guard<std::mutex> guard(st.lock);
  LoadLocked(st);
  bool bRoot = path == pParent->path && pParent->bRoot;
  auto it = st.keys.find(Lower(path));
  if (!bRoot && it == st.keys.end())
    return nullptr;
  return new Key{bRoot ? path : it->second.path, uAccess, false};
}

Key* CreateKey(Key* pParent, const char* pName, uint32_t uAccess)
{
  std::string path;
  if (!JoinPath(pParent, pName, path))
    return nullptr;
  Store& st = TheStore();
  std::lock_guard<std::mutex> guard(st.lock);
  LoadLocked(st);
  auto AddKeys = [&path](KeyMap& keys) {
    bool bAdded = false;
    for (size_t uAt = path.find('\\');; uAt = path.find('\\', uAt + 1)) {
      std::string prefix = path.substr(0, uAt);
      KeyEntry& entry = keys[Lower(prefix)];
      if (entry.path.empty()) {
        entry.path = prefix;
        bAdded = true;
      }
      if (uAt == std::string::npos)
        return bAdded;
    }
  };
  KeyMap probe = st.keys;
  if (AddKeys(probe) && !CommitLocked(st, [&AddKeys](KeyMap& keys) { AddKeys(keys); }))
    return nullptr;
  auto it = st.keys.find(Lower(path));
  return new Key{it != st.keys.end() ? it->second.path : path, uAccess, false};
}

void CloseKey(Key* pKey)
{
  if (pKey && !pKey->bRoot)
    delete pKey;
}

bool EnumValue(Key* pKey, uint32_t uIndex, std::string& name, std::string& data)
{
  if (!pKey || !(pKey->uAccess & AccessQuery))
    return false;
  Store& st = TheStore();
  std::lock_guard<std::mutex> guard(st.lock);
  LoadLocked(st);
  auto it = st.keys.find(Lower(pKey->path));
  if (it == st.keys.end() || uIndex >= it->second.values.size())
    return false;
  name = it->second.values[uIndex].first;
  data = it->second.values[uIndex].second;
  return true;
}

bool SetValue(Key* pKey, const char* pName, const std::string& data)
{
  if (!pKey || !pName || !(pKey->uAccess & AccessSet))
    return false;
  Store& st = TheStore();
  std::lock_guard<std::mutex> guard(st.lock);
  std::string keyPath = pKey->path, valueName = pName;
  return CommitLocked(st, [&](KeyMap& keys) {
    KeyEntry& entry = keys[Lower(keyPath)];
    if (entry.path.empty())
      entry.path = keyPath;
    std::string lower = Lower(valueName);
    for (auto& [name, value] : entry.values) {
      if (Lower(name) == lower) {
        value = data;
        return;
      }
    }
    entry.values.emplace_back(valueName, data);
  });
}

void SetStorePath(const std::string& path)
{
  Store& st = TheStore();
  std::lock_guard<std::mutex> guard(st.lock);
  st.filePath = path;
  st.bLoaded = false;
  st.keys.clear();
}

std::string GetStorePath()
{
  Store& st = TheStore();
  std::lock_guard<std::mutex> guard(st.lock);
  return st.filePath.empty() ? DefaultStorePath() : st.filePath;
}

} // namespace Corvel::OS::Registry
