/*
 * Serves a fixed map of pages through libsoup on a private GLib main context, run by a thread of
 * its own, so requests are answered even while the test's thread is blocked. The constructor
 * returns once that thread has reported its port or a failure. Only the list of requested paths
 * changes afterwards, so it is what the mutex guards.
 */
#include "LocalHttpServer.h"

#include <future>

#include "platform/GLibPtr.h"

namespace e2e {

LocalHttpServer::LocalHttpServer(std::map<std::string, std::string> pages) : pages_(std::move(pages)) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    std::promise<std::string> listening;
    auto address = listening.get_future();
    thread_ = std::thread([this, &listening] {
        // Has to come before the server listens: its sources attach to the thread's default
        // context, the one loop_ turns.
        g_main_context_push_thread_default(context_);
        platform::GObjectPtr<SoupServer> server(soup_server_new(nullptr, nullptr));
        soup_server_add_handler(server.get(), nullptr, onRequest, this, nullptr);
        GError* raw = nullptr;
        std::string base;
        if (soup_server_listen_local(server.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &raw)) {
            GSList* uris = soup_server_get_uris(server.get());
            if (uris) base = "http://127.0.0.1:" + std::to_string(g_uri_get_port(static_cast<GUri*>(uris->data)));
            g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
        }
        platform::GErrorPtr error(raw);
        listening.set_value(base);
        if (!base.empty()) g_main_loop_run(loop_);
        soup_server_disconnect(server.get());
        server.reset();
        g_main_context_pop_thread_default(context_);
    });
    baseURL_ = address.get();
}

LocalHttpServer::~LocalHttpServer() {
    // Queued on the context instead of quitting directly: the constructor can return before
    // g_main_loop_run has begun, and a quit made that early would be lost, leaving join waiting
    // forever.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        loop_);
    // The thread uses the loop and the context until it ends, so both are released after it.
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

std::vector<std::string> LocalHttpServer::requestedPaths() const {
    std::lock_guard lock(mutex_);
    return requested_;
}

void LocalHttpServer::onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<LocalHttpServer*>(data);
    {
        std::lock_guard lock(self->mutex_);
        self->requested_.push_back(path ? path : "");
    }
    auto page = self->pages_.find(path ? path : "");
    if (page == self->pages_.end()) {
        soup_server_message_set_status(message, 404, nullptr);
        return;
    }
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, "text/html", SOUP_MEMORY_COPY, page->second.data(), page->second.size());
}

}  // namespace e2e
