// Downloads: a GET of one URL whose body goes into a block (memory or file),
// on a worker thread of its own. The caller starts, polls and stops it;
// Stop and the destructor always wait for the worker, which notices a stop
// within about a second. References are taken on the caller's thread.
#pragma once

#include <cstdint>

#include "Corvel/core/crRefCounted.h"
#include "Corvel/fs/fsFileSystem.h"

namespace Corvel {

class IDownloader : public virtual IRefCounted
{
public:
  // Begins the transfer on a new worker (stopping a running one first).
  virtual void Start() = 0;
  // Ends the transfer and waits for the worker; afterwards neither running nor failed.
  virtual void Stop() = 0;
  // Bytes written into the block so far (0 after a failure).
  virtual uint32_t GetReceivedSize() = 0;
  virtual bool IsRunning() = 0;
  virtual bool IsFailed() = 0;
  // The destination block.
  virtual void GetBlock(RCPtr<IBlock>& out) = 0;
};

// A downloader of at most uMaxBytes of the URL into the block; it starts
// nothing. Redirects are followed (at most 10); only a final 200 succeeds.
void CreateDownloader(RCPtr<IDownloader>& out, const char* pUrl, uint32_t uMaxBytes, const char* pAgent,
                      RCPtr<IBlock> block);

// The URL without user name, password, query and fragment, for logs.
const char* UrlForLog(const char* pUrl, char* pBuffer, size_t uSize);

} // namespace Corvel
