// A response body written straight into a file on the network thread (downloads).
#pragma once
#include <string>

#include "platform/http/HttpClient.h"

namespace platform::http {

class FileSink : public ResponseSink {
public:
    // Creates (or empties) the file now.
    explicit FileSink(std::string path);
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    bool write(const char* data, size_t size) override;
    // Closes the file once the transfer has ended; false when it could not be written.
    bool close();
    const std::string& path() const { return path_; }
    bool opened() const { return fd_ >= 0 || closed_; }

private:
    std::string path_;
    int fd_ = -1;
    bool failed_ = false;
    bool closed_ = false;
};

// Moves a finished temporary file to its target, replacing it atomically (a copy then a rename
// when the two are on different file systems); false when it could not be done.
bool moveFileAtomically(const std::string& from, const std::string& to);

}  // namespace platform::http
