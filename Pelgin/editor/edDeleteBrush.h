// The area delete brush: every object of the chosen classes (and not of the
// ignored ones) whose position falls under the swept circle is hidden at
// once, and at the release deleted with its whole attachment tree as one
// undoable step. Everything runs under the global game lock.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crRefCounted.h"
#include "Corvel/core/crStrID.h"
#include "Pelgin/editor/edBrush.h"
#include "Pelgin/editor/edHandleSet.h"
#include "Pelgin/editor/edScatterBrush.h"
#include "Pelgin/ge/geMapArea.h"
#include "Pelgin/ge/geObjList.h"

namespace Pelgin {
struct ClassRecord;
class GameObject;
}

namespace EDIT {

struct EditorState;

class DeleteObjectsBrush final : public IEditBrush, public Pelgin::IMapEnum, public Corvel::CRefCounted
{
public:
  explicit DeleteObjectsBrush(const EditorState& state) : m_State(state) {}

  void Attach(Pelgin::Terrain* pTerrain, const StrokeBuffers& buffers) override;
  void Detach() override;
  void OnMouseDown(const Corvel::Point& p) override;
  void OnMouseDrag(const Corvel::Point& p) override;
  void OnMouseUp(const Corvel::Point& p, EditOpPtr& op) override;
  // Collects the qualifying objects of the area and hides them.
  void Apply() override;
  int32_t Visit(Pelgin::GameObject* pObject) override;
  bool OnlyReads() const override { return true; }

  size_t GetCollectedCount() const { return m_Collected.GetCount(); }

private:
  // bWhole: the walk covers the stroke's whole area, else only the cells
  // the step newly marked.
  void StrokeStep(const Corvel::Point& p, bool bWhole);
  // Collects in the area (or in the newly marked cells) and hides what it found.
  void Collect(bool bWhole);
  // Of the chosen classes and not of the ignored ones.
  bool TakesClass(const Pelgin::ClassRecord* pClass);

  const EditorState& m_State;
  float* m_pMarkers = nullptr;
  MarkedCells* m_pMarked = nullptr;
  bool m_bStroke = false;
  // The segment stamped last in this stroke, and the grid's clear count then.
  bool m_bStamped = false;
  Corvel::Point m_Stamped[2];
  uint32_t m_uClears = 0;
  Corvel::Point m_Previous{0, 0, Corvel::InvalidZ}, m_Last{0, 0, Corvel::InvalidZ};
  Corvel::Box m_Area{Corvel::Point(0, 0, Corvel::InvalidZ), Corvel::Point(0, 0, Corvel::InvalidZ)};
  int32_t m_nRadius = 0;
  std::vector<Corvel::StrID> m_Classes, m_Ignored;
  Pelgin::ObjList m_Collected;
  HandleSet m_CollectedSet;
  // The cells the last stamp turned to 1.0.
  StampedRows m_NewMarks;
  // Scratch: collected objects whose visibility is to change.
  std::vector<Pelgin::GameObject*> m_Shown;
  // The last class tested during a pass, and its answer.
  const Pelgin::ClassRecord* m_pKnownClass = nullptr;
  bool m_bKnownTaken = false;
};

} // namespace EDIT
