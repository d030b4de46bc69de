// Web transfers: a 64 MiB download from the local test server through the
// engine's downloader into a memory block against the same download with
// bare libcurl into a buffer; and building an 8 MiB multipart form against
// copying 8 MiB into a new buffer. Median ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "bench/benchRatio.h"
#include "tests/common/testHttpServer.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/web/webDownloader.h"
#include "Corvel/web/webRequest.h"

namespace {

constexpr uint32_t kDownload = 64u << 20;
constexpr uint32_t kForm = 8u << 20;

void BM_EngineDownload(benchmark::State& state)
{
  std::string url = Corvel::Test::SharedHttpServer().Url("/body/" + std::to_string(kDownload));
  for (auto _ : state) {
    Corvel::RCPtr<Corvel::IBlock> block;
    Corvel::CreateMemBlock(block, 256);
    Corvel::RCPtr<Corvel::IDownloader> downloader;
    Corvel::CreateDownloader(downloader, url.c_str(), kDownload, "bench", block);
    downloader->Start();
    while (downloader->IsRunning())
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (downloader->GetReceivedSize() != kDownload)
      state.SkipWithError("short download");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kDownload);
}
// The engine receives on a thread of its own while this one waits: only the
// whole process's CPU time counts its work (this thread's alone was the
// polling, a twelfth of the bare download's and moving with its sleeps).
BENCHMARK(BM_EngineDownload)->Unit(benchmark::kMillisecond)->Repetitions(5)->MeasureProcessCPUTime()->UseRealTime();

size_t Append(char* pData, size_t uSize, size_t uCount, void* pContext)
{
  std::string* pOut = static_cast<std::string*>(pContext);
  pOut->append(pData, uSize * uCount);
  return uSize * uCount;
}

void BM_BareCurlDownload(benchmark::State& state)
{
  std::string url = Corvel::Test::SharedHttpServer().Url("/body/" + std::to_string(kDownload));
  for (auto _ : state) {
    std::string body;
    CURL* pCurl = curl_easy_init();
    curl_easy_setopt(pCurl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(pCurl, CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(pCurl, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(pCurl);
    curl_easy_cleanup(pCurl);
    if (body.size() != kDownload)
      state.SkipWithError("short download");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kDownload);
}
BENCHMARK(BM_BareCurlDownload)->Unit(benchmark::kMillisecond)->Repetitions(5)->MeasureProcessCPUTime()->UseRealTime();

void BM_MultipartBuild(benchmark::State& state)
{
  std::string file(kForm, 'f');
  for (size_t i = 0; i < file.size(); i += 4096)
    file[i] = char(i);
  Corvel::RCPtr<Corvel::IBlock> block;
  Corvel::CreateStaticMemBlock(block, file.data(), uint32_t(file.size()));
  std::vector<Corvel::BugReportParam> files = {{"save", "save.sav", "application", block}};
  for (auto _ : state) {
    std::unique_ptr<Corvel::CWebRequest> pRequest(
        Corvel::CreateWebRequest("http://127.0.0.1:1/", {{"a", "1"}}, files, {}, 4096, 2 * kForm));
    benchmark::DoNotOptimize(pRequest.get());
  }
}
BENCHMARK(BM_MultipartBuild)->Unit(benchmark::kMillisecond)->Repetitions(9);

void BM_Memcpy8MiB(benchmark::State& state)
{
  std::string file(kForm, 'f');
  for (auto _ : state) {
    std::unique_ptr<char[]> pCopy(new char[kForm]);
    memcpy(pCopy.get(), file.data(), kForm);
    benchmark::DoNotOptimize(pCopy.get());
  }
}
BENCHMARK(BM_Memcpy8MiB)->Unit(benchmark::kMillisecond)->Repetitions(9);

} // namespace

int main(int argc, char** argv)
{
  return Bench::RunWithRatios(argc, argv,
                       {{"64 MiB download, bare libcurl / engine downloader (speed)", "BM_BareCurlDownload",
                         "BM_EngineDownload", ">= 0.9"},
                        {"8 MiB multipart build / memcpy into a new buffer", "BM_MultipartBuild", "BM_Memcpy8MiB",
                         "<= 2"}},
                       Bench::Placement::Own);
}
