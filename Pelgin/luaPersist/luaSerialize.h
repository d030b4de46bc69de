// The value serializer: script values to a compact tagged byte string and
// back, with the compression and hash functions that travel with it. All of
// it runs on the thread owning the script state. Readers take their bytes as
// outside input: damaged data ends the read, it never raises or overreads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct lua_State;

namespace Pelgin {

// Appends the encoding of the value at the stack index (nothing for a
// non-existent index). Script errors of class lookups propagate.
void SerializeValue(std::string& buffer, lua_State* L, int nIndex, int nDepth);
// Reads one value at uPos and pushes it; false (nothing pushed, uPos at the
// failure) when the data ends early, a tag is unreadable or nests too deep.
bool UnserializeValue(lua_State* L, const std::string& buffer, size_t& uPos, int nDepth = 0);
// The n-byte (1..4) biased integer: value + 2^(8n-1), little-endian.
void WriteBiasedInt(std::string& buffer, int32_t nValue, int nBytes);
// False when fewer than nBytes remain.
bool ReadBiasedInt(const std::string& buffer, size_t& uPos, int nBytes, int32_t& nValue);

// Bodies of the script functions; each returns its result count.
int Serialize(lua_State* L, bool bCompress, bool bStringTable);
int Unserialize(int nKey, lua_State* L, const char* pData, size_t uLen);
int CompressToLua(lua_State* L, const char* pData, size_t uLen);
int DecompressFromLua(lua_State* L, bool bUnserialize);

// Registers the serializer, hash and compression functions as globals.
void RegisterSerializeLib(lua_State* L);

} // namespace Pelgin
