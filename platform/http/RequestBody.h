// Request bodies of the HTTP client: bytes in memory, or pieces streamed in order from memory and
// from files on disk (multipart uploads), whose length is known before sending.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::http {

// One pass over a body; read on the network thread.
class BodyStream {
public:
    virtual ~BodyStream() = default;
    // Bytes copied into buffer; 0 at the end; -1 when a piece could not be read; kWouldBlock when
    // no byte is there yet: the transfer then waits until the stream calls its wake-up.
    virtual long read(char* buffer, size_t size) = 0;
    static constexpr long kWouldBlock = -2;
    // Set by the client before the first read; may be called from any thread.
    virtual void setWakeup(std::function<void()> wakeup) { (void)wakeup; }
};

class RequestBody {
public:
    virtual ~RequestBody() = default;
    virtual uint64_t length() const = 0;
    // A new pass from the start (each send, and each resend after a redirect).
    virtual std::unique_ptr<BodyStream> open() const = 0;
};

class MemoryBody : public RequestBody {
public:
    explicit MemoryBody(std::string bytes) : bytes_(std::move(bytes)) {}
    const std::string& bytes() const { return bytes_; }
    uint64_t length() const override { return bytes_.size(); }
    std::unique_ptr<BodyStream> open() const override;

private:
    std::string bytes_;
};

class StreamedBody : public RequestBody {
public:
    void appendBytes(std::string bytes);
    // A file streamed from disk when the body is sent; its size is taken now.
    void appendFile(std::string path, uint64_t size);
    uint64_t length() const override { return length_; }
    std::unique_ptr<BodyStream> open() const override;

    struct Piece {
        std::string bytes;
        std::string path;  // set for a file piece
        uint64_t size = 0;
    };

private:
    std::vector<Piece> pieces_;
    uint64_t length_ = 0;
};

}  // namespace platform::http
