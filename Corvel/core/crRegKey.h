// A holder of one open key of the registry store, with the operations the
// registry record and the scripts' registry functions need. One thread at a
// time uses a holder; the store itself is thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "Corvel/core/crError.h"

namespace Corvel::OS::Registry {
struct Key;
}

namespace Corvel {

namespace Err {
extern const char RegistryKey[];  // "Registry Key Error"
} // namespace Err

using RegKeyHandle = OS::Registry::Key*;
// The two roots of the store; never closed.
RegKeyHandle GetCurrentUserKey();
RegKeyHandle GetLocalMachineKey();

class CRegKey
{
public:
  enum : uint32_t { FlagRead = 0x1, FlagWrite = 0x2, Flag64Bit = 0x4 };

  CRegKey() = default;
  ~CRegKey() { Close(); }
  CRegKey(const CRegKey&) = delete;
  CRegKey& operator=(const CRegKey&) = delete;

  // Opens the key below the parent, creating it when missing; closes the
  // held key first. Fails with "Registry Key Error" when neither works.
  ErrorCategory Open(RegKeyHandle pParent, const char* pName, uint32_t uFlags);
  // The value of exactly that name (case included); empty when missing or
  // no key is open.
  std::string GetValue(const char* pName) const;
  // Writes a text value; nothing without an open key, failures go unnoticed.
  void SetValue(const char* pName, const char* pText);
  void Close();
  RegKeyHandle GetHandle() const { return m_pKey; }
  bool IsOpen() const { return m_pKey != nullptr; }

  // Access mask of the open flags: read and write 0x2001F, write 0x20006,
  // read 0x20019, neither 0; the 64-bit view adds 0x100.
  static uint32_t AccessMaskFromFlags(uint32_t uFlags);

private:
  RegKeyHandle m_pKey = nullptr;
};

} // namespace Corvel
