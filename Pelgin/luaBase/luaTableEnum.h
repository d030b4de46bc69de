// Table readers: engine code walks one table of the main script state by a
// dotted path ("AnimMoments.House.work", "entities") entry by entry and reads
// keys and values as engine values, without stack code of its own.
//
// Rules: script thread, under the global game lock. An enumerator leaves its
// path tables, key and value on the stack while it lives and puts the stack
// back to where it found it when the last reference goes. All enumerators
// sit on the same stack, so they nest like scopes: finish with an inner one
// before stepping its outer one again. Every failure is "Lua Table Reader Error".
#pragma once

#include <cstdint>
#include <string>

#include "Corvel/core/crError.h"
#include "Corvel/core/crRefCounted.h"

struct lua_State;

namespace Pelgin {

namespace Err {
extern const char TableReader[]; // "Lua Table Reader Error"
} // namespace Err

class CBaseTableEnum : public Corvel::CRefCounted
{
public:
  ~CBaseTableEnum() override;
  CBaseTableEnum(const CBaseTableEnum&) = delete;
  CBaseTableEnum& operator=(const CBaseTableEnum&) = delete;

  // A current entry lies on the stack top (key below value).
  bool IsValid() const { return m_bHasEntry; }
  // The next entry, whatever its value.
  void Next();
  // The current key as text; a key that is neither string nor number reads "".
  void GetKeyString(std::string& out) const;
  // The value on the stack top as text ("" for other types); then the stack
  // top becomes nHeight (pass the current height to pop nothing).
  void GetValueString(std::string& out, int nHeight) const;
  lua_State* GetState() const { return m_L; }

protected:
  CBaseTableEnum();
  // The table the formatted path names, or the table on the stack top (null path).
  bool OpenPath(const char* pPath);
  // Moves on until the value is of the kind the enumerator stops at.
  void NextOfKind(int nType1, int nType2);

private:
  lua_State* m_L;
  int m_nSavedTop = -1; // -1 after a failed open
  int m_nTable = 0;     // absolute stack index of the walked table
  bool m_bHasEntry = false;
};

// Stops at entries whose value is a number or a string.
class CValueEnum : public CBaseTableEnum
{
public:
  static Corvel::ErrorCategory Open(Corvel::RCPtr<CValueEnum>& out, const char* pFormat, ...)
      __attribute__((format(printf, 2, 3)));
  // The table on the stack top, which stays there when the enumerator goes.
  static Corvel::ErrorCategory OpenTop(Corvel::RCPtr<CValueEnum>& out);
  void Next() { NextOfKind(3 /* number */, 4 /* string */); }
  // Opens and stands on the first entry of its kind.
  bool OpenAndStart(const char* pPath) { return OpenPath(pPath) ? (Next(), true) : false; }
};

// Stops at entries whose value is a table.
class CTableEnum : public CBaseTableEnum
{
public:
  static Corvel::ErrorCategory Open(Corvel::RCPtr<CTableEnum>& out, const char* pFormat, ...)
      __attribute__((format(printf, 2, 3)));
  void Next() { NextOfKind(5 /* table */, 5); }
  bool OpenAndStart(const char* pPath) { return OpenPath(pPath) ? (Next(), true) : false; }
};

// The value on the stack top as an integer: a number, hexadecimal text with
// "0x"/"0X", or text read as a leading decimal number; else 0 and the error.
// The stack top becomes nHeight either way.
Corvel::ErrorCategory TableReadNumber(lua_State* L, int32_t& nOut, int nHeight);

} // namespace Pelgin
