// Atlas index files ("index.bin") and DDS header files (".hdrbin" with their
// ".headers" data) built in memory for the texture tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/testImageFiles.h"

namespace TestImages {

struct AtlasRecord
{
  std::string name, file;
  float rect[4];
};

inline void AppendU32(std::vector<uint8_t>& v, uint32_t u)
{
  for (int i = 0; i < 4; ++i)
    v.push_back(uint8_t(u >> (8 * i)));
}

inline std::vector<uint8_t> MakeAtlasIndex(const std::vector<AtlasRecord>& records)
{
  std::vector<uint8_t> v;
  AppendU32(v, 0x41544C53);
  AppendU32(v, 1);
  for (const AtlasRecord& r : records) {
    AppendU32(v, uint32_t(r.name.size()));
    v.insert(v.end(), r.name.begin(), r.name.end());
    AppendU32(v, uint32_t(r.file.size()));
    v.insert(v.end(), r.file.begin(), r.file.end());
    for (float f : r.rect) {
      uint32_t u;
      std::memcpy(&u, &f, 4);
      AppendU32(v, u);
    }
  }
  return v;
}

// A name file of n names (the i-th pointing at header record records[i]).
inline std::vector<uint8_t> MakeHeaderNames(const std::vector<std::string>& names, const std::vector<uint32_t>& records)
{
  std::vector<uint8_t> v;
  AppendU32(v, 0x53535620);
  AppendU32(v, 0);
  AppendU32(v, uint32_t(names.size()));
  v.resize(32, 0);
  for (size_t i = 0; i < names.size(); ++i)
    AppendU32(v, 0);
  uint32_t uOffset = 0;
  for (const std::string& name : names) {
    AppendU32(v, uOffset);
    uOffset += uint32_t(name.size() + 1);
  }
  for (uint32_t uRecord : records)
    AppendU32(v, uRecord);
  for (const std::string& name : names)
    v.insert(v.end(), name.c_str(), name.c_str() + name.size() + 1);
  return v;
}

// A ".headers" file of the given DDS heads (each 128 bytes) and k extra bytes.
inline std::vector<uint8_t> MakeHeaderData(const std::vector<std::vector<uint8_t>>& heads, size_t uExtra = 0)
{
  std::vector<uint8_t> v;
  AppendU32(v, 0x54484452);
  AppendU32(v, 0);
  for (const auto& head : heads)
    v.insert(v.end(), head.begin(), head.begin() + 128);
  v.resize(v.size() + uExtra, 0);
  return v;
}

// The 128-byte head of a square DXT1 texture, no texel bytes after it.
inline std::vector<uint8_t> MakeDxt1Head(uint32_t uSide)
{
  DdsSpec spec;
  spec.uWidth = spec.uHeight = uSide;
  spec.uFourCC = kFourDxt1;
  spec.uLevelsWritten = 0;
  return MakeDds(spec);
}

} // namespace TestImages
