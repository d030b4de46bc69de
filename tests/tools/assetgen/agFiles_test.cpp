// The demo texture maker's run-length DXT5 writer, read back by the engine's reader.
#include <gtest/gtest.h>

#include <cstring>

#include "Corvel/fs/fsRleDxt5.h"
#include "tools/assetgen/agFiles.h"

namespace {

using AssetGen::Bytes;

// Rows of uColumns blocks whose empty flags follow the pattern; every stored
// block is filled with its own index so a shifted block shows.
struct Layer
{
  uint32_t uColumns, uRows;
  Bytes blocks;
  std::vector<bool> empty;
};

Layer MakeLayer(uint32_t uColumns, uint32_t uRows, bool (*isEmpty)(uint32_t, uint32_t))
{
  Layer layer{uColumns, uRows, Bytes(size_t(uColumns) * uRows * 16, 0), {}};
  for (uint32_t r = 0; r < uRows; ++r) {
    for (uint32_t c = 0; c < uColumns; ++c) {
      size_t i = size_t(r) * uColumns + c;
      layer.empty.push_back(isEmpty(c, r));
      if (!layer.empty.back())
        std::memset(&layer.blocks[i * 16], int(1 + i % 251), 16);
    }
  }
  return layer;
}

TEST(AssetGenRleDxt5, WrittenLayersReadBackBlockForBlock)
{
  const struct
  {
    const char* pName;
    uint32_t uColumns, uRows;
    bool (*isEmpty)(uint32_t, uint32_t);
  } cases[] = {
      {"all stored", 5, 3, [](uint32_t, uint32_t) { return false; }},
      {"all empty", 5, 3, [](uint32_t, uint32_t) { return true; }},
      {"alternating", 7, 4, [](uint32_t c, uint32_t r) { return (c + r) % 2 == 0; }},
      // Runs longer than one count byte holds must be split across words.
      {"runs past 255", 600, 2, [](uint32_t c, uint32_t r) { return r == 0 ? c < 300 : c >= 20; }},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.pName);
    Layer layer = MakeLayer(t.uColumns, t.uRows, t.isEmpty);
    Bytes file = AssetGen::MakeRleDxt5(t.uColumns * 4, t.uRows * 4, layer.blocks, layer.empty);
    Corvel::RleDxt5Header head = Corvel::RleDxt5Header::Check(file.data(), file.size());
    EXPECT_EQ(head.uWidth, t.uColumns * 4);
    EXPECT_EQ(head.uHeight, t.uRows * 4);
    auto pReader = Corvel::RleDxt5Header::CreateReader(file.data(), file.size());
    ASSERT_TRUE(pReader);
    Bytes row(size_t(t.uColumns) * 16);
    Bytes flags(t.uColumns);
    for (uint32_t r = 0; r < t.uRows; ++r) {
      ASSERT_TRUE(pReader->DecodeRow(row.data(), flags.data())) << "row " << r;
      for (uint32_t c = 0; c < t.uColumns; ++c) {
        size_t i = size_t(r) * t.uColumns + c;
        ASSERT_EQ(flags[c] != 0, bool(layer.empty[i])) << "row " << r << " block " << c;
        ASSERT_EQ(0, std::memcmp(&row[size_t(c) * 16], &layer.blocks[i * 16], 16)) << "row " << r << " block " << c;
      }
    }
    // Nothing is left over after the last row.
    EXPECT_EQ(pReader->GetReadOffset(), file.size() - Corvel::RleDxt5Header::kBytes);
  }
}

} // namespace
