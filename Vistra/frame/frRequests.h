// What the scripts ask of the next frames: one forced frame, a screenshot,
// a pixel read, billboard generation and the camera offset. The script
// thread records a request; the render side serves it at its next frame and
// clears it, and the script thread polls. One lock guards the whole record.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "Corvel/core/crBox.h"

namespace Vistra {

struct ScreenshotRequest
{
  std::string file;
  int32_t nWidth = 0, nHeight = 0; // 0: the frame's size
  Corvel::Box box;                 // the empty box: the whole frame
  // 0: taken before the interface is drawn, 1: after it; a request takes
  // "vistra.InterfaceInScreenshot" at the time it is made.
  int32_t nPhase = 0;
  // 0: write the file; 2: add one sample (nSampleX, nSampleY) to the
  // upsampled screenshot being gathered; any other: capture to memory.
  int32_t nKind = 0;
  int32_t nSampleX = 0, nSampleY = 0;
};

class FrameRequests
{
public:
  // Script side.
  void RequestOneFrame();
  bool IsBuildingFrame() const;
  void RequestScreenshot(const ScreenshotRequest& request);
  bool IsScreenshotPending() const;
  // The last shot asked for was served and written; false while it waits,
  // and false with the cause in pWhy (when given) when it could not be.
  bool IsScreenshotWritten(std::string* pWhy) const;
  void RequestPixel(int32_t nX, int32_t nY);
  // False while a pixel request is pending; else the last colour read.
  bool GetPixel(uint32_t& uColour) const;
  void RequestBillboards();
  void SetCameraOffset(float fX, float fY);
  void GetCameraOffset(float& fX, float& fY) const;

  // Render side.
  void SetBuildingFrame(bool bBuilding);
  // Each Take returns whether the request was set; the one-frame and
  // billboard requests clear at once, the others when they are served.
  bool TakeOneFrame();
  bool TakeBillboards();
  bool GetScreenshotRequest(ScreenshotRequest& out) const;
  // pFailure: why the shot was not written (null: it was).
  void ScreenshotServed(const char* pFailure = nullptr);
  bool GetPixelRequest(int32_t& nX, int32_t& nY) const;
  void PixelServed(uint32_t uColour);

private:
  mutable std::mutex m_Lock;
  bool m_bOneFrame = false;
  bool m_bBuilding = false;
  bool m_bScreenshot = false;
  ScreenshotRequest m_Screenshot;
  std::string m_ShotFailure;  // of the last shot served; empty when it was written
  bool m_bPixel = false;
  int32_t m_nPixelX = 0, m_nPixelY = 0;
  uint32_t m_uPixel = 0;
  bool m_bBillboards = false;
  float m_fOffsetX = 0.0f, m_fOffsetY = 0.0f;
};

} // namespace Vistra
