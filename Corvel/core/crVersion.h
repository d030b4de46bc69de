// The program's version: "Version.txt" read through the engine file system at
// boot, over the version compiled into the program.
#pragma once

#include <cstdint>
#include <string>

#include "Corvel/core/crError.h"
#include "Corvel/core/crRefCounted.h"

namespace Corvel {

class IBlock;

class IVersion : public virtual IRefCounted
{
public:
  virtual int32_t GetMajor() = 0;
  virtual int32_t GetMinor() = 0;
  virtual int32_t GetBuild() = 0;
  virtual int32_t GetRevision() = 0;
  // major * 100 + minor
  virtual int32_t GetNumber() = 0;
  // "%d.%02d" of major and minor
  virtual const char* GetShortText() = 0;
  // "%d.%02d.%03d" of major, minor and build
  virtual const char* GetLongText() = 0;
  // "Build %d (%s)" of the build and the short text
  virtual const char* GetBuildText() = 0;
};

class Version : public IVersion, public virtual CRefCounted
{
public:
  // The version compiled into the program.
  static constexpr const char* BuiltIn = "1.5.339.148317";

  int32_t GetMajor() override { return m_nMajor; }
  int32_t GetMinor() override { return m_nMinor; }
  int32_t GetBuild() override { return m_nBuild; }
  int32_t GetRevision() override { return m_nRevision; }
  int32_t GetNumber() override { return m_nNumber; }
  const char* GetShortText() override { return m_ShortText.c_str(); }
  const char* GetLongText() override { return m_LongText.c_str(); }
  const char* GetBuildText() override { return m_BuildText.c_str(); }

  // The built-in version, replaced by "Version.txt" when the file system has
  // one; a file that can't be read is reported on the "Version" channel.
  static RCPtr<Version> Load();
  // Reads up to four numbers separated by single characters (major, minor,
  // build, revision) over the record; the number and the texts change only
  // when all four are there. A read error leaves the record unchanged.
  static ErrorCategory Parse(Version& v, RCPtr<IBlock> block);

private:
  int32_t m_nMajor = 0, m_nMinor = 0, m_nBuild = 0, m_nRevision = 0, m_nNumber = 0;
  std::string m_ShortText, m_LongText, m_BuildText;
};

} // namespace Corvel
