// Form bodies: url-encoded variables, or a multipart form built in one
// buffer with the files copied into it once.
#include "Corvel/web/webRequest.h"

#include <cstring>
#include <new>

#include "Corvel/core/crChannels.h"
#include "Corvel/os/osRandom.h"

namespace Corvel {

namespace {

// A byte range of the body that came from a caller (a value or a file).
struct Payload
{
  // Offsets rather than pointers, so that they stay right if the body moves while it grows.
  size_t uOffset, uSize;
};

// Finds the boundary by one of its rarer bytes ('v' of the fixed text, the
// twelfth byte), which memchr skips to at memory speed.
bool Contains(const char* pData, size_t uSize, const std::string& needle)
{
  size_t m = needle.size();
  if (m == 0 || uSize < m)
    return false;
  // Index of the byte that memchr looks for: 11 for the fixed boundary of 27 characters, the last
  // byte for needles of up to 11.
  size_t k = m > 11 ? 11 : m - 1;
  const char* p = pData + k;
  // One past the last place where that byte can stand with the rest of the needle still inside the
  // data, which keeps memcmp in range. If data and needle both have 27 bytes, pEnd is at 27 - 15 =
  // 12 and index 11 is the one candidate.
  const char* pEnd = pData + uSize - (m - 1 - k);
  while (p < pEnd) {
    p = static_cast<const char*>(memchr(p, needle[k], size_t(pEnd - p)));
    if (!p)
      return false;
    if (memcmp(p - k, needle.data(), m) == 0)
      return true;
    ++p;
  }
  return false;
}

// Field and file names sit between quotes on a header line.
std::string QuotedName(const std::string& name)
{
  std::string out;
  // A quote would end the name early and a CR or LF the header line. A percent sign is left as it
  // is.
  for (char c : name)
    out += c == '"' ? "%22" : c == '\r' ? "%0D" : c == '\n' ? "%0A" : std::string(1, c);
  return out;
}

std::string UrlEncodedBody(const std::vector<WebPair>& vars)
{
  std::string body;
  for (const WebPair& v : vars) {
    // Works as the test for the first pair because each pair adds at least its '='. The pairs (a,
    // "1 2") and (b, "") give "a=1%202&b=".
    if (!body.empty())
      body += '&';
    body += PercentEncode(v.first) + "=" + PercentEncode(v.second);
  }
  return body;
}

// A form being built. The payloads index into the body, so both are cleared and filled together.
struct Multipart
{
  std::string body, boundary;
  std::vector<Payload> payloads;
  uint32_t uLimit;
};

bool AddVariable(Multipart& form, const WebPair& var)
{
  std::string head = "--" + form.boundary + "\nContent-disposition: form-data; name=\"" + QuotedName(var.first) +
                     "\"\n\n";
  // Checked before anything is appended; the 1 is the newline after the value. A body that would
  // reach uLimit exactly is refused as well.
  if (form.body.size() + head.size() + var.second.size() + 1 >= form.uLimit)
    return false;
  form.body += head;
  // Recorded between head and value, when the body's size is the offset at which the value starts.
  form.payloads.push_back({form.body.size(), var.second.size()});
  form.body += var.second;
  form.body += '\n';
  return true;
}

bool AddFile(Multipart& form, const BugReportParam& file)
{
  uint32_t uSize = file.block->GetSize();
  std::string head = "--" + form.boundary + "\nContent-disposition: form-data; name=\"" + QuotedName(file.name) +
                     "\"; filename=\"" + QuotedName(file.filename) + "\"\nContent-type: " + file.contentType +
                     "\nContent-Transfer-Encoding: binary\n\n";
  // The sum is made in 64 bits so that a large file can't wrap it and slip under the limit.
  uint64_t uNeed = uint64_t(form.body.size()) + head.size() + uSize + 1;
  if (uNeed >= form.uLimit) {
    CR_PRINT(g_chDebug, "WebRequest: required size: %d, allocated size: %d, file: %s (%d)\n", int(uNeed),
             int(form.uLimit), file.name.c_str(), int(uSize));
    return false;
  }
  form.body += head;
  size_t uAt = form.body.size();
  // A block that offers its memory is appended directly; for others the body is extended first and
  // Read fills the new space. A nonzero result from Read drops the whole form.
  if (const char* pMemory = static_cast<const char*>(file.block->GetMemory())) {
    form.body.append(pMemory, uSize);
  } else {
    form.body.resize(uAt + uSize);
    if (uSize && file.block->Read(0, &form.body[uAt], uSize))
      return false;
  }
  form.payloads.push_back({uAt, uSize});
  form.body += '\n';
  return true;
}

bool BuildMultipart(Multipart& form, const std::vector<WebPair>& vars, const std::vector<BugReportParam>& files)
{
  // MakeMultipart may call this several times on the same form, so whatever an earlier try built
  // has to go first.
  form.body.clear();
  form.payloads.clear();
  for (const WebPair& v : vars)
    if (!AddVariable(form, v))
      return false;
  for (const BugReportParam& f : files)
    if (f.block && !AddFile(form, f))
      return false;
  std::string closing = "--" + form.boundary + "--\n";
  if (form.body.size() + closing.size() >= form.uLimit)
    return false;
  form.body += closing;
  return true;
}

bool BoundaryInPayload(const Multipart& form)
{
  // Only values and file contents are searched, since the body as a whole contains the boundary in
  // its own delimiter lines.
  for (const Payload& p : form.payloads)
    if (Contains(form.body.data() + p.uOffset, p.uSize, form.boundary))
      return true;
  return false;
}

std::string RandomSuffix()
{
  uint8_t aBytes[8];
  // Without random bytes the suffix is empty and the boundary is the fixed text again. The next
  // try then collides as before, until MakeMultipart gives up after its eighth.
  if (!OS::GetRandomBytes(aBytes, sizeof(aBytes)))
    return std::string();
  std::string suffix;
  for (uint8_t u : aBytes)
    suffix += "0123456789abcdef"[u >> 4], suffix += "0123456789abcdef"[u & 15];
  return suffix;
}

// The multipart body; a boundary that a value or file holds gets a random
// suffix and the form is built again.
bool MakeMultipart(Multipart& form, const std::vector<WebPair>& vars, const std::vector<BugReportParam>& files)
{
  form.boundary = kFormBoundary;
  for (int nTry = 0; nTry < 8; ++nTry) {
    if (!BuildMultipart(form, vars, files))
      return false;
    if (!BoundaryInPayload(form))
      return true;
    // Eight random bytes add 16 hex digits, making a boundary of 27 + 16 = 43 characters. It
    // changes the size of each part, so the form is rebuilt and its limit checked anew.
    form.boundary = std::string(kFormBoundary) + RandomSuffix();
  }
  return false;
}

} // namespace

// CreateWebRequest joins headers with '\n' and CWebRequest::Run splits them there again, so a line
// break inside a name or value would turn into an extra header.
bool IsValidHeader(const std::string& name, const std::string& value)
{
  return name.find_first_of("\r\n") == std::string::npos && value.find_first_of("\r\n") == std::string::npos;
}

std::string PercentEncode(const std::string& text)
{
  static const char s_Hex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    // char may be signed; as an unsigned byte, 0xE9 shifts to 14 and gives "%E9" instead of a
    // negative index.
    uint8_t u = uint8_t(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += s_Hex[u >> 4];
      out += s_Hex[u & 15];
    }
  }
  return out;
}

CWebRequest* CreateWebRequest(const char* pUrl, const std::vector<WebPair>& vars,
                              const std::vector<BugReportParam>& files, const std::vector<WebPair>& headers,
                              uint32_t uResponseCapacity, uint32_t uMaxPostSize)
{
  try {
    std::string headerText;
    for (const WebPair& h : headers) {
      if (!IsValidHeader(h.first, h.second))
        return nullptr;
      headerText += h.first + ": " + h.second + "\n";
    }
    Multipart form;
    form.uLimit = uMaxPostSize ? uMaxPostSize : kDefaultMaxPostSize;
    // The list alone decides the format: files that all lack a block still produce a multipart
    // form.
    if (files.empty()) {
      form.body = UrlEncodedBody(vars);
    } else {
      // Accepted bodies stay below uLimit, so parts are appended without the buffer moving, and a
      // failed allocation shows up here, before any file is read.
      form.body.reserve(size_t(form.uLimit) + 1024);
      if (!MakeMultipart(form, vars, files))
        return nullptr;
    }
    // A null boundary makes Run announce a url-encoded body. The body is passed as empty here and
    // swapped in below.
    CWebRequest* pRequest = new CWebRequest(pUrl, "POST", uResponseCapacity, "Corvel", 0, nullptr,
                                            form.boundary.empty() ? nullptr : form.boundary.c_str(),
                                            headerText.c_str(), -1);
    pRequest->AdoptBody(form.body);  // the built body is not copied again
    if (!pRequest->IsValid()) {
      delete pRequest;
      return nullptr;
    }
    return pRequest;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

CWebRequest* CreateBugReport(const char*, const char*, const char*, const char*, const char*, const char*,
                             const char*, const std::vector<BugReportParam>&)
{
  CR_PRINT(g_chDebug, "bug report not sent: no report back end");
  return nullptr;
}

CWebRequest* CreateBetaBugReport(const char*, const char*, const char*, const char*, const char*)
{
  CR_PRINT(g_chDebug, "bug report not sent: no report back end");
  return nullptr;
}

} // namespace Corvel
