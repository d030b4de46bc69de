// The active-download reference of the web bindings.
#include "Pelgin/luaBase/luaWebParts.h"

namespace Pelgin {

namespace {
Corvel::RCPtr<Corvel::IDownloader> s_pActiveDownloader;
} // namespace

Corvel::RCPtr<Corvel::IDownloader>& SetActiveDownloader(Corvel::IDownloader* pDownloader)
{
  s_pActiveDownloader = pDownloader;
  return s_pActiveDownloader;
}

Corvel::IDownloader* GetActiveDownloader()
{
  return s_pActiveDownloader.Get();
}

} // namespace Pelgin
