// What the web bindings hand to the download layer: the file parts of a
// multipart post and the reference to the download in progress. Used on the
// script thread only.
#pragma once

#include <string>

#include "Corvel/core/crRefCounted.h"
#include "Corvel/fs/fsFileSystem.h"
#include "Corvel/web/webDownloader.h"

namespace Pelgin {

// One file of a multipart post. Copies share the data block.
struct PostFilePart
{
  std::string field;        // form field name
  std::string path;         // file path
  std::string contentType;
  Corvel::RCPtr<Corvel::IBlock> pData;  // may be null
};

// Replaces the active download (the new one is held before the old one is
// released); returns the stored slot.
Corvel::RCPtr<Corvel::IDownloader>& SetActiveDownloader(Corvel::IDownloader* pDownloader);
// The active download, null when none was set.
Corvel::IDownloader* GetActiveDownloader();

} // namespace Pelgin
