// The editor's terrain prefab: a rectangle of heights, visible heights and
// terrain types on 300-unit cells, copied out of a map or loaded from
// base-64 texts, moved (its edges blended down to its lowest height),
// turned and scaled, and stamped back as one undo entry. The editor owns
// one; everything runs under the global game lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Corvel/core/crBox.h"

namespace Pelgin {
class Realm;
class Terrain;
}

namespace EDIT {

class IUndoQueue;

// A prefab as the scripts keep it.
struct PrefabTexts
{
  std::string heights, visibleHeights, types;
  Corvel::Point size{0, 0}, typeSize{0, 0}, worldSize{0, 0}, position{0, 0};
};

class EditorPrefab
{
public:
  EditorPrefab() { Reset(); }

  // Empty, at no position, unturned and unscaled.
  void Reset();
  // Drops the arrays; position, angle and scale stay.
  void Clear();
  // Loads texts of w x h heights and tw x th types; false (left empty) for
  // sizes of 0 or less or larger than the current terrain. Texts that
  // decode short leave the missing cells 0.
  bool LoadFromText(const char* pHeights, const Corvel::Point& size, const char* pVisible, const char* pTypes,
                    const Corvel::Point& typeSize);
  // The terrain inside the box (inside the map), ready to be encoded.
  void CopyFromTerrain(const Pelgin::Terrain& terrain, const Corvel::Box& box);
  // False when empty.
  bool EncodeToText(PrefabTexts& out) const;
  // Places the centre at p; a vertical move shifts every working height.
  void MoveTo(const Corvel::Point& p);
  // Writes the prefab into the realm's terrain at p (snapped: source
  // heights under non-transparent cells, else added as turned and scaled)
  // and pushes one undo entry; returns the changed box, empty when nothing
  // was stamped.
  Corvel::Box Stamp(const Corvel::Point& p, bool bSnap, Pelgin::Realm* pRealm, IUndoQueue* pQueue);
  bool ContainsPoint(const Corvel::Point& p, bool bTyped) const;
  // Carries an object placement along with the prefab (angles in
  // arc-minutes, scale in percent); the new position takes the ground's height.
  void TransformPlacement(const Pelgin::Terrain* pTerrain, const Corvel::Point& pos, int32_t& nAngle,
                          Corvel::Point& axis, int32_t& nScale, const Corvel::Point& origin,
                          Corvel::Point& out) const;
  // Copies a disc of the prefab's types into both type grids (no undo).
  void CopyTypeDisc(Pelgin::Realm* pRealm, const Corvel::Point& target, const Corvel::Point& source, int32_t nRadius,
                    float fAngle) const;
  // The outline for the minimap, turned and scaled exactly as stamped.
  void GetCorners(Corvel::Point (&out)[4]) const;
  // The wireframe of the working visible heights over the ground, standing
  // on it by the lowest height; nothing while empty. The gizmos call it each
  // frame while a prefab is held.
  void Draw(const Pelgin::Terrain& terrain) const;

  bool IsEmpty() const { return m_bEmpty; }
  const Corvel::Point& GetPosition() const { return m_Pos; }
  float GetAngle() const { return m_fAngle; }
  void SetAngle(float f) { m_fAngle = f; }
  float GetScale() const { return m_fScale; }
  void SetScale(float f) { m_fScale = f > 0.0f ? f : m_fScale; }
  int32_t GetWidth() const { return m_nW; }
  int32_t GetHeight() const { return m_nH; }
  int32_t GetBaseHeight() const { return m_nBase; }
  const std::vector<uint16_t>& GetWorkingHeights() const { return m_Work; }
  const std::vector<uint16_t>& GetWorkingVisible() const { return m_VisWork; }

private:
  void Rebuild(std::vector<uint16_t>& work, const std::vector<uint16_t>& src) const;
  void Blend(std::vector<uint16_t>& work) const;
  void StampHeights(Pelgin::Terrain& t, bool bSnap, Corvel::Box& box) const;
  void StampTypes(Pelgin::Terrain& t, bool bSnap) const;
  uint8_t TypeAt(int32_t r, int32_t c, bool& bInside) const;

  int32_t m_nW = 0, m_nH = 0;
  int32_t m_nBase = 0;
  int32_t m_nOffset = 0;
  std::vector<uint16_t> m_Work, m_Src, m_VisWork, m_VisSrc;
  std::vector<uint8_t> m_Types;
  int32_t m_nTW = 0, m_nTH = 0;
  int32_t m_nTransparent = 0;  // the type "RandomMap": never stamped
  bool m_bEmpty = true;
  Corvel::Point m_Pos{0, 0};
  float m_fAngle = 0.0f;  // degrees
  float m_fScale = 1.0f;
};

} // namespace EDIT
