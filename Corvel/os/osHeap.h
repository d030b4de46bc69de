// How the process's heap deals with the kernel. By default the C library
// hands freed memory at the top of its heap back to the kernel and serves
// large blocks from their own mappings, so a frame that frees and then
// allocates the same buffers pays for unmapping, mapping and faulting in
// fresh zeroed pages every time; the engine keeps what it took instead.
#pragma once

namespace Corvel::OS {

// Keeps freed memory in the process: large blocks (up to the library's
// limit, 32 MiB) come from the heap rather than their own mappings, and the
// heap is neither trimmed below 1 GiB nor grown by less than 64 MiB at a
// time. Called once at process start, before any thread; false when the
// allocator refused a setting (e.g. a sanitizer's allocator is in use).
bool KeepHeap();

} // namespace Corvel::OS
