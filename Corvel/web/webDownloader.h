// A download in progress: the handle the web bindings keep of the request
// they started. Reference counted; the download layer fills in the rest.
#pragma once

#include "Corvel/core/crRefCounted.h"

namespace Corvel {

class IDownloader : public virtual IRefCounted
{
public:
  ~IDownloader() override = default;
};

} // namespace Corvel
