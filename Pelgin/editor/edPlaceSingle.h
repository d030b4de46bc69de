// The single-object placement brush: one object of the chosen class, or the
// objects a group template script returns, hang under the mouse as cursor
// objects; a press turns them about their anchor toward the cursor, the
// release places them as one undo step and hangs the next ones. The
// class list is "EditorState.ObjClassList"; ":Name" names the template
// "Game/Groups/Name.lua". Everything runs under the global game lock.
#pragma once

#include <cstdint>
#include <vector>

#include "Corvel/core/crRefCounted.h"
#include "Corvel/core/crStrID.h"
#include "Pelgin/editor/edBrush.h"
#include "Pelgin/ge/geObjList.h"

struct lua_State;

namespace EDIT {

struct EditorState;

class PlaceSingleObjectBrush final : public IEditBrush, public Corvel::CRefCounted
{
public:
  // The cursor objects live in the editor's dragging list while attached;
  // the placed ones become the editor's last-placed list.
  PlaceSingleObjectBrush(EditorState& state, Pelgin::ObjList& dragging, Pelgin::ObjList& lastPlaced);
  ~PlaceSingleObjectBrush() override;

  void Attach(Pelgin::Terrain* pTerrain, const StrokeBuffers& buffers) override;
  void Detach() override;
  void OnMouseDown(const Corvel::Point& p) override;
  void OnMouseDrag(const Corvel::Point& p) override;
  void OnMouseUp(const Corvel::Point& p, EditOpPtr& op) override;
  bool OnWheel(int32_t nDelta) override;

  // The class list read again from the state; the index points at a single named class.
  void Refresh();
  void DeleteCursorObjects();
  void MakeCursorObjects();
  // The cursor objects follow the terrain point under the mouse (the render hook calls it).
  void MoveCursorObjects(const Corvel::Point& p);
  // One class on or back, making the cursor objects anew; false without
  // cursor objects or with fewer than two classes.
  bool StepClass(int32_t nStep);

  bool HasCursorObjects();
  const std::vector<Corvel::StrID>& GetClasses() const { return m_Classes; }
  uint32_t GetClassIndex() const { return m_uIndex; }
  const Corvel::Point& GetAnchor() const { return m_Anchor; }
  bool IsTurning() const { return m_bTurning; }
  Pelgin::ObjList& GetLastPlaced() { return m_LastPlaced; }

private:
  void Turn(const Corvel::Point& p);
  void MakeCursorObject(Pelgin::GameObject* pObject);
  void ResolveClasses();

  EditorState& m_State;
  Pelgin::ObjList& m_EditorDragging;
  std::vector<Corvel::StrID> m_Classes;
  uint32_t m_uIndex = 0;
  Pelgin::ObjList* m_pCursor = nullptr;
  Corvel::Point m_Anchor{0, 0, Corvel::InvalidZ};
  int32_t m_nBaseAngle = 0;
  std::vector<Corvel::Point> m_StartPos;
  std::vector<int32_t> m_StartAngles;
  // The handles the start values belong to, so that a class switched by a
  // script during a turn cannot make the turn read values it never recorded.
  std::vector<Pelgin::Handle> m_StartHandles;
  bool m_bTurning = false;
  Pelgin::ObjList& m_LastPlaced;
};

// The editor's placement brush; null without an editor or before its brushes exist.
PlaceSingleObjectBrush* GetPlaceSingleBrush();
// editor.SetNextObject, SetPrevObject and GetLastPlacedObjects.
void RegisterPlaceSingleLua(lua_State* L);

} // namespace EDIT
