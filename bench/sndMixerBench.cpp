// The mixer back end: ten seconds of 32 streamed Ogg Vorbis voices, placed
// around the listener, through the reverb and the compressor, rendered with
// the test hook, against a budget of half a second (20 audio seconds mixed
// per CPU second, the goal) and against decoding the same 32 streams alone.
// Both sides count the whole process's CPU time.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include <benchmark/benchmark.h>

#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"
#include "Corvel/os/osVorbis.h"
#include "Corvel/snd/sndDecoder.h"
#include "Corvel/snd/sndFacade.h"
#include "Corvel/snd/sndScript.h"
#include "Corvel/snd/sndSdlLib.h"
#include "Corvel/snd/sndSource.h"
#include "Corvel/snd/sndSystem.h"
#include "benchFixedWork.h"
#include "benchRatio.h"

using namespace Corvel;

namespace {

constexpr int kVoices = 32;
constexpr double kSeconds = 10.0;

// One type of 32 positional channels through the reverb and the compressor.
class BenchScript : public ISoundScript
{
public:
  void Run(const char*) override {}
  SoundSettings ReadSettings() override { return SoundSettings{true, kVoices, 1.0f, {-12.0f, 10.0f, 100.0f, 3.0f}}; }
  int32_t GetTypeCount() override { return 1; }
  bool ReadType(int32_t, SoundTypeDesc& out) override
  {
    out.id = "Sfx";
    out.nChannels = kVoices;
    out.bEnable = out.bPositional = out.bReverb = out.bCompressor = true;
    return true;
  }
  int32_t GetEntityCount() override { return 0; }
  bool ReadEntity(int32_t, SoundEntityDesc&) override { return false; }
  void Finish() override {}
};

std::filesystem::path Folder()
{
  static const std::filesystem::path s_Path = Bench::ScratchPath("mixer");
  return s_Path;
}

// Ten seconds and a half of mono 44.1 kHz: tones over noise. False when it
// could not be encoded or written.
bool MakeFile()
{
  std::vector<float> frames(size_t(44100 * (kSeconds + 0.5)));
  uint32_t uSeed = 5;
  for (size_t i = 0; i < frames.size(); ++i) {
    uSeed = uSeed * 1664525u + 1013904223u;
    double t = double(i) / 44100.0;
    frames[i] = float(0.3 * std::sin(2 * M_PI * 220 * t) + 0.2 * std::sin(2 * M_PI * 1375 * t) +
                      0.1 * double(int32_t(uSeed) >> 8) / 8388608.0);
  }
  std::vector<uint8_t> bytes;
  OS::EncodeOggVorbis(frames.data(), int64_t(frames.size()), 1, 44100, 0.4f, bytes);
  std::filesystem::create_directories(Folder());
  std::ofstream out(Folder() / "voice.ogg", std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return !bytes.empty() && out.good();
}

void MixAll()
{
  InitSoundSystem(new SdlSoundLib(64 << 20, SdlSoundLib::Mode::Manual), nullptr, false);
  SetSoundListener(SoundVec3{0, 0, 0}, SoundVec3{0, 1, 0});
  for (int i = 0; i < kVoices; ++i) {
    SoundVec3 pos{float(std::cos(i * 0.7)) * float(5 + i), float(std::sin(i * 0.7)) * float(5 + i), 0.0f};
    PlaySample("voice.ogg", StrID("Sfx"), i * 10, nullptr, nullptr, -1, -1, &pos);
  }
  std::lock_guard<std::recursive_mutex> lock(GetSoundLock());
  auto* pLib = dynamic_cast<SdlSoundLib*>(g_pSoundSystem.load()->GetLib());
  pLib->RenderBlocks(int(kSeconds * 48000 / SdlSoundLib::kBlockFrames));
  DoneSoundSystem();
}

void DecodeAll()
{
  std::vector<float> frames(4096);
  for (int i = 0; i < kVoices; ++i) {
    RCPtr<IBlock> block;
    FS::Open(block, "voice.ogg", FS::OPEN_READ | FS::OPEN_SHARE_READ);
    std::unique_ptr<ISoundDecoder> decoder = OpenSoundDecoder(std::make_unique<SoundSource>(block));
    for (int64_t nDone = 0; nDone < int64_t(44100 * kSeconds);) {
      int n = decoder->Read(frames.data(), 4096);
      if (n <= 0)
        break;
      nDone += n;
    }
    benchmark::DoNotOptimize(frames.data());
  }
}

void BM_MixVoices(benchmark::State& state)
{
  for (auto _ : state)
    MixAll();
}
BENCHMARK(BM_MixVoices)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

void BM_DecodeAlone(benchmark::State& state)
{
  for (auto _ : state)
    DecodeAll();
}
BENCHMARK(BM_DecodeAlone)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// Ten audio seconds at 20 audio seconds per CPU second.
void BM_Budget(benchmark::State& state)
{
  for (auto _ : state)
    state.SetIterationTime(kSeconds / 20.0);
}
BENCHMARK(BM_Budget)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// The machine's speed beside the budget: a fixed amount of work of about the
// mix's size.
constexpr int64_t kFixedSteps = 5'000'000;
BENCHMARK(Bench::FixedWork)->Arg(kFixedSteps)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
  if (!MakeFile()) {
    std::fprintf(stderr, "the voice could not be encoded into %s\n", Folder().c_str());
    return 1;
  }
  RCPtr<IFileSystem> disk;
  CreateWinFS(disk);
  RCPtr<IDispatchFS> root = CreateDispatchFS();
  root->Mount(CreateTransFS((Folder().string() + "/").c_str(), disk), "");
  FS::Init(root.Get());
  BenchScript script;
  SetSoundScript(&script);
  int nResult = Bench::RunWithRatios(
      argc, argv,
      {{"mix 10 s of 32 voices / 0.5 s (20 audio s per CPU s)", "BM_MixVoices/process_time",
        "BM_Budget/iterations:10/manual_time", "<= 1"},
       {"fixed CPU work / the same 0.5 s (the machine's speed)", "Bench::FixedWork/5000000",
        "BM_Budget/iterations:10/manual_time", "none: moves with the machine"},
       {"mix / fixed CPU work", "BM_MixVoices/process_time", "Bench::FixedWork/5000000", "none set"},
       {"mix / decoding alone", "BM_MixVoices/process_time", "BM_DecodeAlone/process_time", "none set"}});
  SetSoundScript(nullptr);
  FS::Done();
  std::filesystem::remove_all(Folder());
  return nResult;
}
