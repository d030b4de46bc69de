// The script web API over Corvel/web: three slots (download, post, report)
// touched only on the script thread; the transfers run on their workers.
#include "Pelgin/online/luaWeb.h"

#include <map>
#include <vector>
#include <memory>
#include <string>

#include "lua.hpp"
#include "Corvel/core/crChannels.h"
#include "Corvel/core/crSystemInfo.h"
#include "Corvel/core/crVersion.h"
#include "Corvel/fs/fsFacade.h"
#include "Corvel/fs/fsMemBlock.h"
#include "Corvel/fs/fsUtil.h"
#include "Corvel/web/webDownloader.h"
#include "Corvel/web/webRequest.h"
#include "Corvel/web/webTexts.h"
#include "Pelgin/game/gameConsole.h"
#include "Pelgin/game/gameErrorCodes.h"
#include "Pelgin/luaBase/luaArgs.h"
#include "Pelgin/luaBase/luaCall.h"
#include "Pelgin/luaBase/luaPush.h"
#include "Pelgin/online/luaOnlineGuard.h"

namespace Pelgin {

namespace {

using StringMap = std::map<std::string, std::string>;

// File downloads are written here first; l_DownloadEndFile copies the result to the script's path
// and EndDownload deletes it.
const char kDownloadFile[] = "AppData/download.tmp";
const char kOneDownload[] = "Only one download can be executed at the same time! Stop or wait for the finish previous one.";
const char kOnePost[] = "Only one post can be executed at the same time! Stop or wait for the finish previous one.";
const char kOneReport[] = "Only one bug can be reported at the same time! Close the reporting of the previous bug.";

// The script functions go by the flag, not by the slot, and use the slot without testing it, so
// BeginDownload and EndDownload change both together.
Corvel::RCPtr<Corvel::IDownloader> s_Download;
bool s_bDownloadActive = false;
std::unique_ptr<Corvel::CWebRequest> s_pPost;
std::unique_ptr<Corvel::CWebRequest> s_pReport;
std::string s_VersionText = Corvel::Version::BuiltIn;
// Built on first use; empty means that it has to be built again, which is how SetWebVersionText
// makes a new version count.
std::string s_Agent;

const std::string& DownloadAgent()
{
  if (s_Agent.empty())
    s_Agent = Corvel::GetCachedAppName(false) + " " + s_VersionText;
  return s_Agent;
}

// The failure form of the download functions: nil, the error's text and its numeric code, three
// results in all.
int PushError(lua_State* L, Corvel::ErrorCategory err)
{
  lua_pushnil(L);
  lua_pushstring(L, err);
  lua_pushinteger(L, ErrorToLuaCode(err));
  return 3;
}

int PushFalseAndText(lua_State* L, const char* pText)
{
  lua_pushboolean(L, 0);
  lua_pushstring(L, pText);
  return 2;
}

// The downloader is stopped and its slot released before the file is deleted, since it may still
// be writing to a block opened on that file. The deletion also runs after a memory download, where
// it can only remove a leftover.
void EndDownload()
{
  if (s_Download)
    s_Download->Stop();
  SetActiveDownloader(nullptr);
  s_bDownloadActive = false;
  if (Corvel::FS::GetRoot())
    Corvel::FS::Delete(kDownloadFile);
}

// Shared by both begin functions. A script sees true on a start, nil on bad arguments, nil with
// text and code when the file can't be opened, and no results when a download is active, the size
// is not positive or no memory block could be made.
int BeginDownload(lua_State* L, const char* pName, bool bFile)
{
  if (s_bDownloadActive) {
    LuaReportError(L, 1, kOneDownload);
    return 0;
  }
  const char* pUrl = nullptr;
  int32_t nSize = 0;
  LuaArgsResult r = LuaReadArgs<const char*, int32_t>(L, &pUrl, &nSize);
  if (r.pError) {
    LuaReportFuncError(L, pName, r.pError);
    return LuaPushNil(L);
  }
  if (nSize <= 0)
    return 0;
  Corvel::RCPtr<Corvel::IBlock> block;
  if (bFile) {
    // Truncation drops the bytes of an earlier download. Shared reading lets l_DownloadEndFile
    // copy the file while the download may still hold it open.
    uint32_t uMode = Corvel::FS::OPEN_WRITE | Corvel::FS::OPEN_CREATE | Corvel::FS::OPEN_TRUNCATE |
                     Corvel::FS::OPEN_SHARE_READ | Corvel::FS::OPEN_SHARE_WRITE;
    // An error category that tests true is a failure. Without a file system root the open is not
    // tried and NotReady is reported instead.
    if (Corvel::ErrorCategory err = Corvel::FS::GetRoot() ? Corvel::FS::Open(block, kDownloadFile, uMode)
                                                          : Corvel::Err::NotReady)
      return PushError(L, err);
  } else {
    Corvel::CreateMemBlock(block, 256);
    if (!block)
      return 0;
  }
  // Either kind of block starts out empty, so its size at the end is that of the received data.
  block->SetSize(0);
  Corvel::RCPtr<Corvel::IDownloader> downloader;
  Corvel::CreateDownloader(downloader, pUrl, uint32_t(nSize), DownloadAgent().c_str(), block);
  // The slot is filled before the flag is raised, because l_DownloadSize and l_DownloadStatus use
  // the slot as soon as the flag is set.
  SetActiveDownloader(downloader);
  s_bDownloadActive = true;
  downloader->Start();
  return LuaPushBool(L, 1);
}

int l_DownloadBeginMemory(lua_State* L)
{
  return BeginDownload(L, "Pelgin::l_DownloadBeginMemory", false);
}

int l_DownloadBeginFile(lua_State* L)
{
  return BeginDownload(L, "Pelgin::l_DownloadBeginFile", true);
}

int l_DownloadSize(lua_State* L)
{
  if (!s_bDownloadActive)
    return 0;
  return LuaPushUInt(L, s_Download->GetReceivedSize());
}

// Returns two booleans, running and failed; false with false means a finished download that can be
// collected. No results mean that there is none.
int l_DownloadStatus(lua_State* L)
{
  if (!s_bDownloadActive)
    return 0;
  LuaPushBool(L, s_Download->IsRunning());
  return 1 + LuaPushBool(L, s_Download->IsFailed());
}

// Ends the download in every case: called too early it stops the transfer, and the script gets
// false instead of the bytes.
int l_DownloadEndMemory(lua_State* L)
{
  if (!s_bDownloadActive)
    return 0;
  if (s_Download->IsRunning() || s_Download->IsFailed()) {
    LuaPushBool(L, 0);
  } else {
    Corvel::RCPtr<Corvel::IBlock> block;
    s_Download->GetBlock(block);
    // If memory runs out here, the guard returns no results and EndDownload is not reached, so the
    // download is still there for another try.
    std::string bytes(block->GetSize(), '\0');
    // Read returns an error, so a true result means failure, and the script then gets an empty
    // string.
    if (!bytes.empty() && block->Read(0, bytes.data(), uint32_t(bytes.size())))
      bytes.clear();
    lua_pushlstring(L, bytes.data(), bytes.size());
  }
  // Comes after the copy into Lua, since it releases the downloader the block was taken from.
  EndDownload();
  return 1;
}

int l_DownloadEndFile(lua_State* L)
{
  if (!s_bDownloadActive)
    return 0;
  // A call without arguments gives the download up: it is stopped, its file deleted and false
  // returned.
  if (lua_gettop(L) == 0) {
    EndDownload();
    return LuaPushBool(L, 0);
  }
  const char* pPath = nullptr;
  // A bad path argument is reported and gives nil, but the download stays active, unlike the
  // running or failed case below, which ends it.
  LuaArgsResult r = LuaReadArgs<const char*>(L, &pPath);
  if (r.pError) {
    LuaReportFuncError(L, "Pelgin::l_DownloadEndFile", r.pError);
    return LuaPushNil(L);
  }
  if (s_Download->IsRunning() || s_Download->IsFailed()) {
    EndDownload();
    return LuaPushBool(L, 0);
  }
  // The downloaded bytes are copied as they are, never decoded; a failed
  // copy keeps the download so that another path can be tried.
  if (Corvel::ErrorCategory err = Corvel::FS::CopyFile(kDownloadFile, pPath, true))
    return PushError(L, err);
  EndDownload();
  return LuaPushBool(L, 1);
}

// The map's order carries over, so the pairs come out sorted by name.
std::vector<Corvel::WebPair> Pairs(const StringMap& map)
{
  return std::vector<Corvel::WebPair>(map.begin(), map.end());
}

// The form files in order of their field names; false when one can't be opened.
bool OpenFormFiles(const StringMap& files, const char* pContentType, std::vector<Corvel::BugReportParam>& out)
{
  for (const auto& [field, path] : files) {
    Corvel::BugReportParam part{field, path, pContentType, nullptr};
    uint32_t uMode = Corvel::FS::OPEN_READ | Corvel::FS::OPEN_SHARE_READ;
    if (!Corvel::FS::GetRoot() || Corvel::FS::Open(part.block, path.c_str(), uMode))
      return false;
    out.push_back(part);
  }
  return true;
}

// One bad header refuses the whole post; an empty map passes.
bool HeadersAreValid(const StringMap& headers)
{
  for (const auto& [name, value] : headers)
    if (!Corvel::IsValidHeader(name, value))
      return false;
  return true;
}

// Takes the address, the form variables, files and headers as three tables, two sizes and the
// files' content type. The slot is filled only after all checks pass, so a refused post leaves it
// free for the next try.
int l_PostBegin(lua_State* L)
{
  if (s_pPost) {
    LuaReportError(L, 1, kOnePost);
    return 0;
  }
  const char *pUrl = nullptr, *pContentType = nullptr;
  StringMap vars, files, headers;
  int32_t nCapacity = 0, nMaxPost = 0;
  LuaArgsResult r = LuaReadArgs<const char*, StringMap, StringMap, StringMap, int32_t, int32_t, const char*>(
      L, &pUrl, &vars, &files, &headers, &nCapacity, &nMaxPost, &pContentType);
  // At least one of the three tables needs an entry; the text of the broken condition serves as
  // the error message.
  if (!r.pError && vars.empty() && files.empty() && headers.empty())
    r.pError = "!vars.empty() || !files.empty() || !headers.empty()";
  if (r.pError) {
    LuaReportFuncError(L, "Pelgin::l_PostBegin", r.pError);
    return LuaPushNil(L);
  }
  if (!HeadersAreValid(headers))
    return PushFalseAndText(L, "invalid header");
  std::vector<Corvel::BugReportParam> parts;
  if (!OpenFormFiles(files, pContentType, parts))
    return PushFalseAndText(L, "error reading file");
  // Negative sizes are refused before the casts, where -1 would turn into 4294967295. They share
  // the "insufficient memory buffer" answer with a request that could not be created.
  Corvel::CWebRequest* pRequest =
      nCapacity < 0 || nMaxPost < 0 ? nullptr
                                    : Corvel::CreateWebRequest(pUrl, Pairs(vars), parts, Pairs(headers),
                                                               uint32_t(nCapacity), uint32_t(nMaxPost));
  if (!pRequest)
    return PushFalseAndText(L, "insufficient memory buffer");
  s_pPost.reset(pRequest);
  s_pPost->Start();
  return LuaPushBool(L, 1);
}

int l_PostStatus(lua_State* L)
{
  if (!s_pPost)
    return 0;
  LuaPushBool(L, s_pPost->IsRunning());
  return 1 + LuaPushBool(L, s_pPost->IsFailed());
}

int l_PostBuffer(lua_State* L)
{
  if (!s_pPost)
    return 0;
  uint32_t uSize = 0;
  const char* pData = s_pPost->GetResult(uSize);
  lua_pushlstring(L, pData ? pData : "", uSize);
  return 1;
}

int l_PostHTTPStatus(lua_State* L)
{
  if (!s_pPost)
    return 0;
  const char* pText = nullptr;
  // Has to come before the text is pushed, because this call fills pText. If it stays null,
  // lua_pushstring pushes nil, so there are still two results.
  LuaPushUInt(L, s_pPost->GetHttpStatus(&pText));
  lua_pushstring(L, pText);
  return 2;
}

int l_PostSysErr(lua_State* L)
{
  if (!s_pPost)
    return 0;
  char text[512];
  // Goes in as the buffer's size and comes back as the length, whose last byte is not pushed: 6
  // gives 5 characters. Zero is handled apart, since 0 - 1 would wrap around.
  uint32_t uLength = sizeof(text);
  LuaPushUInt(L, s_pPost->GetSysError(text, uLength));
  lua_pushlstring(L, text, uLength ? uLength - 1 : 0);
  return 2;
}

// Dropping the request frees the slot, which l_PostBegin requires; without a post it does nothing.
int l_PostEnd(lua_State*)
{
  s_pPost.reset();
  return 0;
}

// The entries whose key and value are strings or numbers, as texts.
StringMap CollectReportFields(lua_State* L)
{
  StringMap fields;
  // A nil key starts the traversal. Each lua_next replaces the key on top with the next key and
  // its value, so every pass has to leave just the key behind.
  lua_pushnil(L);
  while (lua_next(L, 1)) {
    int nKey = lua_type(L, -2), nValue = lua_type(L, -1);
    bool bText = (nKey == LUA_TSTRING || nKey == LUA_TNUMBER) && (nValue == LUA_TSTRING || nValue == LUA_TNUMBER);
    if (bText) {
      lua_pushvalue(L, -2);  // a copy: converting the key itself would confuse lua_next
      // With the copy on top, the value is at -2. Converting the value in place is harmless
      // because it is popped afterwards. A number key 1 and a string key "1" become the same
      // field, and the one visited last stays.
      fields[lua_tostring(L, -1)] = lua_tostring(L, -2);
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  return fields;
}

void AddAttachment(const StringMap& fields, const char* pKey, const char* pField, const char* pType, uint32_t uMode,
                   std::vector<Corvel::BugReportParam>& out)
{
  // A field that is missing or empty means no attachment and is not an error.
  auto it = fields.find(pKey);
  if (it == fields.end() || it->second.empty())
    return;
  Corvel::BugReportParam part{pField, it->second, pType, nullptr};
  Corvel::ErrorCategory err = Corvel::FS::GetRoot() ? Corvel::FS::Open(part.block, it->second.c_str(), uMode)
                                                    : Corvel::Err::NotReady;
  CR_CHECK_ERROR(err);
  out.push_back(part);
}

// No arguments or a missing required field gives false with a reported error; an argument that is
// no table gives no results.
int l_ReportBugBegin(lua_State* L)
{
  if (s_pReport) {
    ConsoleError(kOneReport);
    return 0;
  }
  if (lua_gettop(L) == 0) {
    LuaReportFuncError(L, "Pelgin::l_ReportBugBegin", "lua_gettop(L) > 0");
    return LuaPushBool(L, 0);
  }
  if (!lua_istable(L, 1))
    return 0;
  StringMap fields = CollectReportFields(L);
  static const char* const s_Required[][2] = {{"summary", "*pchSummary"}, {"category", "*pchCategory"},
                                              {"project", "*pchProject"}, {"description", "*pchDescription"}};
  // Looking a field up with [] adds it as an empty text when it is missing, so absent and empty
  // count the same. The optional fields below rely on this too: without a "reporter", an empty
  // string is passed.
  for (const auto& required : s_Required)
    if (fields[required[0]].empty()) {
      LuaReportFuncError(L, "Pelgin::l_ReportBugBegin", required[1]);
      return LuaPushBool(L, 0);
    }
  using namespace Corvel::FS;
  std::vector<Corvel::BugReportParam> attachments;
  AddAttachment(fields, "image", "file", "binary", OPEN_READ | OPEN_SHARE_READ | OPEN_RAW, attachments);
  AddAttachment(fields, "save", "file2", "application", OPEN_READ | OPEN_SHARE_READ | OPEN_RAW, attachments);
  // Unlike the other two, the log is opened with shared writing, so a log that is still being
  // written can be attached.
  AddAttachment(fields, "log", "file3", "text/plain", OPEN_READ | OPEN_SHARE_READ | OPEN_SHARE_WRITE | OPEN_RAW,
                attachments);
  s_pReport.reset(Corvel::CreateBugReport(fields["reporter"].c_str(), fields["summary"].c_str(),
                                          fields["category"].c_str(), fields["project"].c_str(),
                                          fields["description"].c_str(), fields["handler"].c_str(),
                                          fields["priority"].c_str(), attachments));
  return LuaPushBool(L, 1);
}

int l_ReportBetaBugBegin(lua_State* L)
{
  if (s_pReport) {
    ConsoleError(kOneReport);
    return 0;
  }
  // The fifth text is optional: with exactly four arguments it stays empty. Any other count goes
  // to the five-argument reader, and an error from it ends the call with no results.
  const char* a[5] = {nullptr, nullptr, nullptr, nullptr, ""};
  LuaArgsResult r = lua_gettop(L) == 4
                        ? LuaReadArgs<const char*, const char*, const char*, const char*>(L, &a[0], &a[1], &a[2], &a[3])
                        : LuaReadArgs<const char*, const char*, const char*, const char*, const char*>(
                              L, &a[0], &a[1], &a[2], &a[3], &a[4]);
  if (r.pError)
    return 0;
  s_pReport.reset(Corvel::CreateBetaBugReport(a[0], a[1], a[2], a[3], a[4]));
  return LuaPushBool(L, 1);
}

// Unlike l_PostStatus it always returns two booleans: without a report both are false, the same as
// for one that finished without failing.
int l_ReportBugStatus(lua_State* L)
{
  LuaPushBool(L, s_pReport && s_pReport->IsRunning());
  return 1 + LuaPushBool(L, s_pReport && s_pReport->IsFailed());
}

int l_ReportBugEnd(lua_State*)
{
  s_pReport.reset();
  return 0;
}

// Walked by a range loop in RegisterWebLua, so it needs no null pair at its end.
const luaL_Reg s_WebFunctions[] = {
    {"DownloadBeginMemory", &LuaGuarded<l_DownloadBeginMemory>},
    {"DownloadBeginFile", &LuaGuarded<l_DownloadBeginFile>},
    {"DownloadSize", &l_DownloadSize},
    {"DownloadStatus", &l_DownloadStatus},
    {"DownloadEndMemory", &LuaGuarded<l_DownloadEndMemory>},
    {"DownloadEndFile", &LuaGuarded<l_DownloadEndFile>},
    {"PostBegin", &LuaGuarded<l_PostBegin>},
    {"PostStatus", &l_PostStatus},
    {"PostBuffer", &l_PostBuffer},
    {"PostHTTPStatus", &l_PostHTTPStatus},
    {"PostSysErr", &l_PostSysErr},
    {"PostEnd", &l_PostEnd},
    {"ReportBugBegin", &LuaGuarded<l_ReportBugBegin>},
    {"ReportBetaBugBegin", &LuaGuarded<l_ReportBetaBugBegin>},
    {"ReportBugStatus", &l_ReportBugStatus},
    {"ReportBugEnd", &l_ReportBugEnd},
};

} // namespace

void RegisterWebLua(lua_State* L)
{
  for (const luaL_Reg& f : s_WebFunctions)
    lua_register(L, f.name, f.func);
}

// Only the slot changes: the old downloader is not stopped and s_bDownloadActive stays as it was,
// which is why BeginDownload and EndDownload handle these themselves.
Corvel::RCPtr<Corvel::IDownloader>& SetActiveDownloader(Corvel::IDownloader* pDownloader)
{
  s_Download = pDownloader;
  return s_Download;
}

void SetWebVersionText(const char* pText)
{
  // Null counts as an empty text. The cached agent is cleared with it, or later downloads would go
  // on sending the old version.
  s_VersionText = pText ? pText : "";
  s_Agent.clear();
}

void EndWebTransfers()
{
  // EndDownload also deletes the temporary file, so it runs only for a download begun by a script.
  // The slot is released either way, because SetActiveDownloader can fill it without raising the
  // flag.
  if (s_bDownloadActive)
    EndDownload();
  SetActiveDownloader(nullptr);
  s_pPost.reset();
  s_pReport.reset();
}

} // namespace Pelgin
