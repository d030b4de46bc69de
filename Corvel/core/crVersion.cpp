// The version record and its text file.
#include "Corvel/core/crVersion.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "Corvel/core/crChannels.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/mem/memAlloc.h"

namespace Corvel {

namespace {

// Builds the version record from two texts of the same form: the compiled-in string, wrapped in a
// memory block, and then this file over it if it exists. Load creates the record and runs both
// passes through Parse, which fills the numbers and derives the texts. Trouble with the file is
// only printed, and Load still returns the record.
const char kVersionFile[] = "Version.txt";

std::string VersionFormat(const char* pFormat, ...) __attribute__((format(printf, 1, 2)));

std::string VersionFormat(const char* pFormat, ...)
{
  char szText[1024];
  va_list args;
  va_start(args, pFormat);
  std::vsnprintf(szText, sizeof(szText), pFormat, args);
  va_end(args);
  return szText;
}

// A run of decimal digits, wrapping in 32 bits; an empty run gives 0.
int32_t ReadRun(const char*& p)
{
  uint32_t u = 0;
  while (*p >= '0' && *p <= '9')
    u = u * 10u + uint32_t(*p++ - '0');
  return int32_t(u);
}

} // namespace

ErrorCategory Version::Parse(Version& v, RCPtr<IBlock> block)
{
  uint32_t uSize = block->GetSize();
  // For this size uSize + 1 would wrap to 0, leaving no room for the text and its terminator.
  if (uSize == 0xFFFFFFFFu)
    return SetError(Err::OutOfMemory, "version text of %u bytes", uSize);
  char* pText = static_cast<char*>(MemAlloc(uSize + 1));
  if (!pText)
    return SetError(Err::OutOfMemory, "version text of %u bytes", uSize);
  if (ErrorCategory err = uSize ? block->Read(0, pText, uSize) : nullptr) {
    MemFree(pText);
    return err;
  }
  pText[uSize] = '\0';
  int32_t* apnField[4] = {&v.m_nMajor, &v.m_nMinor, &v.m_nBuild, &v.m_nRevision};
  const char* p = pText;
  int nRead = 0;
  // Each field is stored before the end is tested, so "2.7" replaces major and minor only, and an
  // empty text sets major to 0. Text after the fourth number is ignored.
  while (nRead < 4) {
    *apnField[nRead++] = ReadRun(p);
    if (!*p)
      break;
    ++p;  // the separator
  }
  if (nRead == 4) {
    // 1.5.339 gives 105, "1.05", "1.05.339" and "Build 339 (1.05)"; the unsigned arithmetic lets
    // huge numbers wrap without signed overflow.
    v.m_nNumber = int32_t(uint32_t(v.m_nMajor) * 100u + uint32_t(v.m_nMinor));
    v.m_ShortText = VersionFormat("%d.%02d", v.m_nMajor, v.m_nMinor);
    v.m_LongText = VersionFormat("%d.%02d.%03d", v.m_nMajor, v.m_nMinor, v.m_nBuild);
    v.m_BuildText = VersionFormat("Build %d (%s)", v.m_nBuild, v.m_ShortText.c_str());
  }
  MemFree(pText);
  return nullptr;
}

RCPtr<Version> Version::Load()
{
  RCPtr<Version> v = new (std::nothrow) Version();
  if (!v)
    return nullptr;
  RCPtr<IBlock> builtIn;
  CreateStaticMemBlock(builtIn, const_cast<char*>(BuiltIn), uint32_t(std::strlen(BuiltIn)));
  if (builtIn)
    Parse(*v, builtIn);
  if (FS::Exists(kVersionFile)) {
    RCPtr<IBlock> file;
    if (FS::Open(file, kVersionFile, FS::OPEN_READ) || Parse(*v, file))
      CR_PRINT(g_chVersion, "Failed loading of version file %s\r\n", kVersionFile);
  }
  return v;
}

} // namespace Corvel
