// The file dialogs through the desktop's dialog program (zenity), started
// from an argument vector and read back from its output.
#include "Corvel/os/osFileDialog.h"

#include <atomic>

#include "Corvel/os/osChildProcess.h"
#include "Corvel/os/osMessageBox.h"

namespace Corvel::OS {

namespace {

// Turns a file dialog request into an argument vector, runs it as a child process and splits what
// it prints into the chosen paths. A handler set through SetFileDialogHandler takes the place of
// all that: ShowFileDialog loads the pointer once and, when it is not null, returns the handler's
// result directly. The pointer is atomic, so one thread may set it while another opens a dialog.
std::atomic<FileDialogHandler> s_pfnDialogHandler{nullptr};

// "*.txt;*.log" becomes "*.txt *.log", the dialog program's pattern list.
std::string PatternList(const std::string& patterns)
{
  std::string list;
  size_t uAt = 0;
  // For "*.txt;;*.log" the pieces are 0 to 5, the empty 6 to 6, which is skipped, and 7 to 12.
  while (uAt <= patterns.size()) {
    size_t uEnd = patterns.find(';', uAt);
    if (uEnd == std::string::npos)
      uEnd = patterns.size();
    std::string one = patterns.substr(uAt, uEnd - uAt);
    if (!one.empty())
      list += (list.empty() ? "" : " ") + one;
    uAt = uEnd + 1;
  }
  return list;
}

std::vector<std::string> SplitLines(const std::string& text)
{
  std::vector<std::string> lines;
  size_t uAt = 0;
  while (uAt < text.size()) {
    size_t uEnd = text.find('\n', uAt);
    if (uEnd == std::string::npos)
      uEnd = text.size();
    if (uEnd > uAt)
      lines.push_back(text.substr(uAt, uEnd - uAt));
    uAt = uEnd + 1;
  }
  return lines;
}

bool RunDialogProgram(const FileDialogRequest& request, std::vector<std::string>& chosen)
{
  if (!CanShowMessageBox())
    return false;
  ChildProcess child;
  std::string out, err;
  if (!child.Start(BuildFileDialogArgs(request), nullptr, true, err))
    return false;
  // A nonzero exit status counts as no choice and leaves chosen as ShowFileDialog cleared it.
  if (child.Wait(out, err) != 0)
    return false;
  chosen = SplitLines(out);
  if (!request.bMultiple && chosen.size() > 1)
    chosen.resize(1);
  return !chosen.empty();
}

} // namespace

std::vector<std::string> BuildFileDialogArgs(const FileDialogRequest& request)
{
  std::vector<std::string> args = {"zenity", "--file-selection"};
  // Saving wins over bMultiple. The newline separator is what SplitLines later cuts the output at.
  if (request.bSave)
    args.push_back("--save");
  else if (request.bMultiple)
    args.insert(args.end(), {"--multiple", "--separator=\n"});
  std::string start = request.folder;
  if (!start.empty() && start.back() != '/')
    start += '/';
  // Folder "/a" and name "b.txt" give "/a/b.txt"; without a name the trailing slash stays, "/a/".
  start += request.fileName;
  if (!start.empty())
    args.push_back("--filename=" + start);
  for (const auto& [description, patterns] : request.filters) {
    std::string list = PatternList(patterns);
    if (!list.empty())
      args.push_back("--file-filter=" + description + " | " + list);
  }
  return args;
}

bool ShowFileDialog(const FileDialogRequest& request, std::vector<std::string>& chosen)
{
  chosen.clear();
  if (FileDialogHandler pfn = s_pfnDialogHandler.load())
    return pfn(request, chosen);
  return RunDialogProgram(request, chosen);
}

void SetFileDialogHandler(FileDialogHandler pfnHandler)
{
  s_pfnDialogHandler.store(pfnHandler);
}

} // namespace Corvel::OS
