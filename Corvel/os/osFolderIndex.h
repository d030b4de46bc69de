// The folder name index behind ResolvePath, private to the OS layer. Each
// folder's names are read once; a folder with an inotify watch is trusted
// until an event says otherwise, a folder without one is checked by one stat
// of the folder per use. The engine's own creations, renames and removals
// update the index in place, so writing many files into one folder never
// reads the folder again. All functions are thread-safe.
#pragma once

namespace Corvel::OS::FolderIndex {

// Tell the index that the entry at this disk path was created (a file, a
// folder or the target of a rename) or removed (a removal or the source of a
// rename). Only call after the change succeeded on the disk. The index then
// holds the entry as the disk has it when the note is taken, so a note that
// comes after a later change of the same name leaves that change in place.
void NoteCreated(const char* pDiskPath);
void NoteRemoved(const char* pDiskPath);

} // namespace Corvel::OS::FolderIndex
