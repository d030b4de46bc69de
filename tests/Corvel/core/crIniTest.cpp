// Ini files: reading, changing and writing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Corvel/core/crIni.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsTrans.h"
#include "Corvel/fs/fsWinFS.h"

using namespace Corvel;

namespace {

// Checks ini documents by parsing text from memory blocks, changing them through the interface and
// comparing the saved text byte for byte. IniOf loads, Saved writes back and Names drains an
// enumerator, so most tests are a round trip through these helpers. Lookups ignore case, while
// saving keeps the spelling, ends lines with CR LF and puts an empty line after each section. The
// last test goes through the global file system instead, which has to be set up before SaveFile
// and shut down after it.
RCPtr<IBlock> IniBlockOf(const std::string& text)
{
  RCPtr<IBlock> block;
  CreateMemBlock(block, 256);
  block->SetSize(uint32_t(text.size()));
  block->Write(0, text.data(), uint32_t(text.size()));
  return block;
}

RCPtr<IIni> IniOf(const std::string& text)
{
  RCPtr<IIni> ini = CreateIni();
  EXPECT_TRUE(ini->Load(IniBlockOf(text)));
  return ini;
}

// The length comes from the block's size, so the text needs no terminator and zero bytes would
// show.
std::string Saved(IIni* pIni)
{
  RCPtr<IBlock> block;
  CreateMemBlock(block, 256);
  EXPECT_TRUE(pIni->Save(block));
  return std::string(static_cast<const char*>(block->GetMemory()), block->GetSize());
}

// An enumerator starts before its first entry, so Next comes before GetName. Past the end, GetName
// gives null.
std::vector<std::string> Names(RCPtr<IIni::IEnum> e)
{
  std::vector<std::string> names;
  while (e->Next())
    names.push_back(e->GetName());
  EXPECT_EQ(e->GetName(), nullptr);
  return names;
}

} // namespace

TEST(Ini, LinesSplitIntoKeyValueAndComment)
{
  // A key before the first header is lost, and a value is split off at the first equals sign, so
  // a=b=c gives b=c. A line without a key keeps just its comment: "=x" vanishes and "=x ;note" is
  // saved as ";note". A bare word such as flag becomes a key with an empty value.
  RCPtr<IIni> ini = IniOf("lost=1\r\n[S]\r\n  Key = some value ; note\r\na=b=c\n=x\n=x ;note\n\n[T] ;tc\nflag");
  EXPECT_STREQ(ini->GetString("S", "Key"), "some value");
  EXPECT_STREQ(ini->GetString("S", "a"), "b=c");
  EXPECT_STREQ(ini->GetString("T", "flag"), "");
  EXPECT_EQ(ini->GetString("S", "lost"), nullptr);
  EXPECT_FALSE(ini->HasKey("S", ""));
  EXPECT_EQ(Names(ini->EnumKeys("S")), (std::vector<std::string>{"Key", "a"}));
  EXPECT_EQ(Saved(ini), "[S]\r\nKey=some value ; note\r\na=b=c\r\n;note\r\n\r\n[T] ;tc\r\nflag=\r\n\r\n");
}

// A zero byte ends its line: the header before it stays a header, the key
// before it keeps its value, and the document reads back as it was saved
// (found by the ini fuzzer: a header with a zero after it became a key).
TEST(Ini, AZeroByteEndsItsLine)
{
  // The length of 34 is passed because a plain C string would stop at the first zero byte. The
  // name in [B]x] runs to the last bracket, and S loses everything after its zero, which leaves it
  // an empty value.
  RCPtr<IIni> ini = IniOf(std::string("[A]\nk=1\n[B]x]\0junk\nS\0\0ky=2\nv=3\0;c\n", 34));
  EXPECT_EQ(Names(ini->EnumSections()), (std::vector<std::string>{"A", "B]x"}));
  EXPECT_STREQ(ini->GetString("B]x", "S"), "");
  EXPECT_STREQ(ini->GetString("B]x", "v"), "3");
  RCPtr<IIni> again = IniOf(Saved(ini.Get()));
  EXPECT_EQ(Saved(again.Get()), Saved(ini.Get()));
  EXPECT_EQ(Names(again->EnumSections()), (std::vector<std::string>{"A", "B]x"}));
}

TEST(Ini, HeadersAndSections)
{
  EXPECT_EQ(Names(IniOf("a=1\nb=2")->EnumSections()), std::vector<std::string>{});
  // Text after a header's closing bracket is dropped, and sections with equal names stay separate
  // when listed and saved.
  RCPtr<IIni> ini = IniOf("[S]=1\nk=v\n[A]\nx=1\n[A]\nx=2\n[Last]");
  EXPECT_EQ(Names(ini->EnumSections()), (std::vector<std::string>{"S", "A", "A", "Last"}));
  EXPECT_STREQ(ini->GetString("a", "X"), "2");  // the later duplicate
  EXPECT_TRUE(ini->HasSection("LAST"));
  EXPECT_EQ(Saved(ini), "[S]\r\nk=v\r\n\r\n[A]\r\nx=1\r\n\r\n[A]\r\nx=2\r\n\r\n[Last]\r\n\r\n");
  // Loading again replaces the old content, and empty text is a valid document.
  EXPECT_TRUE(ini->Load(IniBlockOf("")));
  EXPECT_FALSE(ini->HasSection("S"));
}

TEST(Ini, LongLinesAreSplit)
{
  // A line keeps 16383 bytes; the byte after them is lost and the remaining 3616 are read as a
  // line of their own.
  std::string line(20000, 'k');
  for (size_t i = 16383; i < line.size(); ++i)
    line[i] = 'z';
  line[16383] = 'D';  // the dropped byte
  RCPtr<IIni> ini = IniOf("[S]\n" + line + "\n");
  std::vector<std::string> keys = Names(ini->EnumKeys("S"));
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], std::string(16383, 'k'));
  EXPECT_EQ(keys[1], std::string(20000 - 16384, 'z'));
}

TEST(Ini, Numbers)
{
  // Hex needs a lower-case 0x and may follow a sign: -0x1F is -31. Text that is no number gives 0
  // just as an empty value does, but also sets the thread's error text, which is read before the
  // next failing call replaces it.
  RCPtr<IIni> ini = IniOf("[N]\nh=  -0x1F \nupper=0X1F\nbad=12a\nempty=\nd=+42\nc3=255,128,0\nc4=1,2,3,4\nf=1.5, 2\n");
  EXPECT_EQ(ini->GetInt("N", "h"), -31);
  EXPECT_EQ(ini->GetInt("N", "d"), 42);
  EXPECT_EQ(ini->GetInt("N", "empty"), 0);
  EXPECT_EQ(ini->GetInt("N", "upper"), 0);
  EXPECT_STREQ(GetThreadErrorText(), "Invalid Format -> no other information available");
  EXPECT_EQ(ini->GetInt("N", "bad"), 0);
  EXPECT_EQ(ini->GetInt("N", "missing"), 0);
  EXPECT_STREQ(GetThreadErrorText(), "INI error -> key not found N - missing");
  // Three parts are red, green and blue with full alpha; a fourth part is the alpha and lands in
  // the top byte, so 1,2,3,4 gives 0x04010203.
  EXPECT_EQ(ini->GetColor("N", "c3"), 0xFFFF8000u);
  EXPECT_EQ(ini->GetColor("N", "c4"), 0x04010203u);
  EXPECT_EQ(ini->GetColor("N", "missing"), 0u);
  float af[3] = {0, 0, 9};
  // Two of the three floats exist: the call fails, yet the first two are stored and the third
  // keeps its 9.
  EXPECT_FALSE(ini->TryGetFloats("N", "f", af, 3));
  EXPECT_EQ(af[0], 1.5f);
  EXPECT_EQ(af[1], 2.0f);
  EXPECT_EQ(af[2], 9.0f);
  EXPECT_EQ(ini->GetFloat("N", "f"), 1.5f);
  EXPECT_EQ(ini->GetFloat("N", "missing"), 0.0f);
  // A fraction with no exact binary form, the lowest finite float and the smallest denormal must
  // come back from text unchanged.
  const float values[3] = {0.1f, -3.4028235e38f, 1e-45f};
  ASSERT_EQ(ini->SetFloats("N", "g", values, 3), nullptr);
  float back[3];
  EXPECT_TRUE(ini->TryGetFloats("N", "g", back, 3));
  EXPECT_EQ(std::vector<float>(back, back + 3), std::vector<float>(values, values + 3));
}

TEST(Ini, Changes)
{
  RCPtr<IIni> ini = IniOf("[Control]\nversion=1 ;keep\nother=2\n");
  // The existing line is found without regard to case and takes the new spelling of the key; the
  // section's spelling and the comment stay.
  ASSERT_EQ(ini->SetInt("CONTROL", "Version", -7), nullptr);
  ASSERT_EQ(ini->SetString("New", "k", "v"), nullptr);
  EXPECT_EQ(ini->GetInt("control", "VERSION"), -7);
  EXPECT_EQ(Saved(ini), "[Control]\r\nVersion=-7 ;keep\r\nother=2\r\n\r\n[New]\r\nk=v\r\n\r\n");
  EXPECT_EQ(ini->RemoveKey("Control", "other"), nullptr);
  EXPECT_EQ(ini->RemoveKey("Control", "other"), Err::IniError);
  EXPECT_EQ(ini->RemoveSection("nope"), Err::IniError);
  EXPECT_STREQ(GetThreadErrorText(), "INI error -> section not found");
  EXPECT_EQ(ini->RemoveSection("control"), nullptr);
  EXPECT_EQ(Names(ini->EnumSections()), std::vector<std::string>{"New"});
  EXPECT_EQ(Names(ini->EnumKeys("missing")), std::vector<std::string>{});
}

TEST(Ini, RefusesTextThatWouldNotReadBack)
{
  RCPtr<IIni> ini = CreateIni();
  // Each refused text would read back as something else: a semicolon starts a comment, an equals
  // sign ends the key, a leading bracket makes a header and outer blanks are trimmed.
  EXPECT_EQ(ini->SetString("S", "k", "a;b"), Err::IniError);
  EXPECT_EQ(ini->SetString("S", "k=1", "v"), Err::IniError);
  EXPECT_EQ(ini->SetString("S", "[k", "v"), Err::IniError);
  EXPECT_EQ(ini->SetString("S", "k", "line\nbreak"), Err::IniError);
  EXPECT_EQ(ini->SetString("S;x", "k", "v"), Err::IniError);
  // With "k=" this is 16382 bytes, and CR LF brings it to 16384.
  EXPECT_EQ(ini->SetString("S", "k", std::string(16380, 'v').c_str()), Err::IniError);
  for (const char* pKey : {"", " k", "k\t"})
    EXPECT_EQ(ini->SetString("S", pKey, "v"), Err::IniError) << "'" << pKey << "'";
  for (const char* pValue : {" v", "v ", "\tv"})
    EXPECT_EQ(ini->SetString("S", "k", pValue), Err::IniError) << "'" << pValue << "'";
  EXPECT_STREQ(GetThreadErrorText(), "INI error -> text does not fit an ini line: [S] k");
  // A refused call leaves no empty section behind.
  EXPECT_FALSE(ini->HasSection("S"));
  // Brackets and a further equals sign are harmless inside a value, since the line splits at the
  // first one.
  EXPECT_EQ(ini->SetString("S", "k", "x=[y]"), nullptr);
  RCPtr<IIni> back = IniOf(Saved(ini));
  EXPECT_STREQ(back->GetString("S", "k"), "x=[y]");
}

TEST(Ini, LargeDocumentsKeepTheirLookups)
{
  // Thousands of sections and keys: every one is found, a later duplicate
  // section first, and removals leave the others reachable.
  RCPtr<IIni> ini = CreateIni();
  for (int i = 0; i < 3000; ++i) {
    std::string section = "Sec" + std::to_string(i);
    ASSERT_EQ(ini->SetInt(section.c_str(), "n", i), nullptr);
    ASSERT_EQ(ini->SetInt("Big", ("k" + std::to_string(i)).c_str(), i), nullptr);
  }
  RCPtr<IIni> loaded = IniOf(Saved(ini) + "[SEC7]\r\nn=-7\r\n");
  // Steps of 7 make the loop reach section 7, the one with a duplicate.
  for (int i = 0; i < 3000; i += 7) {
    std::string section = "sec" + std::to_string(i);
    EXPECT_EQ(loaded->GetInt(section.c_str(), "N"), i == 7 ? -7 : i) << i;
    EXPECT_EQ(loaded->GetInt("big", ("K" + std::to_string(i)).c_str()), i) << i;
  }
  // Removes just the later duplicate, so the first section's value 7 is found again.
  ASSERT_EQ(loaded->RemoveSection("Sec7"), nullptr);
  EXPECT_EQ(loaded->GetInt("Sec7", "n"), 7);
  ASSERT_EQ(loaded->RemoveKey("Big", "k2999"), nullptr);
  EXPECT_FALSE(loaded->HasKey("Big", "k2999"));
  EXPECT_TRUE(loaded->HasKey("Big", "k2998"));
}

TEST(Ini, SaveFileReplacesTheFileInsteadOfWritingIntoIt)
{
  namespace fsys = std::filesystem;
  fsys::path dir = fsys::current_path() / "crIni_SaveFile";
  // Leftovers of a stopped run would make creating the hard link fail.
  fsys::remove_all(dir);
  fsys::create_directories(dir);
  std::ofstream(dir / "a.ini") << "[Old]\r\nk=1\r\n";
  // A second link to the old file sees whether the old bytes were written over.
  fsys::create_hard_link(dir / "a.ini", dir / "old.ini");
  RCPtr<IFileSystem> disk;
  CreateWinFS(disk);
  // The prefix with its trailing slash places the plain name "a.ini" inside the test directory.
  FS::Init(CreateTransFS((dir.string() + "/").c_str(), disk));
  RCPtr<IIni> ini = CreateIni();
  ASSERT_EQ(ini->SetString("New", "k", "2"), nullptr);
  EXPECT_TRUE(ini->SaveFile("a.ini"));
  FS::Done();
  auto read = [](const fsys::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(read(dir / "a.ini"), "[New]\r\nk=2\r\n\r\n");
  // Both names shared one file, so writing into it would have changed this one as well.
  EXPECT_EQ(read(dir / "old.ini"), "[Old]\r\nk=1\r\n");
  EXPECT_FALSE(fsys::exists(dir / "a.ini.new"));
  fsys::remove_all(dir);
}
