// The null brush, which switches painting off while the editor stays active,
// and the combine brush, which drives two of the editor's brushes with one
// stroke and joins their operations into one undo entry.
#pragma once

#include "Corvel/core/crRefCounted.h"
#include "Pelgin/editor/edBrush.h"

namespace EDIT {

class NullBrush final : public IEditBrush, public Corvel::CRefCounted
{
public:
  void Attach(Pelgin::Terrain*, const StrokeBuffers&) override {}
  void Detach() override {}
  void OnMouseDown(const Corvel::Point&) override {}
  void OnMouseDrag(const Corvel::Point&) override {}
  void OnMouseUp(const Corvel::Point&, EditOpPtr&) override {}
};

class CombineBrush final : public IEditBrush, public Corvel::CRefCounted
{
public:
  // The members are brushes of the editor, which attaches them itself.
  void Attach(Pelgin::Terrain*, const StrokeBuffers&) override {}
  void Detach() override {}
  void OnMouseDown(const Corvel::Point& p) override;
  void OnMouseDrag(const Corvel::Point& p) override;
  // Always a composite of the two members' operations, empty ones included.
  void OnMouseUp(const Corvel::Point& p, EditOpPtr& op) override;

  // n 1 or 2 replaces that member; other n and this brush itself are refused.
  void SetMember(int32_t n, BrushPtr pBrush);
  IEditBrush* GetMember(int32_t n) const { return n == 1 ? m_pFirst.Get() : n == 2 ? m_pSecond.Get() : nullptr; }

private:
  BrushPtr m_pFirst, m_pSecond;
};

BrushPtr CreateNullBrush();
BrushPtr CreateCombineBrush();

} // namespace EDIT
