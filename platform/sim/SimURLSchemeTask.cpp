/*
 * Collects a scheme handler's answer piece by piece while keeping a running SHA-256 and a byte
 * count. Data given as a string or as shared GBytes ends up in the same piece list through
 * append(). The first finish or failure closes the task and runs the completion once; calls that
 * arrive afterwards are ignored. The body is joined only when body() is called.
 */
#include "platform/sim/SimURLSchemeTask.h"

namespace platform {

SimURLSchemeTask::SimURLSchemeTask(UrlRequest request, Completion completion)
    : request_(std::move(request)), completion_(std::move(completion)), checksum_(g_checksum_new(G_CHECKSUM_SHA256)) {}

SimURLSchemeTask::~SimURLSchemeTask() { g_checksum_free(checksum_); }

void SimURLSchemeTask::didReceiveResponse(const UrlResponse& response) {
    if (finished_) return;
    response_ = response;
}

void SimURLSchemeTask::append(GBytesPtr piece) {
    gsize size = 0;
    const void* data = g_bytes_get_data(piece.get(), &size);
    if (size > 0) g_checksum_update(checksum_, static_cast<const guchar*>(data), static_cast<gssize>(size));
    length_ += size;
    pieces_.push_back(std::move(piece));
}

void SimURLSchemeTask::didReceiveData(std::string data) {
    if (finished_ || data.empty()) return;
    // The bytes keep the moved string alive instead of copying it.
    auto owned = std::make_unique<std::string>(std::move(data));
    // GLib now owns the string and deletes it through the free function when the last reference
    // goes. The unique_ptr gives up ownership only after the GBytes exists, so the string has one
    // owner on either side of the hand-over.
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { std::unique_ptr<std::string> drop(static_cast<std::string*>(p)); },
        owned.get());
    owned.release();
    append(GBytesPtr(bytes));
}

void SimURLSchemeTask::didReceiveBytes(GBytes* bytes) {
    if (finished_ || !bytes || g_bytes_get_size(bytes) == 0) return;
    ++sharedPieces_;
    // The caller keeps its own reference, so the stored piece takes another one.
    append(GBytesPtr(g_bytes_ref(bytes)));
}

void SimURLSchemeTask::complete() {
    // The flag is set and the completion moved out before it runs. A call back into this task from
    // the completion then finds it finished, and whatever the callback captured is released
    // afterwards.
    finished_ = true;
    auto done = std::move(completion_);
    completion_ = nullptr;
    if (done) done(*this);
}

void SimURLSchemeTask::didFinish() {
    if (finished_) return;
    complete();
}

void SimURLSchemeTask::didFailWithError(const std::string& description) {
    if (finished_) return;
    error_ = description;
    complete();
}

std::string SimURLSchemeTask::sha256() const {
    // A copy, so the running checksum can still take data.
    GChecksum* copy = g_checksum_copy(checksum_);
    std::string hex = g_checksum_get_string(copy);
    g_checksum_free(copy);
    return hex;
}

std::string SimURLSchemeTask::body() const {
    std::string out;
    out.reserve(length_);
    for (const auto& piece : pieces_) {
        gsize size = 0;
        const char* data = static_cast<const char*>(g_bytes_get_data(piece.get(), &size));
        out.append(data, size);
    }
    return out;
}

Json SimURLSchemeTask::responseEvent() const {
    Json event = {{"event", "response"}, {"url", request_.url.absoluteString()}};
    // A failed task reports only its URL and error, even if a response or data had arrived before
    // the failure.
    if (error_) {
        event["error"] = *error_;
        return event;
    }
    // A plain (non-HTTP) response counts as a success for the page.
    Json status = !response_ ? Json() : Json(response_->isHTTP ? response_->statusCode : 200);
    // Without a response the status is null and the headers stay an empty object; a non-HTTP
    // response has status 200 and also no headers.
    Json headers = Json::object();
    if (response_ && response_->isHTTP)
        for (const auto& [name, value] : response_->headers) headers[name] = value;
    event["status"] = status;
    event["headers"] = std::move(headers);
    event["length"] = length_;
    event["sha256"] = sha256();
    return event;
}

}  // namespace platform
