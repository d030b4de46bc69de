// Clipboard text: the last text read is kept until the next read.
#include "Corvel/core/crClipboard.h"

#include <mutex>
#include <string>

#include "Corvel/os/osClipboard.h"

namespace Corvel {

namespace {

std::mutex s_ResultLock;
std::string* s_pResult = nullptr;  // under s_ResultLock, lives for the process

} // namespace

bool SetClipboardText(const char* pText)
{
  return OS::SetClipboardText(pText ? pText : "");
}

const char* GetClipboardText()
{
  std::string text;
  if (!OS::GetClipboardText(text))
    return nullptr;
  std::lock_guard<std::mutex> guard(s_ResultLock);
  if (!s_pResult)
    s_pResult = new std::string();
  *s_pResult = std::move(text);
  return s_pResult->c_str();
}

} // namespace Corvel
