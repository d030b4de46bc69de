// The scripts' frame requests.
#include "Vistra/frame/frRequests.h"

#include "Pelgin/luaVars/luaVarsVistra.h"

namespace Vistra {

namespace {

// Reads and clears a flag.
bool Take(bool& bFlag)
{
  // Read and clear are two steps, so the callers hold m_Lock; otherwise a request arriving between
  // them would be lost.
  bool bWas = bFlag;
  bFlag = false;
  return bWas;
}

} // namespace

void FrameRequests::RequestOneFrame()
{
  // Several requests before the next take collapse into one forced frame.
  std::lock_guard<std::mutex> guard(m_Lock);
  m_bOneFrame = true;
}

bool FrameRequests::IsBuildingFrame() const
{
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_bBuilding;
}

void FrameRequests::RequestScreenshot(const ScreenshotRequest& request)
{
  std::lock_guard<std::mutex> guard(m_Lock);
  m_Screenshot = request;
  // Overrides whatever phase the caller filled in.
  m_Screenshot.nPhase = Pelgin::Var::vistra::InterfaceInScreenshot != 0 ? 1 : 0;
  m_bScreenshot = true;
  // Drops the previous shot's failure so that it is not reported for this one.
  m_ShotFailure.clear();
}

bool FrameRequests::IsScreenshotPending() const
{
  std::lock_guard<std::mutex> guard(m_Lock);
  return m_bScreenshot;
}

bool FrameRequests::IsScreenshotWritten(std::string* pWhy) const
{
  std::lock_guard<std::mutex> guard(m_Lock);
  // An empty reason together with false means the shot is still waiting. Before any request has
  // been made the answer is true.
  if (pWhy)
    *pWhy = m_bScreenshot ? std::string() : m_ShotFailure;
  return !m_bScreenshot && m_ShotFailure.empty();
}

void FrameRequests::RequestPixel(int32_t nX, int32_t nY)
{
  std::lock_guard<std::mutex> guard(m_Lock);
  m_nPixelX = nX;
  m_nPixelY = nY;
  m_bPixel = true;
}

bool FrameRequests::GetPixel(uint32_t& uColour) const
{
  std::lock_guard<std::mutex> guard(m_Lock);
  // Written even while the read is pending, when it is still the older colour; use it only when
  // true is returned.
  uColour = m_uPixel;
  return !m_bPixel;
}

void FrameRequests::RequestBillboards()
{
  std::lock_guard<std::mutex> guard(m_Lock);
  m_bBillboards = true;
}

void FrameRequests::SetCameraOffset(float fX, float fY)
{
  std::lock_guard<std::mutex> guard(m_Lock);
  m_fOffsetX = fX;
  m_fOffsetY = fY;
}

void FrameRequests::GetCameraOffset(float& fX, float& fY) const
{
  std::lock_guard<std::mutex> guard(m_Lock);
  fX = m_fOffsetX;
  fY = m_fOffsetY;
}

void FrameRequests::SetBuildingFrame(bool bBuilding)
{
  std::lock_guard<std::mutex> guard(m_Lock);
  m_bBuilding = bBuilding;
}

bool FrameRequests::TakeOneFrame()
{
  std::lock_guard<std::mutex> guard(m_Lock);
  return Take(m_bOneFrame);
}

bool FrameRequests::TakeBillboards()
{
  std::lock_guard<std::mutex> guard(m_Lock);
  return Take(m_bBillboards);
}

bool FrameRequests::GetScreenshotRequest(ScreenshotRequest& out) const
{
  std::lock_guard<std::mutex> guard(m_Lock);
  // Copies without clearing, so the request stays pending until ScreenshotServed; out is untouched
  // when there is none.
  if (m_bScreenshot)
    out = m_Screenshot;
  return m_bScreenshot;
}

void FrameRequests::ScreenshotServed(const char* pFailure)
{
  std::lock_guard<std::mutex> guard(m_Lock);
  m_bScreenshot = false;
  // An empty text counts as success just as null does, so a failure needs a non-empty reason.
  m_ShotFailure = pFailure ? pFailure : "";
}

bool FrameRequests::GetPixelRequest(int32_t& nX, int32_t& nY) const
{
  std::lock_guard<std::mutex> guard(m_Lock);
  // The coordinates are filled in regardless and matter only when true is returned.
  nX = m_nPixelX;
  nY = m_nPixelY;
  return m_bPixel;
}

void FrameRequests::PixelServed(uint32_t uColour)
{
  std::lock_guard<std::mutex> guard(m_Lock);
  // Colour and flag change under one lock, so a poll that finds the request served also gets its
  // colour.
  m_uPixel = uColour;
  m_bPixel = false;
}

} // namespace Vistra
