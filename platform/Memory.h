// Room for very large texts (a file's base64 on its way to the page), reserved so that filling it
// costs few page faults.
#pragma once
#include <cstddef>
#include <string>

namespace platform {

// text.reserve(capacity); for many megabytes, also asks the kernel to back the buffer with huge
// pages, where it offers them (one fault per 2 MB instead of one per 4 KB).
void reserveLargeText(std::string& text, size_t capacity);

}  // namespace platform
