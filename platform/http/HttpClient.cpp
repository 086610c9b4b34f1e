/*
 * Runs HTTP transfers on one network thread around a curl multi handle and hands their outcomes to
 * the main thread. start() queues a task and wakes the loop; begin() sets up an easy handle,
 * curl's callbacks gather the response in the task's Transfer, and done() either ends the task or
 * takes a redirect back to begin(). Other threads hand work over through queues guarded by the
 * engine's mutex. The callbacks get raw task pointers, which stay valid because the running map
 * owns the task for as long as its handle is in the multi.
 */
#include "platform/http/HttpClient.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Dispatch.h"
#include "platform/http/CurlErrors.h"
#include "platform/http/OpenSslPtr.h"
#include "platform/http/RequestBody.h"
#include "platform/http/Trust.h"

namespace platform::http {

namespace {
constexpr int kMaxRedirects = 16;
// Body bytes sent are reported at least this many apart, or this long apart (seconds).
constexpr int64_t kBodySentStep = 256 * 1024;
constexpr double kBodySentWindow = 0.02;

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// The SSL_CTX of a connection points back at the task that made it, weakly: a kept connection
// outlives its first task.
int taskIndex() {
    // Registered once per process. The callback deletes the heap-allocated weak_ptr when its
    // SSL_CTX is freed, so the pointer lives exactly as long as the context that carries it.
    static int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr,
                                                [](void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
                                                    delete static_cast<std::weak_ptr<HttpTask>*>(ptr);
                                                });
    return index;
}
}  // namespace

// ---- per-transfer state, touched only on the network thread ----
struct HttpTask::Transfer {
    HttpRequest request;  // the current one (changes with redirects)
    // Taken from the current URL in begin(); the trust evaluation and the challenges are made for
    // this name.
    std::string host;
    // Null before begin(), while a redirect decision is pending and after finish(). The loop reads
    // null as nothing to pause or cancel.
    CurlEasyPtr easy;
    CurlSlistPtr headerList;
    std::unique_ptr<BodyStream> stream;
    HttpResponse response;
    bool redirecting = false;  // the response is a redirect: its body stays in memory
    std::string body;
    int redirects = 0;
    // Set by onVerify when it refuses the server; done() passes it on so the error names the
    // reason and not just a failed handshake.
    int tlsError = 0;
    double lastProgress = 0;
    int64_t lastSent = 0;  // the body bytes last reported sent
    // The newest count curl gave. It is at least lastSent, and the difference is what done() still
    // has to report.
    int64_t sentNow = 0;
    int64_t sentTotal = 0;
    double lastSentTime = 0;
    // curl writes its message here during the transfer, so it must stay in place as long as the
    // handle does.
    char errorText[CURL_ERROR_SIZE] = {0};
};

HttpTask::HttpTask(uint64_t identifier, HttpRequest request, TaskOptions options, std::weak_ptr<HttpClient> client)
    : identifier_(identifier), original_(std::move(request)), options_(std::move(options)),
      client_(std::move(client)), transfer_(std::make_unique<Transfer>()) {}

HttpTask::~HttpTask() = default;

void HttpTask::cancel() {
    // The exchange lets just the first of several calls queue a cancel. The flag is set before the
    // task is queued, so begin() and the redirect step notice it too when the task has no running
    // handle.
    if (finished_.load() || cancelRequested_.exchange(true)) return;
    if (auto client = client_.lock()) client->cancel(shared_from_this());
}

// ---- the engine: one multi handle on one thread ----
struct HttpClient::Engine {
    CURLM* multi = nullptr;
    std::thread thread;
    std::mutex mutex;
    std::vector<std::shared_ptr<HttpTask>> toStart;
    std::vector<std::shared_ptr<HttpTask>> toCancel;
    std::vector<std::weak_ptr<HttpTask>> toResume;
    bool stopping = false;
    // Network thread only.
    std::map<CURL*, std::shared_ptr<HttpTask>> running;
    // One share per connection group, made on first use and kept until the engine goes.
    std::map<std::string, CURLSH*> groups;

    Engine() {
        multi = curl_multi_init();
        // Like a browser: a few connections per host, many hosts at once.
        curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, 16L);
        curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 64L);
        // Started last, because the loop uses the multi handle at once.
        thread = std::thread([this] { loop(); });
    }

    ~Engine() {
        {
            // The teardown order matters: the loop is stopped and joined before its maps are
            // touched, the easy handles leave the multi before it is cleaned up, and the shares go
            // last, after the handles and the multi that may still use them.
            std::lock_guard lock(mutex);
            stopping = true;
        }
        curl_multi_wakeup(multi);
        thread.join();
        for (auto& [easy, task] : running) curl_multi_remove_handle(multi, easy);
        running.clear();
        curl_multi_cleanup(multi);
        for (auto& [name, share] : groups) curl_share_cleanup(share);
    }

    void post(std::shared_ptr<HttpTask> task, bool cancel) {
        {
            std::lock_guard lock(mutex);
            (cancel ? toCancel : toStart).push_back(std::move(task));
        }
        // Also ends a poll that has not begun yet: a task queued after the loop swapped the queues
        // makes the coming poll return at once, rather than after its full second.
        curl_multi_wakeup(multi);
    }

    // A body stream has bytes again for a transfer that waited for them.
    void resume(std::weak_ptr<HttpTask> task) {
        {
            std::lock_guard lock(mutex);
            toResume.push_back(std::move(task));
        }
        curl_multi_wakeup(multi);
    }

    void loop() {
        for (;;) {
            std::vector<std::shared_ptr<HttpTask>> starts, cancels;
            std::vector<std::weak_ptr<HttpTask>> resumes;
            {
                std::lock_guard lock(mutex);
                if (stopping) return;
                // The queues are swapped out so that the lock is not held while curl and the hooks
                // run. These can reach post() or resume(), which take the same mutex and would
                // deadlock.
                starts.swap(toStart);
                cancels.swap(toCancel);
                resumes.swap(toResume);
            }
            for (auto& weak : resumes) {
                auto task = weak.lock();
                CURL* easy = task ? task->transfer_->easy.get() : nullptr;
                // The transfer may have ended, or moved on to a new handle, since the wakeup was
                // queued. Just a handle that is still in the multi is continued.
                if (easy && running.count(easy)) curl_easy_pause(easy, CURLPAUSE_CONT);
            }
            for (auto& task : starts) begin(task);
            for (auto& task : cancels) {
                CURL* easy = task->transfer_->easy.get();
                auto it = easy ? running.find(easy) : running.end();
                // A task started and cancelled in the same round also lands here: begin() saw the
                // flag and finished it without making a handle.
                if (it == running.end()) continue;  // waiting for a redirect decision, or done
                curl_multi_remove_handle(multi, easy);
                running.erase(it);
                HttpError error;
                error.code = kUrlErrorCancelled;
                error.description = describeUrlError(kUrlErrorCancelled);
                finish(task, TaskOutcome{std::nullopt, std::move(error), nullptr});
            }
            int active = 0;
            curl_multi_perform(multi, &active);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                auto it = running.find(msg->easy_handle);
                if (it == running.end()) continue;
                // This copy keeps the task alive once its entry in running is erased.
                auto task = it->second;
                // Read before the handle is removed, as the removal invalidates the message.
                CURLcode code = msg->data.result;
                curl_multi_remove_handle(multi, msg->easy_handle);
                running.erase(it);
                done(task, code);
            }
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }

    CURLSH* group(const std::string& name) {
        auto it = groups.find(name);
        if (it != groups.end()) return it->second;
        CURLSH* share = curl_share_init();
        // No lock callbacks are set on the share: its handles are driven and freed on the network
        // thread.
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        groups[name] = share;
        return share;
    }

    // Sets up and adds the transfer for the task's current request.
    void begin(const std::shared_ptr<HttpTask>& task) {
        auto& t = *task->transfer_;
        // Covers a cancel made while the task was still queued, either for its first request or
        // for the next hop of a redirect.
        if (task->cancelRequested_.load()) {
            HttpError error;
            error.code = kUrlErrorCancelled;
            error.description = describeUrlError(kUrlErrorCancelled);
            finish(task, TaskOutcome{std::nullopt, std::move(error), nullptr});
            return;
        }
        // Each hop gets a fresh handle. The old one is freed here, before the stream and header
        // list it pointed to are replaced below. The redirect count is left alone, as it spans all
        // hops.
        t.easy.reset(curl_easy_init());
        t.response = HttpResponse{};
        t.redirecting = false;
        t.body.clear();
        t.tlsError = 0;
        t.stream.reset();
        CURL* e = t.easy.get();
        const HttpRequest& r = t.request;
        {
            CurlUrlPtr url(curl_url());
            char* host = nullptr;
            if (curl_url_set(url.get(), CURLUPART_URL, r.url.c_str(), 0) == CURLUE_OK &&
                curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK) {
                t.host = host;
            }
            curl_free(host);
        }
        curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        // Keeps curl from using signals for its timeouts, which does not go together with several
        // threads.
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorText);
        curl_easy_setopt(e, CURLOPT_PRIVATE, task.get());
        // Tasks of one group reuse each other's connections and resolved names; tasks of different
        // groups do not.
        curl_easy_setopt(e, CURLOPT_SHARE, group(task->options_.connectionGroup));
        // Timeouts are for a request that makes no progress, not for a long transfer.
        long ms = static_cast<long>(std::max(1.0, r.timeout * 1000.0));
        // The lower bounds keep both limits above zero, which curl would take as its default or as
        // no limit. A timeout of 0.5 gives 500 ms to connect and, rounded up, 1 second of
        // stalling; a timeout of 60 gives 60000 ms and 60 seconds.
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, ms);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(std::ceil(r.timeout))));
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Engine::onHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, task.get());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Engine::onBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, task.get());
        if (task->options_.decodeContent) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
        if (task->options_.receiveBufferSize > 0)
            curl_easy_setopt(e, CURLOPT_BUFFERSIZE, task->options_.receiveBufferSize);
        // Counts start again for each hop, since a redirect that keeps its body sends it from the
        // beginning.
        t.lastSent = t.sentNow = t.sentTotal = 0;
        if (task->options_.progress || task->options_.bodySent) {
            curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Engine::onProgress);
            curl_easy_setopt(e, CURLOPT_XFERINFODATA, task.get());
        }
        // Trust is decided in the handshake by our own evaluation: curl asks OpenSSL to verify the
        // peer, and the verify callback does it; curl's own CA loading and host check stay off.
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
        curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &Engine::onSslContext);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, task.get());

        // Method and body.
        std::string method = r.method;
        for (auto& c : method) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        if (method == "HEAD") {
            curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else if (!r.body) {
            if (method == "GET") curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
            else curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
        } else {
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            // CURLOPT_POST makes curl send a body; this changes just the verb, so a PUT or PATCH
            // takes the same path.
            if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
            if (auto* memory = dynamic_cast<const MemoryBody*>(r.body.get())) {
                // The explicit size lets the body hold zero bytes. curl does not copy the data
                // given through CURLOPT_POSTFIELDS, so the request in the Transfer must keep the
                // body until the handle is gone.
                curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(memory->bytes().size()));
                curl_easy_setopt(e, CURLOPT_POSTFIELDS, memory->bytes().data());
            } else {
                t.stream = r.body->open();
                // The hook holds the task weakly: the task owns the stream and the stream holds
                // the hook, so a strong pointer would keep all three alive in a circle.
                t.stream->setWakeup([this, weak = task->weak_from_this()] { resume(weak); });
                curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body->length()));
                curl_easy_setopt(e, CURLOPT_READFUNCTION, &Engine::onRead);
                curl_easy_setopt(e, CURLOPT_READDATA, task.get());
                curl_easy_setopt(e, CURLOPT_SEEKFUNCTION, &Engine::onSeek);
                curl_easy_setopt(e, CURLOPT_SEEKDATA, task.get());
            }
        }
        curl_slist* list = nullptr;
        bool hasExpect = false, hasContentType = false;
        for (const auto& [name, value] : r.headers) {
            std::string l = lower(name);
            if (l == "expect") hasExpect = true;
            if (l == "content-type") hasContentType = true;
            // "Name;" is curl's way of sending a header with an empty value.
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            // curl copies the line, so the local string may go. The list itself is not copied by
            // the handle, hence its place in the Transfer.
            list = curl_slist_append(list, line.c_str());
        }
        // No 100-continue round trip; no form type of curl's own on a body without one.
        if (!hasExpect) list = curl_slist_append(list, "Expect:");
        // A name with a colon and no value tells curl to leave out the header it would add by
        // itself.
        if (r.body && !hasContentType) list = curl_slist_append(list, "Content-Type:");
        t.headerList.reset(list);
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, list);
        // Entered before the handle joins the multi, because the callbacks depend on this entry to
        // keep the task alive.
        running[e] = task;
        curl_multi_add_handle(multi, e);
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* task = static_cast<HttpTask*>(user);
        auto& t = *task->transfer_;
        std::string_view line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        if (line.rfind("HTTP/", 0) == 0) {
            // A new response (after an interim 1xx).
            t.response.headers.clear();
            size_t space = line.find(' ');
            // The three characters after the first space: "HTTP/1.1 404 Not Found" gives 404, and
            // so does a status line without a reason text. A line without a space gives 0.
            t.response.statusCode = space == std::string_view::npos ? 0 : atoi(std::string(line.substr(space + 1, 3)).c_str());
        } else if (line.empty()) {
            // The empty line ends the headers, so status and Location are both known before the
            // first body byte reaches onBody. A redirect status without a Location counts as an
            // ordinary response.
            t.redirecting = isRedirectStatus(t.response.statusCode) && t.response.header("Location").has_value();
            bool interim = t.response.statusCode >= 100 && t.response.statusCode < 200;
            // The response hook runs here on the network thread, before the body. It is not called
            // for a redirect, even if that redirect later turns out to be the final answer.
            if (!t.redirecting && !interim && task->options_.response) {
                char* effective = nullptr;
                curl_easy_getinfo(t.easy.get(), CURLINFO_EFFECTIVE_URL, &effective);
                t.response.url = effective ? effective : t.request.url;
                task->options_.response(t.response);
            }
        } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
            t.response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        }
        return size * count;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* task = static_cast<HttpTask*>(user);
        auto& t = *task->transfer_;
        size_t n = size * count;
        // Returning 0 for a piece that was not stored makes curl stop with a write error, which
        // errorForCurl reports as a file that cannot be written. A redirect's body stays out of
        // the sink, so the sink receives just the final response.
        if (task->options_.sink && !t.redirecting) return task->options_.sink->write(data, n) ? n : 0;
        t.body.append(data, n);
        return n;
    }

    static size_t onRead(char* buffer, size_t size, size_t count, void* user) {
        auto& t = *static_cast<HttpTask*>(user)->transfer_;
        long n = t.stream ? t.stream->read(buffer, size * count) : 0;
        // A paused upload stays still until the stream's hook queues a resume.
        if (n == BodyStream::kWouldBlock) return CURL_READFUNC_PAUSE;
        // A failed stream aborts the whole transfer, so the server does not take a shortened body
        // for a complete one.
        return n < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(n);
    }

    static int onSeek(void* user, curl_off_t offset, int origin) {
        auto* task = static_cast<HttpTask*>(user);
        auto& t = *task->transfer_;
        // curl seeks when it must send the body again, for instance after a reused connection
        // turned out to be closed. Going back to the start is done by opening the body anew; other
        // positions are refused. A body that can be read once gives a stream whose first read
        // fails.
        if (offset != 0 || origin != SEEK_SET || !t.request.body) return CURL_SEEKFUNC_CANTSEEK;
        t.stream = t.request.body->open();
        t.stream->setWakeup([engine = task->client_.lock(), weak = task->weak_from_this()] {
            if (engine) engine->engine_->resume(weak);
        });
        return CURL_SEEKFUNC_OK;
    }

    static int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
        auto* task = static_cast<HttpTask*>(user);
        auto& t = *task->transfer_;
        if (task->options_.bodySent && ulnow > t.sentNow) {
            // Reported in steps, like a received body is gathered: each report is an event for
            // the delegate (and a progress event for a page), and curl sends in pieces of 64 KB.
            // The last bytes are always reported, at the latest when the transfer ends.
            t.sentNow = ulnow;
            t.sentTotal = ultotal;
            double now = platform::now();
            // The first bytes are reported at once, because lastSentTime starts at 0. After a
            // report at 64 KB, a count of 128 KB five milliseconds later is held back, while 320
            // KB is reported as a full step of 256 KB.
            if (ulnow == ultotal || ulnow - t.lastSent >= kBodySentStep || now - t.lastSentTime >= kBodySentWindow)
                reportBodySent(*task, now);
        }
        if (!task->options_.progress) return 0;
        double now = platform::now();
        // At most about ten progress reports a second are queued for the main thread. Totals that
        // curl gives as 0 are passed on as -1, meaning unknown.
        if (now - t.lastProgress < 0.1) return 0;
        t.lastProgress = now;
        Progress p{ulnow, ultotal ? ultotal : -1, dlnow, dltotal ? dltotal : -1};
        dispatchMain([hook = task->options_.progress, p] { hook(p); });
        // Another value would make curl abort the transfer.
        return 0;
    }

    static void reportBodySent(HttpTask& task, double now) {
        auto& t = *task.transfer_;
        // Recorded before the hook is called, so done() can tell whether anything is left to
        // report. The hook runs on the network thread, unlike the progress hook.
        t.lastSent = t.sentNow;
        t.lastSentTime = now;
        task.options_.bodySent(t.sentNow, t.sentTotal);
    }

    static HttpTask* taskOfSslContext(SSL_CTX* ctx, std::shared_ptr<HttpTask>& holder) {
        auto* weak = static_cast<std::weak_ptr<HttpTask>*>(SSL_CTX_get_ex_data(ctx, taskIndex()));
        // The caller's holder keeps the task alive for the length of the handshake callback. It is
        // empty when the connection has outlived its task.
        holder = weak ? weak->lock() : nullptr;
        return holder.get();
    }

    static CURLcode onSslContext(CURL*, void* sslctx, void* user) {
        auto* ctx = static_cast<SSL_CTX*>(sslctx);
        auto* task = static_cast<HttpTask*>(user);
        // A weak_ptr on the heap, freed by the callback registered in taskIndex(). Holding the
        // task weakly lets it go while its connection is kept for reuse.
        SSL_CTX_set_ex_data(ctx, taskIndex(), new std::weak_ptr<HttpTask>(task->weak_from_this()));
        SSL_CTX_set_cert_verify_callback(ctx, &Engine::onVerify, nullptr);
        SSL_CTX_set_cert_cb(ctx, &Engine::onClientCertificate, nullptr);
        return CURLE_OK;
    }

    // The server's chain arrived: the challenge hook (or the default evaluation) decides.
    static int onVerify(X509_STORE_CTX* store, void*) {
        auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        std::shared_ptr<HttpTask> holder;
        HttpTask* task = ssl ? taskOfSslContext(SSL_get_SSL_CTX(ssl), holder) : nullptr;
        if (!task) {
            // With no task there is no host or hook to decide with, so the handshake is refused.
            X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
            return 0;
        }
        auto& t = *task->transfer_;
        ServerTrust trust(X509_STORE_CTX_get0_cert(store), X509_STORE_CTX_get0_untrusted(store), t.host);
        ChallengeAnswer answer;
        // Called on the network thread in the middle of the handshake, so all transfers wait until
        // the hook answers.
        if (task->options_.challenge) answer = task->options_.challenge(Challenge{ChallengeKind::ServerTrust, t.host, &trust});
        bool accepted = false;
        // UseCredential accepts on the hook's word, without an evaluation here. A disposition that
        // has no case leaves accepted false and tlsError at 0, and errorForCurl then picks a
        // general code from curl's result.
        switch (answer.disposition) {
        case ChallengeDisposition::UseCredential: accepted = true; break;
        case ChallengeDisposition::RejectProtectionSpace: t.tlsError = kUrlErrorServerCertificateUntrusted; break;
        case ChallengeDisposition::PerformDefaultHandling: {
            TrustEvaluation evaluation = trust.evaluate(TrustPolicy::SSLServer);
            accepted = evaluation.trusted;
            if (!accepted) t.tlsError = urlErrorForX509Error(evaluation.x509Error);
            break;
        }
        }
        X509_STORE_CTX_set_error(store, accepted ? X509_V_OK : X509_V_ERR_APPLICATION_VERIFICATION);
        return accepted ? 1 : 0;
    }

    // The server asked for a client certificate.
    static int onClientCertificate(SSL* ssl, void*) {
        std::shared_ptr<HttpTask> holder;
        HttpTask* task = taskOfSslContext(SSL_get_SSL_CTX(ssl), holder);
        // Returning 1 lets the handshake go on, here without a certificate, and leaves it to the
        // server whether that is enough. Returning 0 fails the handshake.
        if (!task || !task->options_.challenge) return 1;
        ChallengeAnswer answer = task->options_.challenge(Challenge{ChallengeKind::ClientCertificate, task->transfer_->host, nullptr});
        if (answer.disposition == ChallengeDisposition::RejectProtectionSpace) return 0;
        if (answer.disposition != ChallengeDisposition::UseCredential || !answer.credential) return 1;
        const ClientCredential& c = *answer.credential;
        if (SSL_use_certificate(ssl, c.certificate.get()) != 1 || SSL_use_PrivateKey(ssl, c.privateKey.get()) != 1) return 0;
        X509StackPtr chain(sk_X509_new_null());
        for (const auto& cert : c.chain) sk_X509_push(chain.get(), cert.get());
        // Sends the intermediate certificates along, so the server can build a path from the
        // client's certificate.
        SSL_set1_chain(ssl, chain.get());
        // The stack did not own its entries (set1 took its own references).
        sk_X509_zero(chain.get());
        return 1;
    }

    void done(const std::shared_ptr<HttpTask>& task, CURLcode code) {
        auto& t = *task->transfer_;
        // Reports the bytes that onProgress held back, before the outcome is queued and complete()
        // clears the hooks. This also happens for a transfer that failed.
        if (task->options_.bodySent && t.sentNow > t.lastSent) reportBodySent(*task, platform::now());
        if (code != CURLE_OK) {
            long osErrno = 0;
            // Read while the handle still exists; errorForCurl uses it to tell a network that is
            // down from a host that refuses.
            curl_easy_getinfo(t.easy.get(), CURLINFO_OS_ERRNO, &osErrno);
            finish(task, TaskOutcome{std::nullopt, errorForCurl(code, osErrno, t.tlsError, t.errorText), nullptr});
            return;
        }
        char* effective = nullptr;
        curl_easy_getinfo(t.easy.get(), CURLINFO_EFFECTIVE_URL, &effective);
        // The text belongs to the easy handle, so it is copied before the handle is freed.
        t.response.url = effective ? effective : t.request.url;
        if (t.redirecting) {
            std::optional<HttpRequest> proposed = proposedRedirect(t);
            if (proposed) {
                // Sixteen redirects are followed: the seventeenth raises the count to 17 and ends
                // the task with an error.
                if (++t.redirects > kMaxRedirects) {
                    finish(task, TaskOutcome{std::nullopt, errorForCurl(CURLE_TOO_MANY_REDIRECTS, 0, 0, ""), nullptr});
                    return;
                }
                if (!task->options_.redirect) {
                    t.request = std::move(*proposed);
                    begin(task);
                    return;
                }
                // Asked on the main thread; the answer comes back through the start queue. The
                // handle goes here, on the thread that owns its connection cache.
                t.easy.reset();
                HttpResponse response = t.response;
                dispatchMain([this, task, response, proposed = std::move(*proposed)]() mutable {
                    std::optional<HttpRequest> next;
                    // The flag is read twice: a task already cancelled does not ask its hook, and
                    // the check after it catches a cancel made while the hook ran.
                    if (!task->cancelRequested_.load()) next = task->options_.redirect(response, proposed);
                    if (task->cancelRequested_.load()) {
                        HttpError error;
                        error.code = kUrlErrorCancelled;
                        error.description = describeUrlError(kUrlErrorCancelled);
                        complete(task, TaskOutcome{std::nullopt, std::move(error), nullptr});
                        // This path calls complete() directly and not finish(), so it has to
                        // balance start()'s beginExternalWork() itself.
                        endExternalWork();
                        return;
                    }
                    if (next) {
                        task->transfer_->request = std::move(*next);
                        post(task, false);
                    } else {
                        // The hook declined the redirect, so the redirect response and the body
                        // kept in memory become the task's answer.
                        finishDecoded(task);
                    }
                });
                return;
            }
        }
        finishDecoded(task);
    }

    // The request a redirect leads to: the Location resolved against the current URL; 303, and
    // 301/302 after a POST, go on as a GET without a body.
    static std::optional<HttpRequest> proposedRedirect(const HttpTask::Transfer& t) {
        auto location = t.response.header("Location");
        if (!location) return std::nullopt;
        CurlUrlPtr url(curl_url());
        char* next = nullptr;
        // Setting a relative URL on a handle that already holds one resolves it: a current path of
        // /x/y and a Location of ../z give /z. Other schemes are let through here and fail in the
        // next hop, where the handle is limited to http and https. If parsing fails, the redirect
        // response itself is the answer.
        if (curl_url_set(url.get(), CURLUPART_URL, t.response.url.c_str(), 0) != CURLUE_OK ||
            curl_url_set(url.get(), CURLUPART_URL, location->c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
            curl_url_get(url.get(), CURLUPART_URL, &next, 0) != CURLUE_OK) {
            return std::nullopt;
        }
        HttpRequest request = t.request;
        request.url = next;
        curl_free(next);
        int status = t.response.statusCode;
        std::string method = request.method;
        for (auto& c : method) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        // A 303 after a PUT goes on as a GET, while a 302 after a PUT stays a PUT with its body.
        // 307 and 308 keep method and body, and a HEAD stays a HEAD.
        if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
            request.method = "GET";
            request.body.reset();
            // These describe the body just dropped, and would be wrong on a request without one.
            removeHeader(request.headers, "Content-Type");
            removeHeader(request.headers, "Content-Length");
        }
        return request;
    }

    // The server's answer, decoded on this thread.
    void finishDecoded(const std::shared_ptr<HttpTask>& task) {
        auto& t = *task->transfer_;
        TaskOutcome outcome;
        if (task->options_.decode) {
            // With a sink the text given here is empty, as the body went to the sink.
            outcome = task->options_.decode(t.response, std::move(t.body));
        } else {
            outcome.object = std::move(t.body);
        }
        // A decoder may leave the response out; it is filled in here, or attached to the error, so
        // the completion can still look at status and headers.
        if (!outcome.response && !outcome.error) outcome.response = t.response;
        if (outcome.error && !outcome.error->response) outcome.error->response = t.response;
        finish(task, std::move(outcome));
    }

    void finish(const std::shared_ptr<HttpTask>& task, TaskOutcome&& outcome) {
        // Freed here and not with the task, which the caller may keep for long. Destroying a
        // pipe's stream also releases a writer that waits for room.
        task->transfer_->easy.reset();
        task->transfer_->stream.reset();
        dispatchMain([task, outcome = std::move(outcome)]() mutable { complete(task, std::move(outcome)); });
        // Balances start()'s beginExternalWork(). The completion is queued first, so there is no
        // moment at which neither it nor the work is pending.
        endExternalWork();
    }

    static void complete(const std::shared_ptr<HttpTask>& task, TaskOutcome&& outcome) {
        // Set before the completion runs, so a cancel() from inside it does nothing.
        task->finished_.store(true);
        // Moved out first, because the next step clears all the options.
        Completion completion = std::move(task->options_.completion);
        // The hooks may hold the caller's objects: let them go with the task's end.
        task->options_ = TaskOptions{};
        if (completion) completion(task, std::move(outcome));
    }
};

HttpClient::HttpClient() : engine_(std::make_unique<Engine>()) {}
HttpClient::~HttpClient() = default;

std::shared_ptr<HttpClient> HttpClient::shared() {
    static std::once_flag once;
    static std::shared_ptr<HttpClient> client;
    // curl's global setup must be done before the first handle is made, and the client's engine
    // makes its multi handle when it is constructed.
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        client = std::make_shared<HttpClient>();
    });
    return client;
}

std::optional<std::string> HttpClient::checkURL(const std::string& url) {
    CurlUrlPtr parsed(curl_url());
    // Checks the syntax alone. A well-formed URL of another scheme passes and fails later as a
    // transfer error, through the completion.
    CURLUcode rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
    if (rc == CURLUE_OK) return std::nullopt;
    return std::string(curl_url_strerror(rc));
}

std::shared_ptr<HttpTask> HttpClient::start(HttpRequest request, TaskOptions options) {
    // Thrown before a task exists or work is counted, so a rejected request gets no completion
    // call.
    if (auto problem = checkURL(request.url)) {
        throw RequestError("bad URL: " + *problem, Json{{"NSErrorFailingURLStringKey", request.url}});
    }
    // The request is copied here and moved below: the task keeps the original, while the
    // transfer's own copy changes with redirects.
    auto task = std::make_shared<HttpTask>(nextIdentifier_.fetch_add(1), request, std::move(options), weak_from_this());
    task->transfer_->request = std::move(request);
    // Counted before the task is queued, because the network thread could otherwise finish it and
    // call endExternalWork() first.
    beginExternalWork();
    engine_->post(task, false);
    return task;
}

void HttpClient::cancel(const std::shared_ptr<HttpTask>& task) { engine_->post(task, true); }

}  // namespace platform::http
