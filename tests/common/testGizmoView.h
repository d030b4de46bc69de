// One fixed view for gizmo tests: the views layout's camera placed at an
// eye, and the headless cursor put on the pixel whose ray passes through a
// point. The client area is kClient pixels a side, so an aimed ray misses
// its point by a few millimetres at most.
#pragma once

#include <cmath>

#include "Corvel/core/crTerminal.h"
#include "Corvel/os/osWindow.h"
#include "Vistra/frame/frViewsLayout.h"

namespace TestGizmo {

constexpr int32_t kClient = 16000;

// Installs the layout as the engine's and sizes the client area.
inline void OpenView(Pelgin::ViewsLayout& layout)
{
  Pelgin::g_pViewsLayout = &layout;
  Corvel::Terminal::SetVideoMode(kClient, kClient, true);
}

inline void CloseView()
{
  Corvel::Terminal::SetVideoMode(0, 0, true);
  Corvel::OS::Window::SetCursorScreenPos(0, 0);
  Pelgin::g_pViewsLayout = nullptr;
}

inline void Look(Pelgin::ViewsLayout& layout, const Corvel::Vec3F& eye, const Corvel::Vec3F& target)
{
  layout.GetCamera(0).m_Transform.LookAt(target, eye, {0.0f, 0.0f, 1.0f});
}

inline void Aim(Pelgin::ViewsLayout& layout, const Corvel::Vec3F& p)
{
  const Vistra::Camera& cam = layout.GetCamera(0);
  const Vistra::Transform& t = cam.m_Transform;
  Corvel::Vec3F v = Corvel::Vec3Sub(p, t.position);
  float fDepth = Corvel::Vec3Dot(v, t.forward);
  float xf = Corvel::Vec3Dot(v, t.right) / (fDepth * std::tan(cam.m_fFovX * 0.5f));
  float yf = -Corvel::Vec3Dot(v, t.up) / (fDepth * std::tan(cam.m_fFovY * 0.5f));
  const float h = float(kClient / 2);
  Corvel::OS::Window::SetCursorScreenPos(int32_t(std::lround(xf * h + h)), int32_t(std::lround(yf * h + h)));
}

} // namespace TestGizmo
