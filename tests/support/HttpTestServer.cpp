/*
 * Runs two kinds of HTTP server on the loopback address, each answering from a thread of its own.
 * One wraps httplib, plain or with TLS, and binds its port before the thread starts, so URLs can
 * be built once start() returns. The other works on bare sockets, keeps the bytes of each request
 * and gives them all the same short answer. Its request list and stop flag are shared between
 * threads under one mutex.
 */
#include "HttpTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace tsrtest {

HttpTestServer::HttpTestServer() : server_(std::make_unique<httplib::Server>()) {}

// Without a client CA the store stays null and no client certificate is asked for. With one,
// clients have to present a certificate which that CA vouches for.
HttpTestServer::HttpTestServer(const TestIdentity& identity, X509* clientCa) : tls_(true) {
    X509_STORE* store = nullptr;
    if (clientCa) {
        store = X509_STORE_new();
        X509_STORE_add_cert(store, clientCa);
    }
    server_ = std::make_unique<httplib::SSLServer>(identity.certificate.get(), identity.key.get(), store);
}

void HttpTestServer::start() {
    // Kept connections hold the server's stop for their keep-alive time, so it is short; but the
    // server also waits only this long for a new connection's first request, and on a busy machine
    // that can come late (a zero wait dropped such connections unanswered).
    server_->set_keep_alive_timeout(1);
    port_ = server_->bind_to_any_port("127.0.0.1");
    // The port is already bound here; start() then waits until the server runs, so a request or a
    // stop right after it meets a listening server.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpTestServer::~HttpTestServer() {
    server_->stop();
    // Not joinable if start() was never called, and joining would then throw.
    if (thread_.joinable()) thread_.join();
}

std::string HttpTestServer::url(const std::string& path, const std::string& host) const {
    return std::string(tls_ ? "https://" : "http://") + host + ":" + std::to_string(port_) + path;
}

RawCaptureServer::RawCaptureServer() {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in addr is still 0, so the system picks a free one, which getsockname reads back.
    bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(listenFd_, 16);
    thread_ = std::thread([this] { serve(); });
}

RawCaptureServer::~RawCaptureServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Wakes the thread out of its poll. The socket is closed only after the join, so its number
    // cannot be reused while the thread still has it.
    shutdown(listenFd_, SHUT_RDWR);
    thread_.join();
    close(listenFd_);
}

std::string RawCaptureServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void RawCaptureServer::serve() {
    for (;;) {
        pollfd p{listenFd_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            continue;
        }
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::string data;
        char buf[65536];
        // Stays npos until the blank line after the headers is found, then holds the request's
        // full size: with that line found at 60 and a Content-Length of 5, 60 + 4 + 5 = 69 bytes.
        size_t expected = std::string::npos;
        while (expected == std::string::npos || data.size() < expected) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            data.append(buf, static_cast<size_t>(n));
            size_t end = data.find("\r\n\r\n");
            if (expected == std::string::npos && end != std::string::npos) {
                size_t length = 0;
                std::string head = data.substr(0, end);
                for (auto& c : head) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
                // Header names may come in any case, hence the lowered copy. The 17 below is the
                // length of this search text; without the header the body counts as empty.
                size_t at = head.find("\r\ncontent-length:");
                if (at != std::string::npos) length = std::stoul(head.substr(at + 17));
                expected = end + 4 + length;
            }
        }
        {
            std::lock_guard lock(mutex_);
            // Stored before the answer is sent, so a client that has its answer finds its request
            // here.
            requests_.push_back(data);
        }
        const char* answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        send(fd, answer, strlen(answer), MSG_NOSIGNAL);
        close(fd);
    }
}

std::vector<std::string> RawCaptureServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::string RawCaptureServer::lastBody() const {
    auto all = requests();
    if (all.empty()) return {};
    size_t end = all.back().find("\r\n\r\n");
    return end == std::string::npos ? std::string() : all.back().substr(end + 4);
}

std::string RawCaptureServer::lastHead() const {
    auto all = requests();
    if (all.empty()) return {};
    // If the blank line never came, find gives npos and the whole request is returned.
    return all.back().substr(0, all.back().find("\r\n\r\n"));
}

}  // namespace tsrtest
