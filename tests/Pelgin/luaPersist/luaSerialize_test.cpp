// The tagged value format, string tables, class handles, compression and hashes.
#include <gtest/gtest.h>

#include <string>

#include "lua.hpp"
#include "Pelgin/luaBase/luaTestState.h"
#include "Pelgin/luaLib/luaPoint.h"
#include "Pelgin/luaPersist/luaSerialize.h"
#include "common/testLuaRun.h"

namespace {

// The engine's own state with the point type and the serializer.
class Serializer : public LuaStateTest
{
protected:
  // xyz exists for these tests only: it lets a chunk look at the raw integers of a point.
  void SetUp() override
  {
    LuaStateTest::SetUp();
    Pelgin::RegisterPointType(L);
    Pelgin::RegisterSerializeLib(L);
    lua_register(L, "xyz", l_xyz);
  }

  // Reads the userdata as three ints without checking its type, so it must be given a point. A
  // point made without a third coordinate shows 2147483647 there.
  static int l_xyz(lua_State* L)
  {
    const int* p = static_cast<const int*>(lua_touserdata(L, 1));
    lua_pushfstring(L, "%d,%d,%d", p[0], p[1], p[2]);
    return 1;
  }
  std::string Run(const char* pChunk) { return Pelgin::Test::LuaRunText(L, pChunk); }
  // Tag bytes of a serialized expression, as numbers joined by spaces.
  std::string Bytes(const char* pExpr)
  {
    return Run((std::string("local s = Serialize(") + pExpr +
                ") local t = {} for i = 1, #s do t[i] = s:byte(i) end return table.concat(t, ' ')")
                   .c_str());
  }
};

TEST_F(Serializer, NumbersTakeTheShortestTagAndRoundTrip)
{
  // The list {1, 2, 2, 3, 4, 4, 5} holds the encoded sizes, so p steps from tag to tag: 1, 2, 4,
  // 6, 9, 13, 17. Zero is a tag alone; the others take one to four further bytes, and the values
  // chosen sit at the edges of those ranges.
  EXPECT_EQ(Run("local s = Serialize(0, 127, -128, 128, 40000, -8388608, 8388608) "
                "local t = {} local p = 1 for _, n in ipairs({1, 2, 2, 3, 4, 4, 5}) do t[#t + 1] = s:byte(p) p = p + n end "
                "return table.concat(t, ' ')"),
            "2 3 3 4 5 5 6");
  EXPECT_EQ(Run("return table.concat({ Unserialize(Serialize(0, 127, -128, 128, 40000, -8388608, 8388608, "
                "2147483647, -2147483648)) }, ' ')"),
            "0 127 -128 128 40000 -8388608 8388608 2147483647 -2147483648");
  // Two-byte numbers are stored with 32768 added, low byte first: 1000 + 32768 = 33768 = 131 * 256
  // + 232.
  EXPECT_EQ(Bytes("1000"), "4 232 131");
  EXPECT_EQ(Bytes("nil"), "1");
  // No arguments give an empty string, which reads back as no values. That keeps "nothing" apart
  // from nil, which has a tag byte of its own.
  EXPECT_EQ(Run("return Serialize()"), "");
  EXPECT_EQ(Run("return select('#', Unserialize(''))"), "0");
}

TEST_F(Serializer, StringsTablesAndBooleans)
{
  // The expected text is the tags 7, 8 and 9 run together, for lengths that need one, two and more
  // length bytes. The newline is byte 10, the complete encoding of an empty string.
  EXPECT_EQ(Run("return (Serialize(string.rep('a', 255)):byte(1)) .. (Serialize(string.rep('a', 256)):byte(1)) .. "
                "(Serialize(string.rep('a', 65536)):byte(1)) .. Serialize('')"),
            "789\n");
  EXPECT_EQ(Run("local t = Unserialize(Serialize({ a = 'x', [1] = true, [2] = false, n = { 5 } })) "
                "return t.a .. tostring(t[1]) .. tostring(t[2]) .. t.n[1]"),
            "xtruefalse5");
  // 70000 bytes is past the two-byte length limit of 65535, so this covers the longest string
  // form.
  EXPECT_EQ(Run("local s = string.rep('z', 70000) return tostring(Unserialize(Serialize(s)) == s)"), "true");
  // Ten nested tables: the tenth is written empty.
  EXPECT_EQ(Run("local t = { { { { { { { { { { 1 } } } } } } } } } } local r = Unserialize(Serialize(t)) "
                "for i = 1, 9 do r = r[1] end return tostring(next(r))"),
            "nil");
}

TEST_F(Serializer, ValuesWithoutEncodingStopTheRead)
{
  EXPECT_EQ(Bytes("print"), "0");
  // The table holds a value with no encoding, so the read ends inside it: 1 and 2 are returned,
  // but neither the table nor the 3 behind it.
  EXPECT_EQ(Run("return select('#', Unserialize(Serialize(1, 2, { print }, 3)))"), "2");
  // The first byte, 2, is the number zero. Byte 12 starts no value at this place, so the read ends
  // there and the last zero is not returned.
  EXPECT_EQ(Run("return select('#', Unserialize('\\2\\12\\2'))"), "1");
  EXPECT_EQ(Run("return select('#', Unserialize('\\2\\24\\2'))"), "1");
  // A table without its end tag takes nothing after it either.
  EXPECT_EQ(Run("return select('#', Unserialize('\\2\\11\\2\\2'))"), "1");
}

TEST_F(Serializer, PointsPickTheirTags)
{
  // Each coordinate takes two bytes with 32768 added, low byte first, so 1 becomes 1 128 and 2
  // becomes 2 128.
  EXPECT_EQ(Bytes("point(1, 2)"), "13 1 128 2 128");
  EXPECT_EQ(Run("return (Serialize(point(40000, 2)):byte(1)) .. ' ' .. (Serialize(point(600000, 2)):byte(1)) .. ' ' .. "
                "(Serialize(point(1, 2, 3)):byte(1)) .. ' ' .. (Serialize(point(1, 2, 40000)):byte(1))"),
            "99 15 14 16");
  EXPECT_EQ(Run("return xyz(Unserialize(Serialize(point(40000, 2))))"), "40000,2,2147483647");
  // These are the two ends of the signed 20-bit range, where a packing that is one bit short or
  // loses the sign would show.
  EXPECT_EQ(Run("return xyz(Unserialize(Serialize(point(-524288, 524287))))"), "-524288,524287,2147483647");
  EXPECT_EQ(Run("return xyz(Unserialize(Serialize(point(-5, 7, -9))))"), "-5,7,-9");
  // A userdata that is not a point is written as nil, unlike a function, which gets tag 0 and
  // stops the read.
  EXPECT_EQ(Bytes("newproxy()"), "1");
}

TEST_F(Serializer, StringTables)
{
  // The index of 'b' is 100 and has no entry in the reverse table, so 'b' can only come back if it
  // was written as text.
  Run("SerializeStringToIndex = { [3] = { a = 1, b = 100 } } SerializeIndexToString = { [3] = { [1] = 'a' } }");
  // 'a' has index 1 and becomes the single byte 100 + 1 = 101. Index 100 is too large for that
  // form, so 'b' is written as an ordinary string with tag 7.
  EXPECT_EQ(Run("local s = SerializeStr(3, 'a', 'b') return s:byte(1) .. ' ' .. s:byte(2)"), "101 7");
  EXPECT_EQ(Run("return table.concat({ UnserializeStr(3, SerializeStr(3, 'a', 'b')) }, ',')"), "a,b");
  // Without the table it was written with, byte 101 cannot be resolved and the read ends before
  // its first value.
  EXPECT_EQ(Run("return select('#', UnserializeStr(0, SerializeStr(3, 'a', 'b')))"), "0");
  EXPECT_EQ(Run("return SerializeStr(4, 'a')"), "");
  // Plain Serialize ignores the string tables: tag 7, length 1, then the letter. The literal is
  // split because the hex escape would otherwise take the 'a' as another digit.
  EXPECT_EQ(Run("return Serialize('a')"), "\x07\x01" "a");
}

TEST_F(Serializer, ClassInstancesTravelAsHandles)
{
  // A class name listed in g_Classes makes a table travel as a handle. SyncHandles resolves the
  // sync kind, and PlayerResolve answers for player 2 only.
  Run("g_Classes = { Unit = {} } SyncHandles = { [5] = 'synced' } "
      "PlayerResolve = function(a) if a == 2 then return { Handles = { [0] = 'net0', [7] = 'net7' } } end end");
  // SyncHandle wins over NetHandle when both are set. The handle 5 is stored as 5 + 32768, low
  // byte first.
  EXPECT_EQ(Bytes("{ class = 'Unit', SyncHandle = 5, NetHandle = 9 }"), "19 5 128");
  // A SyncHandle that is not a number gives nothing to send, so the instance is written as nil.
  EXPECT_EQ(Bytes("{ class = 'Unit', SyncHandle = true }"), "1");
  // Net handle 0 has a short form without handle bytes: the tag, then the authority as 128 + 2 =
  // 130.
  EXPECT_EQ(Bytes("{ class = 'Unit', NetHandle = 0, Authority = 2 }"), "23 130");
  EXPECT_EQ(Run("return Unserialize(Serialize({ class = 'Unit', SyncHandle = 5 }))"), "synced");
  // Player 3 has no entry in the resolver, so its handle reads as nil and the read does not fail.
  EXPECT_EQ(Run("return Unserialize(Serialize({ class = 'Unit', NetHandle = 7, Authority = 2 })) .. "
                "Unserialize(Serialize({ class = 'Unit', NetHandle = 0, Authority = 2 })) .. "
                "tostring(Unserialize(Serialize({ class = 'Unit', NetHandle = 7, Authority = 3 })))"),
            "net7net0nil");
  // 'Other' is not in g_Classes, so the table is written field by field like any other and keeps
  // its class field.
  EXPECT_EQ(Run("return Unserialize(Serialize({ class = 'Other', SyncHandle = 5 })).class"), "Other");
  EXPECT_EQ(Run("HandleResolve = function(a, b) return a + b end return table.concat({ SerTest() }, ',')"),
            "687,s1234");
}

TEST_F(Serializer, CompressionRoundTripsAndRejectsBadHeaders)
{
  // The header is eight tag bytes and a four-byte length, here zero. The zlib stream starts at
  // byte 13, with 0x78 as its usual first byte.
  EXPECT_EQ(Run("local c = Compress('') return #c > 12 and c:sub(1, 12) == 'TSCLGL-J\\0\\0\\0\\0' and c:byte(13) == 0x78"),
            "true");
  EXPECT_EQ(Run("return Compress({}) == Compress('')"), "true");
  EXPECT_EQ(Run("local s = string.rep('abc', 1000) return tostring(Decompress(Compress(s)) == s)"), "true");
  // Data that is not compressed gives no results at all, not nil or false, which is why the
  // results are counted.
  EXPECT_EQ(Run("return select('#', Decompress('nothing compressed here'))"), "0");
  EXPECT_EQ(Run("return select('#', IsCompressed('nope'))"), "0");
  EXPECT_EQ(Run("return IsCompressed(Compress('x'))"), "true");
  // A header naming fewer bytes than the data holds, or far more than any
  // zlib stream can inflate to.
  EXPECT_EQ(Run("local c = Compress(string.rep('a', 100)) "
                "return select('#', Decompress(c:sub(1, 8) .. '\\50\\0\\0\\0' .. c:sub(13)))"),
            "0");
  // The length bytes 0 0 0 127, low byte first, claim 127 * 16777216 = 2130706432 bytes for a
  // stream that holds one.
  EXPECT_EQ(Run("local c = Compress('a') return select('#', Decompress(c:sub(1, 8) .. '\\0\\0\\0\\127' .. c:sub(13)))"),
            "0");
  EXPECT_EQ(Run("return table.concat({ DecompressAndUnserialize(SerializeAndCompress(1, 'x', 3)) }, ',')"), "1,x,3");
  // With no values there is nothing to compress, so the result is empty and has no header.
  EXPECT_EQ(Run("return SerializeAndCompress()"), "");
}

TEST_F(Serializer, Hashes)
{
  // The cases fix the rules as well as the numbers: no argument gives 0, a table counts by its
  // SyncHandle, and a point's third coordinate does not matter. HashString gives 0 for anything
  // that is not a string, and the -1 for bytes 1 and 255 shows that byte 255 counts as signed.
  struct Case
  {
    const char* pChunk;
    const char* pResult;
  } cases[] = {
      {"return CalculateHash(nil, nil)", "175"},
      {"return CalculateHash(nil)", "101"},
      {"return CalculateHash(true) .. ' ' .. CalculateHash(false)", "10 1"},
      {"return CalculateHash()", "0"},
      {"return CalculateHash({}) .. ' ' .. CalculateHash({ SyncHandle = 6 })", "0 6"},
      {"return tostring(CalculateHash(point(3, 4, 1)) == CalculateHash(point(3, 4, 2)))", "true"},
      {"return HashString('A')", "0"},
      {"return HashString('AB')", "66"},
      {"return HashString('\\1\\255')", "-1"},
      {"return HashString('') .. ' ' .. HashString({})", "0 0"},
      {"return CalculateHash('AB') .. ' ' .. CalculateHash(1, 'AB')", "66 74"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.pChunk), c.pResult) << c.pChunk;
  }
}

// Damaged input ends the read without raising or overreading.
TEST_F(Serializer, DamagedInputIsBounded)
{
  std::string good = Run("return Serialize({ a = { 1, 2, 'xyz' }, b = point(1, 2) }, 'tail', 1000000)");
  // Tries each proper prefix, from the empty string to one byte short of the whole, so a cut falls
  // inside every tag, length and payload.
  for (size_t n = 0; n < good.size(); ++n) {
    lua_getglobal(L, "Unserialize");
    lua_pushlstring(L, good.data(), n);
    // The number of values read depends on the cut, so all results are accepted and only a raised
    // error fails the test.
    ASSERT_EQ(lua_pcall(L, 1, LUA_MULTRET, 0), 0);
    lua_settop(L, 0);
  }
  // Byte 11 opens a table, so this is 100000 tables nested without an end. The reader must give up
  // without exhausting the C stack, and as no table was completed it returns nothing.
  std::string deep(100000, '\x0b');
  lua_getglobal(L, "Unserialize");
  lua_pushlstring(L, deep.data(), deep.size());
  ASSERT_EQ(lua_pcall(L, 1, LUA_MULTRET, 0), 0);
  EXPECT_EQ(lua_gettop(L), 0);
  lua_settop(L, 0);
  // Each byte 2 is a complete zero, so 50000 results are on offer. The test asks for more than
  // 1000 without an error, not for all of them.
  std::string many(50000, '\x02');
  lua_getglobal(L, "Unserialize");
  lua_pushlstring(L, many.data(), many.size());
  ASSERT_EQ(lua_pcall(L, 1, LUA_MULTRET, 0), 0);
  EXPECT_GT(lua_gettop(L), 1000);
  lua_settop(L, 0);
}

} // namespace

namespace {

// A resolver that unserializes again inside a read with a string table: the
// inner call has no table, the outer one keeps its own.
TEST_F(Serializer, NestedCallsKeepTheirOwnStringTables)
{
  // PlayerResolve runs while the outer read is still in progress, and its own Unserialize meets
  // byte 101 with no string table, so inner becomes 0.
  Run("SerializeIndexToString = { [2] = { 'outer' } } "
      "PlayerResolve = function(a) inner = select('#', Unserialize('\\101')) return { Handles = { [0] = 'h' } } end");
  // Byte 101 is index 1, 'outer'; bytes 23 and 130 are net handle 0 of player 2, which calls the
  // resolver and gives 'h'. The second 101 gives 'outer' again only if the nested call left the
  // outer table in place.
  EXPECT_EQ(Run("local a, b, c = UnserializeStr(2, '\\101\\23\\130\\101') return a .. b .. c .. inner"), "outerhouter0");
}

} // namespace
