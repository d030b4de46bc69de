// Unique temporary file names in a given folder. Thread-safe.
#pragma once

#include <string>

namespace Corvel::OS {

// Creates a new empty file named by the first three characters of the
// prefix, four hexadecimal digits and ".TMP" in the folder, exclusively (a
// name taken meanwhile is retried with another number). Returns its path,
// or an empty text when no file could be created.
std::string CreateUniqueTempFile(const char* pFolder, const char* pPrefix);

} // namespace Corvel::OS
