// The movie encoder and the colour conversions around it: pictures in
// YCbCr planes (BT.601 limited range, chroma at half size both ways) become
// a VMV1 file; the same input always gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vmov {

struct Picture
{
  uint32_t uWidth = 0;
  uint32_t uHeight = 0;
  std::vector<uint8_t> Y, Cb, Cr; // w × h, then w/2 × h/2 each
  std::vector<uint8_t> A;         // w × h, empty without alpha
};

struct SoundTrack
{
  uint32_t uId = 0;
  uint32_t uRate = 44100;
  uint16_t uChannels = 1;
  std::vector<int16_t> Samples; // interleaved
};

struct EncodeSettings
{
  uint32_t uWidth = 0;
  uint32_t uHeight = 0;
  uint32_t uRateNum = 15;
  uint32_t uRateDiv = 1;
  uint32_t uKeyInterval = 30;
  bool bAlpha = false;
};

// RGBA bytes (w × h × 4) to planes; chroma averages each 2 × 2.
Picture FromRgba(const uint8_t* pRgba, uint32_t uWidth, uint32_t uHeight, bool bAlpha);
// Planes (with their pitches) to RGBA through the player's conversion
// constants; alpha 255 without an A plane.
std::vector<uint8_t> ToRgba(uint32_t uWidth, uint32_t uHeight, const uint8_t* pY, uint32_t uYPitch,
                            const uint8_t* pCb, const uint8_t* pCr, uint32_t uCPitch, const uint8_t* pA);
inline std::vector<uint8_t> ToRgba(const Picture& p)
{
  return ToRgba(p.uWidth, p.uHeight, p.Y.data(), p.uWidth, p.Cb.data(), p.Cr.data(), p.uWidth / 2,
                p.A.empty() ? nullptr : p.A.data());
}

// The whole file; false with a message when the settings or pictures do not fit the format.
bool Encode(const EncodeSettings& settings, const std::vector<Picture>& frames,
            const std::vector<SoundTrack>& tracks, std::vector<uint8_t>& out, std::string& error);

} // namespace vmov
