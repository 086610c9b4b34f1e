/*
 * Runs one request and turns what its source reports into delegate events. start() offers the
 * request to a registered protocol class first, then to the disk reader for file: URLs, then to
 * HttpClient; the sources reach the connection through weak pointers and call its deliver...
 * methods. Those pass through deliver(), which posts to the delegate's queue or the main thread
 * and drops events once the connection is cancelled or ended. mutex_ guards delegate_, task_ and
 * protocol_, while the flags are atomic. The queue, buffer size and group are read without the
 * lock, so they must be set before start().
 */
#include "platform/http/UrlConnection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "platform/Dispatch.h"
#include "platform/Url.h"
#include "platform/http/CurlErrors.h"

namespace platform::http {
namespace {

HttpError urlError(int code) {
    HttpError error;
    error.code = code;
    error.description = describeUrlError(code);
    return error;
}

// Hands what a protocol reports to its connection, which may be gone by then.
class ConnectionClient : public UrlProtocolClient {
public:
    explicit ConnectionClient(std::weak_ptr<UrlConnection> connection) : connection_(std::move(connection)) {}
    void didReceiveResponse(const UrlLoadResponse& response, bool) override {
        if (auto c = connection_.lock()) c->deliverResponse(response);
    }
    void didLoadData(std::string data) override {
        if (auto c = connection_.lock()) c->deliverData(std::move(data));
    }
    void didFinishLoading() override {
        if (auto c = connection_.lock()) c->deliverFinish();
    }
    void didFailWithError(int code, const std::string& description) override {
        if (auto c = connection_.lock()) {
            HttpError error;
            error.code = code;
            error.description = description;
            c->deliverFailure(std::move(error));
        }
    }

private:
    // Weak because the connection holds its protocol, and the protocol is given this client: a
    // strong pointer here could close a ring that keeps all three alive.
    std::weak_ptr<UrlConnection> connection_;
};

// file: URLs, read from disk in pieces: a response that is not HTTP, with the file's size.
class FileUrlProtocol : public UrlProtocol {
public:
    using UrlProtocol::UrlProtocol;
    // Does the whole load in one blocking call on the thread startProtocol() dispatched it to:
    // check the file, report the response, then send pieces until the end. A stop that is seen
    // ends the load without a finish or a failure.
    void startLoading() override {
        auto url = Url::parse(request().url);
        std::string path = url ? url->path() : "";
        int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        // open() succeeds on a directory too, so the mode is looked at as well; a directory is
        // then reported as a file that does not exist.
        if (fd < 0 || fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            int code = (fd < 0 && errno == EACCES) ? kUrlErrorNoPermissionsToReadFile : kUrlErrorFileDoesNotExist;
            if (fd >= 0) ::close(fd);
            client()->didFailWithError(code, describeUrlError(code));
            return;
        }
        UrlLoadResponse response;
        response.url = request().url;
        response.isHTTP = false;
        // The size at this moment. Reading goes on to the end of the file, so a file that changes
        // meanwhile delivers another number of bytes than announced.
        response.expectedContentLength = st.st_size;
        client()->didReceiveResponse(response, false);
        constexpr size_t kPiece = 256 * 1024;
        for (;;) {
            // A stop is noticed only here, between pieces; a read already under way still
            // completes and its piece is handed on.
            if (stopped_.load()) break;
            std::string piece(kPiece, '\0');
            ssize_t n = ::read(fd, piece.data(), piece.size());
            // A signal interrupted the read before any byte came, so nothing is lost by asking
            // again.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                ::close(fd);
                client()->didFailWithError(kUrlErrorNoPermissionsToReadFile,
                                           describeUrlError(kUrlErrorNoPermissionsToReadFile));
                return;
            }
            if (n == 0) break;
            // A read may return less than asked, and the last one usually does: 600 KB would come
            // as 256, 256 and 88 KB, then 0 for the end. Without the cut the zero filling would be
            // delivered as file content.
            piece.resize(static_cast<size_t>(n));
            client()->didLoadData(std::move(piece));
        }
        ::close(fd);
        if (!stopped_.load()) client()->didFinishLoading();
    }
    // Called by cancel() on whatever thread that runs, while startLoading() is busy on its own;
    // hence the atomic flag.
    void stopLoading() override { stopped_.store(true); }

private:
    std::atomic<bool> stopped_{false};
};

// Text that does not parse counts as no file URL, so start() sends it on to HTTP.
bool isFileURL(const std::string& text) {
    auto url = Url::parse(text);
    return url && url->isFileURL();
}

// Content-Length tells the decoded length only when no coding is applied.
int64_t expectedLength(const HttpResponse& response) {
    auto coding = response.header("Content-Encoding");
    if (coding && !coding->empty() && *coding != "identity") return -1;
    auto length = response.header("Content-Length");
    if (!length) return -1;
    // stoll throws on text without a leading number and on a value beyond 64 bits. Both become -1,
    // length unknown, so a bad header does not fail the load.
    try {
        return std::stoll(*length);
    } catch (...) {
        return -1;
    }
}

// The body handed to the connection as it arrives, on the network thread. curl hands the body over
// in pieces of at most 16 KB; on a fast stream they are gathered up to the receive buffer's size
// (each piece is an event for the delegate, and a progress event for a page), while a slow stream,
// whose pieces come more than kGatherWindow apart, still gets each piece at once.
class ConnectionSink : public ResponseSink {
public:
    ConnectionSink(std::weak_ptr<UrlConnection> connection, size_t gather)
        : connection_(std::move(connection)), gather_(gather) {}
    bool write(const char* data, size_t size) override {
        auto c = connection_.lock();
        if (!c || c->isCancelled()) return false;
        // Room for a whole gathered piece at once: growing the text piece by piece copied it again
        // at every doubling.
        if (pending_.empty()) pending_.reserve(std::max(gather_, size));
        pending_.append(data, size);
        const auto now = std::chrono::steady_clock::now();
        // With a gather size of 64 KB, 16 KB pieces coming 1 ms apart after a delivery leave
        // together with the fourth. A gather size of 0 makes the first test true for each piece.
        // The time is looked at only when a piece arrives, so what is still held waits for the
        // next write or for flush().
        if (pending_.size() >= gather_ || now - lastDelivery_ >= kGatherWindow) {
            lastDelivery_ = now;
            // The exchange leaves pending_ truly empty, which a plain move does not promise; the
            // test before reserve() depends on it.
            c->deliverData(std::exchange(pending_, std::string()));
        }
        return true;
    }
    // Once the transfer has ended (the network thread is done with this sink).
    void flush() {
        auto c = connection_.lock();
        if (c && !pending_.empty()) c->deliverData(std::exchange(pending_, std::string()));
    }

private:
    static constexpr std::chrono::milliseconds kGatherWindow{20};
    std::weak_ptr<UrlConnection> connection_;
    size_t gather_;
    std::string pending_;
    // Starts at the clock's zero point, so the first piece normally counts as late and goes out at
    // once.
    std::chrono::steady_clock::time_point lastDelivery_{};
};

}  // namespace

// Carries method, URL and headers. startHttp() does not use this form: it sends request_ itself.
UrlLoadRequest urlLoadRequest(const HttpRequest& request) {
    UrlLoadRequest r;
    r.method = request.method;
    r.url = request.url;
    r.headers = request.headers;
    return r;
}

// The connection must be owned by a shared_ptr, as here: the sources get weak_from_this(), and
// deliver() calls shared_from_this(), which throws for an object owned otherwise.
std::shared_ptr<UrlConnection> UrlConnection::create(HttpRequest request,
                                                     std::shared_ptr<UrlConnectionDelegate> delegate) {
    return std::make_shared<UrlConnection>(std::move(request), std::move(delegate));
}

UrlConnection::UrlConnection(HttpRequest request, std::shared_ptr<UrlConnectionDelegate> delegate)
    : request_(std::move(request)), delegate_(std::move(delegate)) {}

UrlConnection::~UrlConnection() = default;

void UrlConnection::start() {
    // The exchange lets only the first call load; a repeated start(), or one after cancel(), does
    // nothing and sends no event.
    if (started_.exchange(true) || cancelled_.load()) return;
    UrlLoadRequest loadRequest = urlLoadRequest(request_);
    if (auto protocolClass = UrlProtocolRegistry::classForRequest(loadRequest)) {
        // The rewrite is optional. Its result goes to the protocol alone, so currentRequest()
        // still returns the request as it was given.
        if (protocolClass->canonicalRequestForRequest)
            loadRequest = protocolClass->canonicalRequestForRequest(loadRequest);
        startProtocol(*protocolClass, loadRequest);
        return;
    }
    if (isFileURL(request_.url)) {
        UrlProtocolClass file;
        file.name = "file";
        file.create = [](UrlLoadRequest r, std::shared_ptr<UrlProtocolClient> client) {
            return std::make_shared<FileUrlProtocol>(std::move(r), std::move(client));
        };
        startProtocol(file, loadRequest);
        return;
    }
    startHttp();
}

void UrlConnection::startProtocol(const UrlProtocolClass& protocolClass, const UrlLoadRequest& request) {
    auto protocol = protocolClass.create(request, std::make_shared<ConnectionClient>(weak_from_this()));
    {
        // Stored before the load is dispatched, so that cancel() can find it and a quick last
        // event cannot clear the field before it is filled. The dispatched task has its own
        // reference, which keeps the protocol alive through startLoading() even when the field is
        // cleared.
        std::lock_guard lock(mutex_);
        protocol_ = protocol;
    }
    // Protocols answer on a thread of the loading service, never on the caller's.
    dispatchBackground([protocol] { protocol->startLoading(); });
}

void UrlConnection::startHttp() {
    // The callbacks hold the connection weakly, so a running transfer does not keep it alive: its
    // owner must, or the remaining reports are dropped.
    std::weak_ptr<UrlConnection> weak = weak_from_this();
    TaskOptions options;
    options.decodeContent = true;
    options.receiveBufferSize = receiveBufferSize_;
    options.connectionGroup = connectionGroup_;
    // Zero or less turns gathering off. A negative long converted to size_t would become huge and
    // hold back nearly the whole body.
    auto sink = std::make_shared<ConnectionSink>(weak, receiveBufferSize_ > 0 ? receiveBufferSize_ : 0);
    options.sink = sink;
    options.response = [weak](const HttpResponse& response) {
        auto c = weak.lock();
        if (!c) return;
        UrlLoadResponse r;
        r.url = response.url;
        r.statusCode = response.statusCode;
        r.headers = response.headers;
        r.expectedContentLength = expectedLength(response);
        c->deliverResponse(std::move(r));
    };
    options.bodySent = [weak](int64_t sent, int64_t total) {
        if (auto c = weak.lock()) c->deliverBodySent(sent, total);
    };
    options.challenge = [weak](const Challenge& challenge) {
        auto c = weak.lock();
        return c ? c->answerChallenge(challenge) : ChallengeAnswer{};
    };
    options.completion = [weak, sink](const std::shared_ptr<HttpTask>&, TaskOutcome&& outcome) {
        auto c = weak.lock();
        if (!c) return;
        // Gathered bytes go out first, on failure too: finish and failure are last events, and
        // deliver() drops whatever comes after one.
        sink->flush();
        if (outcome.error) c->deliverFailure(std::move(*outcome.error));
        else c->deliverFinish();
    };
    // The client is called before mutex_ is taken, because its challenge callback locks the same
    // non-recursive mutex. A request it rejects by throwing becomes an ordinary failure event.
    try {
        auto task = HttpClient::shared()->start(request_, std::move(options));
        std::lock_guard lock(mutex_);
        task_ = std::move(task);
    } catch (const RequestError&) {
        deliverFailure(urlError(kUrlErrorBadURL));
    }
}

// Bypasses deliver() because the handshake needs a value back. Without a queue the delegate is
// asked on the calling thread, not on the main one. With no delegate left, or after cancel(), the
// default answer stands.
ChallengeAnswer UrlConnection::answerChallenge(const Challenge& challenge) {
    ChallengeAnswer answer;
    auto ask = [&] {
        std::shared_ptr<UrlConnectionDelegate> delegate;
        {
            // Only the pointer is copied under the lock; the delegate may call cancel() from its
            // answer, which locks mutex_ too.
            std::lock_guard lock(mutex_);
            delegate = delegate_;
        }
        if (delegate && !cancelled_.load()) answer = delegate->willSendRequestForAuthenticationChallenge(*this, challenge);
    };
    // The handshake waits on the network thread while the delegate's queue answers; that queue
    // never waits for the network thread, so this cannot deadlock.
    if (queue_) queue_->runSync(ask);
    else ask();
    return answer;
}

void UrlConnection::deliver(std::function<void(UrlConnectionDelegate&, UrlConnection&)> event, bool last) {
    if (cancelled_.load()) return;
    auto self = shared_from_this();
    auto run = [self, event = std::move(event), last] {
        // Checked again when the event runs, since cancel() or a last event may have come while it
        // waited in the queue.
        if (self->cancelled_.load() || self->ended_.load()) return;
        std::shared_ptr<UrlConnectionDelegate> delegate;
        {
            std::lock_guard lock(self->mutex_);
            delegate = self->delegate_;
        }
        if (!delegate) return;
        // Set before the call, so that no further event can slip in while the delegate handles the
        // last one.
        if (last) self->ended_.store(true);
        event(*delegate, *self);
        // Letting go of the delegate breaks the ring when it holds this connection. The local copy
        // outlives the lock, so the delegate's destructor does not run under mutex_.
        if (last) {
            std::lock_guard lock(self->mutex_);
            self->delegate_.reset();
            self->task_.reset();
            self->protocol_.reset();
        }
    };
    if (queue_) queue_->post(std::move(run));
    else dispatchMain(std::move(run));
}

void UrlConnection::deliverResponse(UrlLoadResponse response) {
    deliver([response = std::move(response)](UrlConnectionDelegate& d, UrlConnection& c) {
        d.didReceiveResponse(c, response);
    });
}

void UrlConnection::deliverData(std::string data) {
    // mutable allows the text to be moved on to the delegate without a copy; the event runs at
    // most once.
    deliver([data = std::move(data)](UrlConnectionDelegate& d, UrlConnection& c) mutable {
        d.didReceiveData(c, std::move(data));
    });
}

void UrlConnection::deliverBodySent(int64_t sent, int64_t total) {
    deliver([sent, total](UrlConnectionDelegate& d, UrlConnection& c) { d.didSendBodyData(c, sent, total); });
}

void UrlConnection::deliverFinish() {
    deliver([](UrlConnectionDelegate& d, UrlConnection& c) { d.didFinishLoading(c); }, true);
}

void UrlConnection::deliverFailure(HttpError error) {
    deliver([error = std::move(error)](UrlConnectionDelegate& d, UrlConnection& c) { d.didFailWithError(c, error); },
            true);
}

// The flag goes up first, so events still queued are dropped, and the delegate hears of no finish
// or failure.
void UrlConnection::cancel() {
    if (cancelled_.exchange(true)) return;
    std::shared_ptr<HttpTask> task;
    std::shared_ptr<UrlProtocol> protocol;
    std::shared_ptr<UrlConnectionDelegate> delegate;
    {
        // The pointers are moved out under the lock and used after it, so code reached from
        // cancel() or stopLoading() may lock mutex_ itself.
        std::lock_guard lock(mutex_);
        task = std::move(task_);
        protocol = std::move(protocol_);
        delegate = std::move(delegate_);
    }
    if (task) task->cancel();
    if (protocol) protocol->stopLoading();
    // The delegate goes outside the lock (it may hold this connection).
}

}  // namespace platform::http
