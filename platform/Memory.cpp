#include "platform/Memory.h"

#include "platform/Dispatch.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

void adviseHugePages(void* data, size_t size) {
    constexpr size_t kLarge = 8 * 1024 * 1024;
    if (size < kLarge) return;
    // Only whole pages inside the buffer.
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t first = (begin + page - 1) / page * page;
    const uintptr_t last = (begin + size) / page * page;
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

bool fitsInMemory(uint64_t bytes) {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return true;  // unknown: the allocation itself decides
    return bytes <= static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

void releaseFreedMemorySoon() {
    // One pending trim at a time; during a burst of large messages that is one per second.
    static bool pending = false;
    if (pending) return;
    pending = true;
    dispatchMainAfter(1.0, [] {
        pending = false;
        malloc_trim(0);
    });
}

void reserveLargeText(std::string& text, size_t capacity) {
    text.reserve(capacity);
    adviseHugePages(text.data(), text.capacity());
}

void reserveLargeBytes(std::vector<uint8_t>& bytes, size_t capacity) {
    bytes.reserve(capacity);
    adviseHugePages(bytes.data(), bytes.capacity());
}

}  // namespace platform
