// The demo's models and animations, written as glTF text.
#pragma once

#include <string>

namespace Mk {

// Writes one ".gltf" per model and animation into the folder, and
// "models.txt": one line per file, "kind source target name [depth-target]",
// where kind is model, anim or single (kept as a file of its own).
bool WriteDemoModels(const char* pFolder);
// The glTF text of one of them, by its source name ("worker.gltf"); empty when unknown.
std::string DemoModelText(const std::string& source);

} // namespace Mk
