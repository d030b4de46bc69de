// HTTP and HTTPS transfers, one per call, on the calling thread (a worker of
// the web layer). Only http and https URLs are fetched; certificates are
// always verified against the system's CA bundle (TLS 1.2 or later); no
// cookies, no cache, "Pragma: no-cache" on every request; proxies come from
// the environment. Outcomes are reported in the codes of the original
// platform's HTTP client, which the scripts and the error texts know.
// Thread-safe: any number of transfers may run at once on different threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Corvel::OS {

// Receives what a transfer produces; called on the transfer's thread.
class IHttpSink
{
public:
  virtual ~IHttpSink() = default;
  // Body bytes of a response with the given status; false ends the transfer
  // there, which counts as the end of the body, not as a failure.
  virtual bool OnBody(int32_t nStatus, const void* pData, size_t uSize) = 0;
  // Asked at least once a second; true ends the transfer as cancelled.
  virtual bool ShouldAbort() = 0;
};

struct HttpRequest
{
  std::string url;                  // sent as given
  std::string agent;                // the User-Agent header
  std::string verb;                 // empty: POST with a body, else GET
  const void* pBody = nullptr;
  size_t uBodySize = 0;
  std::vector<std::string> headers; // whole "Name: value" lines, no CR or LF
  bool bFollowRedirects = false;    // at most 10 when set
};

struct HttpOutcome
{
  int32_t nStatus = 0;   // the final response's status; 0 when none came
  uint32_t uError = 0;   // 0, or the code of the failure (12002 timeout, 12017 cancelled, ...)
};

// Runs the transfer to its end. Connecting may take 60 s; a transfer slower
// than 1 byte per second for 60 s is ended as timed out.
HttpOutcome HttpTransfer(const HttpRequest& request, IHttpSink& sink);
// Trusts the certificates of this file instead of the system's (tests only;
// null or empty returns to the system's bundle). Not for engine code.
void SetHttpTestCaFile(const char* pPath);

} // namespace Corvel::OS
