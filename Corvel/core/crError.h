// Error categories and the per-thread error text.
// An engine operation that fails returns a category: a pointer to a static
// text, null for success, compared by pointer. SetError also leaves a
// detailed message in the per-thread error text. Thread-safe.
#pragma once

namespace Corvel {

using ErrorCategory = const char*;

namespace Err {
extern const char InvalidFormat[];     // "Invalid Format"
extern const char OutOfMemory[];       // "Out Of Memory"
extern const char FileCorrupt[];       // "File is corrupt"
extern const char InvalidParameter[];  // "Invalid Parameter"
extern const char NotImplemented[];    // "Not Implemented"
} // namespace Err

// Records "category -> details" in the calling thread's error text and
// returns the category. A null format gives "no other information available".
ErrorCategory SetError(ErrorCategory pCategory, const char* pFormat, ...)
    __attribute__((format(printf, 2, 3)));
// The calling thread's error text, or null when it never set one (or all
// slots were taken before it did).
const char* GetThreadErrorText();
// Clears every slot; called once at start-up before other threads exist.
void ClearErrorSlots();

} // namespace Corvel
