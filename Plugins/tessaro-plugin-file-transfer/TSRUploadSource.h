// The file an upload sends: bytes already in memory (a data URL, a filesystem that only answers
// whole reads) or a file on disk, measured when the upload starts and read in bounded pieces while
// the body is sent, so a large file is never held in memory.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/http/RequestBody.h"

struct TSRUploadSource {
    std::string bytes;  // the bytes, when they are in memory
    std::string path;   // else the file they are read from
    uint64_t size = 0;

    static std::shared_ptr<TSRUploadSource> fromBytes(std::string bytes);
    // The regular file at `path` (a directory or a file that cannot be opened for reading is
    // refused, with the reason in `error`).
    static std::shared_ptr<TSRUploadSource> fromFile(const std::string& path, std::string& error);

    // Whether `needle` occurs in the bytes; a file is searched piece by piece.
    bool holds(const std::string& needle) const;
    // Adds the bytes to `body` as one piece; bytes in memory are moved there.
    void moveInto(platform::http::StreamedBody& body);
};
