// The status and error text tables.
#include "Corvel/web/webTexts.h"

#include <cstring>
#include <iterator>

namespace Corvel {

namespace {

// Turns numeric HTTP status codes and WinINet error codes into fixed English sentences. Two
// constant tables pair a code with its text, and one linear search, Find, serves both lookups,
// which differ only in what they do with a miss: the status lookup substitutes a general text, the
// error lookup passes the null on. Lengths go back through a reference parameter and include the
// terminating zero. The tables are read-only and nothing is allocated, so lookups share no
// changing state and the returned pointers stay valid for the whole run.
struct CodeText
{
  // Compared for equality alone, so rows may stand in any order; the ascending order helps
  // reading, but no lookup relies on it.
  uint32_t uCode;
  // Points to a string literal, which lives as long as the program, so neither the table nor a
  // caller frees it. It must not be null, since Find passes a match straight to strlen.
  const char* pText;
};

// A code without a row, such as 306 or 416, is no failure: HttpStatusText falls back to its
// general text. Row 0 is an ordinary entry, so a status of zero yields "No HTTP status." and not
// the fallback. Long texts are split into adjacent literals that are joined with nothing between
// them, so the space between two words has to stand inside one of the pieces. A new row needs no
// other change, as the search takes its bounds from the array.
const CodeText s_Status[] = {
    {0, "No HTTP status."},
    {100, "The request can be continued."},
    {101, "The server has switched protocols in an upgrade header."},
    {200, "The request completed successfully."},
    {201, "The request has been fulfilled and resulted in the creation of a new resource."},
    {202, "The request has been accepted for processing, but the processing has not been completed"},
    {203, "The returned meta information in the entity-header is not the definitive set available from the origin "
          "server"},
    {204, "The server has fulfilled the request, but there is no new information to send back"},
    {205, "The request has been completed, and the client program should reset the document view that caused the "
          "request to be sent to allow the user to easily initiate another input action"},
    {206, "The server has fulfilled the partial GET request for the resource"},
    {300, "The server couldn't decide what to return"},
    {301, "The requested resource has been assigned to a new permanent URI (Uniform Resource Identifier), and any "
          "future references to this resource should be done using one of the returned URIs"},
    {302, "The requested resource resides temporarily under a different URI (Uniform Resource Identifier)"},
    {303, "The response to the request can be found under a different URI (Uniform Resource Identifier) and should "
          "be retrieved using a GET HTTP verb on that resource"},
    {304, "The requested resource has not been modified"},
    {305, "The requested resource must be accessed through the proxy given by the location field"},
    {307, "The redirected request keeps the same HTTP verb. HTTP/, \"., \" behavior"},
    {400, "The request could not be processed by the server due to invalid syntax"},
    {401, "The requested resource requires user authentication"},
    {402, "Not currently implemented in the HTTP protocol"},
    {403, "The server understood the request, but is refusing to fulfill it"},
    {404, "The server has not found anything matching the requested URI (Uniform Resource Identifier)"},
    {405, "The HTTP verb used is not allowed"},
    {406, "No responses acceptable to the client were found"},
    {407, "Proxy authentication required"},
    {408, "The server timed out waiting for the request"},
    {409, "The request could not be completed due to a conflict with the current state of the resource. The user "
          "should resubmit with more information"},
    {410, "The requested resource is no longer available at the server, and no forwarding address is known"},
    {411, "The server refuses to accept the request without a defined content length"},
    {412, "The precondition given in one or more of the request header fields evaluated to false when it was tested "
          "on the server"},
    {413, "The server is refusing to process a request because the request entity is larger than the server is "
          "willing or able to process"},
    {414, "The server is refusing to service the request because the request URI (Uniform Resource Identifier) is "
          "longer than the server is willing to interpret"},
    {415, "The server is refusing to service the request because the entity of the request is in a format not "
          "supported by the requested resource for the requested method"},
    {449, "The request should be retried after doing the appropriate action"},
    {500, "The server encountered an unexpected condition that prevented it from fulfilling the request"},
    {501, "The server does not support the functionality required to fulfill the request"},
    {502, "The server, while acting as a gateway or proxy, received an invalid response from the upstream server it "
          "accessed in attempting to fulfill the request"},
    {503, "The service is temporarily overloaded"},
    {504, "The request was timed out waiting for a gateway"},
    {505, "The server does not support, or refuses to support, the HTTP protocol version that was used in the "
          "request message"},
};

// The codes run in blocks with gaps: 12035, 12051, 12058 to 12109, 12113 to 12129 and 12139 to
// 12149 have no row and so no text. A code minus 12001 therefore can't serve as an index, since it
// goes wrong from the 35th row on, which holds 12036; the table has to be searched. The number of
// rows is also what WininetErrorTextCount reports, so adding or removing one changes that result.
const CodeText s_Errors[] = {
    {12001, "No more handles could be generated at this time."},
    {12002, "The request has timed out."},
    {12003, "An extended error was returned from the server. This is typically a string or buffer containing a "
            "verbose error message. Call InternetGetLastResponseInfo to retrieve the error text."},
    {12004, "An internal error has occurred."},
    {12005, "The URL is invalid."},
    {12006, "The URL scheme could not be recognized, or is not supported."},
    {12007, "The server name could not be resolved."},
    {12008, "The requested protocol could not be located."},
    {12009, "A request to query or set an option named an invalid option value."},
    {12010, "The length given for an option is wrong for the type of that option."},
    {12011, "The option can only be queried, not set."},
    {12012, "The Internet function support is being shut down or unloaded."},
    {12013, "The connection to the FTP server could not be completed because the user name is incorrect."},
    {12014, "The connection to the FTP server could not be completed because the password is incorrect."},
    {12015, "The connection to and log-on to the FTP server failed."},
    {12016, "The requested operation is invalid."},
    {12017, "The operation was canceled, usually because its handle was closed before the operation completed."},
    {12018, "The type of handle given is incorrect for this operation."},
    {12019, "The operation cannot be carried out because the handle given is not in the correct state."},
    {12020, "The request cannot be made through a proxy."},
    {12021, "A required registry value could not be located."},
    {12022, "A required registry value was located but has the wrong type or an invalid value."},
    {12023, "Direct network access cannot be made at this time."},
    {12024, "An asynchronous request could not be made because a context value of zero was given."},
    {12025, "An asynchronous request could not be made because no callback function has been set."},
    {12026, "The operation could not be completed because one or more requests are pending."},
    {12027, "The format of the request is invalid."},
    {12028, "The requested item could not be located."},
    {12029, "The attempt to connect to the server failed."},
    {12030, "The connection with the server has been terminated."},
    {12031, "The connection with the server has been reset."},
    {12032, "The request needs to be made again."},
    {12033, "The request to the proxy was invalid."},
    {12034, "A user interface or another blocking operation has been requested."},
    {12036, "The request failed because the handle already exists."},
    {12037, "The date of the server's SSL certificate is bad: the certificate has expired."},
    {12038, "The common name of the server's SSL certificate does not match the host name requested."},
    {12039, "The connection moves from an unsecured to a secured one because of a redirection."},
    {12040, "The connection moves from a secured to an unsecured one because of a redirection."},
    {12041, "The content is not entirely secure: some of it may have come from unsecured servers."},
    {12042, "The application is posting and changing several lines of text on a server that is not secure."},
    {12043, "The application is posting data to a server that is not secure."},
    {12044, "The server requests client authentication."},
    {12045, "The certificate authority that issued the server's certificate is not known."},
    {12046, "Client authorization is not set up on this computer."},
    {12047, "The application could not start an asynchronous thread."},
    {12048, "The redirection could not be followed because the scheme changed."},
    {12049, "Another thread has a password dialog box open."},
    {12050, "The dialog box should be shown again."},
    {12052, "Data submitted over a secured connection is being redirected to an unsecured one."},
    {12053, "The request needs a CD-ROM in the drive to locate the resource."},
    {12054, "The requested resource needs Fortezza authentication."},
    {12055, "The SSL certificate contains errors."},
    {12056, "The revocation state of the SSL certificate could not be checked."},
    {12057, "Checking the revocation of the SSL certificate failed."},
    {12110, "The operation cannot be made on the FTP session because another operation is in progress."},
    {12111, "The FTP operation was not completed because the session was aborted."},
    {12112, "Passive mode is not available on the server."},
    {12130, "An error was found while parsing the data returned by the Gopher server."},
    {12131, "The request must be made for a file locator."},
    {12132, "An error was found while receiving data from the Gopher server."},
    {12133, "The end of the data has been reached."},
    {12134, "The locator given is not valid."},
    {12135, "The type of the locator is not correct for this operation."},
    {12136, "The operation can only be made against a Gopher+ server, or with a locator naming a Gopher+ operation."},
    {12137, "The requested attribute could not be located."},
    {12138, "The type of the locator is unknown."},
    {12150, "The requested header could not be located."},
    {12151, "The server did not return any headers."},
    {12152, "The server response could not be parsed."},
    {12153, "The header given is invalid."},
    {12154, "The request made to query the headers is invalid."},
    {12155, "The header could not be added because it already exists."},
    {12156, "The redirection failed: the scheme changed, or every attempt to redirect failed."},
    {12157, "The secure channel could not be set up: the SSL or TLS negotiation failed."},
    {12158, "The file could not be cached."},
    {12159, "The required protocol stack is not loaded."},
    {12160, "The HTTP request was not redirected."},
    {12161, "The HTTP cookie needs confirmation."},
    {12162, "The HTTP cookie was declined by the server."},
    {12163, "The Internet connection has been lost."},
    {12164, "The web site or server named is unreachable."},
    {12165, "The proxy server named cannot be reached."},
    {12166, "The automatic proxy configuration script has an error."},
    {12167, "The automatic proxy configuration script could not be downloaded."},
    {12168, "The redirection needs the user's confirmation."},
    {12169, "The SSL certificate is invalid."},
    {12170, "The SSL certificate was revoked."},
    {12171, "The function failed because of a security check."},
    {12172, "The Internet functions have not been initialized."},
    {12173, "The request needs the user to sign in with an account."},
    {12174, "The log-on attempt failed; the body of the response is shown."},
    {12175, "Decoding the content failed."},
};

// Walks the range from pBegin up to, but not including, pEnd and stops at the first row with the
// code, so of two rows with the same code the later one would never be seen. uLength is written on
// both outcomes, hence a caller needn't set it beforehand. An empty range counts as a miss.
const char* Find(const CodeText* pBegin, const CodeText* pEnd, uint32_t uCode, uint32_t& uLength)
{
  for (const CodeText* p = pBegin; p != pEnd; ++p)
    if (p->uCode == uCode) {
      // The extra one counts the terminating zero, so the value is the number of bytes that make a
      // complete C string: "The URL is invalid." has 19 characters and gives 20. It is measured at
      // each call, so an edited text has no stored length to keep in step.
      uLength = uint32_t(strlen(p->pText)) + 1;
      return p->pText;
    }
  // Zero can only mean a miss, because even an empty text would report 1 for its terminator.
  // Writing it also stops a length from an earlier lookup from surviving in the caller's variable.
  uLength = 0;
  return nullptr;
}

} // namespace

// Never returns null: a hit gives the table's text, a miss the fallback, and uLength fits
// whichever was chosen. 405 finds its row, while 418 has none and gives the fallback.
const char* HttpStatusText(uint32_t uStatus, uint32_t& uLength)
{
  // std::begin and std::end take the bounds from the array type, so they follow the table as rows
  // come and go.
  if (const char* pText = Find(std::begin(s_Status), std::end(s_Status), uStatus, uLength))
    return pText;
  // Static because its address is returned; an automatic array would be gone once the function
  // ends.
  static const char s_Invalid[] = "Invalid HTTP status";
  // Replaces the 0 that Find left on the miss. sizeof of a character array includes the
  // terminator, 19 + 1 = 20 here, which matches Find's way of counting. Were s_Invalid declared as
  // a pointer, this would give the size of the pointer instead.
  uLength = sizeof(s_Invalid);
  return s_Invalid;
}

// Hands Find's result on without a fallback, so a caller can tell an unknown code from a known one
// and must test for null before using the text. 12002 gives "The request has timed out." with
// length 27; 12035 gives null and 0.
const char* WininetErrorText(uint32_t uCode, uint32_t& uLength)
{
  return Find(std::begin(s_Errors), std::end(s_Errors), uCode, uLength);
}

// Counts rows, not the span of the codes: 93 rows cover 12001 to 12175, so a loop over this many
// codes from 12001 would end at 12093 and miss the later ones. To visit every text, go through the
// whole span and skip the codes for which WininetErrorText returns null.
uint32_t WininetErrorTextCount()
{
  return uint32_t(std::size(s_Errors));
}

} // namespace Corvel
