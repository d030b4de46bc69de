// The map editor object: one per process, created by the shell at game
// set-up and made current (g_pEditor). It owns twenty brushes, the undo
// queue, the state record mirrored from the "EditorState." variables and
// the stroke scratch grids sized to the current terrain. The terminal hands
// it mouse and keyboard events ahead of the key bindings; scripts drive it
// through the table "editor". Everything runs under the global game lock;
// OnMouse and Draw take it themselves (it is recursive).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Corvel/core/crBox.h"
#include "Corvel/core/crPoint.h"
#include "Corvel/core/crRefCounted.h"
#include "Corvel/core/crTerminal.h"
#include "Pelgin/editor/edBrush.h"
#include "Pelgin/editor/edBrushPattern.h"
#include "Pelgin/editor/edEditorState.h"
#include "Pelgin/editor/edObjectRecord.h"
#include "Pelgin/ge/geObjList.h"

struct lua_State;
struct luaL_Reg;

namespace Pelgin {
class Realm;
class Terrain;
}

namespace EDIT {

class IUndoQueue;
class EditorPrefab;

class IEditor : public virtual Corvel::Terminal::Target, public virtual Corvel::IRefCounted
{
public:
  virtual void Activate() = 0;
  virtual void Deactivate() = 0;
  // The current brush's cursor for this frame.
  virtual void Draw() = 0;
  virtual bool IsActive() const = 0;
  virtual void SetRealm(Pelgin::Realm* pRealm) = 0;
};

// What the editor needs of the shell, which fills it at start-up; empty
// entries read as "no cursor", "not paused" and do nothing.
struct EditorLinks
{
  // Where the mouse meets the ground; false where it meets none. Empty: the
  // views layout's cursor record is read.
  bool (*pfnCursor)(Corvel::Point& out) = nullptr;
  void (*pfnLockCamera)(bool bLock) = nullptr;
  bool (*pfnIsGamePaused)() = nullptr;
  void (*pfnSetGamePaused)(bool bPaused) = nullptr;
  // The cursor in client pixels for the vertex push; empty: the terminal's.
  void (*pfnClientCursor)(int32_t& x, int32_t& y) = nullptr;
  // Packs the grass of the box again, after the selection stopped taking grass objects.
  void (*pfnRebuildGrass)(const Corvel::Box& box) = nullptr;
  // True while the application quits: records then leave their script entries alone.
  bool (*pfnIsQuitInProcess)() = nullptr;
  // Packs (bUnpack false) or unpacks the grass of the box, for the brushes
  // that place and delete objects under a stroke.
  void (*pfnUpdateGrass)(const Corvel::Box& box, bool bUnpack) = nullptr;
};
EditorLinks& GetEditorLinks();

// Brush table order.
enum BrushSlot : int32_t
{
  kTerrainType, kSetHeight, kChangeHeight, kSmoothHeight, kAddWater, kRemoveWater, kSelectObjects, kSelectPrefab,
  kDeleteObjects, kPlaceObjects, kPlaceSingleObject, kGizmoMove, kGizmoScale, kGizmoRotate, kNullBrush,
  kCombineBrush, kVertexPush, kMakePath, kTerrainRamp, kPassability, kBrushCount
};

class Editor final : public IEditor, public Corvel::CRefCounted
{
public:
  Editor();
  ~Editor() override;

  void Activate() override;
  void Deactivate() override;
  void Draw() override;
  bool IsActive() const override { return m_pState->Active; }
  void SetRealm(Pelgin::Realm* pRealm) override;
  int OnKeyboard(const Corvel::Terminal::KeyboardEvent& event) override;
  int OnMouse(const Corvel::Terminal::MouseEvent& event) override;

  void EnsureBrushes();
  void AttachBrushes(Pelgin::Realm* pRealm);
  void DetachBrushes();
  void SelectBrush();
  void Update();
  void Reload(bool bRebuild);
  // A whole stroke of the current brush along the points (press at the first,
  // release at the last), as the mouse would make it; false when the editor
  // takes no stroke now. For scripts that edit maps unattended.
  bool ScriptStroke(const std::vector<Corvel::Point>& points);
  // The brush SelectBrush would choose for the value; unmatched: the current one.
  BrushPtr GetBrushForType(int32_t nType, int32_t& nEnrich) const;

  EditorState& GetState() { return *m_pState; }
  IUndoQueue* GetUndo() const { return m_pUndo.get(); }
  IEditBrush* GetBrush() const { return m_pBrush.Get(); }
  IEditBrush* GetBrushAt(BrushSlot e) const { return m_Brushes[e].Get(); }
  bool AreBrushesReady() const { return m_bBrushesReady; }
  bool IsStroke() const { return m_bStroke; }
  const Corvel::Point& GetCursor() const { return m_Cursor; }
  const StrokeBuffers& GetBuffers() const { return m_Buffers; }

  // Brush patterns and the designer's turn (degrees) and scale (percent),
  // which reach the current pattern here and at every Reload.
  const BrushPatternList& GetPatterns() const { return m_Patterns; }
  BrushPatternList& GetPatterns() { return m_Patterns; }
  void SetPatternsAngleScale(int32_t nAngle, int32_t nScale);
  int32_t GetPatternAngle() const { return m_nPatternAngle; }
  int32_t GetPatternScale() const { return m_nPatternScale; }
  EditorPrefab& GetPrefab() { return *m_pPrefab; }
  // The selected objects in the order of selection, and those being dragged.
  Pelgin::ObjList& GetSelection() { return m_Selection; }
  Pelgin::ObjList& GetDragging() { return m_Dragging; }
  // Old handle -> new of the objects undo and redo made anew; emptied with the queue.
  HandleForwarding& GetForwarding() { return m_Forwarding; }
  // The delete half of a script's operation, between editor.BegOperation and EndOperation.
  void SetPendingOp(EditOpPtr op) { m_pPendingOp = op; }
  EditOpPtr TakePendingOp()
  {
    EditOpPtr op = m_pPendingOp;
    m_pPendingOp.Reset();
    return op;
  }
  // The objects the last placement stroke placed or kept.
  Pelgin::ObjList& GetLastPlaced() { return m_LastPlaced; }

private:
  // The ground under the pointer: the shell's query when it gave one, else
  // the views layout's cursor record.
  static Corvel::Point CursorPoint();
  int HandleMouse(const Corvel::Terminal::MouseEvent& event);
  void EndStroke();
  void DrawCursor(const Pelgin::Terrain& terrain);
  bool AllocScratch(const Pelgin::Terrain& terrain);
  void FreeScratch();
  BrushPtr CreateBrush(BrushSlot e);
  void ApplyPatternSettings();

  bool m_bBrushesReady = false;
  bool m_bStroke = false;
  // Some point of the stroke met the ground: a stroke that never did
  // changed nothing, and its brush's edit is not kept for undo.
  bool m_bStrokeOnGround = false;
  // The state's Active flag for the render side, which checks it before it
  // takes the game lock.
  std::atomic<bool> m_bDrawActive{false};
  Corvel::Point m_Cursor{0, 0, Corvel::InvalidZ};
  Corvel::Point m_PressPoint{-1, -1, Corvel::InvalidZ};
  BrushPtr m_pBrush;
  BrushPtr m_Brushes[kBrushCount];
  EditOpPtr m_pPendingOp;
  std::unique_ptr<IUndoQueue> m_pUndo;
  std::unique_ptr<EditorState> m_pState;
  // The six scratch grids, present while the brushes are ready.
  std::vector<uint16_t> m_HeightCopy, m_VisibleHeightCopy, m_WaterCopy;
  std::vector<float> m_HeightWeights, m_PassWeights, m_MetreCells;
  MarkedCells m_MetreCellsMarked;
  StrokeBuffers m_Buffers;
  BrushPatternList m_Patterns;
  int32_t m_nPatternAngle = 0;    // degrees
  int32_t m_nPatternScale = 100;  // percent
  std::unique_ptr<EditorPrefab> m_pPrefab;
  Pelgin::ObjList m_Selection, m_Dragging;
  HandleForwarding m_Forwarding;
  Pelgin::ObjList m_LastPlaced;
};

extern Editor* g_pEditor;
extern bool g_bGamePausedBeforeEditor;
extern int32_t g_nMapMetresX, g_nMapMetresY;

// A new editor (one reference for the caller); null when memory runs out.
Corvel::RCPtr<IEditor> CreateEditor();
// "editor.OnStopDrawing()", when the script defines it.
void CallOnStopDrawing();
// editor.<name>(), or editor.<name>(p) with a point, when the script defines
// it; an error goes to the console.
void CallEditorFunction(const char* pName, const Corvel::Point* pArg = nullptr);
// The status folder of the brush icons.
extern const char kStatusFolder[];
// The largest terrain whose scratch grids the editor allocates, in bytes.
constexpr uint64_t kMaxScratchBytes = uint64_t(1) << 31;

// Script side: Enter, Leave, Reload and ApplyWater, then the editor's tables.
void RegisterEditorEntryLua(lua_State* L);
void RegisterEditorLua(lua_State* L);
// Adds the functions to the global table "editor", made when missing.
void AddEditorFunctions(lua_State* L, const luaL_Reg* pFunctions);
// The painting, push and prefab functions of the table.
void RegisterTerrainPaintLua(lua_State* L);
void RegisterPrefabLua(lua_State* L);
// The scatter brush's ranges and enrich tables, and the combine brush's members.
void RegisterScatterLua(lua_State* L);
// editor.Stroke(points): a stroke of the current brush without the mouse.
void RegisterScriptStrokeLua(lua_State* L);
// The body of editor.ApplyWater: drains and refills the water body at p with
// level p.z & 0xFFFF; nothing without a realm or for a point without height.
void ApplyWater(Pelgin::Realm* pRealm, const Corvel::Point& p);
// Whether the selection brush's filter takes grass objects; false while the
// editor has no selection brush of its own.
bool SelFilterTakesGrassObjects();
// editor.Enter and editor.Leave.
void EnterEditor();
void LeaveEditor();

} // namespace EDIT
