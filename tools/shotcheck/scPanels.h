// The UI scenario's test panel as the demo's shots show it, and the check of
// a run: once the log says the panels left the screen, no shot written after
// that may show them.
#pragma once

#include <string>

#include "Vistra/device/vdImage.h"

namespace ShotCheck {

// The log line of the UI scenario once its panels are off the screen.
inline constexpr const char* kPanelsOff = "demo ui: the test panels, captions and images leave the screen";
// The scenario's own shot of the panel: it must show it, else the check is blind.
inline constexpr const char* kControlShot = "ui_shapes.png";

// The panel's marks the image shows ("the yellow diamond", "4 blue
// triangles"), joined; empty when it shows none.
std::string PanelMarks(const Vistra::vd3d::ImageRGBA& image);

// Checks the PNG shots the log names as written after kPanelsOff, and the
// control shot, in the folder; one line per finding and a summary go to
// report. True when the control shows the panel and no later shot does.
bool CheckRun(const std::string& logText, const std::string& shotsFolder, std::string& report);

} // namespace ShotCheck
