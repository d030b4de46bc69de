// Registry key holder over the OS layer's registry store.
#include "Corvel/core/crRegKey.h"

#include "Corvel/os/osRegistry.h"

namespace Corvel {

namespace Err {
// Wraps one key of the OS registry store. Open replaces the held key, GetValue and SetValue work
// on it, and Close, which Open also calls first, gives it up. The null handle marks a closed
// holder.
const char RegistryKey[] = "Registry Key Error";
} // namespace Err

RegKeyHandle GetCurrentUserKey()
{
  return OS::Registry::GetRoot(OS::Registry::Root::CurrentUser);
}

RegKeyHandle GetLocalMachineKey()
{
  return OS::Registry::GetRoot(OS::Registry::Root::LocalMachine);
}

uint32_t CRegKey::AccessMaskFromFlags(uint32_t uFlags)
{
  uint32_t uMask = 0;
  if ((uFlags & FlagRead) && (uFlags & FlagWrite))
    uMask = 0x2001F;
  else if (uFlags & FlagWrite)
    uMask = 0x20006;
  else if (uFlags & FlagRead)
    uMask = 0x20019;
  if (uFlags & Flag64Bit)
    uMask |= 0x100;
  return uMask;
}

ErrorCategory CRegKey::Open(RegKeyHandle pParent, const char* pName, uint32_t uFlags)
{
  Close();
  // After the masking below, read leaves 0x1, write 0x2 and both 0x3; the 0x100 of Flag64Bit drops
  // out, so it does not affect which key opens.
  uint32_t uMask = AccessMaskFromFlags(uFlags);
  // The store knows query (bit 0x1) and set (bit 0x2) rights.
  uint32_t uAccess = uMask & (OS::Registry::AccessQuery | OS::Registry::AccessSet);
  m_pKey = OS::Registry::OpenKey(pParent, pName, uAccess);
  if (!m_pKey)
    m_pKey = OS::Registry::CreateKey(pParent, pName, uAccess);
  if (!m_pKey)
    return SetError(Err::RegistryKey, "Erorr creating key %s", pName ? pName : "");
  return nullptr;
}

std::string CRegKey::GetValue(const char* pName) const
{
  if (!m_pKey || !pName)
    return {};
  std::string name, data;
  // Walks the values by index until the store reports no more, as the name must match exactly.
  for (uint32_t i = 0; OS::Registry::EnumValue(m_pKey, i, name, data); ++i) {
    if (name == pName)
      return data;
  }
  return {};
}

void CRegKey::SetValue(const char* pName, const char* pText)
{
  if (m_pKey && pName)
    OS::Registry::SetValue(m_pKey, pName, pText ? pText : "");
}

void CRegKey::Close()
{
  if (m_pKey)
    OS::Registry::CloseKey(m_pKey);
  // Cleared so that a second Close, such as the destructor's, does nothing.
  m_pKey = nullptr;
}

} // namespace Corvel
