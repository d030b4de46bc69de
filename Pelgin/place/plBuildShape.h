// Build shapes: the ground an object occupies for placement. A shape holds
// a plan octagon bounding the object, its height range and four convex
// polygons from its entity's placement surfaces (build, walk, terrain and
// bounds). A class's shape is computed once from its entity's idle state,
// kept in entity coordinates and moved into the world for each object;
// units get a fixed octagon ring, 3D block-pass classes the outline of their
// above-ground block-pass surfaces. Build boxes, centres, border points and
// grid stamping are read off the build polygon.
//
// Rules: script thread. The class cache is never refreshed while the
// process runs (ResetClassBuildShapes empties it). Coordinates are world
// units, angles arc-minutes, axes 4096 = 1. A box whose minimum equals its
// maximum counts as empty; octagons from point lists carry inclusive maxima.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crStrID.h"

namespace Pelgin {

class CXMGrid;
class GameObject;
struct ClassRecord;

using Polygon = std::vector<Corvel::Point>;

// The plan region inside an axis box (x, y) and a diagonal box (u = x + y,
// w = x - y); both carry z bounds along.
struct Octagon
{
  Corvel::Box axis;
  Corvel::Box diagonal;

  static Octagon FromPoint(const Corvel::Point& p);
  static Octagon FromPointGrown(const Corvel::Point& p, int32_t n);
  static Octagon FromPoints(const Polygon& points);
  // The diagonal frame's box of a box.
  static Corvel::Box DiagonalBox(const Corvel::Box& box);

  void Add(const Octagon& o);
  void Grow(int32_t n);
  void GrowBy(const Corvel::Point& d);
  // Narrows each box to what the other allows.
  void Tighten();
  bool IsValid() const;
  // The eight corners with z InvalidZ, going round against the clock (y
  // pointing up), starting where the bottom side begins on the left.
  std::array<Corvel::Point, 8> GetVertices() const;
};

struct BuildShape
{
  Octagon octagon;
  int32_t zMin = Corvel::InvalidZ;
  int32_t zMax = Corvel::InvalidZ;
  Polygon build;   // convex, in hull order
  Polygon walk;
  Polygon terrain;
  Polygon bounds;
};

// Where and how an object stands, as its build shape is placed.
struct BuildPlaceDesc
{
  GameObject* pObject = nullptr;
  Corvel::StrID cls;        // the placement class name
  Corvel::Point pos;        // visual position now
  int32_t nAngle = 0;       // 0..21599
  Corvel::Point axis{0, 0, 4096};
  int32_t nScale = 100;     // percent
  bool bMirrored = false;
};

// The class name; a shapeshifter's script member "current_class" instead.
Corvel::StrID GetPlacementClassName(GameObject* pObject);
BuildPlaceDesc GetBuildPlaceDesc(GameObject* pObject);

// The object's shape in world coordinates.
BuildShape GetObjectBuildShape(const BuildPlaceDesc& desc);
// A copy of the class's shape relative to its entity, built the first time
// it is asked for; a class with no entity gives an empty shape.
BuildShape GetClassLocalBuildShape(ClassRecord* pClass);
// The cache entry of the class name, inserted empty when absent.
BuildShape& GetClassBuildShape(Corvel::StrID name);
void ComputeClassBuildShape(ClassRecord* pClass, BuildShape& out);
void ResetClassBuildShapes();
Octagon GetBuildShapeOctagon(const BuildShape& shape, bool bWalk, bool bTerrain);
// Scale, mirror, rotate and move each non-empty polygon; all but the bounds
// polygon are made non-degenerate afterwards.
void TransformBuildShape(BuildShape& shape, const Corvel::Point& pos, int32_t nAngle, const Corvel::Point& axis,
                         int32_t nScale, bool bMirrored);

// Polygon operations.
void ScalePolygon(Polygon& poly, int32_t nPercent);
void MirrorPolygon(Polygon& poly);
void RotatePolygon(Polygon& poly, int32_t nAngle, const Corvel::Point& axis);
// z moves only where both the point and p have a height.
void TranslatePolygon(Polygon& poly, const Corvel::Point& p);
// Repeats dropped; one point becomes a small triangle around it, two a thin
// triangle across their segment.
void MakePolygonNonDegenerate(Polygon& poly);
Polygon BoxToPolygon(const Corvel::Box& box);
// Inclusive maxima; the empty box for an empty polygon.
Corvel::Box PolygonBounds(const Polygon& poly);
void PolygonHeightRange(const Polygon& poly, int32_t& zMin, int32_t& zMax);

// Derived queries on a build polygon and on objects and classes.
// The polygon's bounds grown by g; a negative g that turns the box inside
// out gives the one-unit box at its centre.
Corvel::Box GetPolygonBuildBox(const Polygon& build, int32_t nGrow);
Corvel::Box GetObjectBuildBox(GameObject* pObject, int32_t nGrow);
Corvel::Box GetClassBuildBox(Corvel::StrID cls, int32_t nGrow);
// The centre of the build polygon's bounds, or the object's visual position.
Corvel::Point GetObjectBuildCenter(GameObject* pObject);
// The eight vertices of the polygon's octagon grown by g (the point octagon
// at its centre when the growth turns it inside out).
std::array<Corvel::Point, 8> GetPolygonBorderPoints(const Polygon& build, int32_t nGrow);
std::array<Corvel::Point, 8> GetObjectBorderPoints(GameObject* pObject, int32_t nGrow);
// Sets v into every cell of the grid (tiles of nTile units) under the
// polygon widened by the margin; cells off the grid are skipped.
void StampPolygon(const Polygon& build, float v, CXMGrid& grid, int32_t nTile, int32_t nMargin);
void StampObjectBuildPolygon(float v, CXMGrid& grid, int32_t nTile, GameObject* pObject, int32_t nMargin);
// Narrows [low, high] by the water tests of the object's "Underwater",
// "Abovewater" and "Aboveground" spots; true when it has any of them. The
// underwater test also gives *pHeight and *pFlag (both may be null).
bool GetPlaceKindHeights(GameObject* pObject, int32_t* pHeight, bool* pFlag, int32_t& nLow, int32_t& nHigh);

} // namespace Pelgin
