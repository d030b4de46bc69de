// The web request worker.
#include "Corvel/web/webRequest.h"

#include <cstring>
#include <new>

#include "Corvel/core/crChannels.h"
#include "Corvel/os/osHttp.h"
#include "Corvel/web/webDownloader.h"
#include "Corvel/web/webTexts.h"

namespace Corvel {

// Carries out an HTTP request on a worker thread and keeps the response in a buffer of fixed size.
// Start launches Run, which turns the stored texts into a request and passes a Sink to the
// transfer; the Sink appends body pieces to the buffer, and Run then publishes status, error and
// flags. The worker reads the request's texts without the lock, so they have to stay unchanged
// until it is joined. Results are shared under m_Lock, which Stop takes only after the join, since
// the worker needs it to finish.
class CWebRequest::Sink : public OS::IHttpSink
{
public:
  explicit Sink(CWebRequest& request) : m_Request(request) {}

  bool OnBody(int32_t, const void* pData, size_t uSize) override
  {
    CWebRequest& r = m_Request;
    std::lock_guard<std::mutex> guard(r.m_Lock);
    uint32_t uRoom = r.m_uResponseCapacity - r.m_uReceived;
    // Bytes beyond the capacity are dropped: with room for 10, a piece of 25 stores 10 and returns
    // false. A piece that fills the room exactly returns false too.
    uint32_t uTake = uSize < uRoom ? uint32_t(uSize) : uRoom;
    memcpy(&r.m_Response[r.m_uReceived], pData, uTake);
    r.m_uReceived += uTake;
    return !r.m_Worker.IsStopping() && uTake == uSize && uTake < uRoom;
  }
  bool ShouldAbort() override { return m_Request.m_Worker.IsStopping(); }

private:
  CWebRequest& m_Request;
};

CWebRequest::CWebRequest(const char* pUrl, const char* pVerb, uint32_t uResponseCapacity, const char* pAgent,
                         uint32_t uPostLength, const void* pPostData, const char* pBoundary, const char* pHeaders,
                         int32_t nHeadersLength)
    : m_Url(pUrl ? pUrl : ""), m_Agent(pAgent ? pAgent : ""), m_Verb(pVerb ? pVerb : ""),
      m_uResponseCapacity(uResponseCapacity)
{
  if (pPostData && uPostLength)
    m_PostData.assign(static_cast<const char*>(pPostData), uPostLength);
  if (pBoundary)
    m_Boundary = pBoundary;
  if (pHeaders)
    m_Headers.assign(pHeaders, nHeadersLength < 0 ? strlen(pHeaders) : size_t(nHeadersLength));
  try {
    m_Response.resize(uResponseCapacity);
  } catch (const std::bad_alloc&) {
    // An empty buffer beside a nonzero capacity is what IsValid reports as false; CreateWebRequest
    // then deletes the request.
    m_Response.clear();
  }
}

CWebRequest::~CWebRequest()
{
  Stop();
}

void CWebRequest::Start()
{
  Stop();
  std::lock_guard<std::mutex> guard(m_Lock);
  m_uHttpStatus = m_uReceived = 0;
  // Launched under the lock, so that even a very short Run can't clear m_bRunning before it is set
  // here.
  m_bRunning = m_Worker.Launch([this] { Run(); });
  m_bFailed = !m_bRunning;
}

void CWebRequest::Stop()
{
  m_Worker.StopAndJoin();
  std::lock_guard<std::mutex> guard(m_Lock);
  m_bRunning = m_bFailed = false;
}

bool CWebRequest::IsRunning()
{
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_bRunning;
}

bool CWebRequest::IsFailed()
{
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_bFailed;
}

const char* CWebRequest::GetResult(uint32_t& uSize)
{
  std::lock_guard<std::mutex> guard(m_Lock);
  uSize = m_bRunning ? 0 : m_uReceived;
  // The pointer outlives the lock because the buffer is never resized after construction; the
  // bytes hold until the next Start. Only uSize bytes count, as older data may follow them.
  return m_bRunning ? nullptr : m_Response.data();
}

uint32_t CWebRequest::GetHttpStatus(const char** ppText)
{
  std::lock_guard<std::mutex> guard(m_Lock);
  uint32_t uLength = 0;
  if (ppText)
    *ppText = HttpStatusText(m_uHttpStatus, uLength);
  return m_uHttpStatus;
}

uint32_t CWebRequest::GetSysError(char* pBuffer, uint32_t& uLength)
{
  uint32_t uCode = 0;
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    uCode = m_uErrorCode;
  }
  uint32_t uTextLength = 0;
  const char* pText = WininetErrorText(uCode, uTextLength);
  // uLength comes in as the buffer's capacity. A text of 40 bytes for a buffer of 32 is not cut:
  // nothing is written, uLength becomes 0 and the code is still returned.
  if (!pText || uTextLength > uLength) {
    uLength = 0;
    return uCode;
  }
  memcpy(pBuffer, pText, uTextLength);
  uLength = uTextLength;
  return uCode;
}

void CWebRequest::Run()
{
  OS::HttpRequest request;
  request.url = m_Url;
  request.agent = m_Agent;
  // A given verb wins; without one, the presence of a body chooses POST over GET.
  request.verb = !m_Verb.empty() ? m_Verb : m_PostData.empty() ? "GET" : "POST";
  request.pBody = m_PostData.empty() ? nullptr : m_PostData.data();
  request.uBodySize = m_PostData.size();
  // Splits at '\n' and skips empty lines: "A: 1\n\nB: 2" gives two headers. For a last line
  // without '\n', uEnd is the size, so uAt passes it and the loop ends.
  for (size_t uAt = 0; uAt < m_Headers.size();) {
    size_t uEnd = m_Headers.find('\n', uAt);
    if (uEnd == std::string::npos)
      uEnd = m_Headers.size();
    if (uEnd > uAt)
      request.headers.push_back(m_Headers.substr(uAt, uEnd - uAt));
    uAt = uEnd + 1;
  }
  if (!m_Boundary.empty()) {
    request.headers.push_back("Content-type: multipart/form-data, boundary=" + m_Boundary);
    request.headers.push_back("Content-Length: " + std::to_string(m_PostData.size()));
  } else {
    request.headers.push_back("Content-Type: application/x-www-form-urlencoded");
  }
  Sink sink(*this);
  OS::HttpOutcome outcome = OS::HttpTransfer(request, sink);
  bool bOk = !outcome.uError && (outcome.nStatus == 200 || outcome.nStatus == 302);
  // A stopped request is not logged. It may still set m_bFailed below, which Stop clears after the
  // join.
  if (!bOk && !m_Worker.IsStopping()) {
    char url[512];
    CR_PRINT(g_chDebug, "web: request to %s failed: status %d, error %u", UrlForLog(m_Url.c_str(), url, sizeof(url)),
             outcome.nStatus, outcome.uError);
  }
  // Status, error and flags change under one lock, so whoever sees m_bRunning false also sees the
  // final results.
  std::lock_guard<std::mutex> guard(m_Lock);
  m_uHttpStatus = uint32_t(outcome.nStatus);
  m_bFailed = !bOk;
  m_uErrorCode = outcome.uError;
  m_bRunning = false;
}

} // namespace Corvel
