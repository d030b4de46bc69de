// The demo's sounds.
#include "mkSounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Corvel/os/osVorbis.h"
#include "Corvel/snd/sndWav.h"

namespace Mk {

namespace {

constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

// A repeatable noise source.
class Noise
{
public:
  explicit Noise(uint32_t uSeed) : m_uState(uSeed) {}
  float Next()
  {
    m_uState = m_uState * 1664525u + 1013904223u;
    return float(int32_t(m_uState) >> 8) / 8388608.0f;
  }

private:
  uint32_t m_uState;
};

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) {
    fprintf(stderr, "mkcontent: cannot write %s\n", path.string().c_str());
    return false;
  }
  return true;
}

bool WriteWav(const std::filesystem::path& path, const std::vector<float>& frames, int nChannels)
{
  return WriteFile(path, Corvel::MakeWavFile(frames.data(), frames.size() / size_t(nChannels), nChannels, kRate));
}

bool WriteOgg(const std::filesystem::path& path, const std::vector<float>& frames, int nChannels)
{
  std::vector<uint8_t> bytes;
  if (!Corvel::OS::EncodeOggVorbis(frames.data(), int64_t(frames.size() / size_t(nChannels)), nChannels, kRate, 0.4f,
                                   bytes)) {
    fprintf(stderr, "mkcontent: cannot encode %s\n", path.string().c_str());
    return false;
  }
  return WriteFile(path, bytes);
}

// A short bright click: noise under a fast exponential decay.
std::vector<float> Click()
{
  Noise noise(11);
  std::vector<float> out(size_t(kRate * 0.03));
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = 0.8f * noise.Next() * float(std::exp(-double(i) / (kRate * 0.004)));
  return out;
}

// A footstep: low-passed noise with a thump at the given pitch.
std::vector<float> Step(uint32_t uSeed, double dPitch)
{
  Noise noise(uSeed);
  std::vector<float> out(size_t(kRate * 0.15));
  float fLow = 0.0f;
  for (size_t i = 0; i < out.size(); ++i) {
    double t = double(i) / kRate;
    fLow += 0.08f * (noise.Next() - fLow);
    double dEnvelope = std::exp(-t / 0.035);
    out[i] = float(dEnvelope * (0.6 * std::sin(2 * kPi * dPitch * t) + 2.5 * fLow));
  }
  return out;
}

// Two seconds of a 1 kHz sine at full scale.
std::vector<float> Tone()
{
  std::vector<float> out(size_t(kRate * 2));
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = float(std::sin(2 * kPi * 1000.0 * double(i) / kRate));
  return out;
}

// Four seconds of slowly swelling filtered noise whose end runs into its start.
std::vector<float> Wind()
{
  Noise noise(23);
  size_t uFrames = size_t(kRate * 4);
  size_t uFade = size_t(kRate * 0.5);
  std::vector<float> raw(uFrames + uFade);
  float fLow = 0.0f;
  for (size_t i = 0; i < raw.size(); ++i) {
    fLow += 0.02f * (noise.Next() - fLow);
    raw[i] = 2.0f * fLow * float(0.6 + 0.4 * std::sin(2 * kPi * double(i) / double(uFrames)));
  }
  std::vector<float> out(raw.begin(), raw.begin() + std::ptrdiff_t(uFrames));
  for (size_t i = 0; i < uFade; ++i) { // the tail fades into the head for a seamless loop
    float fIn = float(i) / float(uFade);
    out[i] = out[i] * fIn + raw[uFrames + i] * (1.0f - fIn);
  }
  return out;
}

// Eight seconds of a stereo tune: plucked notes, one voice a little to each side.
std::vector<float> Theme()
{
  static const double s_adNotes[16] = {261.6, 329.6, 392.0, 523.3, 392.0, 329.6, 293.7, 349.2,
                                       440.0, 349.2, 293.7, 246.9, 261.6, 329.6, 392.0, 261.6};
  size_t uFrames = size_t(kRate * 8);
  std::vector<float> out(uFrames * 2, 0.0f);
  size_t uNote = uFrames / 16;
  for (size_t n = 0; n < 16; ++n)
    for (size_t i = 0; i < uNote; ++i) {
      double t = double(i) / kRate;
      double dEnvelope = std::min(1.0, t / 0.01) * std::exp(-t / 0.25);
      double dLead = std::sin(2 * kPi * s_adNotes[n] * t) * dEnvelope;
      double dBass = std::sin(2 * kPi * s_adNotes[n] / 2 * t) * std::exp(-t / 0.4);
      size_t f = n * uNote + i;
      out[2 * f] = float(0.35 * dLead + 0.25 * dBass);
      out[2 * f + 1] = float(0.25 * dLead + 0.35 * dBass);
    }
  return out;
}

} // namespace

bool WriteDemoSounds(const std::string& folder)
{
  std::filesystem::path root(folder);
  struct Sound
  {
    const char* pName;
    std::vector<float> frames;
    int nChannels;
  };
  Sound sounds[] = {{"Sounds/UI/click.wav", Click(), 1},           {"Sounds/Steps/step1.wav", Step(101, 70.0), 1},
                    {"Sounds/Steps/step2.wav", Step(202, 82.0), 1}, {"Sounds/Steps/step3.wav", Step(303, 64.0), 1},
                    {"Sounds/tone.wav", Tone(), 1},                 {"Sounds/Ambient/wind.ogg", Wind(), 1},
                    {"Music/theme.ogg", Theme(), 2}};
  // The length tables the sound system reads at start-up: every sound's
  // duration (name, a zero, the milliseconds as 32-bit little endian) and
  // the music's file sizes ("name=bytes" lines).
  std::vector<uint8_t> durations;
  std::string sizes;
  for (const Sound& sound : sounds) {
    std::filesystem::path path = root / sound.pName;
    bool bOgg = path.extension() == ".ogg";
    if (!(bOgg ? WriteOgg(path, sound.frames, sound.nChannels) : WriteWav(path, sound.frames, sound.nChannels)))
      return false;
    uint32_t uMs = uint32_t(sound.frames.size() / size_t(sound.nChannels) * 1000 / kRate);
    durations.insert(durations.end(), sound.pName, sound.pName + strlen(sound.pName) + 1);
    for (int i = 0; i < 4; ++i)
      durations.push_back(uint8_t(uMs >> (8 * i)));
    if (strncmp(sound.pName, "Music/", 6) == 0)
      sizes += std::string(sound.pName) + "=" + std::to_string(std::filesystem::file_size(path)) + "\n";
  }
  return WriteFile(root / "packs/sndlen.dat", durations) &&
         WriteFile(root / "Music/filesize.txt", std::vector<uint8_t>(sizes.begin(), sizes.end()));
}

bool WriteToneSweep(const std::string& path)
{
  const int kSweepRate = 22050, kFrames = kSweepRate * 3;
  std::vector<float> frames(kFrames);
  double phase = 0;
  for (int i = 0; i < kFrames; ++i) {
    double t = double(i) / kFrames, hz = 220.0 * std::pow(4.0, t);
    phase += 2 * kPi * hz / kSweepRate;
    // Short fades keep the ends from clicking.
    double fade = std::min({1.0, t * 30, (1 - t) * 30});
    frames[size_t(i)] = float(0.4 * fade * std::sin(phase));
  }
  // Absolute: a bare file name has no parent folder to create.
  return WriteFile(std::filesystem::absolute(path), Corvel::MakeWavFile(frames.data(), frames.size(), 1, kSweepRate));
}

} // namespace Mk
