// The effect compiler: lexer over the preprocessed text, the declaration
// parser, register and unit layout, and the GLSL each program gets.
#include "Vistra/device/vdFxCompiler.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "Vistra/device/vdStates.h"

namespace Vistra::vd3d::fx {

namespace {

// Compiles effect text into an Effect with complete GLSL for each program. Compile preprocesses
// the source, then Parser reads the declarations with one token of lookahead, resolving names as
// it goes, so things must be declared before use; GLSL blocks are collected as raw text. The
// identifiers in each stage's joined blocks decide which parameters LayOut gives registers, and
// AssignUnits numbers the samplers. Each program is then Prologue, stage code and Epilogue. Parser
// methods return false on error, and only the first message is kept.
bool IsIdStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string Upper(std::string s)
{
  for (char& c : s)
    c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// State names compare without regard to case; parameter, sampler and program names are compared
// exactly.
bool SameName(const std::string& a, const char* b) { return Upper(a) == Upper(b); }

enum class Tok { Id, Number, Punct, End };

// The position is that of the first character, as renumbered by the "#line" markers; file indexes
// the list of file names. At the end of the text the kind is End and the text is empty.
struct Token
{
  Tok kind = Tok::End;
  std::string text;
  int file = 0, line = 1, column = 1;
};

// A value on the right of "State = value;".
struct Value
{
  enum Kind { Number, Word, Bool, ParamRef } kind = Number;
  // A double, because it holds every 32-bit unsigned integer exactly, up to 0xFFFFFFFF, which a
  // float does not.
  double number = 0;
  bool bInteger = false;
  std::string word;
  Token at;
};

// The source's type words. components is how many initialiser numbers one element takes; 0 marks
// the textures, which take none.
const struct
{
  const char* name;
  ParamType type;
  uint32_t components;
} kTypes[] = {{"bool", ParamType::Bool, 1},       {"int", ParamType::Int, 1},
              {"float", ParamType::Float, 1},     {"vec2", ParamType::Vec2, 2},
              {"vec3", ParamType::Vec3, 3},       {"vec4", ParamType::Vec4, 4},
              {"mat4", ParamType::Mat4, 16},      {"texture2D", ParamType::Texture2D, 0},
              {"texture3D", ParamType::Texture3D, 0}, {"textureCube", ParamType::TextureCube, 0}};

const char* const kSamplerTypes[] = {"sampler2D", "sampler2DShadow", "sampler3D", "samplerCube"};

// Vertex input locations by usage (the device's fixed table).
const struct
{
  const char* name;
  int location, count;
} kSemantics[] = {{"POSITION", 0, 1}, {"POSITIONT", 0, 1}, {"BLENDWEIGHT", 1, 1}, {"BLENDINDICES", 2, 1},
                  {"NORMAL", 3, 1},   {"COLOR", 4, 2},     {"TEXCOORD", 8, 8}};

// Between calls m_Tok is the next token not yet consumed and m_i is the character just after it.
// The text and the file list are held by reference and must outlive the parser.
class Parser
{
public:
  Parser(const std::string& text, const std::vector<std::string>& files, Effect& effect)
      : m_s(text), m_Files(files), m_Fx(effect)
  {
    // The text may begin with a marker, and Step looks for markers only after a newline, so the
    // first line is handled here before the first token is read.
    LineStart();
    Advance();
  }

  bool ParseFile();
  const std::string& Errors() const { return m_Errors; }
  // The GLSL blocks: stage (-1 for both) and text with its #line marker.
  std::vector<std::pair<int, std::string>> m_Blocks;

private:
  // Characters.
  char Peek() const { return m_i < m_s.size() ? m_s[m_i] : '\0'; }
  void Step();
  void LineStart();
  // Tokens.
  void Advance();
  bool Fail(const Token& at, const std::string& message);
  bool Expect(const char* text);
  bool Is(const char* text) const { return m_Tok.kind != Tok::End && m_Tok.text == text; }
  bool TakeId(std::string* pName, const char* what);
  bool TakeInt(int* pValue);
  // Declarations.
  bool ParseParam();
  bool ParseInit(std::vector<float>& numbers, int nDepth = 0);
  bool ParseRegister(int* pStage, int* pIndex);
  bool ParseSampler();
  bool ParseGlsl();
  bool ParseProgram();
  bool ParseTechnique();
  bool ParsePass(Pass& pass);
  bool ParseProgramRef(Stage stage, int* pProgram);
  bool ParseValue(Value* pValue);
  bool StateFromValue(const StateInfo& info, const Value& value, StateValue* pState);
  int AddProgram(Stage stage, const std::string& entry);

  const std::string& m_s;
  const std::vector<std::string>& m_Files;
  Effect& m_Fx;
  size_t m_i = 0;
  int m_nFile = 0, m_nLine = 1, m_nColumn = 1;
  Token m_Tok;
  std::string m_Errors;
  std::vector<std::pair<std::string, int>> m_NamedPrograms;
};

void Parser::LineStart()
{
  // The preprocessor's "#line L F" markers renumber the lines after them.
  while (m_s.compare(m_i, 6, "#line ") == 0) {
    size_t nEnd = m_s.find('\n', m_i);
    if (nEnd == std::string::npos)
      nEnd = m_s.size();
    char* p = nullptr;
    long nLine = std::strtol(m_s.c_str() + m_i + 6, &p, 10);
    long nFile = std::strtol(p, nullptr, 10);
    m_nLine = int(nLine);
    // A number outside the list keeps the previous file, so m_nFile is a valid index when Fail
    // looks up the name.
    if (nFile >= 0 && size_t(nFile) < m_Files.size())
      m_nFile = int(nFile);
    m_i = std::min(nEnd + 1, m_s.size());
    m_nColumn = 1;
  }
}

// Moves one character on and keeps line and column in step. Going past a newline also skips any
// markers that follow, so one call can advance m_i by whole lines.
void Parser::Step()
{
  if (m_i >= m_s.size())
    return;
  if (m_s[m_i++] == '\n') {
    ++m_nLine;
    m_nColumn = 1;
    LineStart();
  } else {
    ++m_nColumn;
  }
}

void Parser::Advance()
{
  while (m_i < m_s.size() && std::isspace(static_cast<unsigned char>(Peek())))
    Step();
  // Reset after the white space is skipped, so the position is that of the token itself; at the
  // end of the text this is already the End token.
  m_Tok = Token{};
  m_Tok.file = m_nFile;
  m_Tok.line = m_nLine;
  m_Tok.column = m_nColumn;
  if (m_i >= m_s.size())
    return;
  char c = Peek();
  size_t b = m_i;
  if (IsIdStart(c)) {
    m_Tok.kind = Tok::Id;
    while (IsIdChar(Peek()))
      Step();
  } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '.' && std::isdigit(static_cast<unsigned char>(m_s[m_i + 1])))) {
    // A sign belongs to the number only after an exponent letter, and not in hex: "1e-3" is one
    // token, while "0x1E-3" stops after 0x1E. Malformed text such as "1.2.3" is taken whole and
    // refused later by ParseValue.
    m_Tok.kind = Tok::Number;
    while (IsIdChar(Peek()) || Peek() == '.' ||
           ((Peek() == '-' || Peek() == '+') && (m_s[m_i - 1] == 'e' || m_s[m_i - 1] == 'E') &&
            !(m_s[b] == '0' && m_i > b + 1 && (m_s[b + 1] == 'x' || m_s[b + 1] == 'X'))))
      Step();
  } else {
    m_Tok.kind = Tok::Punct;
    // Punctuation is always a single character, so "<Name>" arrives as three tokens.
    Step();
  }
  m_Tok.text = m_s.substr(b, m_i - b);
}

// Later messages are dropped, as they would mostly follow from the first. The constant false lets
// callers write "return Fail(...)".
bool Parser::Fail(const Token& at, const std::string& message)
{
  if (m_Errors.empty())
    m_Errors = Message(m_Files[size_t(at.file)], at.line, at.column, message);
  return false;
}

bool Parser::Expect(const char* text)
{
  if (!Is(text))
    return Fail(m_Tok, std::string("expected '") + text + "'" +
                           (m_Tok.kind == Tok::End ? " at the end" : " before '" + m_Tok.text + "'"));
  Advance();
  return true;
}

bool Parser::TakeId(std::string* pName, const char* what)
{
  if (m_Tok.kind != Tok::Id)
    return Fail(m_Tok, std::string("expected ") + what);
  *pName = m_Tok.text;
  Advance();
  return true;
}

bool Parser::TakeInt(int* pValue)
{
  char* pEnd = nullptr;
  // Base 0 accepts decimal, hex and octal, so "010" is 8. A minus sign is a token of its own and
  // is therefore refused.
  long v = m_Tok.kind == Tok::Number ? std::strtol(m_Tok.text.c_str(), &pEnd, 0) : -1;
  // The kind is tested first: for anything but a number pEnd is still null and must not be read.
  if (m_Tok.kind != Tok::Number || *pEnd != '\0' || v < 0 || v > 65535)
    return Fail(m_Tok, "expected a whole number");
  *pValue = int(v);
  Advance();
  return true;
}

// The first word chooses the parser, which is entered with that word still current and leaves
// m_Tok after its declaration. Anything else at top level is an error, and so is a text without a
// technique.
bool Parser::ParseFile()
{
  while (m_Tok.kind != Tok::End) {
    bool bOk = false;
    if (Is("param"))
      bOk = ParseParam();
    else if (m_Tok.kind == Tok::Id && std::find(std::begin(kSamplerTypes), std::end(kSamplerTypes), m_Tok.text) !=
                                          std::end(kSamplerTypes))
      bOk = ParseSampler();
    else if (Is("glsl"))
      bOk = ParseGlsl();
    else if (Is("program"))
      bOk = ParseProgram();
    else if (Is("technique"))
      bOk = ParseTechnique();
    else
      return Fail(m_Tok, "unexpected '" + m_Tok.text + "'");
    if (!bOk)
      return false;
  }
  if (m_Fx.techniques.empty())
    return Fail(m_Tok, "no technique");
  return true;
}

bool Parser::ParseParam()
{
  Advance();
  Token at = m_Tok;
  Param p;
  std::string type;
  if (!TakeId(&type, "a parameter type"))
    return false;
  auto it = std::find_if(std::begin(kTypes), std::end(kTypes), [&](auto& t) { return type == t.name; });
  if (it == std::end(kTypes))
    return Fail(at, "unknown parameter type '" + type + "'");
  p.type = it->type;
  at = m_Tok;
  if (!TakeId(&p.name, "a parameter name"))
    return false;
  // Textures and plain parameters share one list, so the same name cannot be used for both.
  if (m_Fx.FindParam(p.name) >= 0)
    return Fail(at, "parameter '" + p.name + "' declared twice");
  if (Is("[")) {
    Advance();
    int n = 0;
    if (!TakeInt(&n) || !Expect("]"))
      return false;
    if (n < 1 || n > 256)
      return Fail(at, "array size out of range");
    p.elements = uint32_t(n);
  }
  if (Is(":")) {
    Advance();
    if (!TakeId(&p.semantic, "a semantic"))
      return false;
  }
  // Matrix order and pins may come in any order. "@register(vs, c4) @register(ps, c25)" pins both
  // stages, and a second pin for the same stage replaces the first.
  for (;;) {
    if (Is("row_major") || Is("column_major")) {
      p.bColumnMajor = Is("column_major");
      Advance();
    } else if (Is("@")) {
      int nStage = 0, nIndex = 0;
      Token pinAt = m_Tok;
      if (!ParseRegister(&nStage, &nIndex))
        return false;
      if (nStage < 0)
        return Fail(pinAt, "a parameter is pinned to a vs or ps register");
      p.pin[nStage] = nIndex;
    } else {
      break;
    }
  }
  // Values are stored as whole registers of four floats and start at zero, so components the
  // source does not give stay 0.
  p.values.assign(size_t(p.TotalRows()) * 4, 0.0f);
  if (Is("=")) {
    Advance();
    Token initAt = m_Tok;
    std::vector<float> numbers;
    if (!ParseInit(numbers))
      return false;
    // Refused before the loop below, which divides by the component count, and that is 0 for
    // textures.
    if (p.IsTexture())
      return Fail(initAt, "a texture parameter takes no value");
    uint32_t nComponents = it->components;
    // Too many numbers are an error; too few are allowed and leave the rest at zero.
    if (numbers.size() > size_t(nComponents) * p.Count())
      return Fail(initAt, "too many values for '" + p.name + "'");
    for (size_t k = 0; k < numbers.size(); ++k) {
      // Numbers fill element after element: in a vec3 array number 4 is element 1, component 1, so
      // it skips the unused fourth float of element 0's row.
      size_t nElement = k / nComponents, c = k % nComponents;
      size_t nRow = nElement * p.Rows() + c / 4, nCol = c % 4;
      if (p.type == ParamType::Mat4 && p.bColumnMajor)
        std::swap(nRow, nCol), nRow += nElement * 4;
      p.values[nRow * 4 + nCol] = numbers[k];
    }
  }
  m_Fx.params.push_back(std::move(p));
  return Expect(";");
}

// Appends numbers in source order and drops the nesting, so {{1, 2}, {3, 4}} gives the same list
// as {1, 2, 3, 4}. ParseParam decides afterwards which element each number belongs to.
bool Parser::ParseInit(std::vector<float>& numbers, int nDepth)
{
  if (Is("{")) {
    // Four levels of braces are accepted and a fifth fails, which also bounds the recursion.
    if (nDepth >= 4)
      return Fail(m_Tok, "initialiser nested too deeply");
    Advance();
    do {
      // The comma is consumed by the loop condition, so another item must follow it: both a
      // trailing comma and an empty "{}" are errors.
      if (!ParseInit(numbers, nDepth + 1))
        return false;
    } while (Is(",") && (Advance(), true));
    return Expect("}");
  }
  // 256 * 16 is the largest array, 256 elements, of the largest type, a mat4 with 16 numbers.
  if (numbers.size() >= 256 * 16)
    return Fail(m_Tok, "too many values");
  if (Is("true") || Is("false")) {
    numbers.push_back(Is("true") ? 1.0f : 0.0f);
    Advance();
    return true;
  }
  if (m_Tok.kind == Tok::Id) {
    // vec4(0.0): a constructor of the declared shape.
    Advance();
    if (!Expect("("))
      return false;
    do {
      Value v;
      if (!ParseValue(&v))
        return false;
      if (v.kind != Value::Number)
        return Fail(v.at, "expected a number");
      numbers.push_back(float(v.number));
    } while (Is(",") && (Advance(), true));
    if (!Expect(")"))
      return false;
    // A single value fills every component, as GLSL's vecN(x) does.
    return true;
  }
  Value v;
  if (!ParseValue(&v))
    return false;
  if (v.kind != Value::Number)
    return Fail(v.at, "expected a number");
  numbers.push_back(float(v.number));
  return true;
}

// "@register(vs, c4)" / "@register(ps, c25)" / "@register(s0)"; stage -1 for a sampler unit.
bool Parser::ParseRegister(int* pStage, int* pIndex)
{
  Advance();
  Token at = m_Tok;
  if (!Is("register"))
    return Fail(at, "expected 'register' after '@'");
  Advance();
  if (!Expect("("))
    return false;
  std::string word;
  at = m_Tok;
  if (!TakeId(&word, "vs, ps or a sampler unit"))
    return false;
  *pStage = -1;
  if (word == "vs" || word == "ps") {
    *pStage = word == "vs" ? kVertex : kPixel;
    if (!Expect(","))
      return false;
    at = m_Tok;
    if (!TakeId(&word, "a register (c0)"))
      return false;
    if (word[0] != 'c')
      return Fail(at, "expected a register (c0)");
  } else if (word[0] != 's') {
    return Fail(at, "expected vs, ps or a sampler unit");
  }
  // "c25" is a single identifier token, so the number is read from its second character.
  char* pEnd = nullptr;
  long n = std::strtol(word.c_str() + 1, &pEnd, 10);
  // Without a stage the word names a sampler unit, so the limit is the unit count and not a
  // register count.
  uint32_t uLimit = *pStage < 0 ? kUnitCount : kRegisterCount[*pStage];
  // A bare "c" or "s" fails by its length, and trailing letters as in "c4x" fail by pEnd.
  if (word.size() < 2 || *pEnd != '\0' || n < 0 || uint32_t(n) >= uLimit)
    return Fail(at, "register '" + word + "' out of range");
  *pIndex = int(n);
  return Expect(")");
}

// Reads a number, a "<Name>" reference or a word, without knowing what it is for. Names are not
// looked up here; ParseSampler and StateFromValue do that and report errors at the position kept
// in "at".
bool Parser::ParseValue(Value* pValue)
{
  pValue->at = m_Tok;
  bool bNegative = false;
  if (Is("-")) {
    bNegative = true;
    Advance();
  }
  if (m_Tok.kind == Tok::Number) {
    const std::string& t = m_Tok.text;
    char* pEnd = nullptr;
    bool bHex = t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
    pValue->bInteger = bHex || t.find_first_of(".eE") == std::string::npos;
    // Hex is read as an integer and the rest by strtod. A final "f" as in "1.5f" is skipped next;
    // in hex an f is simply a digit.
    pValue->number = bHex ? double(std::strtoull(t.c_str(), &pEnd, 16)) : std::strtod(t.c_str(), &pEnd);
    if (*pEnd == 'f' || *pEnd == 'F')
      ++pEnd;
    if (*pEnd != '\0')
      return Fail(m_Tok, "bad number '" + t + "'");
    if (bNegative)
      pValue->number = -pValue->number;
    pValue->kind = Value::Number;
    Advance();
    return true;
  }
  if (bNegative)
    return Fail(m_Tok, "expected a number after '-'");
  if (Is("<")) {
    Advance();
    pValue->kind = Value::ParamRef;
    return TakeId(&pValue->word, "a parameter name") && Expect(">");
  }
  if (m_Tok.kind != Tok::Id)
    return Fail(m_Tok, "expected a value");
  // true and false keep their spelling in word and also set number to 1 or 0, which is what a
  // boolean state reads.
  pValue->kind = Is("true") || Is("false") ? Value::Bool : Value::Word;
  pValue->number = Is("true") ? 1 : 0;
  pValue->word = m_Tok.text;
  Advance();
  return true;
}

// A parameter reference stores the parameter's index, to be read when the state is applied; a
// literal is converted to the state's DWORD according to info.kind. Cases that break out of the
// switch end in the type error below it.
bool Parser::StateFromValue(const StateInfo& info, const Value& v, StateValue* pState)
{
  pState->state = info.uState;
  std::string what = std::string("state '") + info.pName + "'";
  if (v.kind == Value::ParamRef) {
    int k = m_Fx.FindParam(v.word);
    if (k < 0)
      return Fail(v.at, "unknown parameter '" + v.word + "'");
    ParamType t = m_Fx.params[size_t(k)].type;
    // Only a single bool, int or float can drive a state: vectors, matrices, textures and arrays
    // are refused.
    if ((t != ParamType::Bool && t != ParamType::Int && t != ParamType::Float) || m_Fx.params[size_t(k)].elements)
      return Fail(v.at, "parameter '" + v.word + "' cannot set " + what);
    pState->param = k;
    return true;
  }
  switch (info.kind) {
  case ValueKind::Bool:
    // Besides true and false the whole numbers 0 and 1 are accepted, but not 1.0 or 2.
    if (v.kind == Value::Bool || (v.kind == Value::Number && v.bInteger && (v.number == 0 || v.number == 1))) {
      pState->value = v.number != 0;
      return true;
    }
    break;
  case ValueKind::Number:
  case ValueKind::Hex:
    // The range is tested before the cast, because converting a double outside the DWORD's range
    // is undefined.
    if (v.kind == Value::Number && v.bInteger && v.number >= 0 && v.number <= 4294967295.0) {
      pState->value = DWORD(v.number);
      return true;
    }
    break;
  case ValueKind::Float:
    if (v.kind == Value::Number) {
      float f = float(v.number);
      // Float states keep the bits of the float in the DWORD, so 1.0 is stored as 0x3F800000.
      std::memcpy(&pState->value, &f, 4);
      return true;
    }
    break;
  default:
    if (v.kind == Value::Word) {
      // Names are found backwards: the texts of the values 0 to 31 are compared with the word in
      // upper case and the first match wins. A value above 31 cannot be given by name.
      for (DWORD u = 0; u < 32; ++u) {
        if (ValueText(info.kind, u) == Upper(v.word)) {
          pState->value = u;
          return true;
        }
      }
      return Fail(v.at, "'" + v.word + "' is no value of " + what);
    }
    if (v.kind == Value::Number && v.bInteger && v.number >= 0) {
      pState->value = DWORD(v.number);
      return true;
    }
    break;
  }
  return Fail(v.at, "wrong value type for " + what);
}

bool Parser::ParseSampler()
{
  Sampler s;
  s.type = m_Tok.text;
  Advance();
  Token at = m_Tok;
  if (!TakeId(&s.name, "a sampler name") || !Expect("{"))
    return false;
  for (const Sampler& other : m_Fx.samplers) {
    if (other.name == s.name)
      return Fail(at, "sampler '" + s.name + "' declared twice");
  }
  size_t nCount = 0;
  const StateInfo* pInfo = SamplerStates(nCount);
  // Keyed by state id instead of spelling, so the same state written in another case still counts
  // as set twice.
  std::set<DWORD> seen;
  bool bTexture = false;
  while (!Is("}")) {
    Token nameAt = m_Tok;
    std::string name;
    Value v;
    if (!TakeId(&name, "a sampler state") || !Expect("=") || !ParseValue(&v) || !Expect(";"))
      return false;
    if (SameName(name, "Texture")) {
      // Both "Texture = Name" and "Texture = <Name>" are accepted. The parameter must already be
      // declared, since its index is stored at once.
      int k = v.kind == Value::Word || v.kind == Value::ParamRef ? m_Fx.FindParam(v.word) : -1;
      if (k < 0 || !m_Fx.params[size_t(k)].IsTexture())
        return Fail(v.at, "sampler '" + s.name + "' needs a texture parameter");
      if (bTexture)
        return Fail(nameAt, "state 'Texture' set twice");
      bTexture = true;
      s.texture = k;
      continue;
    }
    const StateInfo* pState = std::find_if(pInfo, pInfo + nCount, [&](const StateInfo& i) { return SameName(name, i.pName); });
    if (pState == pInfo + nCount)
      return Fail(nameAt, "unknown sampler state '" + name + "'");
    if (!seen.insert(pState->uState).second)
      return Fail(nameAt, "state '" + name + "' set twice");
    StateValue sv;
    if (!StateFromValue(*pState, v, &sv))
      return false;
    s.states.push_back(sv);
  }
  Advance();
  // The pin comes after the closing brace. Without one the unit is left for PinNofx or
  // AssignUnits.
  if (Is("@")) {
    int nStage = 0;
    Token pinAt = m_Tok;
    if (!ParseRegister(&nStage, &s.unit))
      return false;
    if (nStage >= 0)
      return Fail(pinAt, "a sampler is pinned to a unit (s0)");
  }
  m_Fx.samplers.push_back(std::move(s));
  return Expect(";");
}

// A block of GLSL with balanced braces, kept as written with its position.
bool Parser::ParseGlsl()
{
  Token at = m_Tok;
  Advance();
  int nStage = -1;
  if (Is("vertex") || Is("fragment")) {
    nStage = Is("vertex") ? kVertex : kPixel;
    Advance();
  }
  if (!Is("{"))
    return Fail(m_Tok, "expected '{' after glsl");
  // The token after '{' was not read yet: the characters start at m_i.
  std::string text = "#line " + std::to_string(m_nLine) + " " + std::to_string(m_nFile) + "\n" +
                     std::string(size_t(std::max(m_nColumn - 1, 0)), ' ');
  // Braces are counted character by character, not by tokens, starting at 1 for the "{" already
  // held in m_Tok. The loop stops on the matching "}" without copying it.
  int nDepth = 1;
  while (m_i < m_s.size()) {
    char c = Peek();
    if (c == '{')
      ++nDepth;
    if (c == '}' && --nDepth == 0)
      break;
    // A Step over a newline may also pass "#line" markers, so the copied piece is measured from
    // the positions before and after instead of being one character.
    size_t nBefore = m_i;
    int nFileBefore = m_nFile;
    Step();
    text.append(m_s, nBefore, m_i - nBefore);
    if (c == '\n' && (m_nFile != nFileBefore || m_s.compare(nBefore + 1, 6, "#line ") == 0))
      text += "#line " + std::to_string(m_nLine) + " " + std::to_string(m_nFile) + "\n";
  }
  if (nDepth != 0)
    return Fail(at, "glsl block without its closing '}'");
  // m_Tok is still the opening brace; this passes the closing one before the next token is read.
  Step();
  Advance();
  m_Blocks.emplace_back(nStage, text + "\n");
  return true;
}

// Programs are unique by stage and entry, so passes naming the same function share one index and
// one GLSL text. The list is only appended to, so indices handed out stay valid.
int Parser::AddProgram(Stage stage, const std::string& entry)
{
  for (size_t i = 0; i < m_Fx.programs.size(); ++i) {
    if (m_Fx.programs[i].stage == stage && m_Fx.programs[i].entry == entry)
      return int(i);
  }
  Program program;
  program.stage = stage;
  program.entry = entry;
  m_Fx.programs.push_back(program);
  return int(m_Fx.programs.size() - 1);
}

bool Parser::ParseProgram()
{
  Advance();
  Token at = m_Tok;
  std::string name, stage, entry;
  if (!TakeId(&name, "a program name") || !Expect("="))
    return false;
  for (auto& [other, k] : m_NamedPrograms) {
    if (other == name)
      return Fail(at, "program '" + name + "' declared twice");
  }
  Token stageAt = m_Tok;
  if (!TakeId(&stage, "vertex or fragment"))
    return false;
  if (stage != "vertex" && stage != "fragment")
    return Fail(stageAt, "expected vertex or fragment");
  if (!Expect("(") || !TakeId(&entry, "an entry function") || !Expect(")") || !Expect(";"))
    return false;
  // Two names for the same stage and entry are allowed and share the program index.
  m_NamedPrograms.emplace_back(name, AddProgram(stage == "vertex" ? kVertex : kPixel, entry));
  m_Fx.namedPrograms.push_back(m_NamedPrograms.back());
  return true;
}

// Accepts NULL for an empty slot (-1), an inline "vertex(Entry)" or "fragment(Entry)", or the name
// of an earlier program. The last two must be of the slot's stage.
bool Parser::ParseProgramRef(Stage stage, int* pProgram)
{
  Token at = m_Tok;
  std::string word;
  if (!TakeId(&word, "a program"))
    return false;
  if (word == "NULL") {
    *pProgram = -1;
    return true;
  }
  if (word == "vertex" || word == "fragment") {
    std::string entry;
    if (!Expect("(") || !TakeId(&entry, "an entry function") || !Expect(")"))
      return false;
    if ((word == "vertex") != (stage == kVertex))
      return Fail(at, "a " + word + " program in the wrong slot");
    *pProgram = AddProgram(stage, entry);
    return true;
  }
  for (auto& [name, k] : m_NamedPrograms) {
    if (name != word)
      continue;
    if (m_Fx.programs[size_t(k)].stage != stage)
      return Fail(at, "program '" + word + "' is of the other stage");
    *pProgram = k;
    return true;
  }
  return Fail(at, "unknown program '" + word + "'");
}

bool Parser::ParseTechnique()
{
  Advance();
  Technique t;
  Token at = m_Tok;
  if (!TakeId(&t.name, "a technique name") || !Expect("{"))
    return false;
  for (const Technique& other : m_Fx.techniques) {
    if (other.name == t.name)
      return Fail(at, "technique '" + t.name + "' declared twice");
  }
  while (!Is("}")) {
    Pass pass;
    if (!Expect("pass"))
      return false;
    at = m_Tok;
    if (!TakeId(&pass.name, "a pass name") || !Expect("{") || !ParsePass(pass))
      return false;
    for (const Pass& other : t.passes) {
      if (other.name == pass.name)
        return Fail(at, "pass '" + pass.name + "' declared twice");
    }
    t.passes.push_back(std::move(pass));
  }
  Advance();
  // The semicolon after a technique is optional.
  if (Is(";"))
    Advance();
  m_Fx.techniques.push_back(std::move(t));
  return true;
}

bool Parser::ParsePass(Pass& pass)
{
  size_t nCount = 0;
  const StateInfo* pInfo = RenderStates(nCount);
  std::set<std::string> seen;
  while (!Is("}")) {
    Token at = m_Tok;
    std::string name;
    if (!TakeId(&name, "a render state") || !Expect("="))
      return false;
    // Stored in upper case, so "ZEnable" and "zenable" clash. The program slots go through the
    // same set and also cannot be set twice.
    if (!seen.insert(Upper(name)).second)
      return Fail(at, "state '" + name + "' set twice");
    // Handled apart from the state table because the value is a program. These two names must
    // match in case, unlike the states.
    if (name == "VertexProgram" || name == "PixelProgram") {
      Stage stage = name == "VertexProgram" ? kVertex : kPixel;
      if (!ParseProgramRef(stage, &pass.program[stage]) || !Expect(";"))
        return false;
      continue;
    }
    const StateInfo* pState = std::find_if(pInfo, pInfo + nCount, [&](const StateInfo& i) { return SameName(name, i.pName); });
    if (pState == pInfo + nCount)
      return Fail(at, "unknown render state '" + name + "'");
    Value v;
    StateValue sv;
    if (!ParseValue(&v) || !StateFromValue(*pState, v, &sv) || !Expect(";"))
      return false;
    pass.states.push_back(sv);
  }
  Advance();
  return true;
}

// Every identifier of a text, for the references of a stage's code.
std::set<std::string> Identifiers(const std::string& text)
{
  // Only spelling is looked at: a local variable that shares a parameter's name counts as a use
  // and gives that parameter a register.
  std::set<std::string> ids;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 6, "#line ") == 0 && (i == 0 || text[i - 1] == '\n')) {
      i = text.find('\n', i);
      continue;
    }
    // A number is skipped together with its letters, so "0x1F" does not leave an identifier "x1F"
    // behind.
    if (std::isdigit(static_cast<unsigned char>(text[i]))) {
      while (i < text.size() && IsIdChar(text[i]))
        ++i;
    } else if (IsIdStart(text[i])) {
      size_t b = i;
      while (i < text.size() && IsIdChar(text[i]))
        ++i;
      ids.insert(text.substr(b, i - b));
    } else {
      ++i;
    }
  }
  return ids;
}

// Registers of one stage: pins first, then the rest in declaration order
// into the lowest free rows.
bool LayOut(Effect& fx, Stage stage, const std::set<std::string>& used, std::string* pError)
{
  std::vector<bool> taken(kRegisterCount[stage], false);
  auto claim = [&](uint32_t uFirst, uint32_t uRows) {
    for (uint32_t r = uFirst; r < uFirst + uRows; ++r)
      taken[r] = true;
  };
  for (Param& p : fx.params) {
    // Parameters the stage's code does not mention are passed over and keep no register there, so
    // the prologue does not declare them. All pins are placed before anything else, so a free
    // placement cannot take a pinned row.
    if (p.IsTexture() || !used.count(p.name) || p.pin[stage] < 0)
      continue;
    if (uint32_t(p.pin[stage]) + p.TotalRows() > kRegisterCount[stage]) {
      *pError = "parameter '" + p.name + "' does not fit its registers";
      return false;
    }
    // Overlap is tested row by row: a pin at c4 covering four rows holds c4 to c7, so another pin
    // at c6 is an error.
    for (uint32_t r = uint32_t(p.pin[stage]); r < uint32_t(p.pin[stage]) + p.TotalRows(); ++r) {
      if (taken[r]) {
        *pError = "parameter '" + p.name + "' overlaps another in the " + (stage ? "ps" : "vs") + " registers";
        return false;
      }
    }
    p.reg[stage] = p.pin[stage];
    claim(uint32_t(p.pin[stage]), p.TotalRows());
  }
  for (Param& p : fx.params) {
    if (p.IsTexture() || !used.count(p.name) || p.pin[stage] >= 0)
      continue;
    // First fit from row 0, so small parameters fill gaps between pins: with rows 0 to 3 and 5
    // taken, a one-row parameter gets 4 and a two-row one gets 6.
    uint32_t r = 0;
    for (; r + p.TotalRows() <= kRegisterCount[stage]; ++r) {
      if (std::none_of(taken.begin() + r, taken.begin() + r + p.TotalRows(), [](bool b) { return b; }))
        break;
    }
    // The search ended without a fit, as r has passed the last start where the rows would still be
    // inside the file.
    if (r + p.TotalRows() > kRegisterCount[stage]) {
      *pError = std::string("too many parameters for the ") + (stage ? "ps" : "vs") + " registers";
      return false;
    }
    p.reg[stage] = int(r);
    claim(r, p.TotalRows());
  }
  return true;
}

// Pinned samplers claim their units first, then the others take the lowest free one: with 0 and 2
// pinned the next get 1 and 3. Units are shared by both stages, and samplers the code does not use
// get one too.
bool AssignUnits(Effect& fx, std::string* pError)
{
  std::vector<bool> taken(kUnitCount, false);
  for (const Sampler& s : fx.samplers) {
    if (s.unit < 0)
      continue;
    if (taken[size_t(s.unit)]) {
      *pError = "sampler '" + s.name + "' shares its unit";
      return false;
    }
    taken[size_t(s.unit)] = true;
  }
  for (Sampler& s : fx.samplers) {
    if (s.unit >= 0)
      continue;
    auto it = std::find(taken.begin(), taken.end(), false);
    if (it == taken.end()) {
      *pError = "too many samplers";
      return false;
    }
    *it = true;
    s.unit = int(it - taken.begin());
  }
  return true;
}

// The declaration of a parameter inside its stage's register block.
std::string MemberOf(const Param& p, std::string* pDefine)
{
  // Indexed by ParamType, so the order must follow the enum. It needs no texture entries, since
  // textures get no register and never come here.
  static const char* const kGlsl[] = {"float", "float", "float", "vec2", "vec3", "vec4", "mat4"};
  std::string name = p.name, array = p.elements ? "[" + std::to_string(p.elements) + "]" : "";
  if (p.type == ParamType::Bool || p.type == ParamType::Int) {
    name = "fx_p_" + p.name;
    // The block stores scalars as floats and a macro restores the declared type: an int Count
    // becomes the member "float fx_p_Count" and "#define Count int(fx_p_Count)". A bool tests the
    // float against 0.0.
    if (!p.elements)
      *pDefine += "#define " + p.name + (p.type == ParamType::Int ? " int(" + name + ")\n" : " (" + name + " != 0.0)\n");
  }
  std::string major = p.type == ParamType::Mat4 ? (p.bColumnMajor ? "column_major, " : "row_major, ") : "";
  // Prologue replaces %OFFSET% with the byte offset of the parameter's register.
  return "  layout(" + major + "offset = %OFFSET%) " + std::string(kGlsl[int(p.type)]) + " " + name + array + ";\n";
}

std::string Prologue(const Effect& fx, Stage stage, const std::set<std::string>& used)
{
  // GLSL allows nothing but comments and white space before #version, so this has to be the first
  // line.
  std::string text = "#version 450 core\n";
  // Each usage gives one macro per index: TEXCOORD at 8 with a count of 8 gives SEM_TEXCOORD0 as 8
  // up to SEM_TEXCOORD7 as 15.
  for (const auto& sem : kSemantics) {
    for (int k = 0; k < sem.count; ++k)
      text += "#define SEM_" + std::string(sem.name) + std::to_string(k) + " " + std::to_string(sem.location + k) + "\n";
  }
  text += "layout(std140, binding = 2) uniform fx_LayerBlock { vec4 fx_Viewport; vec4 fx_AlphaTest; vec4 fx_ClipPlane; };\n";
  std::vector<const Param*> members;
  for (const Param& p : fx.params) {
    if (p.reg[stage] >= 0)
      members.push_back(&p);
  }
  // GLSL wants explicit offsets to rise from member to member, while parameters are in declaration
  // order; hence the sort by register.
  std::sort(members.begin(), members.end(), [&](auto* a, auto* b) { return a->reg[stage] < b->reg[stage]; });
  std::string defines;
  if (!members.empty()) {
    text += std::string("layout(std140, binding = ") + (stage == kVertex ? "0" : "1") + ") uniform fx_Registers" +
            (stage == kVertex ? "VS" : "PS") + " {\n";
    for (const Param* p : members) {
      std::string member = MemberOf(*p, &defines);
      // A register is 16 bytes, so c4 lies at offset 64. The 8 is the length of the placeholder.
      member.replace(member.find("%OFFSET%"), 8, std::to_string(p->reg[stage] * 16));
      text += member;
    }
    text += "};\n" + defines;
  }
  for (const Sampler& s : fx.samplers) {
    if (used.count(s.name))
      text += "layout(binding = " + std::to_string(s.unit) + ") uniform " + s.type + " " + s.name + ";\n";
  }
  if (stage == kPixel)
    text += "layout(location = 0) out vec4 fx_Color0;\nlayout(location = 1) out vec4 fx_Color1;\n";
  return text;
}

// Defined, it leaves the fragment epilogue's alpha test out.
constexpr char kNoAlphaTest[] = "FX_NO_ALPHA_TEST";

// After the entry: D3D9 pixel centres and the clip plane for vertices; the
// alpha test for fragments (a discard, as GL has no fixed alpha test).
std::string Epilogue(Stage stage, const std::string& entry)
{
  // The clip distance is taken before the position is shifted, so the half-pixel correction does
  // not move the clip plane. The shift is multiplied by w so that it is the same on screen at any
  // depth once the divide is done.
  if (stage == kVertex)
    return "void main()\n{\n  " + entry +
           "();\n  gl_ClipDistance[0] = dot(gl_Position, fx_ClipPlane);\n"
           "  gl_Position.xy += fx_Viewport.xy * gl_Position.w;\n}\n";
  // Alpha and reference compare as the bytes D3D9 compares.
  return "bool fx_AlphaPasses(float alpha)\n{\n  int f = int(fx_AlphaTest.y);\n"
         "  int a = int(round(clamp(alpha, 0.0, 1.0) * 255.0)), r = int(round(fx_AlphaTest.z * 255.0));\n"
         "  return f == 8 || (f == 2 && a < r) || (f == 3 && a == r) || (f == 4 && a <= r) || (f == 5 && a > r) ||\n"
         "         (f == 6 && a != r) || (f == 7 && a >= r);\n}\n"
         "void main()\n{\n  fx_Color0 = vec4(0.0);\n  fx_Color1 = vec4(0.0);\n  " +
         entry +
         "();\n#ifndef " + std::string(kNoAlphaTest) +
         "\n  if (fx_AlphaTest.x != 0.0 && !fx_AlphaPasses(fx_Color0.a))\n"
         "    discard;\n#endif\n}\n";
}

// Each row gives a parameter name, its vertex register and its pixel register, with -1 for a stage
// without a fixed place. ColorModifier is at 20 in both.
const NofxPin kNofxPins[] = {
    {"ViewProjection", 0, -1}, {"FogCoef", 4, -1},           {"EyePosWorld", 5, -1},
    {"WindPhase", 6, -1},      {"UnpackCoef", 7, -1},        {"Time", 8, -1},
    {"World", 12, -1},         {"Skeleton", 16, -1},         {"ColorModifier", 20, 20},
    {"SunDirWorld", -1, 0},    {"FogColor", -1, 1},          {"SunColor", -1, 2},
    {"MatParams", -1, 3},      {"Lift", -1, 4},              {"Gain", -1, 5},
    {"Gamma", -1, 6},          {"DiffuseDesat", -1, 7},      {"RenderTargetParams", -1, 8},
    {"GlossColor", -1, 9},     {"DiffuseRemap", -1, 10},     {"NormalRemap", -1, 11},
    {"GlossRemap", -1, 12},    {"AORemap", -1, 13},          {"SIRemap", -1, 14},
    {"SSMaskRemap", -1, 15},   {"MTMaskRemap", -1, 16},      {"ColorizationRemap", -1, 17},
    {"MiscInstancedParams", -1, 21}, {"UnitModifier1", -1, 22}, {"UnitModifier2", -1, 23},
    {"View", -1, 24},          {"EnvMaskRemap", -1, 25},
};

// The position in the list is the unit: DiffuseMap is 0 and Whitebuffer is 12. A name put in the
// middle would move all units after it.
const char* const kNofxUnits[] = {"DiffuseMap", "NormalMap",       "GlossMap",  "AOMap",         "SIMap",
                                  "EnvMaskMap", "SSMaskMap",       "MTMaskMap", "ColorizationMap", "DitherTex",
                                  "DeferredLight", "GBufferNormal", "Whitebuffer"};

// Pins the fixed registers and units of an effect drawn without the effect;
// the source's own pins stay.
void PinNofx(Effect& fx)
{
  for (const NofxPin& pin : kNofxPins) {
    int k = fx.FindParam(pin.name);
    if (k < 0 || fx.params[size_t(k)].IsTexture())
      continue;
    Param& p = fx.params[size_t(k)];
    if (p.pin[kVertex] < 0 && pin.vs >= 0)
      p.pin[kVertex] = pin.vs;
    if (p.pin[kPixel] < 0 && pin.ps >= 0)
      p.pin[kPixel] = pin.ps;
  }
  // A unit the source pins, or one an earlier sampler of the same texture
  // took, is left alone: that sampler gets a free unit later.
  std::set<int> taken;
  for (const Sampler& s : fx.samplers)
    taken.insert(s.unit);
  for (Sampler& s : fx.samplers) {
    // The lookup goes by the name of the texture parameter, not of the sampler. A sampler with its
    // own pin or without a texture gets -1 here and is left as it is.
    int nUnit = s.unit < 0 && s.texture >= 0 ? NofxUnit(fx.params[size_t(s.texture)].name) : -1;
    // insert both asks whether the unit is free and claims it. The -1 entries that unpinned
    // samplers put in the set do no harm, as nUnit is at least 0 here.
    if (nUnit >= 0 && taken.insert(nUnit).second)
      s.unit = nUnit;
  }
}

// "#line L F" becomes "#line F*stride+L F"; a "#line L" of the source keeps
// the file of the marker before it.
std::string FoldFilesIntoLines(const std::string& glsl)
{
  std::string out;
  long long nFile = 0;
  for (size_t b = 0; b < glsl.size();) {
    size_t e = glsl.find('\n', b);
    // Lines keep their newline, and a last line without one runs to the end of the text.
    e = e == std::string::npos ? glsl.size() : e + 1;
    std::string line = glsl.substr(b, e - b);
    b = e;
    long long nLine = 0, nNewFile = -1;
    // One number is enough: nNewFile then stays -1 and the file of the previous marker is kept. A
    // line number of kLineStride or more would run into the next file's range, so such a marker is
    // copied unchanged.
    if (std::sscanf(line.c_str(), "#line %lld %lld", &nLine, &nNewFile) >= 1 && nLine >= 0 &&
        nLine < kLineStride) {
      nFile = nNewFile >= 0 ? nNewFile : nFile;
      // Limited to the largest signed 32-bit number; a marker that would exceed it keeps its old
      // text.
      if (nFile * kLineStride + nLine <= 0x7FFFFFFF)
        line = "#line " + std::to_string(nFile * kLineStride + nLine) + " " + std::to_string(nFile) + "\n";
    }
    out += line;
  }
  return out;
}

// Searches the text for the name at the start of a word, followed by "(" after optional blanks,
// with a "void" somewhere before it. For the entry "Main" both "xMain(" and "Main2(" are passed
// over.
bool HasEntry(const std::string& code, const std::string& entry)
{
  for (size_t i = code.find(entry); i != std::string::npos; i = code.find(entry, i + 1)) {
    bool bStart = i == 0 || !IsIdChar(code[i - 1]);
    size_t j = code.find_first_not_of(" \t\n", i + entry.size());
    if (bStart && j != std::string::npos && code[j] == '(' && code.rfind("void", i) != std::string::npos)
      return true;
  }
  return false;
}

} // namespace

std::string WithoutAlphaTest(const std::string& glsl)
{
  // The define goes in directly after the first line, because #version must stay first and the
  // define has to come before the #ifndef it switches off. Text without that #ifndef, such as a
  // vertex program, gives an empty string.
  const size_t uVersionEnd = glsl.find('\n');
  if (uVersionEnd == std::string::npos || glsl.rfind("#version", 0) != 0 ||
      glsl.find(std::string("#ifndef ") + kNoAlphaTest + "\n") == std::string::npos)
    return {};
  return glsl.substr(0, uVersionEnd + 1) + "#define " + kNoAlphaTest + "\n" + glsl.substr(uVersionEnd + 1);
}

const NofxPin* NofxRegisterPins(size_t& nCount)
{
  nCount = std::size(kNofxPins);
  return kNofxPins;
}

// Returns the fixed unit, or -1 for a texture without one; the name must match exactly.
int NofxUnit(const std::string& textureName)
{
  for (size_t i = 0; i < std::size(kNofxUnits); ++i) {
    if (textureName == kNofxUnits[i])
      return int(i);
  }
  return -1;
}

int Effect::FindProgram(const std::string& name) const
{
  for (const auto& [other, k] : namedPrograms) {
    if (other == name)
      return k;
  }
  return -1;
}

int Effect::FindParam(const std::string& name) const
{
  for (size_t i = 0; i < params.size(); ++i) {
    if (params[i].name == name)
      return int(i);
  }
  return -1;
}

bool Compile(const std::string& source, const CompileOptions& options, Effect* pEffect, std::string* pErrors)
{
  Preprocessor pre(options.opener, options.closer);
  // Defined before the caller's macros and before any source is read, so effects can test FX_GL
  // from their first line.
  pre.Define("FX_GL", "1");
  for (const auto& [name, text] : options.defines)
    pre.Define(name, text);
  std::string text;
  if (!pre.Run(source, &text, pErrors))
    return false;
  Effect fx;
  // Filled before the parser is made, as it keeps a reference to this list and uses it for error
  // positions.
  fx.files = pre.Files();
  fx.digests = pre.Digests();
  Parser parser(text, fx.files, fx);
  if (!parser.ParseFile()) {
    *pErrors = parser.Errors();
    return false;
  }
  std::string code[2];
  // A block without a stage goes into both texts. Source order is kept, so a shared helper must
  // stand before the code that calls it.
  for (auto& [nStage, block] : parser.m_Blocks) {
    for (int s = 0; s < 2; ++s) {
      if (nStage < 0 || nStage == s)
        code[s] += block;
    }
  }
  // Taken over the whole code of a stage, not per entry, so all programs of one stage share the
  // same register layout.
  std::set<std::string> used[2] = {Identifiers(code[0]), Identifiers(code[1])};
  // Declaring a parameter of this name is enough; its value is not looked at. The pins have to be
  // set before LayOut and AssignUnits, which read them.
  if (fx.FindParam("nofxSupport") >= 0)
    PinNofx(fx);
  std::string error;
  if (!LayOut(fx, kVertex, used[0], &error) || !LayOut(fx, kPixel, used[1], &error) || !AssignUnits(fx, &error)) {
    *pErrors = Message("memory", 1, 1, error);
    return false;
  }
  for (Program& program : fx.programs) {
    if (!HasEntry(code[program.stage], program.entry)) {
      *pErrors = Message("memory", 1, 1, "no function '" + program.entry + "' in the " +
                                             (program.stage == kVertex ? "vertex" : "fragment") + " code");
      return false;
    }
    // Lists every parameter placed in this stage, even if this program's entry does not reach it,
    // which matches the block its prologue declares.
    for (size_t k = 0; k < fx.params.size(); ++k) {
      if (fx.params[k].reg[program.stage] >= 0)
        program.params.push_back(int(k));
    }
    for (size_t k = 0; k < fx.samplers.size(); ++k) {
      if (used[program.stage].count(fx.samplers[k].name))
        program.samplers.push_back(int(k));
    }
    // The marker gives the epilogue line numbers far from ordinary source lines, so a GLSL message
    // about it is not mistaken for one about the effect's code.
    program.glsl = Prologue(fx, program.stage, used[program.stage]) + code[program.stage] +
                   "#line 99999 0\n" + Epilogue(program.stage, program.entry);
    // Done last, so that the markers in the blocks and the one before the epilogue are all
    // rewritten in the same way.
    program.glsl = FoldFilesIntoLines(program.glsl);
  }
  *pEffect = std::move(fx);
  return true;
}

} // namespace Vistra::vd3d::fx
