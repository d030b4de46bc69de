// The symbol-map reader and address lookup.
#include "Corvel/core/crParsemap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "Corvel/os/osCrash.h"

namespace fs = std::filesystem;

namespace {

class SymbolMap : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_path = (fs::temp_directory_path() / ("verdano-map-" + std::to_string(getpid()) + ".map")).string();
    m_uBase = Corvel::OS::GetMainImageBase();
  }
  void TearDown() override
  {
    Corvel::MapFile::Free();
    fs::remove(m_path);
  }
  void Write(const std::string& text) { std::ofstream(m_path, std::ios::binary) << text; }
  std::string m_path;
  uint64_t m_uBase = 0;
};

const char* kMap =
    " Symbols of game\r\n"
    "\r\n"
    "  Address          Type  Name\r\n"
    "\r\n"
    "0000000000001000 T Pelgin::Realm::Update(int)\r\n"
    "0000000000001100 T main\r\n"
    "0000000000001200 D g_data\r\n"
    "0000000000001300 t (anonymous namespace)::Helper(char const*)\r\n"
    "0000000000001400 T end_of_text\r\n"
    "\r\n";

TEST_F(SymbolMap, LooksUpCodeSymbols)
{
  Write(kMap);
  ASSERT_TRUE(Corvel::MapFile::Parse(m_path.c_str()));
  EXPECT_EQ(Corvel::MapFile::GetCount(), 5u);

  const Corvel::MapFile::Symbol* pUpdate = Corvel::MapFile::FindSymbol(m_uBase + 0x1000);
  ASSERT_NE(pUpdate, nullptr);
  char text[256];
  // A function's own start is a pointer, not a return address.
  EXPECT_FALSE(Corvel::MapFile::FormatSymbol(pUpdate, m_uBase + 0x1000, text));
  ASSERT_TRUE(Corvel::MapFile::FormatSymbol(Corvel::MapFile::FindSymbol(m_uBase + 0x1001), m_uBase + 0x1001, text));
  EXPECT_NE(std::string(text).find(" Realm::Update+0x0001 ("), std::string::npos) << text;

  EXPECT_EQ(Corvel::MapFile::FindSymbol(m_uBase + 0x10ff), pUpdate);
  EXPECT_EQ(Corvel::MapFile::FindSymbol(m_uBase + 0xfff), nullptr);
  EXPECT_EQ(Corvel::MapFile::FindSymbol(m_uBase + 0x1401), nullptr);  // above the last symbol
  EXPECT_FALSE(Corvel::MapFile::FormatSymbol(Corvel::MapFile::FindSymbol(m_uBase + 0x1204), m_uBase + 0x1204, text));

  char shortName[1024];
  Corvel::MapFile::GetShortName(pUpdate, shortName);
  EXPECT_STREQ(shortName, "Pelgin::Realm::Update");
  Corvel::MapFile::GetShortName(Corvel::MapFile::FindSymbol(m_uBase + 0x1300), shortName);
  EXPECT_STREQ(shortName, "(anonymous namespace)::Helper");
}

TEST_F(SymbolMap, ReadableNames)
{
  struct Case
  {
    const char* pName;
    const char* pReadable;
  } cases[] = {
      {"Pelgin::Realm::Update(int)", "Realm::Update"},
      {"main", "main"},
      {"A::B<int>", "A::B<int>"},
      {"std::vector<std::pair<int, int>, std::allocator<std::pair<int, int> > >::push_back(int const&)",
       "vector<std::pair<int, int>, std::allocator<std::pair<int, int> > >::push_back"},
  };
  for (const Case& c : cases) {
    char out[128];
    Corvel::MapFile::GetReadableName(c.pName, out);
    EXPECT_STREQ(out, c.pReadable) << c.pName;
  }
}

TEST_F(SymbolMap, ToleratesOddFiles)
{
  EXPECT_FALSE(Corvel::MapFile::Parse((m_path + ".missing").c_str()));

  // A last line without its end is not needed: the map is still accepted.
  Write(std::string(kMap) + "trailing words");
  EXPECT_TRUE(Corvel::MapFile::Parse(m_path.c_str()));

  // A name longer than 127 characters is cut and the line still parses.
  Write("  Address \n\n0000000000002000 T " + std::string(300, 'n') + "\n0000000000002100 T next\n\n");
  ASSERT_TRUE(Corvel::MapFile::Parse(m_path.c_str()));
  const Corvel::MapFile::Symbol* p = Corvel::MapFile::FindSymbol(m_uBase + 0x2000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p->name), std::string(127, 'n'));

  // A malformed symbol line ends the reading with failure.
  Write("  Address \n\nzz T bad\n\n");
  EXPECT_FALSE(Corvel::MapFile::Parse(m_path.c_str()));
  EXPECT_EQ(Corvel::MapFile::FindSymbol(m_uBase), nullptr);
}

// A map far longer than the reader's window, with names of every length and
// both line ends, is read whole: each symbol is found at its address.
TEST_F(SymbolMap, ReadsEveryLineOfALargeMap)
{
  std::string text = "  Address          Type  Name\r\n\r\n";
  const uint32_t kSymbols = 6000;
  for (uint32_t i = 0; i < kSymbols; ++i) {
    char head[32];
    std::snprintf(head, sizeof head, "%016x T ", 0x10000 + i * 16);
    text += head + std::string(1 + i % 300, char('a' + i % 26)) + (i % 3 ? "\n" : "\r\n");
  }
  Write(text + "\n");
  ASSERT_TRUE(Corvel::MapFile::Parse(m_path.c_str()));
  ASSERT_EQ(Corvel::MapFile::GetCount(), kSymbols);
  for (uint32_t i = 0; i + 1 < kSymbols; i += 7) { // an address past the last symbol finds none
    const Corvel::MapFile::Symbol* p = Corvel::MapFile::FindSymbol(m_uBase + 0x10000 + i * 16 + 3);
    ASSERT_NE(p, nullptr) << i;
    EXPECT_EQ(std::string(p->name), std::string(std::min(1 + i % 300, 127u), char('a' + i % 26))) << i;
  }
}

} // namespace
