// Integer boxes: a minimum and an exclusive maximum point. A box whose z
// range is unknown holds InvalidZ in both z.
#pragma once

#include "Corvel/core/crPoint.h"

namespace Corvel {

struct Box
{
  Point min{0, 0, InvalidZ};
  Point max{0, 0, InvalidZ};

  // The empty box (0, 0, InvalidZ)-(0, 0, InvalidZ).
  constexpr Box() = default;
  constexpr Box(const Point& a, const Point& b) : min(a), max(b) {}
  // The 1x1x1 box at p (max.z is InvalidZ when p.z is).
  explicit Box(const Point& p) : min(p), max(p + Point(1, 1, 1)) {}
  // The 1x1 box at p whose max.z is always InvalidZ.
  static Box FromPoint(const Point& p);

  bool operator==(const Box& b) const { return min == b.min && max == b.max; }
  bool operator!=(const Box& b) const { return !(*this == b); }

  bool IsEmpty() const { return min == max; }
  bool IsValid() const;
  bool Point2DInside(const Point& p) const;
  // No special case for InvalidZ: a box without height holds no point in 3D.
  bool Point3DInside(const Point& p) const;
  Point Center() const;
  // Width, depth and height, none below 0; the height is InvalidZ when
  // either z bound is.
  Point Size() const;

  // min -= d, max += d with the in-place z rule.
  void Inflate(const Point& d);
  void InflateBy(int32_t k) { Inflate(Point(k, k, k)); }
  void ScaleByInt(int32_t k);
  Box Scale(int32_t k) const;
  // Truncates toward zero; k = 0 gives the empty box.
  Box Divide(int32_t k) const;

  // Union; an empty box takes no part.
  void Add(const Box& b);
  // Grows the box to contain p.
  void AddPoint(const Point& p);
  // Overlap of the two boxes, unchecked: disjoint boxes give min > max.
  void Intersect(const Box& b);
  Box Intersection(const Box& b) const;
  // 0: no overlap (or either empty), 1: b lies wholly inside, 2: partial.
  int Intersects(const Box& b) const;
  // Snaps outward to multiples of 300 units.
  void AlignTo300();
};

} // namespace Corvel
