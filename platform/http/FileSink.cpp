#include "platform/http/FileSink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace platform::http {

FileSink::FileSink(std::string path) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    failed_ = fd_ < 0;
}

FileSink::~FileSink() { close(); }

bool FileSink::write(const char* data, size_t size) {
    while (size > 0 && !failed_) {
        ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed_ = true;
            break;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return !failed_;
}

bool FileSink::close() {
    if (fd_ >= 0) {
        if (::close(fd_) != 0) failed_ = true;
        fd_ = -1;
        closed_ = true;
    }
    return !failed_;
}

bool moveFileAtomically(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno != EXDEV) return false;
    std::error_code ec;
    std::string staging = to + ".partial";
    std::filesystem::copy_file(from, staging, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec || ::rename(staging.c_str(), to.c_str()) != 0) {
        std::filesystem::remove(staging, ec);
        return false;
    }
    std::filesystem::remove(from, ec);
    return true;
}

}  // namespace platform::http
