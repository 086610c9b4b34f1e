#include "platform/gtk/GtkURLSchemeTask.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "platform/Dispatch.h"
#include "platform/Log.h"

namespace platform {
namespace {

std::string lowerCased(std::string text) {
    for (char& c : text) c = static_cast<char>(g_ascii_tolower(c));
    return text;
}

// The MIME type from a Content-Type value ("text/html; charset=utf-8" gives "text/html").
std::string mimeTypeOf(const std::string& contentType) {
    std::string mime = contentType.substr(0, contentType.find(';'));
    while (!mime.empty() && mime.back() == ' ') mime.pop_back();
    return mime;
}

}  // namespace

GtkURLSchemeTask::GtkURLSchemeTask(WebKitURISchemeRequest* request, UrlRequest parsed)
    : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))), parsed_(std::move(parsed)) {}

GtkURLSchemeTask::~GtkURLSchemeTask() {
    // The last owner may let go on any thread; WebKit is then told from the main thread.
    if (done_) return;
    if (isMainThread()) {
        didFailWithError("The request was dropped without an answer.");
        return;
    }
    auto request = std::make_shared<GObjectPtr<WebKitURISchemeRequest>>(std::move(request_));
    dispatchMain([request] {
        GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "The request was dropped without an answer."));
        webkit_uri_scheme_request_finish_error(request->get(), error.get());
    });
}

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
    if (!isMainThread()) {
        movedToMainThread([data = std::move(data)](GtkURLSchemeTask& t) mutable { t.didReceiveData(std::move(data)); });
        return;
    }
    if (done_) return;
    body_ += data;
}

void GtkURLSchemeTask::didFinish() {
    if (movedToMainThread([](GtkURLSchemeTask& t) { t.didFinish(); })) return;
    if (done_) return;
    done_ = true;
    if (!response_) {
        TSRLog("URL scheme task for %s finished without a response", parsed_.url.absoluteString().c_str());
        response_ = UrlResponse{};
        response_->mimeType = "application/octet-stream";
    }
    const gsize length = body_.size();
    GBytesPtr bytes(g_bytes_new(body_.data(), length));
    body_.clear();
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
    GObjectPtr<WebKitURISchemeResponse> answer(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));

    std::string contentType = response_->mimeType;
    if (response_->isHTTP) {
        webkit_uri_scheme_response_set_status(answer.get(), static_cast<guint>(response_->statusCode), nullptr);
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (const auto& [name, value] : response_->headers) {
            soup_message_headers_append(headers, name.c_str(), value.c_str());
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
