// Ini files: sections of "key=value ;comment" lines. The whole document stays
// in memory, comments and line order included, so loading and saving a file
// leaves everything the caller did not touch as it was. Names compare with
// ASCII letters folded. No lock: each ini object belongs to one thread at a
// time. Failures go to the thread's error text.
#pragma once

#include <cstdint>

#include "Corvel/core/crError.h"
#include "Corvel/core/crRefCounted.h"

namespace Corvel {

class IBlock;

namespace Err {
extern const char IniError[];  // "INI error", defined with the hash table
} // namespace Err

class IIni : public virtual IRefCounted
{
public:
  class IEnum : public virtual IRefCounted
  {
  public:
    // The first call positions on the first element; true while there is one.
    virtual bool Next() = 0;
    // Name of the section or key under the cursor; null past the end.
    virtual const char* GetName() = 0;
  };

  // The value, or null; valid until the entry changes or the ini is loaded or dies.
  virtual const char* GetString(const char* pSection, const char* pKey) = 0;
  // 0 when missing or not a number ("Invalid Format").
  virtual int32_t GetInt(const char* pSection, const char* pKey) = 0;
  // Refuses names and values that would not read back ("INI error").
  virtual ErrorCategory SetString(const char* pSection, const char* pKey, const char* pValue) = 0;
  virtual ErrorCategory SetInt(const char* pSection, const char* pKey, int32_t nValue) = 0;
  virtual ErrorCategory RemoveSection(const char* pSection) = 0;
  virtual ErrorCategory RemoveKey(const char* pSection, const char* pKey) = 0;
  virtual bool TryGetFloat(const char* pSection, const char* pKey, float* pValue) = 0;
  // 0.0 when TryGetFloat fails.
  virtual float GetFloat(const char* pSection, const char* pKey) = 0;
  // Comma-separated floats; false when missing or fewer than nCount, keeping
  // the ones stored.
  virtual bool TryGetFloats(const char* pSection, const char* pKey, float* pValues, int32_t nCount) = 0;
  virtual ErrorCategory SetFloats(const char* pSection, const char* pKey, const float* pValues, int32_t nCount) = 0;
  // "r,g,b[,a]" as 0xAARRGGBB (alpha 255 when not given); 0 when missing.
  virtual uint32_t GetColor(const char* pSection, const char* pKey) = 0;
  virtual bool HasSection(const char* pSection) = 0;
  // Comment lines are never found.
  virtual bool HasKey(const char* pSection, const char* pKey) = 0;
  // Sections in document order. Enumerators must not outlive a change of the ini.
  virtual RCPtr<IEnum> EnumSections() = 0;
  // Key names of a section in order; nothing for a missing section.
  virtual RCPtr<IEnum> EnumKeys(const char* pSection) = 0;
  // Writes from offset 0, growing the block line by line.
  virtual bool Save(RCPtr<IBlock> block) = 0;
  virtual bool SaveFile(const char* pPath) = 0;
  // Discards the document first; lines before the first section are dropped.
  virtual bool Load(RCPtr<IBlock> block) = 0;
  virtual bool LoadFile(const char* pPath) = 0;
};

// An empty ini.
RCPtr<IIni> CreateIni();
// The ini of a file, or null when it can't be loaded.
RCPtr<IIni> LoadIni(const char* pPath);

} // namespace Corvel
