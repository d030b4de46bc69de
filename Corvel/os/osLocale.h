// The user's locale: number formatting and character classes. Any thread.
#pragma once

#include <cstdint>
#include <string>

namespace Corvel::OS {

// The thousands separator of money amounts in the user's locale (UTF-8),
// empty when the locale has none.
std::string GetMonetaryThousandsSeparator();
// Whether the Unicode character is a letter, the same in every locale.
bool IsLetter(uint32_t uCharacter);

} // namespace Corvel::OS
