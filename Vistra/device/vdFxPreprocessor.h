// The effect compiler's C preprocessor: object and function macros,
// #if/#ifdef/#ifndef/#elif/#else/#endif with integer expressions, #line,
// #include through a caller's opener, #error. Comments are removed. The text
// it gives back carries "#line L F" markers (F indexes Files()), so later
// stages and GL's own logs can name the file and line a piece came from.
// Pure code: any thread.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Vistra::vd3d::fx {

class Preprocessor
{
public:
  // Finds an included file by the name as written ("<name>" is a system
  // include); false when there is none.
  using Opener = std::function<bool(const std::string& name, bool bSystem, std::string* pText)>;
  // Called once the text of a successful open is done with, innermost first.
  using Closer = std::function<void()>;

  Preprocessor(Opener opener, Closer closer = {}) : m_Opener(std::move(opener)), m_Closer(std::move(closer)) {}
  // Defines NAME as TEXT before the run ("1" when empty).
  void Define(const std::string& name, const std::string& text);
  // Preprocesses the top file ("memory"); false with messages in *pErrors.
  bool Run(const std::string& text, std::string* pOut, std::string* pErrors);
  // File names by index: 0 is "memory", the rest as their #include wrote them.
  const std::vector<std::string>& Files() const { return m_Files; }
  // MD5 of each file's text, as Files() orders them.
  const std::vector<std::string>& Digests() const { return m_Digests; }

private:
  struct Macro
  {
    std::string name, body;
    std::vector<std::string> params;
    bool bFunction = false;
  };
  struct Cond
  {
    bool bActive, bTaken, bElse;
  };

  bool RunFile(const std::string& text, int nFile, int nDepth);
  bool Directive(const std::string& line, int nFile, int nLine, int nDepth, std::vector<Cond>& conds);
  bool DefineLine(const std::string& rest, int nFile, int nLine);
  bool Evaluate(const std::string& expr, int nFile, int nLine, long long* pValue);
  std::string Expand(const std::string& text, std::vector<std::string>& hidden, int nDepth);
  std::string Substitute(const Macro& macro, const std::vector<std::string>& args, std::vector<std::string>& hidden,
                         int nDepth);
  const Macro* FindMacro(const std::string& name) const;
  void Error(int nFile, int nLine, int nColumn, const std::string& message);
  void Mark(int nLine, int nFile);

  Opener m_Opener;
  Closer m_Closer;
  std::vector<Macro> m_Macros;
  std::vector<std::string> m_Files, m_Digests;
  std::string m_Out, m_Errors;
  bool m_bFailed = false;
  int m_nLineExpansions = 0;
};

// "memory(3,7): error: ..." for file 0, "<name as written>(L,C): error: ..." otherwise.
std::string Message(const std::string& file, int nLine, int nColumn, const std::string& text);

} // namespace Vistra::vd3d::fx
