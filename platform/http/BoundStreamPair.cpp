/*
 * Carries a request body from a writing thread to the network thread through a ring buffer guarded
 * by one mutex. The writer blocks until there is room; the reader waits briefly, then reports
 * kWouldBlock and is called back through the wakeup hook when bytes or the end arrive. Both ends
 * share one PipeState, whose flags end the flow: writerClosed ends the body, writerFailed turns it
 * into an error, and readerGone releases a waiting writer. Hooks run after the mutex is released,
 * since they enter code that takes locks of its own.
 */
#include "platform/http/BoundStreamPair.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace platform::http {
namespace {
// How long a read waits for the writer before the transfer is paused. A writer that keeps up
// refills the buffer within moments: waiting costs less than pausing the transfer and resuming it
// on the wake-up, once for every buffer's worth of the body; a slow writer still pauses it.
constexpr std::chrono::milliseconds kBriefWait{2};
}  // namespace

// The ring buffer between the two ends.
struct PipeState {
    std::mutex mutex;
    std::condition_variable room;
    std::condition_variable data;  // the reader waits briefly for bytes
    std::vector<char> ring;
    size_t head = 0;  // next byte to read
    // Bytes held, from 0 to ring.size(). The write position is derived from head and used, so a
    // full ring and an empty one stay distinct.
    size_t used = 0;
    bool writerClosed = false;
    bool writerFailed = false;
    bool readerGone = false;
    // Set when read() reports kWouldBlock; the next write() or close() clears it, so one pause
    // gets one wakeup.
    bool readerWaiting = false;
    bool opened = false;
    std::function<void()> wakeup;
};

namespace {

void markReaderGone(PipeState& s) {
    std::lock_guard lock(s.mutex);
    s.readerGone = true;
    // Dropping the hook also releases whatever it captured, and the writer has nobody left to
    // wake.
    s.wakeup = nullptr;
    s.room.notify_all();
}

class PipeReader : public BodyStream {
public:
    explicit PipeReader(std::shared_ptr<PipeState> state) : state_(std::move(state)) {}
    ~PipeReader() override { markReaderGone(*state_); }

    void setWakeup(std::function<void()> wakeup) override {
        std::lock_guard lock(state_->mutex);
        state_->wakeup = std::move(wakeup);
    }

    long read(char* buffer, size_t size) override {
        std::unique_lock lock(state_->mutex);
        PipeState& s = *state_;
        if (s.used == 0) s.data.wait_for(lock, kBriefWait, [&] { return s.used > 0 || s.writerClosed; });
        // Tested before the bytes still in the ring, so a failed body stops at once instead of
        // being delivered up to the failure.
        if (s.writerFailed) return -1;
        if (s.used == 0) {
            if (s.writerClosed) return 0;
            s.readerWaiting = true;
            return kWouldBlock;
        }
        size_t n = std::min(size, s.used);
        // A ring of 8 with head 6 and used 5: reading 5 copies 2 bytes from index 6 and 3 from
        // index 0, and head becomes 3.
        size_t first = std::min(n, s.ring.size() - s.head);
        memcpy(buffer, s.ring.data() + s.head, first);
        memcpy(buffer + first, s.ring.data(), n - first);
        s.head = (s.head + n) % s.ring.size();
        s.used -= n;
        s.room.notify_all();
        return static_cast<long>(n);
    }

private:
    std::shared_ptr<PipeState> state_;
};

class PipeBody : public RequestBody {
public:
    PipeBody(std::shared_ptr<PipeState> state, uint64_t length) : state_(std::move(state)), length_(length) {}
    // A body that was never opened has no PipeReader to release the writer, so the body does it
    // too.
    ~PipeBody() override { markReaderGone(*state_); }
    uint64_t length() const override { return length_; }
    std::unique_ptr<BodyStream> open() const override {
        bool first = false;
        {
            std::lock_guard lock(state_->mutex);
            first = !state_->opened;
            state_->opened = true;
        }
        // A second pass (a redirect that resends the body) cannot be had from a pipe.
        if (!first) return std::make_unique<FailingStream>();
        return std::make_unique<PipeReader>(state_);
    }

private:
    struct FailingStream : BodyStream {
        long read(char*, size_t) override { return -1; }
    };
    std::shared_ptr<PipeState> state_;
    uint64_t length_;
};

}  // namespace

BoundStreamPair::BoundStreamPair(size_t bufferSize, uint64_t length) {
    auto state = std::make_shared<PipeState>();
    // At least one byte, because positions are taken modulo the ring's size.
    state->ring.resize(bufferSize == 0 ? 1 : bufferSize);
    body_ = std::make_shared<PipeBody>(state, length);
    output_.state_ = std::move(state);
}

void BoundStreamPair::closeInput() { markReaderGone(*output_.state_); }

bool BoundStreamPair::Output::open() {
    std::lock_guard lock(state_->mutex);
    if (state_->readerGone) {
        errorDomain_ = 1;
        errorCode_ = EPIPE;
        return false;
    }
    return true;
}

long BoundStreamPair::Output::write(const char* data, size_t size) {
    size_t written = 0;
    while (written < size) {
        std::function<void()> wake;
        {
            std::unique_lock lock(state_->mutex);
            PipeState& s = *state_;
            s.room.wait(lock, [&] { return s.readerGone || s.used < s.ring.size(); });
            if (s.readerGone || s.writerClosed) {
                errorDomain_ = 1;  // POSIX
                errorCode_ = EPIPE;
                return -1;
            }
            size_t n = std::min(size - written, s.ring.size() - s.used);
            // A ring of 8 with head 6 and used 1 has its tail at 7: writing 4 puts 1 byte at index
            // 7 and 3 from index 0.
            size_t tail = (s.head + s.used) % s.ring.size();
            size_t first = std::min(n, s.ring.size() - tail);
            memcpy(s.ring.data() + tail, data + written, first);
            memcpy(s.ring.data(), data + written + first, n - first);
            s.used += n;
            written += n;
            // A paused reader has left read() and no longer waits on the condition variable, so
            // the hook is what reaches it.
            if (s.readerWaiting) {
                s.readerWaiting = false;
                wake = s.wakeup;
            } else {
                s.data.notify_one();
            }
        }
        if (wake) wake();
    }
    return static_cast<long>(written);
}

void BoundStreamPair::Output::fail() {
    {
        std::lock_guard lock(state_->mutex);
        // Set before close(), so that a reader woken by close() finds the failure and not a plain
        // end of the body.
        state_->writerFailed = true;
    }
    close();
}

void BoundStreamPair::Output::close() {
    std::function<void()> wake;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->writerClosed) return;
        state_->writerClosed = true;
        state_->data.notify_one();
        if (state_->readerWaiting) {
            state_->readerWaiting = false;
            wake = state_->wakeup;
        }
    }
    if (wake) wake();
}

}  // namespace platform::http
