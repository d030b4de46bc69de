// Pack and codec speed: sequential reads of a page-compressed file against
// one zlib uncompress, LZSS and LZIS page decoding against zlib and memcpy,
// and opening 10,000 files in a deep pack tree. Ratios are printed at the end.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Corvel/fs/fsLzis.h"
#include "Corvel/fs/fsLzss.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsPack.h"
#include "Corvel/fs/fsPool.h"
#include "Corvel/fs/fsZlib.h"

using namespace Corvel;

namespace {

constexpr uint32_t kDataSize = 1u << 20;
constexpr uint32_t kPage = 32768;

const std::vector<uint8_t>& Data()
{
  static std::vector<uint8_t> data = [] {
    std::vector<uint8_t> v(kDataSize);
    uint32_t x = 12345;
    const char* pWords[] = {"entity ", "state = ", "{ pos = ", "125, ", "-17 }", "\n", "local ", "function "};
    for (uint32_t i = 0; i < kDataSize;) {
      x = x * 1103515245 + 12345;
      const char* w = pWords[(x >> 16) % 8];
      for (; *w && i < kDataSize; ++w)
        v[i++] = uint8_t(*w);
    }
    return v;
  }();
  return data;
}

// Pages of the data coded by one codec.
struct Pages
{
  std::vector<std::vector<uint8_t>> coded;
};

const Pages& Coded(int nCodec) // 0 zlib, 1 lzss, 2 lzis
{
  static std::map<int, Pages> cache;
  Pages& p = cache[nCodec];
  if (!p.coded.empty())
    return p;
  const std::vector<uint8_t>& d = Data();
  for (uint32_t at = 0; at < kDataSize; at += kPage) {
    std::vector<uint8_t> out(2 * kPage + 1024);
    uint32_t uLen = uint32_t(out.size());
    if (nCodec == 0) {
      uLongf z = out.size();
      compress2(out.data(), &z, d.data() + at, kPage, 9);
      uLen = uint32_t(z);
    } else if (nCodec == 1) {
      Lzss::Encode(d.data() + at, kPage, out.data(), &uLen, Lzss::kDefaultMethod);
    } else {
      Lzis::Params params;
      Lzis::GetMethodParams(Lzis::kDefaultMethod, params);
      Lzis::Encode(d.data() + at, kPage, out.data(), &uLen, params);
    }
    out.resize(uLen);
    p.coded.push_back(out);
  }
  return p;
}

void BM_DecodePages(benchmark::State& state)
{
  int nCodec = int(state.range(0));
  const Pages& pages = Coded(nCodec);
  std::vector<uint8_t> out(kPage);
  for (auto _ : state) {
    for (const auto& page : pages.coded) {
      uint32_t uLen = kPage;
      if (nCodec == 0) {
        uLongf z = kPage;
        uncompress(out.data(), &z, page.data(), uLongf(page.size()));
      } else if (nCodec == 1) {
        Lzss::Decode(page.data(), uint32_t(page.size()), out.data(), &uLen, Lzss::kDefaultMethod);
      } else {
        Lzis::Decode(page.data(), uint32_t(page.size()), out.data(), &uLen);
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kDataSize);
}
BENCHMARK(BM_DecodePages)->Name("Decode")->Arg(0)->Arg(1)->Arg(2);

void BM_Memcpy(benchmark::State& state)
{
  const std::vector<uint8_t>& d = Data();
  std::vector<uint8_t> out(kPage);
  for (auto _ : state) {
    for (uint32_t at = 0; at < kDataSize; at += kPage) {
      std::memcpy(out.data(), d.data() + at, kPage);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kDataSize);
}
BENCHMARK(BM_Memcpy);

void BM_ZlibWhole(benchmark::State& state)
{
  const std::vector<uint8_t>& d = Data();
  std::vector<uint8_t> z(compressBound(kDataSize));
  uLongf uZ = z.size();
  compress2(z.data(), &uZ, d.data(), kDataSize, 9);
  std::vector<uint8_t> out(kDataSize);
  for (auto _ : state) {
    uLongf uLen = kDataSize;
    uncompress(out.data(), &uLen, z.data(), uZ);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kDataSize);
}
BENCHMARK(BM_ZlibWhole);

void BM_PageFileSequential(benchmark::State& state)
{
  RCPtr<IBlock> target, block;
  CreateMemBlock(target, 1 << 20);
  CreateZlibBlock(block, target, 65536, 9);
  block->SetSize(kDataSize);
  block->Write(0, Data().data(), kDataSize);
  block.Reset();
  std::vector<uint8_t> buf(4096);
  for (auto _ : state) {
    RCPtr<IBlock> reader;
    OpenZlibBlock(reader, target);
    for (uint32_t at = 0; at < kDataSize; at += 4096)
      reader->Read(at, buf.data(), 4096);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kDataSize);
}
BENCHMARK(BM_PageFileSequential);

std::string DeepFolder(uint32_t i)
{
  return "art/models/buildings/city/old/quarter" + std::to_string(i / 100) + "/block" + std::to_string(i / 10 % 10);
}

void BM_Open10000(benchmark::State& state)
{
  RCPtr<IBlock> file;
  CreateMemBlock(file, 1 << 20);
  RCPtr<IPool> pool;
  CreateBlockPool(pool, file);
  RCPtr<IFileSystem> fs = CreatePackFS(pool);
  std::vector<std::string> paths;
  for (uint32_t i = 0; i < 10000; ++i) {
    std::string folder = DeepFolder(i);
    fs->CreateDirectory(folder.c_str());
    paths.push_back(folder + "/file" + std::to_string(i) + ".ent.xml");
    RCPtr<IBlock> b;
    fs->Open(b, paths.back().c_str(), 0x0E);
    b->SetSize(16);
  }
  fs->Flush();
  fs = CreatePackFS(pool);
  for (auto _ : state) {
    for (const std::string& p : paths) {
      RCPtr<IBlock> b;
      fs->Open(b, p.c_str(), 0x11);
      benchmark::DoNotOptimize(b.Get());
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_Open10000)->Unit(benchmark::kMillisecond);

// Keeps the time per iteration of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
  void ReportRuns(const std::vector<Run>& runs) override
  {
    for (const Run& r : runs)
      m_times[r.benchmark_name()] = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const char* pWhat, const std::string& a, const std::string& b)
  {
    if (m_times.count(a) && m_times.count(b) && m_times[b] > 0)
      std::printf("%-48s %8.2fx\n", pWhat, m_times[a] / m_times[b]);
  }

private:
  std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nTime ratios (lower is faster for the first):\n");
  reporter.PrintRatio("page-compressed reads / one zlib uncompress", "BM_PageFileSequential", "BM_ZlibWhole");
  reporter.PrintRatio("LZSS decode / zlib decode", "Decode/1", "Decode/0");
  reporter.PrintRatio("LZIS decode / zlib decode", "Decode/2", "Decode/0");
  reporter.PrintRatio("LZSS decode / memcpy", "Decode/1", "BM_Memcpy");
  reporter.PrintRatio("LZIS decode / memcpy", "Decode/2", "BM_Memcpy");
  benchmark::Shutdown();
  return 0;
}
