// The download worker: the body is written into the block as it arrives,
// which grows ahead of the data by doubling so that a large download is not
// copied over and over; the block ends at the bytes received.
#include "Corvel/web/webDownloader.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "Corvel/core/crChannels.h"
#include "Corvel/os/osHttp.h"
#include "Corvel/web/webWorker.h"

namespace Corvel {

namespace {

// Fetches a URL into the caller's block on a worker thread. Start launches Run, whose HTTP
// transfer hands body pieces to OnBody; OnBody cuts them to the byte limit and passes them to
// Store, and Finish trims the block and publishes the outcome. The getters read size, flags and
// block under the lock that Store and Finish hold while changing them. The worker uses the object
// through a plain pointer, so it has to be joined before the members go, which the destructor does
// through Stop.
class CDownloader : public IDownloader, public virtual CRefCounted, private OS::IHttpSink
{
public:
  CDownloader(const char* pUrl, uint32_t uMaxBytes, const char* pAgent, RCPtr<IBlock> block)
      : m_Url(pUrl ? pUrl : ""), m_Agent(pAgent ? pAgent : ""), m_uMaxBytes(uMaxBytes), m_Block(block)
  {
  }
  ~CDownloader() override { Stop(); }

  void Start() override;
  void Stop() override;
  uint32_t GetReceivedSize() override
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_uReceived;
  }
  bool IsRunning() override
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_bRunning;
  }
  bool IsFailed() override
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_bFailed;
  }
  void GetBlock(RCPtr<IBlock>& out) override
  {
    std::lock_guard<std::mutex> guard(m_Lock);
    out = m_Block;
  }

private:
  bool OnBody(int32_t nStatus, const void* pData, size_t uSize) override;
  bool ShouldAbort() override { return m_Worker.IsStopping(); }
  void Run();
  bool Store(const void* pData, uint32_t uSize);
  void Finish(const OS::HttpOutcome& outcome);

  std::string m_Url, m_Agent;
  uint32_t m_uMaxBytes;
  WebWorker m_Worker;
  std::mutex m_Lock;            // guards the fields below and the block
  RCPtr<IBlock> m_Block;
  uint32_t m_uReceived = 0;
  uint32_t m_uReserved = 0;     // the block's size while the worker writes
  bool m_bRunning = false, m_bFailed = false, m_bWriteFailed = false;
};

void CDownloader::Start()
{
  Stop();
  // Held across Launch, so that a worker that ends at once waits in Finish until m_bRunning is set
  // here; otherwise its false could be overwritten with true.
  std::lock_guard<std::mutex> guard(m_Lock);
  m_bWriteFailed = false;
  m_uReceived = m_uReserved = 0;
  m_bRunning = m_Worker.Launch([this] { Run(); });
  m_bFailed = !m_bRunning;
}

void CDownloader::Stop()
{
  // Joined before the lock is taken: the worker needs that lock in Store and Finish and could not
  // end while it is held here.
  m_Worker.StopAndJoin();
  std::lock_guard<std::mutex> guard(m_Lock);
  m_bRunning = m_bFailed = false;
}

bool CDownloader::Store(const void* pData, uint32_t uSize)
{
  std::lock_guard<std::mutex> guard(m_Lock);
  // Can't wrap or pass m_uMaxBytes, because OnBody has already cut uSize to the room left.
  uint32_t uNeed = m_uReceived + uSize;
  if (uNeed > m_uReserved) {
    // Computed in 64 bits so that doubling can't overflow. With 1000 bytes reserved, a need of
    // 1500 reserves 2000 and a need of 5000 reserves 5000, both capped at m_uMaxBytes.
    uint64_t uGrow = std::max<uint64_t>(uNeed, uint64_t(m_uReserved) * 2);
    m_uReserved = uint32_t(std::min<uint64_t>(uGrow, m_uMaxBytes));
    if (m_Block->SetSize(m_uReserved))
      return false;
  }
  if (m_Block->Write(m_uReceived, pData, uSize))
    return false;
  m_uReceived = uNeed;
  return true;
}

bool CDownloader::OnBody(int32_t nStatus, const void* pData, size_t uSize)
{
  // Keeps the body of an error page out of the block.
  if (nStatus != 200 || m_Worker.IsStopping())
    return false;
  uint32_t uRoom = m_uMaxBytes - GetReceivedSize();
  uint32_t uTake = uSize < uRoom ? uint32_t(uSize) : uRoom;
  if (uTake && !Store(pData, uTake)) {
    m_bWriteFailed = true;
    return false;
  }
  // False as soon as the limit is reached, even by a piece that just fits: with room for 100
  // bytes, a piece of 99 returns true and one of 100 returns false.
  return uTake == uSize && uTake < uRoom;
}

void CDownloader::Run()
{
  OS::HttpRequest request;
  request.url = m_Url;
  request.agent = m_Agent;
  request.bFollowRedirects = true;
  OS::HttpOutcome outcome = OS::HttpTransfer(request, *this);
  Finish(outcome);
}

void CDownloader::Finish(const OS::HttpOutcome& outcome)
{
  bool bAborted = m_Worker.IsStopping();
  bool bFailed = !bAborted && (outcome.uError || outcome.nStatus != 200 || m_bWriteFailed);
  std::lock_guard<std::mutex> guard(m_Lock);
  // Cuts off what Store reserved ahead: with 2000 reserved and 1500 received, 1500 remain. This
  // happens after a failure or a stop too.
  m_Block->SetSize(m_uReceived);
  if (!bFailed && !bAborted)
    m_Block->Flush();
  if (bFailed) {
    char url[512];
    CR_PRINT(g_chDebug, "web: download of %s failed: status %d, error %u", UrlForLog(m_Url.c_str(), url, sizeof(url)),
             outcome.nStatus, outcome.uError);
    // Only the reported size drops to 0; the block keeps the bytes it was just trimmed to.
    m_uReceived = 0;
  }
  m_bFailed = bFailed;
  m_bRunning = false;
}

} // namespace

void CreateDownloader(RCPtr<IDownloader>& out, const char* pUrl, uint32_t uMaxBytes, const char* pAgent,
                      RCPtr<IBlock> block)
{
  out = new CDownloader(pUrl, uMaxBytes, pAgent, block);
}

const char* UrlForLog(const char* pUrl, char* pBuffer, size_t uSize)
{
  std::string url = pUrl ? pUrl : "";
  url = url.substr(0, url.find_first_of("?#"));
  size_t uHost = url.find("://");
  uHost = uHost == std::string::npos ? 0 : uHost + 3;
  size_t uPath = url.find('/', uHost);
  size_t uAt = url.rfind('@', uPath == std::string::npos ? url.size() : uPath);
  if (uAt != std::string::npos && uAt >= uHost)
    url.erase(uHost, uAt + 1 - uHost);
  snprintf(pBuffer, uSize, "%s", url.c_str());
  return pBuffer;
}

} // namespace Corvel
