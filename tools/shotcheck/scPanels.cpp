// The shot check of the demo's UI panel.
#include "tools/shotcheck/scPanels.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace ShotCheck {

namespace {

struct Colour
{
  int r, g, b;
};

// The panel's opaque marks, in colours nothing else on screen has (ui.lua):
// the diamond and the five triangles of its lower-right panel, which stands
// at (width - 560, height - 320).
constexpr Colour kDiamond{0xE0, 0xC0, 0x40};
constexpr int kPanelLeft = 560, kPanelTop = 320;

Colour Triangle(int i)
{
  return Colour{0x30 + 0x20 * i, 0xA0, 0xF0};
}

// Whether most of the square of side 2 * half around (cx, cy) has the colour
// (within 4 a channel); a square off the image is not.
bool Covered(const Vistra::vd3d::ImageRGBA& image, int cx, int cy, int half, Colour c)
{
  int w = int(image.uWidth), h = int(image.uHeight), hits = 0, total = 0;
  for (int y = std::max(cy - half, 0); y < std::min(cy + half, h); ++y)
    for (int x = std::max(cx - half, 0); x < std::min(cx + half, w); ++x) {
      const uint8_t* p = &image.pixels[(size_t(y) * size_t(w) + size_t(x)) * 4];
      ++total;
      hits += std::abs(p[0] - c.r) <= 4 && std::abs(p[1] - c.g) <= 4 && std::abs(p[2] - c.b) <= 4;
    }
  return total > 0 && hits * 5 >= total * 4;
}

// The shots the log names as written after the panels left, in order.
std::vector<std::string> ShotsAfterPanelsOff(const std::string& logText)
{
  std::vector<std::string> shots;
  size_t at = logText.find(kPanelsOff);
  if (at == std::string::npos)
    return shots;
  std::istringstream in(logText.substr(at));
  const std::string prefix = "written AppData/shots/";
  for (std::string line; std::getline(in, line);) {
    size_t from = line.find(prefix);
    if (from == std::string::npos)
      continue;
    std::string name = line.substr(from + prefix.size());
    name = name.substr(0, name.find(' '));
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
      shots.push_back(name);
  }
  return shots;
}

void Line(std::string& report, const std::string& text)
{
  report += "shotcheck: " + text + "\n";
}

} // namespace

std::string PanelMarks(const Vistra::vd3d::ImageRGBA& image)
{
  int x0 = int(image.uWidth) - kPanelLeft, y0 = int(image.uHeight) - kPanelTop;
  std::string marks;
  if (Covered(image, x0 + 420, y0 + 220, 15, kDiamond))
    marks = "the yellow diamond";
  int triangles = 0;
  for (int i = 0; i < 5; ++i)
    triangles += Covered(image, x0 + 45 + 60 * i, y0 + 105, 5, Triangle(i));
  if (triangles >= 3)
    marks += (marks.empty() ? "" : ", ") + std::to_string(triangles) + " blue triangles";
  return marks;
}

bool CheckRun(const std::string& logText, const std::string& shotsFolder, std::string& report)
{
  if (logText.find(kPanelsOff) == std::string::npos) {
    Line(report, "the log never says the UI panels left the screen");
    return false;
  }
  Vistra::vd3d::ImageRGBA image;
  std::string why;
  bool bOk = true;
  if (!Vistra::vd3d::LoadImage(shotsFolder + "/" + kControlShot, image, &why) || PanelMarks(image).empty()) {
    Line(report, std::string(kControlShot) + " does not show the panel" + (why.empty() ? "" : ": " + why));
    bOk = false;
  }
  std::vector<std::string> shots = ShotsAfterPanelsOff(logText);
  int nShowing = 0;
  for (const std::string& shot : shots) {
    if (!Vistra::vd3d::LoadImage(shotsFolder + "/" + shot, image, &why)) {
      Line(report, shot + " not read: " + why);
      bOk = false;
    } else if (std::string marks = PanelMarks(image); !marks.empty()) {
      Line(report, shot + " shows the UI test panel (" + marks + ")");
      ++nShowing;
    }
  }
  Line(report, std::to_string(shots.size()) + " shots written after the UI panels left, " + std::to_string(nShowing) +
                   " showing them");
  return bOk && nShowing == 0;
}

} // namespace ShotCheck
