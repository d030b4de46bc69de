// The application's registry record: name and language below the maker's key.
#include <mutex>

#include "Corvel/core/crRegKey.h"
#include "Corvel/core/crSystemInfo.h"

namespace Corvel {

namespace {

// Reads the application's name and language from the registry and caches them in one process-wide
// record guarded by one mutex. GetAppName and GetLanguage always read the registry and refresh the
// cache; the getters built on them try the cache first and store a fallback when nothing usable
// was read. Reading the registry calls GetAppKeyName, which takes the mutex, and the mutex is not
// recursive, so no function may hold it during a read. The application key has to be set before
// the values below it are wanted.
struct RecordCaches
{
  std::mutex lock;
  std::string appKeyName;
  std::string appName;
  std::string language;
  std::string languageOverride;
};

RecordCaches& Caches()
{
  static RecordCaches* s_pCaches = new RecordCaches();  // lives for the process
  return *s_pCaches;
}

// Reads a value of the application key: the first name, else the second
// (the older spelling). Keys that are missing are created on the way.
ErrorCategory ReadRecordValue(const char* pName, const char* pOldName, std::string& out)
{
  // Each key is opened below the one before it. The first failure skips the remaining steps and is
  // returned, with the output text left untouched.
  CRegKey software, maker, app;
  ErrorCategory err = software.Open(GetCurrentUserKey(), "Software", CRegKey::FlagRead);
  if (!err)
    err = maker.Open(software.GetHandle(), "Quillford Games", CRegKey::FlagRead);
  if (!err)
    err = app.Open(maker.GetHandle(), GetAppKeyName().c_str(), CRegKey::FlagRead);
  if (err)
    return err;
  out = app.GetValue(pName);
  // An empty value counts as missing here, so it also leads to the second name.
  if (out.empty())
    out = app.GetValue(pOldName);
  return nullptr;
}

} // namespace

ErrorCategory ReadAppRecordValue(const char* pName, std::string& out)
{
  // There is no older spelling for a free name, so the same name is passed for both lookups.
  return ReadRecordValue(pName, pName, out);
}

std::string GetAppKeyName()
{
  RecordCaches& c = Caches();
  std::lock_guard<std::mutex> guard(c.lock);
  return c.appKeyName;
}

void SetAppKeyName(const char* pName)
{
  RecordCaches& c = Caches();
  std::lock_guard<std::mutex> guard(c.lock);
  c.appKeyName = pName ? pName : "";
  // Both cached values belong to the previous key; if they stayed, the getters would go on
  // returning them. The language override doesn't depend on the key and is kept.
  c.appName.clear();
  c.language.clear();
}

ErrorCategory GetAppName()
{
  std::string name;
  ErrorCategory err = ReadRecordValue("AppName", "appname", name);
  if (!err) {
    RecordCaches& c = Caches();
    std::lock_guard<std::mutex> guard(c.lock);
    c.appName = name;
  }
  return err;
}

ErrorCategory GetLanguage()
{
  std::string language;
  ErrorCategory err = ReadRecordValue("Language", "language", language);
  if (!err) {
    RecordCaches& c = Caches();
    std::lock_guard<std::mutex> guard(c.lock);
    c.language = language;
  }
  return err;
}

std::string GetCachedAppName(bool bAllowEmpty)
{
  RecordCaches& c = Caches();
  {
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.appName.empty())
      return c.appName;
  }
  ErrorCategory err = GetAppName();
  std::lock_guard<std::mutex> guard(c.lock);
  // The key name stands in for a missing name and is cached, so later calls return it without a
  // read. An empty name that the caller allows stays empty, and the next call reads the registry
  // again.
  if (err || (c.appName.empty() && !bAllowEmpty))
    c.appName = c.appKeyName;
  return c.appName;
}

std::string GetCurrentLanguage()
{
  RecordCaches& c = Caches();
  {
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.language.empty())
      return c.language;
  }
  ErrorCategory err = GetLanguage();
  std::lock_guard<std::mutex> guard(c.lock);
  // The fallback is cached too, so the registry isn't tried again until SetAppKeyName or an empty
  // boot language clears it.
  if (err || c.language.empty())
    c.language = "English";
  return c.language;
}

std::string GetEffectiveLanguage()
{
  {
    // The inner scope releases the lock before GetCurrentLanguage takes it again.
    RecordCaches& c = Caches();
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.languageOverride.empty())
      return c.languageOverride;
  }
  return GetCurrentLanguage();
}

void SetLanguageOverride(const char* pLanguage)
{
  RecordCaches& c = Caches();
  std::lock_guard<std::mutex> guard(c.lock);
  c.languageOverride = pLanguage ? pLanguage : "";
}

void SetLanguageFromBoot(const char* pLanguage)
{
  RecordCaches& c = Caches();
  std::lock_guard<std::mutex> guard(c.lock);
  c.language = pLanguage ? pLanguage : "";
}

} // namespace Corvel
