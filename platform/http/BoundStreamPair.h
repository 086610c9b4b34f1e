// A bound pair of streams: bytes written to the output end on one thread are read as a request
// body on the network thread, through a buffer of fixed size, so a large body is never held twice.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/http/RequestBody.h"

namespace platform::http {

struct PipeState;

class BoundStreamPair {
public:
    // `length` is the body's announced length (what the request's Content-Length says).
    BoundStreamPair(size_t bufferSize, uint64_t length);

    // The read end, as a request body; it can be read once.
    std::shared_ptr<const RequestBody> inputBody() const { return body_; }

    // The write end. open() fails once the reading side has gone.
    class Output {
    public:
        bool open();
        // Waits for room; the bytes written (all of them), or a negative count when the reading
        // side went away (errorDomain/errorCode then say why).
        long write(const char* data, size_t size);
        void close();
        // The writer cannot give the rest of the body: the reading side fails instead of ending
        // the body short.
        void fail();
        long errorDomain() const { return errorDomain_; }
        long errorCode() const { return errorCode_; }

    private:
        friend class BoundStreamPair;
        std::shared_ptr<PipeState> state_;
        long errorDomain_ = 0;
        long errorCode_ = 0;
    };
    Output& output() { return output_; }
    // The reading side is done with the body (the transfer ended): a writer waiting for room
    // gets an error instead of waiting for ever.
    void closeInput();

private:
    std::shared_ptr<const RequestBody> body_;
    Output output_;
};

}  // namespace platform::http
