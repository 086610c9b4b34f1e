/*
 * Collects a body in a uniquely named temporary file and then renames it onto its target. A write
 * or close error sticks in failed_, so moveTo() refuses a file that is not whole. The destructor
 * closes the descriptor and removes a file that was not moved.
 */
#include "platform/http/FileSink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

namespace platform::http {

std::shared_ptr<FileSink> FileSink::createTemporary(const std::string& folder, const std::string& prefix) {
    std::error_code ec;
    // The error is ignored: if the folder cannot be used, mkostemp fails and the caller gets
    // nullptr.
    std::filesystem::create_directories(folder, ec);
    std::string pattern = (std::filesystem::path(folder) / (prefix + "XXXXXX")).string();
    // Written through the descriptor that made it: opening it again with O_TRUNC would have ext4
    // flush the whole body on close (its guard for files replaced by truncation).
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_shared<FileSink>(Opened(std::move(pattern), fd));
}

FileSink::~FileSink() {
    close();
    std::error_code ec;
    if (!moved_) std::filesystem::remove(path_, ec);
}

bool FileSink::write(const char* data, size_t size) {
    if (fd_ < 0) return false;
    while (size > 0 && !failed_) {
        ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            failed_ = true;
            break;
        }
        data += n;
        // A write may take fewer bytes than asked, so the loop goes on with the rest.
        size -= static_cast<size_t>(n);
    }
    return !failed_;
}

bool FileSink::close() {
    if (fd_ >= 0) {
        if (::close(fd_) != 0) failed_ = true;
        fd_ = -1;
    }
    return !failed_;
}

bool FileSink::moveTo(const std::string& target) {
    if (!close() || moved_) return false;
    moved_ = moveFileAtomically(path_, target);
    return moved_;
}

bool moveFileAtomically(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    // A rename cannot cross file systems. The copy goes beside the target first, so the last step
    // is again a rename within one file system and readers do not see half a file.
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
