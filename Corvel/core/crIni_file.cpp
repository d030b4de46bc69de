// Reading and writing the ini text: lines of at most 16383 characters read
// through a 64 KiB buffer, written back as "key=value ;comment" lines.
#include <cstring>
#include <string>
#include <vector>

#include "Corvel/core/crIni.h"
#include "Corvel/core/crIni_internal.h"
#include "Corvel/fs/fsFileSystem.h"

namespace Corvel::IniDoc {

namespace {

constexpr uint32_t ChunkSize = 65536;
constexpr size_t LineLimit = 16383;

class LineReader
{
public:
  explicit LineReader(RCPtr<IBlock> block) : m_pBlock(block), m_uSize(block->GetSize()), m_Buffer(ChunkSize) {}

  // The next line without its end; bLast when the source ended it.
  ErrorCategory ReadLine(std::string& line, bool& bLast)
  {
    line.clear();
    bLast = false;
    int c;
    do {
      if (ErrorCategory err = NextByte(c))
        return err;
    } while (c == '\r' || c == '\n');
    while (c >= 0 && c != '\r' && c != '\n') {
      line.push_back(char(c));
      if (line.size() == LineLimit)
        return NextByte(c);  // the byte after the limit is dropped
      if (ErrorCategory err = NextByte(c))
        return err;
    }
    bLast = c < 0;
    return nullptr;
  }

private:
  // c is -1 at the end of the source.
  ErrorCategory NextByte(int& c)
  {
    if (m_uNext == m_uValid) {
      uint32_t uLeft = m_uSize - m_uFilePos;
      if (uLeft == 0) {
        c = -1;
        return nullptr;
      }
      m_uValid = uLeft < ChunkSize ? uLeft : ChunkSize;
      if (ErrorCategory err = m_pBlock->Read(m_uFilePos, m_Buffer.data(), m_uValid)) {
        m_uValid = m_uNext = 0;
        return err;
      }
      m_uFilePos += m_uValid;
      m_uNext = 0;
    }
    c = uint8_t(m_Buffer[m_uNext++]);
    return nullptr;
  }

  RCPtr<IBlock> m_pBlock;
  uint32_t m_uSize;
  std::vector<char> m_Buffer;
  uint32_t m_uFilePos = 0;  // offset of the next chunk
  uint32_t m_uValid = 0;
  uint32_t m_uNext = 0;
};

std::string Trim(const std::string& s)
{
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos)
    return std::string();
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

struct ParsedLine
{
  std::string key, value, comment;
};

ParsedLine Parse(const std::string& line)
{
  ParsedLine out;
  size_t uSemi = line.find(';');
  std::string text = line.substr(0, uSemi);
  if (uSemi != std::string::npos)
    out.comment = line.substr(uSemi + 1);
  size_t uEq = text.find('=');
  out.key = Trim(text.substr(0, uEq));
  if (uEq != std::string::npos)
    out.value = Trim(text.substr(uEq + 1));
  return out;
}

bool IsHeader(const std::string& key) { return key.size() >= 2 && key.front() == '[' && key.back() == ']'; }

ErrorCategory AppendLine(IBlock* pBlock, uint32_t& uOffset, const std::string& line)
{
  uint32_t uLen = uint32_t(line.size());
  if (ErrorCategory err = pBlock->SetSize(pBlock->GetSize() + uLen))
    return err;
  if (ErrorCategory err = pBlock->Write(uOffset, line.data(), uLen))
    return err;
  uOffset += uLen;
  return nullptr;
}

} // namespace

ErrorCategory ReadDocument(Document& doc, RCPtr<IBlock> block)
{
  doc.Clear();
  if (block->GetSize() == 0)
    return nullptr;
  LineReader reader(block);
  std::string line;
  Section* pCur = nullptr;
  for (bool bLast = false; !bLast;) {
    if (ErrorCategory err = reader.ReadLine(line, bLast))
      return err;
    // A line ends at a zero byte, as every name and value read from the
    // document does: a header cut there would otherwise be taken for a key
    // and read back as a section once saved.
    if (size_t uZero = line.find('\0'); uZero != std::string::npos)
      line.resize(uZero);
    ParsedLine parsed = Parse(line);
    if (IsHeader(parsed.key)) {
      std::string name = parsed.key.substr(1, parsed.key.size() - 2);
      if (!(pCur = doc.AddSection(name.c_str(), parsed.comment.c_str())))
        return SetError(Err::OutOfMemory, "ini section");
    } else if (pCur && !(parsed.key.empty() && parsed.comment.empty())) {
      if (!doc.AddEntry(pCur, parsed.key.c_str(), parsed.value.c_str(), parsed.comment.c_str()))
        return SetError(Err::OutOfMemory, "ini entry");
    }
  }
  return nullptr;
}

ErrorCategory WriteDocument(const Document& doc, RCPtr<IBlock> block)
{
  uint32_t uOffset = 0;
  for (const Section* pSec = doc.First(); pSec; pSec = pSec->pNext) {
    std::string line = "[" + pSec->name + "]";
    line += pSec->comment.empty() ? "\r\n" : " ;" + pSec->comment + "\r\n";
    if (ErrorCategory err = AppendLine(block, uOffset, line))
      return err;
    for (const Entry* pEntry = pSec->pFirst; pEntry; pEntry = pEntry->pNext) {
      if (pEntry->key.empty())
        line = ";" + pEntry->comment + "\r\n";
      else if (pEntry->comment.empty())
        line = pEntry->key + "=" + pEntry->value + "\r\n";
      else
        line = pEntry->key + "=" + pEntry->value + " ;" + pEntry->comment + "\r\n";
      if (ErrorCategory err = AppendLine(block, uOffset, line))
        return err;
    }
    if (ErrorCategory err = AppendLine(block, uOffset, "\r\n"))
      return err;
  }
  return nullptr;
}

} // namespace Corvel::IniDoc
