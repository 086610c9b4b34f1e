// A response body written straight into a temporary file on the network thread (downloads); the
// file takes its target's place when the body is whole, and is removed otherwise.
#pragma once
#include <memory>
#include <string>

#include "platform/http/HttpClient.h"

namespace platform::http {

class FileSink : public ResponseSink {
public:
    // A new file of a unique name in `folder` (made when missing), written through the descriptor
    // that created it; nullptr when it cannot be made.
    static std::shared_ptr<FileSink> createTemporary(const std::string& folder, const std::string& prefix);
    struct Opened {  // made only by createTemporary
        std::string path;
        int fd;

    private:
        friend class FileSink;
        Opened(std::string p, int f) : path(std::move(p)), fd(f) {}
    };
    explicit FileSink(Opened opened) : path_(std::move(opened.path)), fd_(opened.fd) {}
    // Removes the file unless it was moved to its target.
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    bool write(const char* data, size_t size) override;
    // Closes the file (the transfer has ended) and moves it to `target`; false when it could not
    // be written or moved.
    bool moveTo(const std::string& target);
    const std::string& path() const { return path_; }

private:
    bool close();
    std::string path_;
    int fd_ = -1;
    bool failed_ = false;
    bool moved_ = false;
};

// Moves a finished temporary file to its target, replacing it atomically (a copy then a rename
// when the two are on different file systems); false when it could not be done.
bool moveFileAtomically(const std::string& from, const std::string& to);

}  // namespace platform::http
