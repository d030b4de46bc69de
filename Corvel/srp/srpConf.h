// The group file "srp-tpasswd.conf" and its base-64 number form. Each line is
// "index:N:g"; N and g are big-endian numbers written six bits per character
// in the alphabet 0-9 A-Z a-z . / (in that order of value), most significant
// first. The first line with an index above 0 whose N and g both hold a
// non-zero value is the file's group.
#pragma once

#include <cstddef>
#include <string>

namespace Corvel::srp {

// The number in the file's base-64 form as big-endian bytes without leading
// zero bytes (empty for the value 0); false for an empty text or a character
// outside the alphabet.
bool DecodeConfNumber(const char* pText, size_t uLength, std::string& bytes);
// The base-64 form of big-endian bytes ("0" for no bytes or the value 0).
std::string EncodeConfNumber(const std::string& bytes);
// Reads the file's group; false when the file can't be opened or holds no
// valid line. The file is read with the C library, not the engine file system.
bool ReadGroupFile(const char* pPath, std::string& prime, std::string& generator);
// The group of one line of the file; false when the line is not valid.
bool ParseGroupLine(const std::string& line, std::string& prime, std::string& generator);

} // namespace Corvel::srp
