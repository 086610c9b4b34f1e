/*
 * Turns stored request bodies into sequential reads, from one string or from a list of memory and
 * file pieces. open makes a stream with its own position, so the same body can be sent again from
 * the start. The streams refer to the body's data instead of copying it, so the body must outlive
 * them and must not be appended to while one is in use.
 */
#include "platform/http/RequestBody.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace platform::http {
namespace {

class MemoryStream : public BodyStream {
public:
    explicit MemoryStream(const std::string& bytes) : bytes_(bytes) {}
    long read(char* buffer, size_t size) override {
        // With 10 bytes held and offset_ at 8, a read of 4 copies 2; the next one copies 0, which
        // signals the end.
        size_t n = std::min(size, bytes_.size() - offset_);
        memcpy(buffer, bytes_.data() + offset_, n);
        offset_ += n;
        return static_cast<long>(n);
    }

private:
    const std::string& bytes_;
    size_t offset_ = 0;
};

class PieceStream : public BodyStream {
public:
    explicit PieceStream(const std::vector<StreamedBody::Piece>& pieces) : pieces_(pieces) {}
    ~PieceStream() override { closeFile(); }

    long read(char* buffer, size_t size) override {
        // Loops past finished and empty pieces instead of returning 0 for them, because 0 would
        // end the body early.
        while (index_ < pieces_.size()) {
            const auto& piece = pieces_[index_];
            // Counts against the recorded size, so a file that has grown since is cut off at its
            // announced length.
            uint64_t left = piece.size - offset_;
            if (left == 0) {
                closeFile();
                ++index_;
                offset_ = 0;
                continue;
            }
            size_t n = static_cast<size_t>(std::min<uint64_t>(size, left));
            if (piece.path.empty()) {
                memcpy(buffer, piece.bytes.data() + offset_, n);
            } else {
                // Opened on the first read of its piece and closed before moving on, so a stream
                // holds at most one descriptor.
                if (fd_ < 0) fd_ = ::open(piece.path.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd_ < 0) return -1;
                ssize_t got = ::read(fd_, buffer, n);
                // A file that shrank since its size was taken cannot fill its announced length.
                if (got <= 0) return -1;
                n = static_cast<size_t>(got);
            }
            offset_ += n;
            return static_cast<long>(n);
        }
        return 0;
    }

private:
    void closeFile() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    const std::vector<StreamedBody::Piece>& pieces_;
    size_t index_ = 0;
    uint64_t offset_ = 0;
    int fd_ = -1;
};

}  // namespace

std::unique_ptr<BodyStream> MemoryBody::open() const { return std::make_unique<MemoryStream>(bytes_); }

void StreamedBody::appendBytes(std::string bytes) {
    // The size is read before the move below, which leaves the string's content unspecified.
    length_ += bytes.size();
    Piece piece;
    piece.size = bytes.size();
    piece.bytes = std::move(bytes);
    pieces_.push_back(std::move(piece));
}

void StreamedBody::appendFile(std::string path, uint64_t size) {
    length_ += size;
    Piece piece;
    piece.path = std::move(path);
    piece.size = size;
    pieces_.push_back(std::move(piece));
}

std::unique_ptr<BodyStream> StreamedBody::open() const { return std::make_unique<PieceStream>(pieces_); }

}  // namespace platform::http
