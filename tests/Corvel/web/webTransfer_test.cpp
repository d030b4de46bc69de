// Downloads and web requests against the local test server: limits,
// statuses, redirects, stopping, error codes, certificates and the log.
#include "Corvel/web/webDownloader.h"
#include "Corvel/web/webRequest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "Corvel/core/crDebug.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/os/osHttp.h"
#include "common/testHttpServer.h"
#include "common/testLogFile.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs real transfers against a local HTTP server and compares what arrives with what the server
// is known to send. Download and Post each start a transfer, poll until it ends and hand back its
// result, and Pattern rebuilds the expected body bytes. The WebTransfer fixture skips its tests
// when the shared server has no port. Tests that need a closed port or TLS start a server of their
// own.
std::string Pattern(size_t uSize)
{
  std::string bytes(uSize, '\0');
  // The period of 251 is not a power of two, so a lost or repeated 4096-byte chunk shifts the
  // pattern and shows up in the comparison.
  for (size_t i = 0; i < uSize; ++i)
    bytes[i] = char(i % 251);
  return bytes;
}

// Polls every 5 ms and gives up after 30 seconds, so a transfer that hangs reaches the caller's
// checks still running instead of blocking the test program.
template <class T> void WaitWhileRunning(T& transfer)
{
  auto end = Clock::now() + 30s;
  while (transfer.IsRunning() && Clock::now() < end)
    std::this_thread::sleep_for(5ms);
}

struct DownloadResult
{
  bool bFailed;
  uint32_t uReceived;
  std::string bytes;
};

DownloadResult Download(const std::string& url, uint32_t uMaxBytes)
{
  Corvel::RCPtr<Corvel::IBlock> block;
  Corvel::CreateMemBlock(block, 256);
  Corvel::RCPtr<Corvel::IDownloader> downloader;
  Corvel::CreateDownloader(downloader, url.c_str(), uMaxBytes, "VerdanoTest 1.0", block);
  downloader->Start();
  WaitWhileRunning(*downloader);
  // The string gets the block's size first, and the Read below then fills it in place. The
  // received count is kept apart from the bytes so that tests can check both.
  DownloadResult r{downloader->IsFailed(), downloader->GetReceivedSize(), std::string(block->GetSize(), '\0')};
  block->Read(0, r.bytes.data(), uint32_t(r.bytes.size()));
  return r;
}

// Returns the request after the wait, so its status, error and response can be read at once. The
// default variables give the 7-byte body b=2&a=1, which the echo tests expect.
std::unique_ptr<Corvel::CWebRequest> Post(const std::string& url, uint32_t uCapacity = 4096,
                                          const std::vector<Corvel::WebPair>& headers = {},
                                          const std::vector<Corvel::WebPair>& vars = {{"b", "2"}, {"a", "1"}})
{
  std::unique_ptr<Corvel::CWebRequest> pRequest(
      Corvel::CreateWebRequest(url.c_str(), vars, {}, headers, uCapacity, 0));
  pRequest->Start();
  WaitWhileRunning(*pRequest);
  return pRequest;
}

// Builds the string from pointer and size, because the pattern starts with a zero byte that would
// end a plain C string. A null result with size 0 gives an empty string.
std::string Response(Corvel::CWebRequest& request)
{
  uint32_t uSize = 0;
  const char* pData = request.GetResult(uSize);
  return std::string(pData ? pData : "", uSize);
}

class WebTransfer : public ::testing::Test
{
protected:
  // A skip here also keeps the test body from running.
  void SetUp() override
  {
    if (Corvel::Test::SharedHttpServer().Port() == 0)
      GTEST_SKIP() << "python3 is missing: no test server";
  }
  static std::string Url(const char* pPath) { return Corvel::Test::SharedHttpServer().Url(pPath); }
};

TEST_F(WebTransfer, DownloadsKeepToTheLimitAndToStatus200)
{
  struct Case
  {
    const char* pPath;
    uint32_t uMax;
    bool bFailed;
    uint32_t uReceived;
  };
  // A body over the limit is cut and still counts as a success: 300000 bytes with a limit of 5000
  // give 5000. A limit equal to the body size takes it whole.
  const Case cases[] = {
      {"/body/1000", 5000, false, 1000},
      {"/body/300000", 5000, false, 5000},
      {"/body/300000", 300000, false, 300000},
      {"/body/0", 10, false, 0},
      {"/redirect/3000", 5000, false, 3000},
      {"/status/404", 5000, true, 0},
      {"/status/302", 5000, true, 0},
  };
  for (const Case& c : cases) {
    DownloadResult r = Download(Url(c.pPath), c.uMax);
    EXPECT_EQ(r.bFailed, c.bFailed) << c.pPath;
    EXPECT_EQ(r.uReceived, c.uReceived) << c.pPath;
    // A failed download leaves the block empty, so no error page is stored as if it were the file.
    EXPECT_EQ(r.bytes, c.bFailed ? std::string() : Pattern(c.uReceived)) << c.pPath;
  }
}

TEST_F(WebTransfer, WebRequestsKeepStatusAndBody)
{
  // Downloads do follow this kind of redirect, as the /redirect/3000 case above shows.
  auto pFound = Post(Url("/redirect/10"));
  EXPECT_FALSE(pFound->IsFailed()) << "302 is a success and is not followed";
  EXPECT_EQ(pFound->GetHttpStatus(), 302u);
  EXPECT_EQ(Response(*pFound), "moved");

  auto pMissing = Post(Url("/status/404"));
  EXPECT_TRUE(pMissing->IsFailed());
  const char* pText = nullptr;
  EXPECT_EQ(pMissing->GetHttpStatus(&pText), 404u);
  EXPECT_STREQ(pText, "The server has not found anything matching the requested URI (Uniform Resource Identifier)");
  // A failed status does not discard the response, so the caller can still read the error body.
  EXPECT_EQ(Response(*pMissing), "status 404");

  auto pEcho = Post(Url("/echo"));
  EXPECT_FALSE(pEcho->IsFailed());
  EXPECT_EQ(Response(*pEcho), "b=2&a=1");
  EXPECT_EQ(Response(*Post(Url("/body/100000"), 1000)), Pattern(1000)) << "the response stops at the capacity";

  // The server answers with the headers it received. The expected Content-Length of 7 is the size
  // of b=2&a=1.
  std::string headers = Response(*Post(Url("/echoheaders"), 4096, {{"X-Extra", "one"}}));
  for (const char* pLine : {"Content-Type: application/x-www-form-urlencoded", "Pragma: no-cache",
                            "User-Agent: Corvel", "X-Extra: one", "Content-Length: 7"})
    EXPECT_NE(headers.find(pLine), std::string::npos) << pLine << " in\n" << headers;
}

TEST_F(WebTransfer, StopEndsASlowTransferWithinTwoSeconds)
{
  Corvel::RCPtr<Corvel::IBlock> block;
  Corvel::CreateMemBlock(block, 256);
  Corvel::RCPtr<Corvel::IDownloader> downloader;
  Corvel::CreateDownloader(downloader, Url("/slow").c_str(), 1000000, "VerdanoTest", block);
  downloader->Start();
  std::unique_ptr<Corvel::CWebRequest> pRequest(Corvel::CreateWebRequest(Url("/slow").c_str(), {{"a", "1"}}, {}, {}, 4096, 0));
  pRequest->Start();
  // Gives both transfers time to get under way, so that Stop meets a running transfer.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(downloader->IsRunning());
  auto start = Clock::now();
  downloader->Stop();
  pRequest->Stop();
  // The bound covers both stops together, since they are called one after the other.
  EXPECT_LT(Clock::now() - start, 2s);
  // A stopped transfer is neither running nor failed, so stopping must not be reported as an
  // error.
  EXPECT_FALSE(downloader->IsRunning() || downloader->IsFailed() || pRequest->IsRunning() || pRequest->IsFailed());
}

TEST_F(WebTransfer, FailuresCarryTheirCodes)
{
  // Starting and stopping a server yields a local port where nothing listens any more, which gives
  // the refused connection for code 12029.
  Corvel::Test::HttpServer closed;
  ASSERT_TRUE(closed.Start());
  std::string closedUrl = closed.Url("/body/10");
  closed.Stop();
  struct Case
  {
    std::string url;
    uint32_t uCode;
  };
  const Case cases[] = {{closedUrl, 12029}, {"file:///etc/hostname", 12006}, {"gopher://127.0.0.1/", 12006},
                        {"http://", 12005}};
  for (const Case& c : cases) {
    auto pRequest = Post(c.url);
    char text[512];
    // Goes in as the buffer size and comes back as the text length with its terminating zero. More
    // than 1 therefore means that the text is not empty.
    uint32_t uLength = sizeof(text);
    EXPECT_TRUE(pRequest->IsFailed()) << c.url;
    EXPECT_EQ(pRequest->GetSysError(text, uLength), c.uCode) << c.url;
    EXPECT_GT(uLength, 1u) << c.url;
    EXPECT_EQ(strlen(text) + 1, uLength) << c.url;
    EXPECT_TRUE(Download(c.url, 100).bFailed) << c.url;
  }
}

TEST_F(WebTransfer, CertificatesAreChecked)
{
  Corvel::Test::HttpServer tls;
  if (!tls.Start(true))
    GTEST_SKIP() << "openssl is missing";
  char text[512];
  uint32_t uLength = sizeof(text);
  // This runs before the CA file is set, so the server's own certificate is still unknown and must
  // be rejected.
  EXPECT_EQ(Post(tls.Url("/echo", "localhost"))->GetSysError(text, uLength), 12045u) << "self-signed";
  Corvel::OS::SetHttpTestCaFile(tls.CertFile().c_str());
  auto pGood = Post(tls.Url("/echo", "localhost"));
  EXPECT_EQ(pGood->GetHttpStatus(), 200u);
  EXPECT_EQ(Response(*pGood), "b=2&a=1");
  // The certificate is accepted by now, but it does not cover this address, so the error differs
  // from the self-signed one.
  EXPECT_EQ(Post(tls.Url("/echo", "127.0.0.1"))->GetSysError(text, uLength), 12038u) << "name mismatch";
  EXPECT_EQ(Download(tls.Url("/body/100", "localhost"), 1000).uReceived, 100u);
  // Clears the setting, so later transfers do not go on accepting the test certificate.
  Corvel::OS::SetHttpTestCaFile(nullptr);
}

TEST_F(WebTransfer, LogShowsNoQueryHeaderValueOrBody)
{
  // The process id keeps test programs that run at the same time out of each other's folders.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("verdano-weblog-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  Corvel::Debug::Init((dir / "logs/").c_str(), (dir / "crashes/").c_str(), "default.dmp");
  Post(Url("/status/500?token=query-secret"), 4096, {{"X-Token", "header-secret"}}, {{"field", "body-secret"}});
  Download(Url("/status/403?token=query-secret"), 100);
  // The log has to be read before its folder is removed below.
  std::string log = Corvel::Test::ReadCurrentLog();
  Corvel::Debug::Done();
  std::filesystem::remove_all(dir);
  // Proves that the request did reach the log. Without this, an empty log would pass the checks
  // for absent secrets.
  EXPECT_NE(log.find("/status/500"), std::string::npos) << "the failure is logged";
  for (const char* pSecret : {"query-secret", "header-secret", "body-secret"})
    EXPECT_EQ(log.find(pSecret), std::string::npos) << pSecret;
}

} // namespace
