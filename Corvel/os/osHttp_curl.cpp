// HTTP transfers over libcurl: one easy handle per transfer, made and freed on
// the calling thread.
#include "Corvel/os/osHttp.h"

#include <curl/curl.h>
#include <mutex>

namespace Corvel::OS {

namespace {

// Runs one request from start to finish and turns libcurl's result into a status and a numeric
// error. HttpTransfer makes a handle, has SetTransfer and SetSecurity configure it, then blocks in
// curl_easy_perform. Meanwhile OnWrite and OnProgress reach the sink through a Transfer on the
// caller's stack. ErrorOf maps the result while the handle is still alive. Concurrent transfers
// share the one-time setup and the CA file path, which s_CaLock guards.
std::mutex s_CaLock;
std::string s_CaFile;

// Must come before the first handle; threads arriving during the setup wait until it is done.
void GlobalInit()
{
  static std::once_flag s_Once;
  std::call_once(s_Once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer
{
  IHttpSink* pSink;
  CURL* pCurl;
  // Lets HttpTransfer tell a stop the sink asked for from a real write failure.
  bool bSinkEnded = false;
};

size_t OnWrite(char* pData, size_t uSize, size_t uCount, void* pContext)
{
  Transfer* t = static_cast<Transfer*>(pContext);
  long nStatus = 0;
  curl_easy_getinfo(t->pCurl, CURLINFO_RESPONSE_CODE, &nStatus);
  size_t uBytes = uSize * uCount;
  if (t->pSink->OnBody(int32_t(nStatus), pData, uBytes))
    return uBytes;
  t->bSinkEnded = true;
  // For an empty chunk 0 would mean success, so 1 is returned to stop there too.
  return uBytes == 0 ? 1 : 0;  // anything but uBytes ends the transfer
}

// Non-zero makes libcurl end with CURLE_ABORTED_BY_CALLBACK, which ErrorOf turns into 12017.
int OnProgress(void* pContext, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
  return static_cast<Transfer*>(pContext)->pSink->ShouldAbort() ? 1 : 0;
}

// Certificate failures by the verification result of the TLS library
// (X.509 codes): unknown issuer, dates, or the host name (libcurl's own name
// check, which runs after the chain was accepted, leaves 0 or 1).
uint32_t TlsError(long nVerify)
{
  switch (nVerify) {
  case 0: case 1: case 62: case 64: return 12038;  // the host name or address does not match
  case 2: case 18: case 19: case 20: case 21:    // issuer unknown or self-signed
    return 12045;
  case 9: case 10: return 12037;                 // not yet valid or expired
  default: return 12157;
  }
}

// Needs the live handle, because a failed verification is refined by a value read from it.
uint32_t ErrorOf(CURLcode code, CURL* pCurl)
{
  long nVerify = 0;
  switch (code) {
  case CURLE_OK: return 0;
  case CURLE_COULDNT_RESOLVE_HOST: case CURLE_COULDNT_RESOLVE_PROXY: return 12007;
  case CURLE_COULDNT_CONNECT: return 12029;
  // Both the connect limit and the low-speed limit end up here.
  case CURLE_OPERATION_TIMEDOUT: return 12002;
  case CURLE_URL_MALFORMAT: return 12005;
  case CURLE_UNSUPPORTED_PROTOCOL: return 12006;
  case CURLE_ABORTED_BY_CALLBACK: return 12017;
  case CURLE_SEND_ERROR: case CURLE_RECV_ERROR: return 12031;
  case CURLE_WEIRD_SERVER_REPLY: case CURLE_GOT_NOTHING: case CURLE_BAD_CONTENT_ENCODING:
  case CURLE_HTTP2: case CURLE_PARTIAL_FILE: return 12152;
  case CURLE_PEER_FAILED_VERIFICATION:
    curl_easy_getinfo(pCurl, CURLINFO_SSL_VERIFYRESULT, &nVerify);
    return TlsError(nVerify);
  case CURLE_SSL_CONNECT_ERROR: case CURLE_SSL_CERTPROBLEM: case CURLE_SSL_CIPHER:
  case CURLE_SSL_CACERT_BADFILE: case CURLE_SSL_ISSUER_ERROR: case CURLE_SSL_CRL_BADFILE:
  case CURLE_SSL_INVALIDCERTSTATUS: case CURLE_SSL_PINNEDPUBKEYNOTMATCH: case CURLE_USE_SSL_FAILED:
  case CURLE_SSL_ENGINE_NOTFOUND: case CURLE_SSL_ENGINE_SETFAILED: case CURLE_SSL_ENGINE_INITFAILED:
  case CURLE_SSL_SHUTDOWN_FAILED:
    return 12157;
  // Also covers too many redirects, and write errors the sink did not cause.
  default: return 12004;
  }
}

void SetSecurity(CURL* pCurl)
{
  curl_easy_setopt(pCurl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects have their own list, so a server can't lead the transfer to another scheme.
  curl_easy_setopt(pCurl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(pCurl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(pCurl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(pCurl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
  // libcurl copies string options, so the lock is needed only while the path is handed over.
  std::lock_guard<std::mutex> guard(s_CaLock);
  if (!s_CaFile.empty())
    curl_easy_setopt(pCurl, CURLOPT_CAINFO, s_CaFile.c_str());
}

void SetTransfer(CURL* pCurl, const HttpRequest& request, Transfer& t)
{
  curl_easy_setopt(pCurl, CURLOPT_URL, request.url.c_str());
  // Keeps "/../" and "/./" in the path instead of letting libcurl squash them.
  curl_easy_setopt(pCurl, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(pCurl, CURLOPT_USERAGENT, request.agent.c_str());
  // Keeps libcurl from using signals for timeouts, which would not suit several threads.
  curl_easy_setopt(pCurl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(pCurl, CURLOPT_CONNECTTIMEOUT, 60L);
  curl_easy_setopt(pCurl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(pCurl, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(pCurl, CURLOPT_FOLLOWLOCATION, request.bFollowRedirects ? 1L : 0L);
  curl_easy_setopt(pCurl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, &OnWrite);
  curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, &t);
  // Without this libcurl never calls OnProgress, and the sink could not cancel.
  curl_easy_setopt(pCurl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(pCurl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(pCurl, CURLOPT_XFERINFODATA, &t);
  if (request.pBody) {
    // The explicit size lets a body contain zero bytes. libcurl does not copy the body, so it must
    // stay valid until the transfer ends.
    curl_easy_setopt(pCurl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.uBodySize));
    curl_easy_setopt(pCurl, CURLOPT_POSTFIELDS, request.pBody);
  }
  // Replaces only the verb's text; whether a body is sent still depends on pBody.
  if (!request.verb.empty())
    curl_easy_setopt(pCurl, CURLOPT_CUSTOMREQUEST, request.verb.c_str());
}

} // namespace

HttpOutcome HttpTransfer(const HttpRequest& request, IHttpSink& sink)
{
  GlobalInit();
  HttpOutcome outcome;
  CURL* pCurl = curl_easy_init();
  if (!pCurl) {
    outcome.uError = 12001;
    return outcome;
  }
  Transfer t{&sink, pCurl};
  curl_slist* pHeaders = curl_slist_append(nullptr, "Pragma: no-cache");
  pHeaders = curl_slist_append(pHeaders, "Expect:");  // no 100-continue round trip
  for (const std::string& line : request.headers)
    pHeaders = curl_slist_append(pHeaders, line.c_str());
  SetTransfer(pCurl, request, t);
  SetSecurity(pCurl);
  curl_easy_setopt(pCurl, CURLOPT_HTTPHEADER, pHeaders);
  CURLcode code = curl_easy_perform(pCurl);
  long nStatus = 0;
  curl_easy_getinfo(pCurl, CURLINFO_RESPONSE_CODE, &nStatus);
  outcome.nStatus = int32_t(nStatus);
  // Both must hold: the sink stopped, and that stop is what ended the transfer.
  bool bEndedBySink = t.bSinkEnded && code == CURLE_WRITE_ERROR;
  outcome.uError = bEndedBySink ? 0 : ErrorOf(code, pCurl);
  curl_easy_cleanup(pCurl);
  // The handle only refers to this list, so it is freed after the handle.
  curl_slist_free_all(pHeaders);
  return outcome;
}

// Affects transfers configured from now on; those already past SetSecurity keep their setting.
void SetHttpTestCaFile(const char* pPath)
{
  std::lock_guard<std::mutex> guard(s_CaLock);
  s_CaFile = pPath ? pPath : "";
}

} // namespace Corvel::OS
