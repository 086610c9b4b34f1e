// Room for very large buffers (a file's bytes or base64 crossing the bridge), reserved so that
// filling it costs few page faults.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// For buffers of many megabytes, asks the kernel to back them with huge pages where it offers
// them (one fault per 2 MB instead of one per 4 KB). A hint: nothing changes when it is refused.
void adviseHugePages(void* data, size_t size);

// False when a buffer of that many bytes could never be held: more than the machine's memory.
// Reads check it before allocating, since an allocation that size may succeed on an overcommitting
// kernel and only fail, fatally, while it is filled.
bool fitsInMemory(uint64_t bytes);

// After a buffer of many megabytes has been freed (a large script message), gives the freed heap
// back to the system a moment later, once for a burst of them. glibc raises its mmap threshold
// after freeing a large mapped block, so later buffers of that size come from the heap, and the
// process would otherwise keep its high-water mark. Call on the main thread.
void releaseFreedMemorySoon();

// text.reserve(capacity), with the advice for a large capacity.
void reserveLargeText(std::string& text, size_t capacity);
// bytes.reserve(capacity), with the advice for a large capacity.
void reserveLargeBytes(std::vector<uint8_t>& bytes, size_t capacity);

}  // namespace platform
