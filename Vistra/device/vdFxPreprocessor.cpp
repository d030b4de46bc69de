// The effect preprocessor.
#include "Vistra/device/vdFxPreprocessor.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "Corvel/core/crMD5.h"

namespace Vistra::vd3d::fx {

namespace {

std::string Digest(const std::string& text)
{
  Corvel::MD5Hash md5;
  md5.Update(text.data(), uint32_t(text.size()));
  md5.Final();
  return md5.GetHexDigest();
}

// The top file runs at depth 0 and a file at depth 16 may include nothing more, so a file that
// includes itself ends in an error rather than in endless recursion.
constexpr int kMaxIncludeDepth = 16;
// Past this depth Expand hands its text back unexpanded and reports no error, unlike the two
// limits below, which fail the run.
constexpr int kMaxExpandDepth = 64;
// Macros that double at every step would grow without end: a line may
// expand this many macros, the whole text grow this far.
constexpr int kMaxLineExpansions = 20000;
constexpr size_t kMaxOutputBytes = size_t(16) << 20;
// Parentheses and unary operators nest no deeper in #if.
constexpr int kMaxExprDepth = 200;

// The cast matters: isalpha and isalnum are undefined for negative values, which bytes above 127
// become where char is signed.
bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string Trim(const std::string& s)
{
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos)
    return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Comments become spaces (newlines kept, so line numbers hold); a backslash
// at a line's end joins the next line, whose newline moves after it.
std::string StripComments(const std::string& in)
{
  std::string out;
  out.reserve(in.size());
  size_t nPendingNewlines = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '/' && i + 1 < in.size() && in[i + 1] == '/') {
      while (i < in.size() && in[i] != '\n')
        ++i;
      // Steps back so that the loop's own ++i lands on the newline, which the next turn must see
      // in order to release the pending ones.
      --i;
    } else if (c == '/' && i + 1 < in.size() && in[i + 1] == '*') {
      out += ' ';
      for (i += 2; i < in.size() && !(in[i] == '*' && i + 1 < in.size() && in[i + 1] == '/'); ++i) {
        if (in[i] == '\n')
          ++nPendingNewlines;
      }
      ++i;
    } else if (c == '\\' && i + 1 < in.size() && in[i + 1] == '\n') {
      ++i;
      ++nPendingNewlines;
    } else if (c == '\n') {
      out.append(nPendingNewlines + 1, '\n');
      nPendingNewlines = 0;
    } else {
      out += c;
    }
  }
  return out;
}

// Integer expressions of #if, over text already expanded.
class ExprParser
{
public:
  // Keeps a reference only, so the text must outlive the parser.
  explicit ExprParser(const std::string& text) : m_s(text) {}
  bool Parse(long long* pValue, std::string* pError)
  {
    *pValue = Binary(0);
    Skip();
    if (m_Error.empty() && m_i < m_s.size())
      m_Error = "unexpected '" + m_s.substr(m_i, 1) + "' in #if";
    *pError = m_Error;
    return m_Error.empty();
  }

private:
  void Skip()
  {
    while (m_i < m_s.size() && std::isspace(static_cast<unsigned char>(m_s[m_i])))
      ++m_i;
  }
  // Moves past op only on a match; on false just blanks have been skipped, so callers can try one
  // operator after another. m_i must never pass m_s.size(), or compare would throw.
  bool Take(const char* op)
  {
    Skip();
    size_t n = std::char_traits<char>::length(op);
    if (m_s.compare(m_i, n, op) != 0)
      return false;
    // "<" must not swallow "<<" or "<="; "&" not "&&"; "|" not "||".
    if (n == 1 && m_i + 1 < m_s.size() && std::string("<>&|=!").find(op[0]) != std::string::npos &&
        (m_s[m_i + 1] == '=' || m_s[m_i + 1] == op[0]))
      return false;
    m_i += n;
    return true;
  }
  long long Unary()
  {
    // Each parenthesis and each unary operator comes back through here, so this one counter bounds
    // the recursion of the whole parser. Moving m_i to the end leaves the callers nothing to read,
    // and they unwind quickly.
    if (++m_nDepth > kMaxExprDepth) {
      if (m_Error.empty())
        m_Error = "#if nested too deeply";
      m_i = m_s.size();
      return 0;
    }
    long long v = UnaryInner();
    --m_nDepth;
    return v;
  }
  long long UnaryInner()
  {
    if (Take("!"))
      return !Unary();
    if (Take("-"))
      return -Unary();
    if (Take("+"))
      return Unary();
    if (Take("~"))
      return ~Unary();
    if (Take("(")) {
      long long v = Binary(0);
      // Only the first error is kept, here and elsewhere: after a failure the callers up the stack
      // also find their ')' or operand missing, and would hide the real cause.
      if (!Take(")") && m_Error.empty())
        m_Error = "missing ')' in #if";
      return v;
    }
    Skip();
    if (m_i < m_s.size() && std::isdigit(static_cast<unsigned char>(m_s[m_i]))) {
      char* pEnd = nullptr;
      // Base 0 reads prefixes as C does: 0x10 is 16 and 010 is 8. A number too large for long long
      // is clamped by strtoll.
      long long v = std::strtoll(m_s.c_str() + m_i, &pEnd, 0);
      m_i = size_t(pEnd - m_s.c_str());
      while (m_i < m_s.size() && std::isalpha(static_cast<unsigned char>(m_s[m_i])))
        ++m_i; // suffixes: 1u, 2L
      return v;
    }
    if (m_Error.empty())
      m_Error = m_i < m_s.size() ? "unexpected '" + m_s.substr(m_i, 1) + "' in #if" : "missing value in #if";
    return 0;
  }
  // Reads one operand at the next tighter level, then folds in operators of its own level from
  // left to right. 8-4-2 goes 8, 4, 2; in 1+2*3 the right side of '+' is read one level tighter,
  // as 6, which gives 7.
  long long Binary(int nLevel)
  {
    // From loosest to tightest; a level's index is its precedence, and the level after the last
    // one is Unary. In "1 && 2" the '&' level meets "&&" before the "&&" level does, so it relies
    // on Take refusing to split it.
    static const std::vector<std::vector<const char*>> kLevels = {
        {"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!="}, {"<=", ">=", "<", ">"}, {"<<", ">>"}, {"+", "-"},
        {"*", "/", "%"}};
    if (nLevel == int(kLevels.size()))
      return Unary();
    long long v = Binary(nLevel + 1);
    for (;;) {
      const char* pOp = nullptr;
      for (const char* op : kLevels[size_t(nLevel)]) {
        if (Take(op)) {
          pOp = op;
          break;
        }
      }
      if (!pOp || !m_Error.empty())
        return v;
      long long r = Binary(nLevel + 1);
      v = Apply(pOp, v, r);
    }
  }
  // op is a std::string so that == compares characters; on the table's plain pointers it would
  // compare addresses.
  long long Apply(const std::string& op, long long a, long long b)
  {
    if ((op == "/" || op == "%") && b == 0) {
      if (m_Error.empty())
        m_Error = "division by zero in #if";
      return 0;
    }
    if (op == "||") return a || b;
    if (op == "&&") return a && b;
    if (op == "|") return a | b;
    if (op == "^") return a ^ b;
    if (op == "&") return a & b;
    if (op == "==") return a == b;
    if (op == "!=") return a != b;
    if (op == "<=") return a <= b;
    if (op == ">=") return a >= b;
    if (op == "<") return a < b;
    if (op == ">") return a > b;
    // A shift by a negative count or by 64 and more is undefined in C++, so both shifts give 0
    // there.
    if (op == "<<") return (b < 0 || b > 63) ? 0 : a << b;
    if (op == ">>") return (b < 0 || b > 63) ? 0 : a >> b;
    if (op == "+") return a + b;
    if (op == "-") return a - b;
    if (op == "*") return a * b;
    if (op == "/") return a / b;
    return a % b;
  }

  const std::string& m_s;
  size_t m_i = 0;
  int m_nDepth = 0;
  std::string m_Error;
};

// Splits "(a, (b, c), d)" at the top level; npos-free: returns false when unbalanced.
bool SplitArguments(const std::string& text, size_t& i, std::vector<std::string>& args)
{
  int nDepth = 0;
  std::string current;
  // On entry i is at the '('; on success it is just past the matching ')'. "(a, (b, c), d)" gives
  // "a", "(b, c)" and "d", as a comma splits only at depth 0. "()" gives one empty argument, which
  // callers drop for macros without parameters.
  for (++i; i < text.size(); ++i) {
    char c = text[i];
    if (c == '(')
      ++nDepth;
    if (c == ')' && nDepth-- == 0) {
      args.push_back(Trim(current));
      ++i;
      return true;
    }
    if (c == ',' && nDepth == 0) {
      args.push_back(Trim(current));
      current.clear();
      continue;
    }
    current += c;
  }
  return false;
}

} // namespace

std::string Message(const std::string& file, int nLine, int nColumn, const std::string& text)
{
  return file + "(" + std::to_string(nLine) + "," + std::to_string(nColumn) + "): error: " + text + "\n";
}

void Preprocessor::Define(const std::string& name, const std::string& text)
{
  Macro m;
  m.name = name;
  // This makes an object macro even if the name contains parentheses, as nothing here parses
  // parameters.
  m.body = text.empty() ? "1" : text;
  m_Macros.push_back(m);
}

const Preprocessor::Macro* Preprocessor::FindMacro(const std::string& name) const
{
  // Searches from the newest entry, so a redefinition wins without removing the older one. The
  // pointer holds only until m_Macros next changes.
  for (auto it = m_Macros.rbegin(); it != m_Macros.rend(); ++it) {
    if (it->name == name)
      return &*it;
  }
  return nullptr;
}

void Preprocessor::Error(int nFile, int nLine, int nColumn, const std::string& message)
{
  // Message ends each entry with a newline, so entries can simply be appended. nFile must be an
  // index into m_Files.
  m_Errors += Message(m_Files[size_t(nFile)], nLine, nColumn, message);
  m_bFailed = true;
}

void Preprocessor::Mark(int nLine, int nFile) { m_Out += "#line " + std::to_string(nLine) + " " + std::to_string(nFile) + "\n"; }

bool Preprocessor::Run(const std::string& text, std::string* pOut, std::string* pErrors)
{
  m_Files = {"memory"};
  // m_Files and m_Digests grow in step, one entry for each opened text, hashed before comments are
  // stripped. m_Macros is not reset here, because Define fills it before the run.
  m_Digests = {Digest(text)};
  m_Out.clear();
  m_Errors.clear();
  m_bFailed = false;
  RunFile(text, 0, 0);
  *pOut = m_Out;
  *pErrors = m_Errors;
  return !m_bFailed;
}

bool Preprocessor::RunFile(const std::string& raw, int nFile, int nDepth)
{
  std::string text = StripComments(raw);
  // Conditions belong to one file: an #if must close in the file that opened it, and an included
  // file cannot close its includer's.
  std::vector<Cond> conds;
  Mark(1, nFile);
  size_t nStart = 0;
  int nLine = 0;
  bool bMarkNext = false;
  // The <= gives the text after the last newline a turn too, even when empty: "a\n" counts as two
  // lines and an empty file as one.
  while (nStart <= text.size()) {
    size_t nEnd = text.find('\n', nStart);
    if (nEnd == std::string::npos)
      nEnd = text.size();
    std::string line = text.substr(nStart, nEnd - nStart);
    ++nLine;
    nStart = nEnd + 1;
    std::string trimmed = Trim(line);
    bool bActive = conds.empty() || conds.back().bActive;
    if (!trimmed.empty() && trimmed[0] == '#') {
      size_t nOutBefore = m_Out.size();
      if (!Directive(trimmed.substr(1), nFile, nLine, nDepth, conds))
        return false;
      // An include or a #line moved the numbering on: say where we are again.
      bMarkNext = bMarkNext || m_Out.size() != nOutBefore || trimmed.compare(1, 4, "line") == 0;
      if (!bMarkNext)
        m_Out += "\n";
      continue;
    }
    if (bMarkNext) {
      Mark(nLine, nFile);
      bMarkNext = false;
    }
    if (bActive) {
      std::vector<std::string> hidden;
      m_nLineExpansions = 0;
      m_Out += Expand(line, hidden, 0);
      if (m_bFailed)
        return false;
    }
    // Skipped lines come out blank as well, so text after an #endif keeps its number without a new
    // marker.
    m_Out += "\n";
  }
  if (!conds.empty())
    Error(nFile, nLine, 1, "missing #endif");
  return !m_bFailed;
}

bool Preprocessor::Directive(const std::string& body, int nFile, int nLine, int nDepth, std::vector<Cond>& conds)
{
  std::string text = Trim(body);
  size_t n = 0;
  while (n < text.size() && IsNameChar(text[n]))
    ++n;
  std::string name = text.substr(0, n), rest = Trim(text.substr(n));
  // Conditionals are handled before the bActive test further down, because nesting must be tracked
  // in skipped text too; otherwise an inner #endif would close the outer #if.
  bool bActive = conds.empty() || conds.back().bActive;
  if (name == "ifdef" || name == "ifndef") {
    bool bDefined = FindMacro(rest) != nullptr;
    bool bTrue = name == "ifdef" ? bDefined : !bDefined;
    conds.push_back({bActive && bTrue, bTrue, false});
    return true;
  }
  if (name == "if") {
    long long v = 0;
    if (bActive && !Evaluate(rest, nFile, nLine, &v))
      return false;
    // In skipped text the expression is not evaluated, so errors in it do not count, and bTaken is
    // set at once so that no later #elif or #else of this group can become active.
    conds.push_back({bActive && v != 0, v != 0 || !bActive, false});
    return true;
  }
  if (name == "elif" || name == "else" || name == "endif") {
    if (conds.empty() || (name != "endif" && conds.back().bElse)) {
      Error(nFile, nLine, 1, "#" + name + " without #if");
      return false;
    }
    Cond c = conds.back();
    conds.pop_back();
    // Read after the pop, so back() is now the enclosing condition, not the one being continued.
    bool bParent = conds.empty() || conds.back().bActive;
    if (name == "endif")
      return true;
    if (name == "else") {
      conds.push_back({bParent && !c.bTaken, true, true});
      return true;
    }
    long long v = 0;
    if (bParent && !c.bTaken && !Evaluate(rest, nFile, nLine, &v))
      return false;
    // Once a branch was taken, later ones are neither evaluated nor active. With "#if 0", "#elif
    // 1", "#elif 1" the states {active, taken} run {0,0}, {1,1}, {0,1}.
    conds.push_back({bParent && !c.bTaken && v != 0, c.bTaken || v != 0, false});
    return true;
  }
  if (!bActive)
    return true;
  if (name == "define")
    return DefineLine(rest, nFile, nLine);
  if (name == "undef") {
    // Removes each entry of the name. Redefinitions pile up in m_Macros, and erasing only the
    // newest would bring an older one back to life.
    for (auto it = m_Macros.begin(); it != m_Macros.end();)
      it = it->name == rest ? m_Macros.erase(it) : it + 1;
    return true;
  }
  if (name == "line") {
    // Passed on as it stands: later stages and GL number lines by it.
    std::vector<std::string> hidden;
    m_Out += "#line " + Expand(rest, hidden, 0) + "\n";
    return true;
  }
  if (name == "error") {
    Error(nFile, nLine, 1, "#error " + rest);
    return false;
  }
  if (name == "pragma" || name.empty())
    return true;
  if (name == "include") {
    if (rest.size() < 2 || !((rest.front() == '"' && rest.back() == '"') || (rest.front() == '<' && rest.back() == '>'))) {
      Error(nFile, nLine, 1, "#include expects \"file\"");
      return false;
    }
    std::string file = rest.substr(1, rest.size() - 2), included;
    // Tested before the opener is called, so a refused include opens nothing and needs no closer.
    if (nDepth >= kMaxIncludeDepth) {
      Error(nFile, nLine, 1, "#include nested too deeply: " + file);
      return false;
    }
    if (!m_Opener || !m_Opener(file, rest.front() == '<', &included)) {
      Error(nFile, nLine, 1, "cannot open include file '" + file + "'");
      return false;
    }
    m_Files.push_back(file);
    m_Digests.push_back(Digest(included));
    bool bOk = RunFile(included, int(m_Files.size() - 1), nDepth + 1);
    // Runs whether or not the included file succeeded, so each successful open is matched by one
    // close; nested includes have closed theirs inside RunFile.
    if (m_Closer)
      m_Closer();
    return bOk;
  }
  Error(nFile, nLine, 2, "unknown directive '#" + name + "'");
  return false;
}

bool Preprocessor::DefineLine(const std::string& rest, int nFile, int nLine)
{
  size_t n = 0;
  while (n < rest.size() && IsNameChar(rest[n]))
    ++n;
  if (n == 0 || !IsNameStart(rest[0])) {
    Error(nFile, nLine, 1, "#define expects a name");
    return false;
  }
  Macro m;
  m.name = rest.substr(0, n);
  // The '(' must touch the name: "F(x) x" defines a function macro, while "F (x)" defines an
  // object macro whose body is "(x)".
  if (n < rest.size() && rest[n] == '(') {
    m.bFunction = true;
    size_t i = n;
    if (!SplitArguments(rest, i, m.params)) {
      Error(nFile, nLine, 1, "missing ')' in macro parameters");
      return false;
    }
    if (m.params.size() == 1 && m.params[0].empty())
      m.params.clear();
    m.body = Trim(rest.substr(i));
  } else {
    // An empty body stays empty here, unlike in Define. After a bare "#define X", "#if X"
    // therefore fails with "missing value in #if".
    m.body = Trim(rest.substr(n));
  }
  m_Macros.push_back(m);
  return true;
}

bool Preprocessor::Evaluate(const std::string& expr, int nFile, int nLine, long long* pValue)
{
  // "defined X" and "defined(X)" first, before names expand.
  std::string resolved;
  // If names expanded first, defined(A) with A as 3 would ask about "3". With A defined and B as
  // 3, "defined(A) && B > 1" turns into "1 && B > 1", then "1 && 3 > 1", which is 1.
  for (size_t i = 0; i < expr.size();) {
    if (IsNameStart(expr[i])) {
      size_t b = i;
      while (i < expr.size() && IsNameChar(expr[i]))
        ++i;
      std::string word = expr.substr(b, i - b);
      if (word != "defined") {
        resolved += word;
        continue;
      }
      size_t j = expr.find_first_not_of(" \t", i);
      bool bParen = j != std::string::npos && expr[j] == '(';
      size_t k = bParen ? expr.find_first_not_of(" \t", j + 1) : j;
      size_t e = k;
      while (e < expr.size() && IsNameChar(expr[e]))
        ++e;
      std::string name = k == std::string::npos ? "" : expr.substr(k, e - k);
      // Continues after the ')'; when there is none, the rest of the expression is dropped.
      if (bParen)
        e = expr.find(')', e) == std::string::npos ? expr.size() : expr.find(')', e) + 1;
      resolved += FindMacro(name) ? " 1 " : " 0 ";
      i = e;
    } else {
      resolved += expr[i++];
    }
  }
  std::vector<std::string> hidden;
  m_nLineExpansions = 0;
  std::string expanded = Expand(resolved, hidden, 0), numeric;
  // Names left after expansion count as 0.
  for (size_t i = 0; i < expanded.size();) {
    if (IsNameStart(expanded[i])) {
      while (i < expanded.size() && IsNameChar(expanded[i]))
        ++i;
      numeric += "0";
    } else if (std::isdigit(static_cast<unsigned char>(expanded[i]))) {
      // A number is copied with its letters: split up, the x1F of 0x1F would pass for a name and
      // turn the number into 00.
      while (i < expanded.size() && IsNameChar(expanded[i]))
        numeric += expanded[i++];
    } else {
      numeric += expanded[i++];
    }
  }
  std::string error;
  if (ExprParser(numeric).Parse(pValue, &error))
    return true;
  Error(nFile, nLine, 1, error);
  return false;
}

std::string Preprocessor::Expand(const std::string& text, std::vector<std::string>& hidden, int nDepth)
{
  if (nDepth > kMaxExpandDepth)
    return text;
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (m_bFailed)
      return out;
    // The count starts anew for each source line and each #if, the size covers the whole run.
    // Callers see the failure through m_bFailed, as the return value is only partial text.
    if (m_Out.size() + out.size() > kMaxOutputBytes || m_nLineExpansions > kMaxLineExpansions) {
      m_Errors += Message(m_Files.back(), 1, 1, "macros expand without end");
      m_bFailed = true;
      return out;
    }
    char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))) {
      // Numbers are copied whole so that a suffix or exponent, such as the f of 1.0f, is never
      // taken for a macro name.
      while (i < text.size() && (IsNameChar(text[i]) || text[i] == '.'))
        out += text[i++];
      continue;
    }
    if (!IsNameStart(c)) {
      out += text[i++];
      continue;
    }
    size_t b = i;
    while (i < text.size() && IsNameChar(text[i]))
      ++i;
    std::string word = text.substr(b, i - b);
    const Macro* pMacro = FindMacro(word);
    // hidden holds the macros being expanded right now, which stops self-reference: with A defined
    // as "A + 1", A gives "A + 1" and the inner A stays.
    bool bHidden = std::find(hidden.begin(), hidden.end(), word) != hidden.end();
    if (!pMacro || bHidden) {
      out += word;
      continue;
    }
    std::string body = pMacro->body;
    if (pMacro->bFunction) {
      size_t j = text.find_first_not_of(" \t", i);
      std::vector<std::string> args;
      // A function macro's name without a complete argument list is plain text. SplitArguments
      // moves j, not i, so after a failure scanning resumes right behind the name.
      if (j == std::string::npos || text[j] != '(' || !SplitArguments(text, j, args)) {
        out += word;
        continue;
      }
      i = j;
      if (args.size() == 1 && args[0].empty() && pMacro->params.empty())
        args.clear();
      // Comes before the name is hidden, so a macro may appear in its own arguments: with INC(x)
      // as (x+1), INC(INC(1)) first expands its argument to (1+1), then gives ((1+1)+1).
      body = Substitute(*pMacro, args, hidden, nDepth);
    }
    ++m_nLineExpansions;
    hidden.push_back(word);
    out += Expand(body, hidden, nDepth + 1);
    hidden.pop_back();
  }
  return out;
}

// A function macro's body with its parameters replaced by the arguments,
// each expanded first; missing arguments read as empty.
std::string Preprocessor::Substitute(const Macro& macro, const std::vector<std::string>& args,
                                     std::vector<std::string>& hidden, int nDepth)
{
  std::string out;
  const std::string& body = macro.body;
  for (size_t i = 0; i < body.size();) {
    if (!IsNameStart(body[i])) {
      out += body[i++];
      continue;
    }
    size_t b = i;
    while (i < body.size() && IsNameChar(body[i]))
      ++i;
    std::string word = body.substr(b, i - b);
    auto it = std::find(macro.params.begin(), macro.params.end(), word);
    if (it == macro.params.end()) {
      out += word;
      continue;
    }
    size_t k = size_t(it - macro.params.begin());
    // Arguments beyond the parameter list are never looked up, and so are ignored.
    out += k < args.size() ? Expand(args[k], hidden, nDepth + 1) : std::string();
  }
  return out;
}

} // namespace Vistra::vd3d::fx
