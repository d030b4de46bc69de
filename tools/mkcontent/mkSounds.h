// The demo's sounds, made from simple synthesis with a fixed seed, so that
// every run writes the same files.
#pragma once

#include <string>

namespace Mk {

// Writes Sounds/UI/click.wav, Sounds/Steps/step1..3.wav, Sounds/tone.wav,
// Sounds/Ambient/wind.ogg and Music/theme.ogg below the folder; false (with
// a message) when a file cannot be written.
bool WriteDemoSounds(const std::string& folder);

} // namespace Mk
