// The capture file.
#include "Corvel/snd/sndCapture.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "Corvel/core/crChannels.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/snd/sndWav.h"

namespace Corvel {

namespace {

// Streams float frames into a 16-bit PCM WAV by way of a memory buffer. Open writes a header that
// announces no data, Write converts and buffers, Flush appends the buffer behind what the file
// holds, and Close rewrites the header with the final byte count. Until Close runs, the header on
// disk therefore still describes an empty file.
constexpr size_t kFlushBytes = 65536;
constexpr uint32_t kHeaderBytes = 44;
// A WAV file holds at most 4 GB; the capture stops short of it.
constexpr uint32_t kMaxDataBytes = 0xF0000000u;

std::atomic<uint32_t> g_uCaptureLimitMs{0};

} // namespace

void SetCaptureLimitMs(uint32_t uMs)
{
  g_uCaptureLimitMs = uMs;
}

CCaptureWriter::~CCaptureWriter()
{
  Close();
}

bool CCaptureWriter::Open(const char* pPath, int nChannels, int nRate)
{
  RCPtr<IBlock> block;
  if (FS::Open(block, pPath, FS::OPEN_WRITE | FS::OPEN_CREATE | FS::OPEN_TRUNCATE) != nullptr)
    return false;
  std::vector<uint8_t> header = MakeWavHeader(nChannels, nRate, 0);
  if (block->SetSize(kHeaderBytes) != nullptr || block->Write(0, header.data(), kHeaderBytes) != nullptr)
    return false;
  // The block is kept only once the header is written, so a failed Open on a fresh writer leaves
  // IsOpen false.
  m_Block = block;
  m_Path = pPath;
  m_nChannels = nChannels;
  m_nRate = nRate;
  // Whole frames, rounded down: 1500 ms at 44100 Hz gives 66150.
  m_uLimitFrames = uint64_t(g_uCaptureLimitMs.load()) * uint64_t(nRate) / 1000;
  return true;
}

void CCaptureWriter::Write(const float* pFrames, int nFrames)
{
  if (!IsOpen() || nFrames <= 0)
    return;
  if (m_uLimitFrames > 0) {
    uint64_t uDone = m_uSamples / uint64_t(m_nChannels);
    // The inner min stops the unsigned subtraction from wrapping. With a limit of 66150 and 66000
    // frames done, a call with 512 keeps 150 and the next one keeps none.
    nFrames = int(std::min<uint64_t>(uint64_t(nFrames), m_uLimitFrames - std::min(uDone, m_uLimitFrames)));
    if (nFrames == 0)
      return;
  }
  size_t uCount = size_t(nFrames) * size_t(m_nChannels);
  for (size_t i = 0; i < uCount; ++i) {
    double d = std::clamp(pFrames[i], -1.0f, 1.0f);
    m_dSumSquares += d * d;
  }
  m_uSamples += uCount;
  AppendPcm16(pFrames, uCount, m_Buffer);
  if (m_Buffer.size() >= kFlushBytes)
    Flush();
}

void CCaptureWriter::Flush()
{
  // At the size cap this is 0, and the buffer is dropped unwritten.
  uint32_t uBytes = uint32_t(std::min<size_t>(m_Buffer.size(), kMaxDataBytes - m_uDataBytes));
  uint32_t uAt = kHeaderBytes + m_uDataBytes;
  if (uBytes > 0 && m_Block->SetSize(uAt + uBytes) == nullptr && m_Block->Write(uAt, m_Buffer.data(), uBytes) == nullptr)
    m_uDataBytes += uBytes;
  m_Buffer.clear();
}

void CCaptureWriter::Close()
{
  if (!IsOpen())
    return;
  // Has to come before the header, which records the byte count this settles.
  Flush();
  std::vector<uint8_t> header = MakeWavHeader(m_nChannels, m_nRate, m_uDataBytes);
  m_Block->Write(0, header.data(), kHeaderBytes);
  m_Block->Flush();
  m_Block.Reset();
  CR_PRINT(g_chDebug, "[SND] capture %s: %u ms, RMS %.2f dBFS", m_Path.c_str(), GetLengthMs(), GetRmsDb());
}

uint32_t CCaptureWriter::GetLengthMs() const
{
  uint64_t uFrames = m_nChannels > 0 ? m_uSamples / uint64_t(m_nChannels) : 0;
  return m_nRate > 0 ? uint32_t(uFrames * 1000 / uint64_t(m_nRate)) : 0;
}

double CCaptureWriter::GetRmsDb() const
{
  double dMean = m_uSamples > 0 ? m_dSumSquares / double(m_uSamples) : 0.0;
  // The floor keeps log10 away from zero: silence or an empty capture reads -200 dB.
  return 10.0 * std::log10(std::max(dMean, 1e-20));
}

} // namespace Corvel
