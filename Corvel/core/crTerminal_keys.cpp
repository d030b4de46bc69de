// The catalogue of key names that key bindings and scripts use.
#include <cctype>
#include <string>
#include <vector>

#include "Corvel/core/crTerminal.h"

namespace Corvel::Terminal {

namespace {

// Maps key names to key codes and back, from one ordered list of pairs. BuildNameList puts the
// generated names first and this catalogue after them, and NameList keeps the result for the life
// of the process. ParseKey looks a name up in a hash table filled from that list, while GetKeyName
// walks the list itself, because a code can have several names and their order shows in its
// result. The list and the table are built on first use and not changed afterwards.
struct KeyName
{
  const char* pName;
  int32_t nCode;
};

// Names longer than one character must be in capitals here, since ParseKey raises its input before
// the lookup. Rows that share a code are aliases, and GetKeyName gives them in this order: 0x0D
// yields "RETURN,ENTER".
const KeyName s_KeyNames[] = {
    {"LBUTTON", 0x01}, {"RBUTTON", 0x02}, {"CONTROLBREAK", 0x03}, {"MBUTTON", 0x04},
    {"BACKSPACE", 0x08}, {"TAB", 0x09}, {"CLEAR", 0x0C}, {"RETURN", 0x0D}, {"ENTER", 0x0D},
    {"SHIFT", 0x10}, {"CONTROL", 0x11}, {"ALT", 0x12}, {"PAUSE", 0x13},
    {"CAPITAL", 0x14}, {"CAPSLOCK", 0x14}, {"ESC", 0x1B}, {"SPACE", 0x20}, {" ", 0x20},
    {"PAGEUP", 0x21}, {"PAGEDOWN", 0x22}, {"END", 0x23}, {"HOME", 0x24},
    {"LEFT", 0x25}, {"UP", 0x26}, {"RIGHT", 0x27}, {"DOWN", 0x28},
    {"SELECT", 0x29}, {"EXECUTE", 0x2B}, {"SNAPSHOT", 0x2C}, {"INSERT", 0x2D},
    {"DELETE", 0x2E}, {"HELP", 0x2F},
    {"NUMPAD*", 0x6A}, {"MULTIPLY", 0x6A}, {"NUMPAD+", 0x6B}, {"ADD", 0x6B},
    {"NUMPADENTER", 0x6C}, {"SEPARATOR", 0x6C}, {"NUMPAD-", 0x6D}, {"SUBTRACT", 0x6D},
    {"NUMPAD.", 0x6E}, {"DECIMAL", 0x6E}, {"NUMPAD/", 0x6F}, {"DIVIDE", 0x6F},
    {"NUMLOCK", 0x90}, {"SCROLL", 0x91}, {"LSHIFT", 0xA0}, {"RSHIFT", 0xA1},
    {"LCTRL", 0xA2}, {"LCONTROL", 0xA2}, {"RCTRL", 0xA3}, {"RCONTROL", 0xA3},
    {"LALT", 0xA4}, {"RALT", 0xA5},
    {"SEMICOLON", 0xBA}, {":", 0xBA}, {";", 0xBA},
    {"EQUALS", 0xBB}, {"PLUS", 0xBB}, {"+", 0xBB}, {"=", 0xBB},
    {"COMMA", 0xBC}, {"<", 0xBC}, {",", 0xBC},
    {"MINUS", 0xBD}, {"_", 0xBD}, {"-", 0xBD},
    {"DOT", 0xBE}, {">", 0xBE}, {".", 0xBE},
    {"SLASH", 0xBF}, {"?", 0xBF}, {"/", 0xBF},
    {"TILDE", 0xC0}, {"~", 0xC0},
    {"OPENSQ", 0xDB}, {"{", 0xDB}, {"[", 0xDB},
    {"BACKSLASH", 0xDC}, {"|", 0xDC}, {"\\", 0xDC},
    {"CLOSESQ", 0xDD}, {"}", 0xDD}, {"]", 0xDD},
    {"QUOTE", 0xDE}, {"\"", 0xDE}, {"'", 0xDE},
};

// The generated names (letters in both cases, digits, F1..F24, NUMPAD0..9)
// followed by the catalogue, in a fixed order.
std::vector<std::pair<std::string, int32_t>> BuildNameList()
{
  std::vector<std::pair<std::string, int32_t>> names;
  for (int i = 0; i < 26; ++i) {
    // Both cases share one code, so 'c' and 'C' are both 0x43.
    names.emplace_back(std::string(1, char('a' + i)), 0x41 + i);
    names.emplace_back(std::string(1, char('A' + i)), 0x41 + i);
  }
  for (int i = 0; i < 10; ++i)
    names.emplace_back(std::string(1, char('0' + i)), 0x30 + i);
  // The codes run from 0x70 for F1 to 0x87 for F24.
  for (int i = 1; i <= 24; ++i)
    names.emplace_back(std::string("F").append(std::to_string(i)), 0x70 + i - 1);
  for (int i = 0; i < 10; ++i)
    names.emplace_back("NUMPAD" + std::to_string(i), 0x60 + i);
  for (const KeyName& k : s_KeyNames)
    names.emplace_back(k.pName, k.nCode);
  return names;
}

const std::vector<std::pair<std::string, int32_t>>& NameList()
{
  // Never deleted, so the reference stays valid even while other statics are being destroyed at
  // exit.
  static const auto* s_pList = new std::vector<std::pair<std::string, int32_t>>(BuildNameList());
  return *s_pList;
}

} // namespace

const std::unordered_map<std::string, int32_t>& GetKeyNameTable()
{
  static const auto* s_pTable =
      new std::unordered_map<std::string, int32_t>(NameList().begin(), NameList().end());
  return *s_pTable;
}

size_t GetKeyNameCount()
{
  return NameList().size();
}

int32_t ParseKey(const char* pName)
{
  if (!pName || !*pName)
    return 0;
  std::string name = pName;
  // A single character is looked up as it stands, as the list holds letters in both cases; "Enter"
  // becomes "ENTER" and gives 0x0D. Null, empty and unknown names all give 0.
  if (name.size() > 1) {
    for (char& c : name)
      c = char(toupper(static_cast<unsigned char>(c)));
  }
  const auto& table = GetKeyNameTable();
  auto it = table.find(name);
  return it == table.end() ? 0 : it->second;
}

std::string GetKeyName(int32_t nKey)
{
  // A code without a name gives an empty string. The comma is itself a key name, so 0xBC yields
  // "COMMA,<,," and the result can't simply be split at commas.
  std::string joined;
  for (const auto& [name, code] : NameList()) {
    if (code != nKey)
      continue;
    if (!joined.empty())
      joined += ',';
    joined += name;
  }
  return joined;
}

} // namespace Corvel::Terminal
