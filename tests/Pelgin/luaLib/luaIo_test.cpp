// The io library's file handles: open modes, line ends, formats, writes,
// seeks, default files, iterators and errors.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Corvel/fs/fsPageBlock.h"
#include "Corvel/fs/fsZlib.h"
#include "Pelgin/luaBase/luaState.h"
#include "luaIoTestState.h"

namespace {

using IoTest = IoLibTest;

} // namespace

// Drives the io library's file handles from script chunks and checks both the returned values and
// the bytes left on disk. The first test needs no script state; the others write fixture files,
// open them through "t/", and read back with ReadDisk when a write is involved. Line reading is
// checked twice: on tiny files with known answers, and on a large generated one against
// ReferenceLines, a plain model of the same search. Failures appear either as nil with a message
// and code or as a raised script error, and the tests keep the two apart.
TEST(LuaIoModes, ModeBits)
{
  // Compare the rows: "r+" adds 0x02 to "r", "w+" and "a+" add 0x01 to their base modes, "b"
  // changes nothing, "rw" equals "w+", and a leading "~" adds 0x40.
  struct { const char* pMode; uint32_t uBits; } cases[] = {
      {"r", 0x31}, {"r+", 0x33}, {"w", 0x3E}, {"w+", 0x3F}, {"a", 0x36},
      {"a+", 0x37}, {"rw", 0x3F}, {"rb", 0x31}, {"~r", 0x71},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Pelgin::LuaOpenModeBits(c.pMode), c.uBits) << c.pMode;
}

TEST_F(IoTest, AppendAndReadWriteRoundTrip)
{
  WriteDisk("ten.txt", "0123456789");
  // Writing starts at the end of the ten bytes, so two more put the position at 12.
  EXPECT_EQ(Results("local f = io.open('t/ten.txt', 'a') f:write('AB') "
                    "return f:seek('cur'), f:close()"),
            "12|true");
  EXPECT_EQ(ReadDisk("ten.txt"), "0123456789AB");
  // The write continues where the read stopped. From offset 3 it puts "x", "12" and the table's
  // "a1b", six bytes over "345678"; the boolean in the table adds nothing, and "9AB" stays.
  EXPECT_EQ(Results("local f = io.open('t/ten.txt', 'r+') local s = f:read(3) f:write('x', 12, {'a', 1, true, 'b'}) "
                    "f:close() return s"),
            "012");
  EXPECT_EQ(ReadDisk("ten.txt"), "012x12a1b9AB");
  EXPECT_EQ(Results("return io.open('t/none.txt')"), "nil|File Not Found|5");
  // Without a mode the file opens for reading only, so the write returns nil with code 1 instead
  // of raising.
  std::string refused = Results("local f = io.open('t/ten.txt') local ok, e, code = f:write('z') return ok, code");
  EXPECT_EQ(refused, "nil|1");
}

TEST_F(IoTest, LineEnds)
{
  WriteDisk("crlf.txt", "a\r\nb");
  WriteDisk("lflf.txt", "x\n\ny");
  WriteDisk("mixed.txt", "a\nb\r\nc");
  WriteDisk("zero.txt", std::string("a\0b\nc", 5));
  EXPECT_EQ(Results("local f = io.open('t/crlf.txt') return f:read('*l'), f:read('*l'), f:read('*l')"), "a|b|nil");
  EXPECT_EQ(Results("local f = io.open('t/lflf.txt') return f:read(), f:read(), f:read(), f:read()"), "x||y|nil");
  // The kind of line end matters more than its place: "\r\n" is looked for first, so the earlier
  // lone "\n" stays inside the line.
  EXPECT_EQ(Results("local f = io.open('t/mixed.txt') return f:read('*l') == 'a\\nb', f:read('*l')"), "true|c");
  // The search for a line end stops at the zero byte, so the "\n" behind it is not seen and all
  // five bytes come back as one line.
  EXPECT_EQ(Results("local f = io.open('t/zero.txt') return #f:read('*l'), f:read('*l')"), "5|nil");
  // Reading stops at the first format that fails: four are asked for, but only three results
  // return, the last being nil.
  EXPECT_EQ(Results("local f = io.open('t/crlf.txt') return f:read('*l', '*l', '*l', '*l')"), "a|b|nil");
}

TEST_F(IoTest, ByteCountsEndOfFileAndNumbers)
{
  WriteDisk("ab.txt", "ab");
  WriteDisk("n1.txt", "42 x");
  WriteDisk("n2.txt", "-5");
  WriteDisk("n3.txt", "abc");
  // A zero count probes for the end: an empty string while bytes remain, nil after them. A count
  // beyond the end returns what is left, and '*a' at the end gives an empty string, not nil.
  EXPECT_EQ(Results("local f = io.open('t/ab.txt') return f:read(0), f:read(5), f:read(0), f:read('*a'), f:read(1)"),
            "|ab|nil||nil");
  // The number ends before the space, which stays unread, so the position is 2.
  EXPECT_EQ(Results("local f = io.open('t/n1.txt') return f:read('*n'), f:seek()"), "42|2");
  EXPECT_EQ(Results("local f = io.open('t/n2.txt') return f:read('*n'), f:seek()"), "-5|0");
  EXPECT_EQ(Results("local f = io.open('t/n3.txt') return f:read('*n'), f:seek()"), "0|0");
  EXPECT_NE(Results("local f = io.open('t/ab.txt') return f:read('x')").find("bad argument #1 to 'read' (invalid option)"),
            std::string::npos);
  EXPECT_NE(Results("local f = io.open('t/ab.txt') return f:read('*w')").find("obsolete option `*w' to `read'"),
            std::string::npos);
}

namespace {

// Refuses every request above a limit: a state whose memory is nearly used up.
void* LimitedAlloc(void* pLimit, void* pBlock, size_t uOld, size_t uNew)
{
  // The limit applies to a single request, not to the total in use. Freeing passes a new size of
  // zero and so gets through.
  if (uNew > *static_cast<size_t*>(pLimit))
    return nullptr;
  return Pelgin::LuaPoolAlloc(nullptr, pBlock, uOld, uNew);
}

} // namespace

TEST_F(IoTest, ReadAllThatMemoryCannotHoldIsAScriptError)
{
  WriteDisk("big.bin", std::string(1 << 20, 'b'));
  void* pOldUser = nullptr;
  // The previous allocator and its user pointer are kept so that they can be put back before the
  // state is used again; uLimit lives only in this test's frame.
  lua_Alloc pfnOld = lua_getallocf(L, &pOldUser);
  // A quarter of the file's 1 MiB: small requests succeed, but the string for the whole file
  // cannot.
  size_t uLimit = 256 * 1024;
  lua_setallocf(L, &LimitedAlloc, &uLimit);
  // pcall catches the memory error inside the chunk, so the handle can still be closed there.
  std::string result = Results("local f = io.open('t/big.bin', 'rb') local ok, e = pcall(f.read, f, '*a') "
                               "f:close() return ok, e");
  lua_setallocf(L, pfnOld, pOldUser);
  EXPECT_EQ(result, "false|not enough memory");
  EXPECT_EQ(Results("local f = io.open('t/big.bin', 'rb') local s = f:read('*a') f:close() return #s"), "1048576");
}

TEST_F(IoTest, SeekAndWritesBeyondTheEnd)
{
  WriteDisk("ten.bin", "0123456789");
  // Seeking past the end is allowed and does not grow the file; a read there gives nil. The one
  // byte written at offset 100 makes the size 101.
  EXPECT_EQ(Results("local f = io.open('t/ten.bin', 'r+') return f:seek('end', -2), f:seek('set', 100), f:read(1), "
                    "f:write('!'), f:seek()"),
            "8|100|nil|true|101");
  EXPECT_EQ(ReadDisk("ten.bin").size(), 101u);
  // A negative position would grow the file to gigabytes: refused.
  EXPECT_EQ(Results("local f = io.open('t/ten.bin', 'r+') f:seek('set', -3) local ok, e = f:write('x') "
                    "return ok, e"),
            "nil|Invalid Parameter");
  EXPECT_EQ(ReadDisk("ten.bin").size(), 101u);
  EXPECT_NE(Results("local f = io.open('t/ten.bin') return f:seek('middle')").find("invalid option 'middle'"),
            std::string::npos);
}

TEST_F(IoTest, RawModeReadsStoredBytesOfCompressedFiles)
{
  // The fixture's SetUp clears the decoders, so the plain open below needs them registered again.
  Corvel::RegisterPageDecoders();
  {
    // The inner scope releases both blocks before the scripts open the same file.
    Corvel::RCPtr<Corvel::IBlock> file, zip;
    ASSERT_EQ(Corvel::FS::Open(file, "t/packed.bin", 0x0F), nullptr);
    Corvel::ErrorCategory e = Corvel::CreateZlibBlock(zip, file, 4096, -1);
    ASSERT_EQ(e, nullptr) << e;
    ASSERT_EQ(zip->SetSize(5), nullptr);
    ASSERT_EQ(zip->Write(0, "hello", 5), nullptr);
    // Pushes the compressed data on to the underlying file before the blocks go away.
    ASSERT_EQ(zip->Flush(), nullptr);
  }
  EXPECT_EQ(Results("return io.open('t/packed.bin'):read('*a')"), "hello");
  // The "~" mode bypasses the decoder, so the stored header shows instead of "hello".
  EXPECT_EQ(Results("return io.open('t/packed.bin', '~r'):read(4)"), "ZLIB");
}

TEST_F(IoTest, DefaultFilesAndIterators)
{
  WriteDisk("in.txt", "l1\nl2\n");
  // Must run before a default input is set: reading without one raises, while asking for the
  // default output gives nil.
  EXPECT_NE(Results("return io.read()").find("bad file"), std::string::npos);
  EXPECT_EQ(Results("return io.output()"), "nil");
  EXPECT_EQ(Results("io.input('t/in.txt') return io.read(), io.type(io.input())"), "l1|file");
  // The number is written as text, and io.close() without an argument closes the default output.
  EXPECT_EQ(Results("io.output('t/out.txt') io.write('w', 1) return io.flush(), io.close()"), "true|true");
  EXPECT_EQ(ReadDisk("out.txt"), "w1");
  // The newline at the end of the file closes "l2" and does not start a third, empty line.
  EXPECT_EQ(Results("local n = 0 for l in io.lines('t/in.txt') do n = n + 1 end return n"), "2");
  // Running f:lines() to its end leaves the handle open; the script still has to close it.
  EXPECT_EQ(Results("local f = io.open('t/in.txt') for l in f:lines() do end return io.type(f), tostring(f:close())"),
            "file|true");
  EXPECT_EQ(Results("local f = io.open('t/in.txt') f:close() return io.type(f), tostring(f), io.type(7)"),
            "closed file|file (closed file)|nil");
  EXPECT_NE(Results("local f = io.open('t/in.txt') f:close() return f:read()").find("attempt to use a closed file"),
            std::string::npos);
  EXPECT_NE(Results("return io.lines('t/missing.txt')").find("bad argument #1 to 'lines' (File Not Found)"),
            std::string::npos);
  EXPECT_NE(Results("return io.input('t/missing.txt')").find("t/missing.txt: File Not Found"), std::string::npos);
  EXPECT_NE(Results("return io.tmpfile()").find("`tmpfile' not supported"), std::string::npos);
  EXPECT_NE(Results("return io.popen('ls')").find("`popen' not supported"), std::string::npos);
}

namespace {

// The lines of the text as read('*l') gives them, each chunk searched anew.
std::vector<std::string> ReferenceLines(const std::string& text)
{
  std::vector<std::string> lines;
  // Order is the rule: the first kind found anywhere in the chunk wins, even if another kind
  // stands earlier. The pairs come first so that "\r\n" is not taken as two ends.
  const char* const kEnds[] = {"\r\n", "\n\r", "\n", "\r"};
  size_t uPos = 0;
  while (uPos < text.size()) {
    std::string line;
    for (;;) {
      // A chunk starts at the current position, not at a fixed block, so a pair that straddles its
      // edge is seen there as a single character.
      std::string chunk = text.substr(uPos, 32767);
      const char* pText = chunk.c_str();  // the search stops at a zero byte
      const char* pAt = nullptr;
      size_t uEnd = 0;
      for (const char* pEnd : kEnds)
        if ((pAt = strstr(pText, pEnd))) {
          uEnd = strlen(pEnd);
          break;
        }
      if (pAt) {
        line.append(pText, size_t(pAt - pText));
        uPos += size_t(pAt - pText) + uEnd;
        break;
      }
      // No end in view: the whole chunk joins the line, including what follows a zero byte. A
      // short chunk means the text is used up and finishes the line.
      line += chunk;
      uPos += chunk.size();
      if (chunk.size() < 32767 || uPos >= text.size())
        break;
    }
    lines.push_back(line);
  }
  return lines;
}

} // namespace

TEST_F(IoTest, LinesMatchTheChunkSearchOverLargeMixedFiles)
{
  // Line ends of every kind, lines longer than a chunk, zero bytes, and a
  // kind that turns up only far ahead: what is kept between lines must not
  // change what a fresh search of each chunk would give.
  std::mt19937 rng(7);
  std::string text;
  const char* const kPieces[] = {"\r\n", "\n\r", "\n", "\r"};
  while (text.size() < 400000) {
    uint32_t uKind = rng() % 100;
    // About three pieces in a hundred are 40000 to 69999 bytes long, more than one 32767-byte
    // chunk.
    size_t uLength = uKind < 3 ? 40000 + rng() % 30000 : rng() % 80;
    text += std::string(uLength, char('a' + rng() % 26));
    // Holds for 0, 17, 34, 51, 68 and 85, so about six pieces in a hundred end in a zero byte
    // instead of a line end.
    if (uKind % 17 == 0)
      text += '\0';
    else
      text += kPieces[rng() % 4];
  }
  WriteDisk("mixed_big.txt", text);
  std::vector<std::string> expected = ReferenceLines(text);
  lua_getglobal(L, "io");
  lua_getfield(L, -1, "open");
  lua_pushstring(L, "t/mixed_big.txt");
  lua_pushstring(L, "rb");
  ASSERT_EQ(lua_pcall(L, 2, 1, 0), 0);
  // A global keeps one handle alive across the separately loaded chunks below, so whatever it
  // holds between reads is put to the test.
  lua_setglobal(L, "big");
  lua_pop(L, 1);
  // One round more than there are lines: the extra read must give nil.
  for (size_t i = 0; i <= expected.size(); ++i) {
    ASSERT_EQ(luaL_loadstring(L, "return big:read('*l')"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    if (i == expected.size()) {
      EXPECT_TRUE(lua_isnil(L, -1));
    } else {
      size_t uLen = 0;
      const char* p = lua_tolstring(L, -1, &uLen);
      ASSERT_TRUE(p) << i;
      // Compares by length, since a line may contain zero bytes.
      ASSERT_EQ(std::string(p, uLen), expected[i]) << "line " << i;
    }
    lua_pop(L, 1);
  }
  // Going back and writing through the handle still read the file as it is.
  std::string again = "big:seek('set', 0) return #big:read('*l') == " + std::to_string(expected[0].size());
  EXPECT_EQ(Results(again.c_str()), "true");
  // Replaces three bytes and keeps the size, as the script's write does.
  std::string written = "xy\n" + text.substr(3);
  // The first read lets the handle load data ahead; the last one must see the new bytes instead.
  // The expected length comes from the model, because a pair further on in the chunk may still win
  // over the new "\n".
  EXPECT_EQ(Results("big:close() local f = io.open('t/mixed_big.txt', 'r+b') f:read('*l') f:seek('set', 0) "
                    "f:write('xy\\n') f:seek('set', 0) local a = f:read('*l') f:close() return #a"),
            std::to_string(ReferenceLines(written)[0].size()));
}
