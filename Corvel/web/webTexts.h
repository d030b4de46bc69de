// English texts of HTTP status codes and of the HTTP client's error codes.
#pragma once

#include <cstdint>

namespace Corvel {

// The status's text ("Invalid HTTP status" for codes without one); uLength
// gets its length counted with the terminating zero.
const char* HttpStatusText(uint32_t uStatus, uint32_t& uLength);
// The error code's text (12001 to 12175), or null with uLength 0.
const char* WininetErrorText(uint32_t uCode, uint32_t& uLength);
// The number of error codes with a text.
uint32_t WininetErrorTextCount();

} // namespace Corvel
