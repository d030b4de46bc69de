// The three mouse-cursor files of the application and the choice among them.
#include "Pelgin/app/appApp.h"

#include "Vistra/ui/uiCursor.h"

namespace Pelgin {

const std::string& CGameApp::GetCursorFile() const
{
  if (m_bWaitCursor)
    return m_strWaitCursorFile;
  return m_strUICursorFile.empty() ? m_strAppCursorFile : m_strUICursorFile;
}

// The renderer's mouse cursor takes the chosen file, now or once it exists.
void CGameApp::ApplyCursor()
{
  Vistra::SetGameCursorImage(GetCursorFile().c_str());
}

void CGameApp::SetWaitCursor(bool bOn)
{
  m_bWaitCursor = bOn;
  ApplyCursor();
}

void CGameApp::SetWaitCursorFile(const char* pFile)
{
  m_strWaitCursorFile = pFile ? pFile : "";
  ApplyCursor();
}

void CGameApp::SetUICursorFile(const char* pFile)
{
  m_strUICursorFile = pFile ? pFile : "";
  ApplyCursor();
}

void CGameApp::SetAppCursorFile(const char* pFile)
{
  m_strAppCursorFile = pFile ? pFile : "";
  ApplyCursor();
}

} // namespace Pelgin
