/*
 * Gathers a scheme handler's response and data and gives them to WebKit as one answer on
 * didFinish(), or as an error on didFailWithError(). Calls from another thread post themselves to
 * the main thread, so the response, the body and the done flag change only there. Whichever ending
 * comes first sets the flag, and whatever arrives later is ignored.
 */
#include "platform/gtk/GtkURLSchemeTask.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "platform/Dispatch.h"
#include "platform/Log.h"

namespace platform {
namespace {

// ASCII rules only, whatever the locale: header names are compared without regard to case.
std::string lowerCased(std::string text) {
    for (char& c : text) c = static_cast<char>(g_ascii_tolower(c));
    return text;
}

// The MIME type from a Content-Type value ("text/html; charset=utf-8" gives "text/html").
std::string mimeTypeOf(const std::string& contentType) {
    // Without a semicolon find() gives npos and the whole value is taken.
    std::string mime = contentType.substr(0, contentType.find(';'));
    while (!mime.empty() && mime.back() == ' ') mime.pop_back();
    return mime;
}

}  // namespace

// The request gets a reference of its own, because the handler may answer long after WebKit's
// callback has returned.
GtkURLSchemeTask::GtkURLSchemeTask(WebKitURISchemeRequest* request, UrlRequest parsed)
    : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), parsed_(std::move(parsed)) {}

GtkURLSchemeTask::~GtkURLSchemeTask() {
    // The last owner may let go on any thread; WebKit is then told from the main thread.
    if (done_) return;
    // On the main thread didFailWithError() does not reach shared_from_this(), which would throw
    // in a destructor.
    if (isMainThread()) {
        didFailWithError("The request was dropped without an answer.");
        return;
    }
    // This object can no longer share itself, so the request alone travels to the main thread.
    auto request = std::make_shared<GObjectPtr<WebKitURISchemeRequest>>(std::move(request_));
    dispatchMain([request] {
        GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "The request was dropped without an answer."));
        webkit_uri_scheme_request_finish_error(request->get(), error.get());
    });
}

// A caller that gets true must return at once. The posted call holds a strong reference, so the
// task lives until it has run; there the thread test is false and the work is done.
bool GtkURLSchemeTask::movedToMainThread(std::function<void(GtkURLSchemeTask&)> call) {
    if (isMainThread()) return false;
    dispatchMain([self = shared_from_this(), call = std::move(call)] { call(*self); });
    return true;
}

void GtkURLSchemeTask::didReceiveResponse(const UrlResponse& response) {
    if (movedToMainThread([response](GtkURLSchemeTask& t) { t.didReceiveResponse(response); })) return;
    if (done_) return;
    response_ = response;
}

void GtkURLSchemeTask::didReceiveData(std::string data) {
    if (data.empty()) return;
    // The string itself becomes the bytes' storage.
    auto owned = std::make_unique<std::string>(std::move(data));
    // The string lives on the heap because a short text is stored inside the string object: moving
    // that object would leave the bytes pointing at the old place.
    GBytesPtr bytes(g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer text) { std::unique_ptr<std::string> owner(static_cast<std::string*>(text)); },
        owned.get()));
    owned.release();  // the bytes own it now
    didReceiveBytes(bytes.get());
}

void GtkURLSchemeTask::didReceiveBytes(GBytes* bytes) {
    if (!bytes || g_bytes_get_size(bytes) == 0) return;
    GBytesPtr kept(g_bytes_ref(bytes));
    if (!isMainThread()) {
        // A std::function has to be copyable, so its copies share one holder of the bytes.
        auto carried = std::make_shared<GBytesPtr>(std::move(kept));
        movedToMainThread([carried](GtkURLSchemeTask& t) { t.didReceiveBytes(carried->get()); });
        return;
    }
    if (done_) return;
    body_.push_back(std::move(kept));
}

void GtkURLSchemeTask::didFinish() {
    if (movedToMainThread([](GtkURLSchemeTask& t) { t.didFinish(); })) return;
    if (done_) return;
    // Set before WebKit is called, so that neither a second ending nor the destructor answers the
    // request again.
    done_ = true;
    if (!response_) {
        TSRLog("URL scheme task for %s finished without a response", parsed_.url.absoluteString().c_str());
        response_ = UrlResponse{};
        response_->mimeType = "application/octet-stream";
    }
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new());
    gsize length = 0;
    for (const GBytesPtr& chunk : body_) {
        // Chunks of 10, 20 and 5 bytes announce a length of 35. The stream takes its own reference
        // to each chunk, which is why the body can be cleared before WebKit reads.
        length += g_bytes_get_size(chunk.get());
        g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream.get()), chunk.get());
    }
    body_.clear();
    GObjectPtr<WebKitURISchemeResponse> answer(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));

    std::string contentType = response_->mimeType;
    if (response_->isHTTP) {
        webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response_->statusCode), nullptr);
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : response_->headers) {
            soup_message_headers_append(headers, name.c_str(), value.c_str());
            // The response's own MIME type wins; a Content-Type header only fills in for an empty
            // one.
            if (contentType.empty() && lowerCased(name) == "content-type") contentType = mimeTypeOf(value);
        }
        webkit_uri_scheme_response_set_http_headers(answer.get(), headers);  // takes the headers
    }
    if (!contentType.empty()) webkit_uri_scheme_response_set_content_type(answer.get(), contentType.c_str());
    webkit_uri_scheme_request_finish_with_response(request_.get(), answer.get());
}

void GtkURLSchemeTask::didFailWithError(const std::string& description) {
    if (movedToMainThread([description](GtkURLSchemeTask& t) { t.didFailWithError(description); })) return;
    if (done_) return;
    done_ = true;
    body_.clear();
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, description.c_str()));
    webkit_uri_scheme_request_finish_error(request_.get(), error.get());
}

}  // namespace platform
