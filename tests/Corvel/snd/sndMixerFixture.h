// Mixer back end tests: a fresh disk folder at the root of the engine file
// system holding generated sound files, the back end in manual mode (no
// device, no threads: the test renders), and measures of what came out.
#pragma once

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Corvel/os/osFolder.h"
#include "Corvel/fs/fsDispatch.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"
#include "Corvel/os/osVorbis.h"
#include "Corvel/snd/sndSdlLib.h"
#include "Corvel/snd/sndSource.h"
#include "Corvel/snd/sndWav.h"
#include "sndTestFixture.h"

namespace SndTest {

// Interleaved frames of a sine of that frequency and amplitude.
inline std::vector<float> Tone(double dHz, double dSeconds, int nRate = 48000, int nChannels = 1, float fAmp = 1.0f)
{
  size_t uFrames = size_t(dSeconds * nRate);
  std::vector<float> out(uFrames * size_t(nChannels));
  for (size_t i = 0; i < uFrames; ++i)
    for (int c = 0; c < nChannels; ++c)
      out[i * size_t(nChannels) + size_t(c)] = fAmp * float(std::sin(2.0 * M_PI * dHz * double(i) / nRate));
  return out;
}

// The level in dB of full scale of samples [uFirst, uEnd).
inline double RmsDb(const std::vector<float>& samples, size_t uFirst, size_t uEnd)
{
  double dSum = 0.0;
  for (size_t i = uFirst; i < uEnd; ++i)
    dSum += double(samples[i]) * samples[i];
  return 10.0 * std::log10(std::max(dSum / double(std::max<size_t>(uEnd - uFirst, 1)), 1e-30));
}

// The first and one past the last sample louder than the threshold, or (0, 0).
inline std::pair<size_t, size_t> Span(const std::vector<float>& samples, float fThreshold = 1e-3f)
{
  size_t uFirst = samples.size(), uLast = 0;
  for (size_t i = 0; i < samples.size(); ++i)
    if (std::fabs(samples[i]) > fThreshold) {
      uFirst = std::min(uFirst, i);
      uLast = i + 1;
    }
  return uLast ? std::make_pair(uFirst, uLast) : std::make_pair(size_t(0), size_t(0));
}

class MixerTest : public SoundSystemTest
{
protected:
  void SetUp() override
  {
    SoundSystemTest::SetUp();
    m_Dir = std::filesystem::temp_directory_path() /
            ("verdano-mixer-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(m_Dir);
    std::filesystem::create_directories(m_Dir / "Write");
    Corvel::OS::WaitForOutsideChanges();  // the engine sees the disk as left here
    Corvel::RCPtr<Corvel::IFileSystem> disk;
    Corvel::CreateWinFS(disk);
    Corvel::RCPtr<Corvel::IDispatchFS> root = Corvel::CreateDispatchFS();
    root->Mount(Corvel::CreateTransFS((m_Dir.string() + "/").c_str(), disk), "");
    Corvel::FS::ClearDecoders();
    Corvel::FS::Init(root.Get());
  }
  void TearDown() override
  {
    SoundSystemTest::TearDown();
    Corvel::FS::Done();
    std::error_code ec;
    std::filesystem::remove_all(m_Dir, ec);
  }

  void WriteBytes(const std::string& rel, const std::vector<uint8_t>& bytes)
  {
    std::filesystem::path path = m_Dir / rel;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    Corvel::OS::WaitForOutsideChanges();  // the engine sees the disk as left here
  }
  void WriteWav(const std::string& rel, const std::vector<float>& frames, int nChannels = 1, int nRate = 48000)
  {
    WriteBytes(rel, Corvel::MakeWavFile(frames.data(), frames.size() / size_t(nChannels), nChannels, nRate));
  }
  void WriteOgg(const std::string& rel, const std::vector<float>& frames, int nChannels = 1, int nRate = 48000)
  {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(Corvel::OS::EncodeOggVorbis(frames.data(), int64_t(frames.size() / size_t(nChannels)), nChannels,
                                            nRate, 0.4f, bytes));
    WriteBytes(rel, bytes);
  }
  std::vector<uint8_t> ReadBytes(const std::string& rel)
  {
    std::ifstream in(m_Dir / rel, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }

  // Starts the system over the back end in manual mode.
  Corvel::SdlSoundLib* StartMixer(bool bRecording = false, int32_t nMemory = 0)
  {
    auto* pLib = new Corvel::SdlSoundLib(nMemory, Corvel::SdlSoundLib::Mode::Manual);
    Corvel::InitSoundSystem(pLib, nullptr, bRecording);
    return dynamic_cast<Corvel::SdlSoundLib*>(CurrentLib());
  }
  // Renders whole blocks for at least that long; the frames, stereo.
  std::vector<float> Render(Corvel::SdlSoundLib* pLib, double dSeconds)
  {
    std::vector<float> out;
    pLib->RenderBlocks(int(std::ceil(dSeconds * 48000 / Corvel::SdlSoundLib::kBlockFrames)), &out);
    return out;
  }
  // One side of stereo frames.
  static std::vector<float> Side(const std::vector<float>& frames, int nSide)
  {
    std::vector<float> out;
    for (size_t i = size_t(nSide); i < frames.size(); i += 2)
      out.push_back(frames[i]);
    return out;
  }

  std::filesystem::path m_Dir;
};

} // namespace SndTest
