// Real HTTP and HTTPS servers for tests, on 127.0.0.1 with ephemeral ports, each on a thread of
// its own and stopped with the object; and a raw server that records the exact bytes of each
// request it receives.
#pragma once
#include <httplib.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestPki.h"

namespace tsrtest {

class HttpTestServer {
public:
    // Plain HTTP.
    HttpTestServer();
    // HTTPS with this identity; with clientCa set, a client certificate issued by it is required.
    HttpTestServer(const TestIdentity& identity, X509* clientCa = nullptr);
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    httplib::Server& server() { return *server_; }
    // Starts listening (after routes were added). http(s)://HOST:PORT with the given host.
    void start();
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const;
    int port() const { return port_; }

private:
    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    int port_ = 0;
    std::thread thread_;
};

// Answers every request with 200 "ok" after reading it whole (Content-Length), and keeps its bytes.
class RawCaptureServer {
public:
    RawCaptureServer();
    ~RawCaptureServer();
    std::string url(const std::string& path) const;
    // Every request received, head and body, byte for byte.
    std::vector<std::string> requests() const;
    // The body of the last request (after the blank line).
    std::string lastBody() const;
    std::string lastHead() const;

private:
    void serve();
    int listenFd_ = -1;
    int port_ = 0;
    bool stopping_ = false;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

}  // namespace tsrtest
