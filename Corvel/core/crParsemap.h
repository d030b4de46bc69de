// Symbols of the executable, read from the symbol map that the build writes
// beside it, and the address lookup of the crash report. Runs only on the
// crashing thread, inside the report's guards.
#pragma once

#include <cstdint>

namespace Corvel::MapFile {

struct Symbol
{
  Symbol* pNext;       // the record read before this one
  uint32_t uSection;   // 1 = code
  uint64_t uOffset;    // address relative to the image
  uint64_t uAddress;   // loaded address
  char name[128];      // the symbol's demangled name, cut at 127 characters
  char object[64];     // the module the symbol belongs to
};

// Reads the map file and sorts its symbols by address; true only when the
// file was read to its end.
bool Parse(const char* pFileName);
// The symbol containing the address (equal, else the greatest below it), or
// null when nothing is loaded or the address is outside the table.
const Symbol* FindSymbol(uint64_t uAddress);
// "address name+0xdistance (object)" for a return address inside a code
// symbol; false when the record is null, not code, or the address is its start.
bool FormatSymbol(const Symbol* pSymbol, uint64_t uAddress, char (&out)[256]);
// The symbol's name without its parameter list, at most 1023 characters.
void GetShortName(const Symbol* pSymbol, char (&out)[1024]);
// The readable name of the symbol text: class and function ("Realm::Update").
void GetReadableName(const char* pName, char (&out)[128]);
// Frees every record and the table.
void Free();
// Number of symbols loaded.
uint32_t GetCount();

} // namespace Corvel::MapFile
