// The symbol-map reader. The map is a text file written by the build:
// a heading line starting "  Address ", one line that is skipped, then one
// symbol per line ("<hex address> <type> <name>") until an empty line.
#include "Corvel/core/crParsemap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Corvel/core/crChannels.h"
#include "Corvel/mem/memAlloc.h"
#include "Corvel/os/osCrash.h"
#include "Corvel/os/osFile.h"
#include "Corvel/core/crText.h"

namespace Corvel::MapFile {

namespace {

constexpr size_t kLineSize = 10240;

Symbol* s_pList = nullptr;
uint32_t s_uCount = 0;
Symbol** s_ppTable = nullptr;

// Reads the file front to back through a window of two line lengths, so a
// map of many thousand lines costs one pass over its bytes.
struct Reader
{
  FILE* pFile = nullptr;
  char line[kLineSize];
  bool bEof = false;
  char window[2 * kLineSize];
  size_t uStart = 0, uEnd = 0;
  bool bFileDone = false;

  // Keeps at least a whole line's length ahead of uStart, unless the file ends first.
  void Fill()
  {
    if (uEnd - uStart >= kLineSize - 1 || bFileDone)
      return;
    memmove(window, window + uStart, uEnd - uStart);
    uEnd -= uStart;
    uStart = 0;
    while (uEnd < sizeof(window) && !bFileDone) {
      size_t n = fread(window + uEnd, 1, sizeof(window) - uEnd, pFile);
      uEnd += n;
      bFileDone = n == 0;
    }
  }

  // Reads the next line ended by CR, LF or both; a last line without an end
  // is not read, and ends the file, as does a line longer than kLineSize - 1.
  bool Next()
  {
    Fill();
    size_t n = std::min(uEnd - uStart, kLineSize - 1);
    const char* p = window + uStart;
    size_t i = 0;
    while (i < n && p[i] != '\r' && p[i] != '\n')
      ++i;
    if (i >= n) {
      bEof = true;
      return false;
    }
    memcpy(line, p, i);
    line[i] = 0;
    size_t uSkip = i + 1;
    if (uSkip < n && (p[uSkip] == '\r' || p[uSkip] == '\n') && p[uSkip] != p[i])
      ++uSkip;
    uStart += uSkip;
    return true;
  }
};

const char* SkipBlanks(const char* p)
{
  while (*p == ' ' || *p == '\t')
    ++p;
  return p;
}

bool ReadHex(const char*& p, uint64_t& uOut)
{
  p = SkipBlanks(p);
  uint64_t u = 0;
  const char* pStart = p;
  for (;; ++p) {
    char c = *p;
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0)
      break;
    u = u * 16 + uint64_t(v);
  }
  uOut = u;
  return p != pStart;
}

// Reads the symbol lines of one block; false on a malformed line.
bool ReadBlock(Reader& r, uint64_t uBase, const char* pModule)
{
  if (!r.Next())
    return false;
  while (r.Next()) {
    if (r.line[0] == 0)
      return true;
    const char* p = r.line;
    uint64_t uOffset;
    if (!ReadHex(p, uOffset))
      return false;
    p = SkipBlanks(p);
    char cType = *p;
    if (!cType || (p[1] != ' ' && p[1] != '\t'))
      return false;
    p = SkipBlanks(p + 1);
    auto* pSym = static_cast<Symbol*>(MemAlloc(sizeof(Symbol)));
    if (!pSym) {
      CR_PRINT(g_chDebug, "new TAddress returned NULL, using partially parsed map file");
      return true;
    }
    memset(pSym, 0, sizeof(Symbol));
    pSym->uSection = strchr("TtWw", cType) ? 1 : 2;
    pSym->uOffset = uOffset;
    pSym->uAddress = uBase + uOffset;
    snprintf(pSym->name, sizeof(pSym->name), "%s", p);
    snprintf(pSym->object, sizeof(pSym->object), "%s", pModule);
    pSym->pNext = s_pList;
    s_pList = pSym;
    ++s_uCount;
  }
  return false;
}

const char* ModuleName(const char* pMapFile)
{
  static char s_Module[64];
  const char* pSlash = strrchr(pMapFile, '/');
  snprintf(s_Module, sizeof(s_Module), "%s", pSlash ? pSlash + 1 : pMapFile);
  if (char* pDot = strrchr(s_Module, '.'))
    *pDot = 0;
  return s_Module;
}

} // namespace

bool Parse(const char* pFileName)
{
  Free();
  Reader* pReader = static_cast<Reader*>(MemAlloc(sizeof(Reader)));
  if (!pReader)
    return false;
  new (pReader) Reader();
  pReader->pFile = fopen(pFileName, "rb");
  if (!pReader->pFile) {
    MemFree(pReader);
    return false;
  }
  uint64_t uBase = OS::GetMainImageBase();
  const char* pModule = ModuleName(pFileName);
  while (pReader->Next()) {
    if (CompareNoCase(pReader->line, "  Address ", 10) == 0 || CompareNoCase(pReader->line, " Static symbols", 15) == 0)
      if (!ReadBlock(*pReader, uBase, pModule))
        break;
  }
  fclose(pReader->pFile);
  bool bEof = pReader->bEof;
  MemFree(pReader);
  if (!bEof)
    return false;
  s_ppTable = static_cast<Symbol**>(MemAlloc(uint32_t(sizeof(Symbol*) * (s_uCount ? s_uCount : 1))));
  if (!s_ppTable)
    return false;
  uint32_t i = 0;
  for (Symbol* p = s_pList; p; p = p->pNext)
    s_ppTable[i++] = p;
  std::stable_sort(s_ppTable, s_ppTable + s_uCount,
                   [](const Symbol* a, const Symbol* b) { return a->uAddress < b->uAddress; });
  return true;
}

const Symbol* FindSymbol(uint64_t uAddress)
{
  if (!s_ppTable || s_uCount == 0)
    return nullptr;
  if (uAddress < s_ppTable[0]->uAddress || uAddress > s_ppTable[s_uCount - 1]->uAddress)
    return nullptr;
  uint32_t lo = 0, hi = s_uCount;  // the answer lies in [lo, hi)
  while (hi - lo > 1) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (s_ppTable[mid]->uAddress <= uAddress)
      lo = mid;
    else
      hi = mid;
  }
  return s_ppTable[lo];
}

void GetShortName(const Symbol* pSymbol, char (&out)[1024])
{
  out[0] = 0;
  if (!pSymbol)
    return;
  // Cut at the parameter list: the first '(' outside template arguments that
  // does not open "(anonymous namespace)".
  const char* pName = pSymbol->name;
  size_t n = 0;
  int nAngle = 0;
  for (const char* p = pName; *p && n < sizeof(out) - 1; ++p) {
    if (*p == '<')
      ++nAngle;
    else if (*p == '>' && nAngle > 0)
      --nAngle;
    else if (*p == '(' && nAngle == 0 && strncmp(p, "(anonymous namespace)", 21) != 0)
      break;
    out[n++] = *p;
  }
  out[n] = 0;
}

void GetReadableName(const char* pName, char (&out)[128])
{
  Symbol sym;
  snprintf(sym.name, sizeof(sym.name), "%s", pName);
  char shortName[1024];
  GetShortName(&sym, shortName);
  // Split into the last two components at "::" outside template arguments.
  const char* pLast = shortName;
  const char* pPrev = nullptr;
  int nAngle = 0;
  for (const char* p = shortName; *p; ++p) {
    if (*p == '<')
      ++nAngle;
    else if (*p == '>' && nAngle > 0)
      --nAngle;
    else if (nAngle == 0 && p[0] == ':' && p[1] == ':') {
      pPrev = pLast;
      pLast = p + 2;
      ++p;
    }
  }
  if (pPrev && pLast - 2 - pPrev < 118)
    snprintf(out, sizeof(out), "%.*s::%.*s", int(pLast - 2 - pPrev), pPrev, int(126 - (pLast - 2 - pPrev)), pLast);
  else
    snprintf(out, sizeof(out), "%.127s", pLast);
}

bool FormatSymbol(const Symbol* pSymbol, uint64_t uAddress, char (&out)[256])
{
  if (!pSymbol || pSymbol->uSection != 1 || uAddress == pSymbol->uAddress)
    return false;
  char readable[128];
  GetReadableName(pSymbol->name, readable);
  snprintf(out, sizeof(out), "%08llx %s+0x%04llx (%s)", static_cast<unsigned long long>(uAddress), readable,
           static_cast<unsigned long long>(uAddress - pSymbol->uAddress), pSymbol->object);
  return true;
}

void Free()
{
  while (Symbol* p = s_pList) {
    s_pList = p->pNext;
    MemFree(p);
  }
  s_uCount = 0;
  if (s_ppTable)
    MemFree(s_ppTable);
  s_ppTable = nullptr;
}

uint32_t GetCount()
{
  return s_uCount;
}

} // namespace Corvel::MapFile
