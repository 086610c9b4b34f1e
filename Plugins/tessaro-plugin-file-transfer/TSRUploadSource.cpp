#include "TSRUploadSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {
// Pieces that stay in the processor's cache while they are searched.
constexpr size_t kSearchPieceSize = 256 * 1024;

// The C library's search skips ahead by the needle's length on bytes that cannot be in it: the
// search costs less than the reading of the file.
bool holdsIn(std::string_view haystack, const std::string& needle) {
    return memmem(haystack.data(), haystack.size(), needle.data(), needle.size()) != nullptr;
}
}  // namespace

std::shared_ptr<TSRUploadSource> TSRUploadSource::fromBytes(std::string bytes) {
    auto source = std::make_shared<TSRUploadSource>();
    source->size = bytes.size();
    source->bytes = std::move(bytes);
    return source;
}

std::shared_ptr<TSRUploadSource> TSRUploadSource::fromFile(const std::string& path, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    const bool ok = fd >= 0 && fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    if (!ok) error = fd < 0 ? strerror(errno) : "Is a directory";
    if (fd >= 0) ::close(fd);
    if (!ok) return nullptr;
    auto source = std::make_shared<TSRUploadSource>();
    source->path = path;
    source->size = static_cast<uint64_t>(st.st_size);
    return source;
}

bool TSRUploadSource::holds(const std::string& needle) const {
    if (path.empty()) return holdsIn(bytes, needle);
    if (needle.empty()) return true;
    platform::http::StreamedBody file;
    file.appendFile(path, size);
    auto stream = file.open();
    // Each window keeps the last needle-1 bytes of the one before, so a match across pieces is found.
    std::vector<char> window(needle.size() - 1 + kSearchPieceSize);
    size_t kept = 0;
    for (;;) {
        long n = stream->read(window.data() + kept, kSearchPieceSize);
        if (n <= 0) return false;  // a file that cannot be read is refused when it is sent
        size_t filled = kept + static_cast<size_t>(n);
        if (holdsIn(std::string_view(window.data(), filled), needle)) return true;
        kept = std::min(filled, needle.size() - 1);
        memmove(window.data(), window.data() + filled - kept, kept);
    }
}

void TSRUploadSource::moveInto(platform::http::StreamedBody& body) {
    if (path.empty()) body.appendBytes(std::move(bytes));
    else body.appendFile(path, size);
}
