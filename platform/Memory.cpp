#include "platform/Memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

void reserveLargeText(std::string& text, size_t capacity) {
    text.reserve(capacity);
    constexpr size_t kHuge = 2 * 1024 * 1024;
    if (text.capacity() < 4 * kHuge) return;
    // Only whole pages inside the buffer; the advice is a hint, so a refusal changes nothing.
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<uintptr_t>(text.data());
    const uintptr_t first = (begin + page - 1) / page * page;
    const uintptr_t last = (begin + text.capacity()) / page * page;
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace platform
