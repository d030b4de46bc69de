// File writers of the demo texture maker.
#include "agFiles.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Vistra/device/vdImage.h"

namespace AssetGen {

namespace {

// Builds texture containers and their index files as byte vectors in memory; WriteBelow is the one
// function here that touches the disk. Fixed heads are allocated zeroed and patched by offset with
// Put32, which needs four existing bytes there, while variable parts grow through Append32. Both
// store integers low byte first on any host. The makers do not check sizes, so callers must pass
// pixel, block and level data that matches the stated dimensions.
void Put32(Bytes& v, size_t uAt, uint32_t u)
{
  for (int i = 0; i < 4; ++i)
    v[uAt + i] = uint8_t(u >> (8 * i));
}

void Append32(Bytes& v, uint32_t u)
{
  v.resize(v.size() + 4);
  Put32(v, v.size() - 4, u);
}

} // namespace

Bytes MakeDds(uint32_t uWidth, uint32_t uHeight, uint32_t uFourCC, const std::vector<Bytes>& levels, bool bCube)
{
  Bytes v(128, 0);
  std::memcpy(v.data(), "DDS ", 4);
  // A cube's list holds six faces, each with its whole chain: 42 entries mean 7 levels.
  uint32_t uLevels = uint32_t(bCube ? levels.size() / 6 : levels.size());
  Put32(v, 4, 124);
  Put32(v, 8, 0x1007 | (uLevels > 1 ? 0x20000 : 0) | (uFourCC ? 0x80000 : 0x8));
  Put32(v, 12, uHeight);
  Put32(v, 16, uWidth);
  // Compressed data gives the byte size of the top level, so levels must not be empty then; plain
  // data gives the bytes of one row.
  Put32(v, 20, uFourCC ? uint32_t(levels[0].size()) : uWidth * 4);
  Put32(v, 28, uLevels);
  Put32(v, 76, 32);
  if (uFourCC) {
    Put32(v, 80, 0x4);
    Put32(v, 84, uFourCC);
  } else {
    Put32(v, 80, 0x41);
    Put32(v, 88, 32);
    Put32(v, 92, 0xFF0000);
    Put32(v, 96, 0xFF00);
    Put32(v, 100, 0xFF);
    Put32(v, 104, 0xFF000000);
  }
  Put32(v, 108, 0x1000 | (uLevels > 1 ? 0x400008 : 0) | (bCube ? 0x8 : 0));
  if (bCube)
    Put32(v, 112, 0x200 | 0xFC00);
  for (const Bytes& level : levels)
    v.insert(v.end(), level.begin(), level.end());
  return v;
}

Bytes MakeTga(uint32_t uWidth, uint32_t uHeight, uint32_t uBits, const Bytes& pixels, bool bBottomUp)
{
  Bytes v(18, 0);
  v[2] = 2;
  // Each dimension has two bytes, so it must stay below 65536.
  v[12] = uint8_t(uWidth);
  v[13] = uint8_t(uWidth >> 8);
  v[14] = uint8_t(uHeight);
  v[15] = uint8_t(uHeight >> 8);
  v[16] = uint8_t(uBits);
  v[17] = uint8_t((bBottomUp ? 0 : 0x20) | (uBits == 32 ? 8 : 0));
  size_t uRow = size_t(uWidth) * uBits / 8;
  for (uint32_t r = 0; r < uHeight; ++r) {
    // The input is top row first either way; bottom-up output takes the rows in reverse, so with
    // height 4 the first row written is row 3.
    size_t uFrom = size_t(bBottomUp ? uHeight - 1 - r : r) * uRow;
    v.insert(v.end(), pixels.begin() + long(uFrom), pixels.begin() + long(uFrom + uRow));
  }
  return v;
}

namespace {

// The length of the run of blocks from uAt on whose empty flag is bEmpty, at most 255.
uint32_t RunLength(const std::vector<bool>& empty, size_t uRow, uint32_t uAt, uint32_t uColumns, bool bEmpty)
{
  uint32_t n = 0;
  // The limit of 255 lets each count fit its byte of the run word.
  while (uAt + n < uColumns && n < 255 && empty[uRow + uAt + n] == bEmpty)
    ++n;
  return n;
}

} // namespace

Bytes MakeRleDxt5(uint32_t uWidth, uint32_t uHeight, const Bytes& blocks, const std::vector<bool>& empty)
{
  Bytes v;
  for (uint32_t u : {0x52445835u, 0u, uWidth, uHeight})
    Append32(v, u);
  // Only whole 4 x 4 blocks are coded, so both sides should be multiples of 4.
  uint32_t uColumns = uWidth / 4, uRows = uHeight / 4;
  for (uint32_t r = 0; r < uRows; ++r) {
    size_t uRow = size_t(r) * uColumns;
    for (uint32_t uAt = 0; uAt < uColumns;) {
      uint32_t counts[4], uFirst = uAt;
      // Counts may be 0, which keeps the alternation: 300 empty blocks begin 255, 0, 45. Every
      // word still advances, since the first block is taken by one of the first two counts.
      for (int i = 0; i < 4; ++i) {
        counts[i] = RunLength(empty, uRow, uAt, uColumns, i % 2 == 0);
        uAt += counts[i];
      }
      Append32(v, counts[0] << 24 | counts[1] << 16 | counts[2] << 8 | counts[3]);
      // Blocks are indexed by position in the full grid, so the input needs 16 bytes for empty
      // ones too.
      for (uint32_t b = uFirst; b < uAt; ++b) {
        if (!empty[uRow + b])
          v.insert(v.end(), blocks.begin() + long((uRow + b) * 16), blocks.begin() + long((uRow + b + 1) * 16));
      }
    }
  }
  return v;
}

Bytes MakeAtlasIndex(const std::vector<AtlasRecord>& records)
{
  Bytes v;
  Append32(v, 0x41544C53);
  Append32(v, 1);
  // Strings carry their length and no terminator, and no record count is stored.
  for (const AtlasRecord& r : records) {
    Append32(v, uint32_t(r.name.size()));
    v.insert(v.end(), r.name.begin(), r.name.end());
    Append32(v, uint32_t(r.file.size()));
    v.insert(v.end(), r.file.begin(), r.file.end());
    for (float f : r.rect) {
      uint32_t u;
      std::memcpy(&u, &f, 4);
      Append32(v, u);
    }
  }
  return v;
}

void MakeHeaderFiles(const std::vector<std::string>& names, const std::vector<Bytes>& files, Bytes& nameFile,
                     Bytes& dataFile)
{
  nameFile.assign(32, 0);
  Put32(nameFile, 0, 0x53535620);
  Put32(nameFile, 8, uint32_t(names.size()));
  for (size_t i = 0; i < names.size(); ++i)
    Append32(nameFile, 0);
  uint32_t uOffset = 0;
  // Offsets count from the start of the string block and include each terminator: "a.dds" and
  // "bc.dds" get 0 and 6.
  for (const std::string& name : names) {
    Append32(nameFile, uOffset);
    uOffset += uint32_t(name.size() + 1);
  }
  // Entry i refers to header i, so names and files must be in the same order.
  for (size_t i = 0; i < names.size(); ++i)
    Append32(nameFile, uint32_t(i));
  for (const std::string& name : names)
    nameFile.insert(nameFile.end(), name.c_str(), name.c_str() + name.size() + 1);
  dataFile.clear();
  Append32(dataFile, 0x54484452);
  Append32(dataFile, 0);
  // Each file must hold at least the 128 bytes that MakeDds puts before its levels.
  for (const Bytes& file : files)
    dataFile.insert(dataFile.end(), file.begin(), file.begin() + 128);
}

bool WriteBelow(const std::string& root, const std::string& path, const Bytes& bytes)
{
  // The path must be relative, because an absolute one would replace the root.
  std::filesystem::path full = std::filesystem::path(root) / path;
  std::error_code ec;
  // A folder error is not reported here; the write that follows then fails and gives the message.
  std::filesystem::create_directories(full.parent_path(), ec);
  std::string why;
  if (!Vistra::vd3d::WriteFileReplacing(full.string(), bytes, &why)) {
    std::fprintf(stderr, "assetgen: %s\n", why.c_str());
    return false;
  }
  return true;
}

} // namespace AssetGen
