// Codec and pack speed: LZSS and LZIS page decoding against zlib inflate of
// the same pages on text, source code and a binary; sequential reads of a
// page-compressed file; opening 10,000 files in a deep pack tree. Ratios of
// medians are printed at the end.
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
#include "benchPageBytes.h"
#include "benchRatio.h"

using namespace Corvel;

namespace {

// Measures page decoding for three codecs, whole-buffer zlib, memcpy, reads through a
// page-compressed block and opening many files in a pack. The inputs come from two caches: one
// holds 1 MB of data of each kind, the other that data cut into pages and coded by each codec.
// Both are filled on first use, before the timed loops, and reused when the library calls a
// benchmark again. main pairs the results by benchmark name, so the names and argument order are
// part of how the ratios are found.
constexpr uint32_t kDataSize = 1u << 20;
constexpr uint32_t kPage = 32768;

// Gives back an empty vector when the file cannot be opened, which Data notices by its size not
// growing.
std::vector<uint8_t> ReadFile(const std::string& path)
{
  std::vector<uint8_t> v;
  if (FILE* pFile = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof(buf), pFile)) > 0;)
      v.insert(v.end(), buf, buf + n);
    std::fclose(pFile);
  }
  return v;
}

// 1 MB of each kind: generated prose, the engine's own sources, this program.
const std::vector<uint8_t>& Data(int nKind)
{
  static std::map<int, std::vector<uint8_t>> s_Data;
  // Elements of a std::map stay in place when others are added, so references handed out earlier
  // remain valid. An empty vector means this kind has not been made yet.
  std::vector<uint8_t>& v = s_Data[nKind];
  if (!v.empty())
    return v;
  if (nKind == 0) {
    uint32_t x = 12345;
    const char* pWords[] = {"the ", "city ", "grows ", "along ", "the river, ", "and ", "traders ", "come.\n"};
    while (v.size() < kDataSize) {
      // A linear congruential generator with a constant seed, so the text is the same on each run.
      // The word comes from bits 16 to 18 because the low bits of such a generator repeat quickly;
      // the first step gives 54236 after the shift, and 54236 % 8 = 4 picks "the river, ".
      x = x * 1103515245 + 12345;
      for (const char* w = pWords[(x >> 16) % 8]; *w; ++w)
        v.push_back(uint8_t(*w));
    }
  } else {
    std::string here = __FILE__;
    // Cuts the path of this source at its last "/bench/", leaving the folder the engine's sources
    // are named from. This needs the compiler to have been given a path that contains it.
    std::string root = here.substr(0, here.rfind("/bench/"));
    const char* pFiles[] = {"/Corvel/fs/fsPack.cpp", "/Corvel/fs/fsPool_block.cpp", "/Corvel/fs/fsLzis.cpp",
                            "/Corvel/fs/fsWinFS.cpp", "/Corvel/core/crXml.cpp", "/Corvel/fs/fsPageBlock.cpp"};
    while (v.size() < kDataSize) {
      size_t uBefore = v.size();
      if (nKind == 1)
        for (const char* pFile : pFiles) {
          std::vector<uint8_t> f = ReadFile(root + pFile);
          v.insert(v.end(), f.begin(), f.end());
        }
      else {
        std::vector<uint8_t> f = ReadFile("/proc/self/exe");
        v.insert(v.end(), f.begin(), f.end());
      }
      // A round that added nothing would repeat forever, so the rest is filled with 'x' and the
      // loop ends.
      if (v.size() == uBefore)
        v.resize(kDataSize, 'x');
    }
  }
  // The loops overshoot by part of a word or file; cutting to exactly 1 MB makes the page loop in
  // Coded come out at 32 full pages.
  v.resize(kDataSize);
  return v;
}

// Pages of the data coded by one codec.
struct Pages
{
  std::vector<std::vector<uint8_t>> coded;
};

const Pages& Coded(int nCodec, int nKind) // codec 0 zlib, 1 lzss, 2 lzis
{
  static std::map<std::pair<int, int>, Pages> cache;
  Pages& p = cache[{nCodec, nKind}];
  if (!p.coded.empty())
    return p;
  const std::vector<uint8_t>& d = Data(nKind);
  for (uint32_t at = 0; at < kDataSize; at += kPage) {
    // Room for a page that grows when coded: 2 * 32768 + 1024 = 66560 bytes. The length variable
    // goes in as this capacity and comes back as the coded size, to which the buffer is then cut.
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
  int nCodec = int(state.range(0)), nKind = int(state.range(1));
  // Fetched before the timed loop, so a first call's encoding is not counted.
  const Pages& pages = Coded(nCodec, nKind);
  Bench::PageBytes out(kPage);
  for (auto _ : state) {
    for (const auto& page : pages.coded) {
      // Set again for each page, since the decoder receives it by address; the zlib branch does
      // the same with its own length, which uncompress reads as capacity and overwrites.
      uint32_t uLen = kPage;
      if (nCodec == 0) {
        uLongf z = kPage;
        uncompress(out.Data(), &z, page.data(), uLongf(page.size()));
      } else if (nCodec == 1) {
        Lzss::Decode(page.data(), uint32_t(page.size()), out.Data(), &uLen, Lzss::kDefaultMethod);
      } else {
        Lzis::Decode(page.data(), uint32_t(page.size()), out.Data(), &uLen);
      }
      benchmark::DoNotOptimize(out.Data());
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kDataSize);
}
// Makes nine runs named "Decode/codec/kind": "Decode/2/0" is LZIS on text.
BENCHMARK(BM_DecodePages)->Name("Decode")->ArgsProduct({{0, 1, 2}, {0, 1, 2}});

// The text and the output each start on a page (benchPageBytes.h): in heap
// blocks their distance within a page, and with it memcpy's speed, changed
// with the order the benchmarks first ran in.
void BM_Memcpy(benchmark::State& state)
{
  // Static because the library may call this function several times while it settles on an
  // iteration count; the text is copied only once.
  static const Bench::PageBytes s_Text = [] {
    Bench::PageBytes text(kDataSize);
    std::memcpy(text.Data(), Data(0).data(), kDataSize);
    return text;
  }();
  Bench::PageBytes out(kPage);
  for (auto _ : state) {
    for (uint32_t at = 0; at < kDataSize; at += kPage) {
      std::memcpy(out.Data(), s_Text.Data() + at, kPage);
      benchmark::DoNotOptimize(out.Data());
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kDataSize);
}
BENCHMARK(BM_Memcpy);

void BM_ZlibWhole(benchmark::State& state)
{
  const std::vector<uint8_t>& d = Data(0);
  // compressBound gives the largest size compress2 can need, so coding the whole 1 MB as one
  // stream cannot run out of room.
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
  block->Write(0, Data(0).data(), kDataSize);
  // The writing block is released before readers open the same target.
  block.Reset();
  std::vector<uint8_t> buf(4096);
  for (auto _ : state) {
    RCPtr<IBlock> reader;
    // Opened in each iteration, so the measured time covers opening as well as the 256 reads of 4
    // KB.
    OpenZlibBlock(reader, target);
    for (uint32_t at = 0; at < kDataSize; at += 4096)
      reader->Read(at, buf.data(), 4096);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kDataSize);
}
BENCHMARK(BM_PageFileSequential);

// Ten consecutive files share a folder: 1234 goes to quarter12/block3, as do 1230 to 1239. The
// 10,000 files thus spread over 1,000 folders, six or more levels down.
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
  // Flushed and then replaced by a new file system over the same pool, so the timed opens work
  // from what the pool holds and not from the object that wrote the files.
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

} // namespace

int main(int argc, char** argv)
{
  // Each codec's time is divided by zlib's for the same kind of data, so a value below 1 means
  // faster than inflate. The last two lines have no goal and are printed for information.
  return Bench::RunAndPrintRatios(argc, argv, [](const Bench::MedianReporter& r) {
    const char* pKinds[] = {"text", "source code", "binary"};
    for (int k = 0; k < 3; ++k) {
      std::string z = "Decode/0/" + std::to_string(k);
      r.PrintRatio(("LZSS decode / zlib inflate, " + std::string(pKinds[k])).c_str(), "Decode/1/" + std::to_string(k), z,
                   "<= 1.0");
      r.PrintRatio(("LZIS decode / zlib inflate, " + std::string(pKinds[k])).c_str(), "Decode/2/" + std::to_string(k), z,
                   "<= 1.0");
    }
    r.PrintRatio("page-compressed reads / one zlib uncompress", "BM_PageFileSequential", "BM_ZlibWhole");
    r.PrintRatio("LZIS decode / memcpy, text", "Decode/2/0", "BM_Memcpy");
  });
}
