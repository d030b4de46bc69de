// The demo's sounds, made from simple synthesis with a fixed seed, so that
// every run writes the same files.
#pragma once

#include <string>

namespace Mk {

// Writes Sounds/UI/click.wav, Sounds/Steps/step1..3.wav, Sounds/tone.wav,
// Sounds/Ambient/wind.ogg and Music/theme.ogg below the folder; false (with
// a message) when a file cannot be written.
bool WriteDemoSounds(const std::string& folder);

// A 3 s mono tone sweep (220 Hz up to 880 Hz) at 22050 Hz: the intro
// movie's sound track.
bool WriteToneSweep(const std::string& path);

} // namespace Mk
