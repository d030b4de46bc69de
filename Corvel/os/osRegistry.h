// The registry store: keys of text values kept in one file under the user's
// configuration folder ("verdano/registry.txt"), in place of the system
// registry of the original platform. Key names are '\'-separated paths
// compared without regard to ASCII case; value names keep their spelling and
// order. Every change is written to the file at once, merged under a lock
// with the file as other processes left it. Thread-safe and process-safe.
#pragma once

#include <cstdint>
#include <string>

namespace Corvel::OS::Registry {

enum : uint32_t { AccessQuery = 0x1, AccessSet = 0x2 };

struct Key;
enum class Root { CurrentUser, LocalMachine };

// The open root key; never closed.
Key* GetRoot(Root root);
// Opens an existing key below the parent with the access bits; null when
// the key does not exist or the name is not a valid path.
Key* OpenKey(Key* pParent, const char* pName, uint32_t uAccess);
// Opens the key, creating it and its missing parents; null when the name is
// not a valid path or the store can't be written.
Key* CreateKey(Key* pParent, const char* pName, uint32_t uAccess);
void CloseKey(Key* pKey);
// The i-th value of the key in the order values were created; false past
// the last one or without query access.
bool EnumValue(Key* pKey, uint32_t uIndex, std::string& name, std::string& data);
// Writes a value (a value of the same name in another case is replaced and
// keeps its first spelling); false without set access or when the store
// can't be written.
bool SetValue(Key* pKey, const char* pName, const std::string& data);

// The file of the store; setting it drops what was loaded from the last one.
void SetStorePath(const std::string& path);
std::string GetStorePath();

} // namespace Corvel::OS::Registry
