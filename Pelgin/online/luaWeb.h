// The script web API: sixteen global functions through which scripts
// download into memory or a file, post forms and start bug reports, polling
// each transfer once a frame. At most one download, one post and one report
// exist at a time. Script thread only.
#pragma once

#include "Corvel/core/crRefCounted.h"

struct lua_State;

namespace Corvel {
class IDownloader;
}

namespace Corvel {
struct BugReportParam;
}

namespace Pelgin {

// One file of a multipart post or bug report (the download layer's record).
using PostFilePart = Corvel::BugReportParam;

// Installs the sixteen functions as globals.
void RegisterWebLua(lua_State* L);
// Makes the downloader the current download (taking a reference, releasing
// the old one) and returns the slot.
Corvel::RCPtr<Corvel::IDownloader>& SetActiveDownloader(Corvel::IDownloader* pDownloader);
// The build version text for the downloads' user agent ("<application
// name> <version>"); the built-in version until boot gives its own.
void SetWebVersionText(const char* pText);
// Stops and releases the current download, post and report (shutdown, tests).
void EndWebTransfers();

} // namespace Pelgin
