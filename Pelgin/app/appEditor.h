// The shell's side of the map editor: made at game set-up, fed each realm
// that becomes current, drawn by the game's render hook.
#pragma once

namespace Pelgin {

class Realm;

// Under the global game lock: creates the editor, makes it current and puts
// it among the terminal's targets (before the key bindings, added later).
void CreateGameEditor();
void DestroyGameEditor();
// A realm became current: a fresh undo queue and brushes for its terrain.
void OnEditorRealm(Realm* pRealm);

} // namespace Pelgin
