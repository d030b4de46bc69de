// The model converter: glTF 2.0 sources into model images, a text dump of
// images, and packing of converted files into the packed mesh and animation
// files. Every refusal names the file and its reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Vistra/vmdl/vmdlWriter.h"

namespace vmdl::Convert {

// glTF axes (x, y, z) become the engine's (x, z, y); metres stay metres.
struct ModelOptions
{
  std::string Name;    // the model's name
  bool bDepth = false;  // depth-only companion: positions and either UVs or bone data
};

// Converts a glTF text or binary source (its bytes; pFileName for messages
// and the source name).
bool ConvertModel(const std::vector<uint8_t>& source, const std::string& fileName, const ModelOptions& options,
                  Build::File& out, std::string& error);

struct AnimOptions
{
  std::string Model;  // the track group's name: the model it animates
  std::string Names;  // the source name stored in the file ("a,b"), empty for the file name
};

bool ConvertAnimation(const std::vector<uint8_t>& source, const std::string& fileName, const AnimOptions& options,
                      Build::File& out, std::string& error);

// The text form of an image, stable for diffs.
std::string Dump(const std::vector<uint8_t>& image, std::string& error);

// Packs converted ".m.gr2" and ".a.gr2" files into dir: "meshes.gr2.bin",
// "meshes.vb.bin", "meshes.ib.bin" and "animations.bin". Each mesh record
// is registered under its path as given, lower-cased. pReport receives one
// line per record.
bool Pack(const std::string& dir, const std::vector<std::string>& files, std::string& error, std::string* pReport);

// File helpers: a whole file, and a file written beside its place and renamed over it.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& out, std::string& error);
bool WriteFileReplacing(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

// One line about a converted file: bones, sub-meshes, vertices, duration.
std::string Summary(const Build::File& file);

} // namespace vmdl::Convert
