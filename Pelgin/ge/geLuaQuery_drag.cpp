// The drag-rectangle query: the rectangle two ground points span, turned to
// follow the camera heading, and the visible objects of the classes inside it.
#include <algorithm>
#include <string>

#include "Corvel/core/crGeometry.h"
#include "Pelgin/entity/entClasses.h"
#include "Pelgin/ge/geGameObject.h"
#include "Pelgin/ge/geLuaQuery.h"
#include "Pelgin/ge/geMap.h"
#include "Pelgin/ge/geRealm.h"
#include "Pelgin/ge/geWorld.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/terrain/terTerrain.h"

namespace Pelgin {

namespace {

using Corvel::InvalidZ;
using Corvel::Point;

// Builds a four-cornered area from two ground points, asks the map for the objects in its bounding
// box and keeps the visible ones of the wanted classes that lie inside the corners. Run resets the
// box and the classes, then BuildQuad must fill the corners and the box before the enumeration,
// because Visit tests against both the class list and the corners. The heading comes from a
// replaceable function that is never null.
int32_t NoHeading() { return 0; }

DragHeadingFn s_pfnHeading = &NoHeading;

const Corvel::Box kEmptyBox{Point(0, 0, InvalidZ), Point(0, 0, InvalidZ)};

} // namespace

void SetDragHeadingSource(DragHeadingFn pfn)
{
  s_pfnHeading = pfn ? pfn : &NoHeading;
}

CLuaDragRectQuery::CLuaDragRectQuery() : m_Box(kEmptyBox)
{
  std::fill(std::begin(m_Corners), std::end(m_Corners), Point(0, 0, InvalidZ));
}

void CLuaDragRectQuery::Run(lua_State* L, const char* pClasses, const Point& a, const Point& b)
{
  m_Box = kEmptyBox;
  m_Classes.clear();
  m_bEveryClass = true;
  if (a == b)
    return;
  if (pClasses && *pClasses) {
    std::string unknown;
    ParseClassNames(pClasses, unknown, m_Classes);
    // Cleared even when no name was known, so a misspelt class does not select every object.
    m_bEveryClass = false;
    if (!unknown.empty())
      LuaReportError(L, 1, ("invalid class names given to query : " + unknown).c_str());
  }
  IMap* pMap = GetRealmMap();
  if (!pMap)
    return;
  BuildQuad(a, b);
  m_Results.reserve(512);
  pMap->EnumObjects(m_Box, *this);
}

void CLuaDragRectQuery::BuildQuad(const Point& a, const Point& b)
{
  Point lo(std::min(a.x, b.x), std::min(a.y, b.y), InvalidZ), hi(std::max(a.x, b.x), std::max(a.y, b.y), InvalidZ);
  Corvel::Box rect(lo, hi);
  if (rect == m_Box)
    return;
  // The first and third corners are the drag points' corners of the rectangle.
  bool bSwap = a.Equal2D(Point(hi.x, lo.y)) || a.Equal2D(Point(lo.x, hi.y));
  // For a = (10, 0) and b = (0, 10) the swap gives x0 = 10 and x1 = 0, so corner 0 is a and corner
  // 2 is b.
  int32_t x0 = bSwap ? hi.x : lo.x, x1 = bSwap ? lo.x : hi.x;
  m_Corners[0] = Point(x0, lo.y, InvalidZ);
  m_Corners[1] = Point(x1, lo.y, InvalidZ);
  m_Corners[2] = Point(x1, hi.y, InvalidZ);
  m_Corners[3] = Point(x0, hi.y, InvalidZ);
  m_Box = rect;
  if (int32_t nHeading = s_pfnHeading()) {
    Point centre((lo.x + hi.x) / 2, (lo.y + hi.y) / 2, InvalidZ);
    for (int i : {1, 3}) {
      Point turned;
      // Corners 0 and 2 stay on the drag points while the other diagonal turns about the centre.
      // Turning one diagonal by twice an angle turns the sides by that angle, hence the factor 2.
      // Heading 5400 turns nothing; 2700 turns the diagonal by 5400 arc-minutes, or 90 degrees.
      Point::Rotate2D(turned, m_Corners[i] - centre, 2 * (5400 - nHeading));
      m_Corners[i] = Point(turned.x + centre.x, turned.y + centre.y, InvalidZ);
    }
    // Turned corners can leave the old rectangle, so the box is built anew around all four.
    m_Box = Corvel::Box(m_Corners[0], m_Corners[0]);
    for (const Point& p : m_Corners)
      m_Box.AddPoint(p);
  }
  if (Terrain* pTerrain = GetTerrain())
    m_Box.Intersect(Corvel::Box(Point(0, 0, InvalidZ), Point(pTerrain->m_nMapWidth - 1, pTerrain->m_nMapHeight - 1, InvalidZ)));
}

int32_t CLuaDragRectQuery::Visit(GameObject* pObject)
{
  if (!m_bEveryClass && !IsKindOfAny(pObject->m_pClass->m_Name, m_Classes))
    return kContinue;
  // The box only preselects; the polygon test decides for a turned rectangle.
  if (!(pObject->m_enumFlags & efVisible) || !Corvel::IsPointInsidePoly2D(pObject->m_pos, m_Corners, 4))
    return kContinue;
  m_Results.push_back(pObject);
  return kContinue;
}

} // namespace Pelgin
