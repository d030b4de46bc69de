// The converter's pieces that tests call as well.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Vistra/vmov/vmovWriter.h"

namespace vmovtool {

// Picture n (0-based) of count of a procedural movie ("intro" or "logo").
bool DrawProcedural(const std::string& kind, uint32_t n, uint32_t count, uint32_t w, uint32_t h,
                    std::vector<uint8_t>& rgba);
// A WAV file as a 16-bit track; false with a message.
bool ReadWavTrack(const std::string& path, uint32_t uId, vmov::SoundTrack& out, std::string& error);
// Decodes frame n (1-based) of the file's bytes through the library into RGBA.
bool DecodeToRgba(const std::vector<uint8_t>& file, uint32_t n, std::vector<uint8_t>& rgba, uint32_t& w,
                  uint32_t& h, std::string& error);

} // namespace vmovtool
