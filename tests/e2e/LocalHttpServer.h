// A small HTTP server on 127.0.0.1 with an ephemeral port, in a thread of its own, serving fixed
// pages (404 for the rest) and recording the paths asked for.
#pragma once
#include <libsoup/soup.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class LocalHttpServer {
public:
    explicit LocalHttpServer(std::map<std::string, std::string> pages);
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    // http://127.0.0.1:PORT, or empty when it could not listen.
    const std::string& baseURL() const { return baseURL_; }
    std::vector<std::string> requestedPaths() const;

private:
    static void onRequest(SoupServer* server, SoupServerMessage* message, const char* path, GHashTable* query,
                          gpointer data);

    std::map<std::string, std::string> pages_;
    std::string baseURL_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> requested_;
};

}  // namespace e2e
