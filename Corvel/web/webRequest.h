// Web requests: a POST of a form (or a plain GET) whose response is
// collected in memory with its HTTP status and error code, on a worker
// thread of its own; and the building of form bodies. The owner (one thread)
// starts, polls, stops and destroys a request; Stop waits for the worker,
// which notices a stop within about a second.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Corvel/core/crRefCounted.h"
#include "Corvel/fs/fsFileSystem.h"
#include "Corvel/web/webWorker.h"

namespace Corvel {

// One file of a multipart form; a part without block is left out.
struct BugReportParam
{
  std::string name;         // the form field
  std::string filename;     // the file name sent
  std::string contentType;  // the MIME type sent
  RCPtr<IBlock> block;      // the file's bytes
};

using WebPair = std::pair<std::string, std::string>;

class CWebRequest
{
public:
  // Copies every text and the body. A negative headers length measures the text.
  CWebRequest(const char* pUrl, const char* pVerb, uint32_t uResponseCapacity, const char* pAgent,
              uint32_t uPostLength, const void* pPostData, const char* pBoundary, const char* pHeaders,
              int32_t nHeadersLength);
  ~CWebRequest();
  CWebRequest(const CWebRequest&) = delete;
  CWebRequest& operator=(const CWebRequest&) = delete;

  // Takes the bytes of the body as the request's body (body is left empty);
  // before Start only.
  void AdoptBody(std::string& body) { m_PostData.swap(body); }
  // False when the response buffer could not be allocated (the request can't start).
  bool IsValid() const { return m_uResponseCapacity == 0 || !m_Response.empty(); }
  void Start();
  void Stop();
  bool IsRunning();
  bool IsFailed();
  // The response bytes and their count; null and 0 while running.
  const char* GetResult(uint32_t& uSize);
  // The HTTP status (0 until known) and, when asked, its text.
  uint32_t GetHttpStatus(const char** ppText = nullptr);
  // The error code (0 for none); the buffer gets its text with a terminating
  // zero, uLength the text's length counted with the zero (0 without text).
  uint32_t GetSysError(char* pBuffer, uint32_t& uLength);

  const std::string& GetBody() const { return m_PostData; }
  const std::string& GetBoundary() const { return m_Boundary; }

private:
  class Sink;
  void Run();

  std::string m_Url, m_Agent, m_Verb, m_PostData, m_Boundary, m_Headers;
  uint32_t m_uResponseCapacity;
  WebWorker m_Worker;
  std::mutex m_Lock;  // guards the fields below and the response bytes
  std::string m_Response;  // sized once to the capacity
  uint32_t m_uReceived = 0, m_uHttpStatus = 0, m_uErrorCode = 0;
  bool m_bRunning = false, m_bFailed = false;
};

// The fixed multipart boundary; it gains a random suffix when a part holds it.
constexpr const char kFormBoundary[] = "-=-=-=-834hvn4j438-=-=-=-=-";
constexpr uint32_t kDefaultMaxPostSize = 8u << 20;

// Builds the body from the variables (url-encoded, names and values
// percent-encoded) or, with files, a multipart form of at most uMaxPostSize
// bytes (0: 8 MiB), and returns a new POST request with the agent "Corvel";
// null when the form does not fit, memory runs out or a header holds CR or LF.
CWebRequest* CreateWebRequest(const char* pUrl, const std::vector<WebPair>& vars,
                              const std::vector<BugReportParam>& files, const std::vector<WebPair>& headers,
                              uint32_t uResponseCapacity, uint32_t uMaxPostSize);
// True when neither text holds CR or LF.
bool IsValidHeader(const std::string& name, const std::string& value);
// Every byte but letters, digits and "-._~" as %XX.
std::string PercentEncode(const std::string& text);

// The report back ends: they take the texts and send nothing (no back end
// exists), so they return no request.
CWebRequest* CreateBugReport(const char* pReporter, const char* pSummary, const char* pCategory, const char* pProject,
                             const char* pDescription, const char* pHandler, const char* pPriority,
                             const std::vector<BugReportParam>& attachments);
CWebRequest* CreateBetaBugReport(const char* a1, const char* a2, const char* a3, const char* a4, const char* a5);

} // namespace Corvel
