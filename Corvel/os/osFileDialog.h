// The desktop's file-open and file-save dialogs. They are modal: the calling
// thread waits until the user closes them. Where no dialog can be shown (no
// display, under tests or CI, no dialog program) they answer as if the user
// had cancelled. Script thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Corvel::OS {

struct FileDialogRequest
{
  std::string folder;    // disk folder the dialog opens in, empty = the current one
  std::string fileName;  // proposed name (save dialog)
  // (description, patterns separated by ';') pairs; the first is selected.
  std::vector<std::pair<std::string, std::string>> filters;
  bool bSave = false;
  bool bMultiple = false;   // open dialog: several files may be chosen
  bool bMustExist = true;   // open dialog: only existing files
};

// Shows the dialog; true with the chosen disk paths (at least one), false
// when the user cancelled or no dialog could be shown.
bool ShowFileDialog(const FileDialogRequest& request, std::vector<std::string>& chosen);

// The argument vector of the dialog program for the request.
std::vector<std::string> BuildFileDialogArgs(const FileDialogRequest& request);

// Replaces the dialog (tests); null restores the desktop's.
using FileDialogHandler = bool (*)(const FileDialogRequest& request, std::vector<std::string>& chosen);
void SetFileDialogHandler(FileDialogHandler pfnHandler);

} // namespace Corvel::OS
