// Precomputed sound lengths that come with the game's data; with them a
// start knows a file's duration without opening the file first. Two sources: the durations file
// ("packs/sndlen.dat": records of a zero-ended name and a signed 32-bit
// little-endian length in ms) and the size lists ("name=size" lines).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace Corvel {

using SoundLengthMap = std::unordered_map<std::string, int32_t>;

// The name without its last four characters (the extension) when it is
// longer than four, with A to Z lower-cased: Sounds/Foo.OGG -> sounds/foo.
std::string NormaliseSoundName(const std::string& name);

// Adds the records of a durations file under their normalised names; a name
// beginning with the language (any case) has it replaced by
// "CurrentLanguage". Negative lengths are not stored; a last record cut
// short is dropped. Returns the records stored.
size_t ParseSoundDurations(const uint8_t* pBytes, size_t uSize, const std::string& language, SoundLengthMap& out);
// Adds the lines of a size list: lower-cased name, '=', a decimal size with
// an optional sign read up to the first other character (0 when none).
// Lines without '=' are skipped; an empty line ends the list.
size_t ParseSoundSizes(const uint8_t* pBytes, size_t uSize, SoundLengthMap& out);

} // namespace Corvel
