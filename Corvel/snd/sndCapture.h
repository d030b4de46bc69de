// The capture file of a recording: the mixed output as 16-bit PCM WAV,
// written through the engine file system. Used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Corvel/core/crRefCounted.h"
#include "Corvel/fs/fsFileSystem.h"

namespace Corvel {

// The longest capture that files opened from now on keep, in ms (0: no
// limit). Output past it is dropped: a recording meant to last a given time
// holds that time however late the scripts end it. Any thread.
void SetCaptureLimitMs(uint32_t uMs);

class CCaptureWriter
{
public:
  ~CCaptureWriter();
  // Creates the file anew with an empty header; false when it cannot.
  bool Open(const char* pPath, int nChannels, int nRate);
  // Appends interleaved frames, up to the limit taken when it was opened.
  void Write(const float* pFrames, int nFrames);
  // Writes what is buffered, completes the header, closes the file and
  // logs its length and level ("[SND] capture <path>: <ms> ms, RMS <dB> dBFS").
  void Close();

  bool IsOpen() const { return m_Block.Get() != nullptr; }
  uint32_t GetLengthMs() const;
  // The level of everything written so far, in dB below full scale.
  double GetRmsDb() const;

private:
  void Flush();

  RCPtr<IBlock> m_Block;
  std::string m_Path;
  int m_nChannels = 0;
  int m_nRate = 0;
  uint32_t m_uDataBytes = 0;    // written to the file
  std::vector<uint8_t> m_Buffer; // not yet written
  double m_dSumSquares = 0.0;
  uint64_t m_uSamples = 0;
  uint64_t m_uLimitFrames = 0; // 0 = no limit
};

} // namespace Corvel
