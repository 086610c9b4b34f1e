/*
 * Turns a finished response into a task outcome, judging by the status alone. decode copies the
 * response into the outcome first, so success and failure both carry it. An accepted status yields
 * the body as binary data; any other yields an error whose text is built from the status and its
 * reason phrase.
 */
#include "platform/http/ResponseDecoder.h"

namespace platform::http {

std::string reasonPhraseForStatus(int status) {
    switch (status) {
    case 200: return "no error";
    case 201: return "created";
    case 204: return "no content";
    case 301: return "moved permanently";
    case 302: return "found";
    case 303: return "see other";
    case 304: return "not modified";
    case 307: return "temporary redirect";
    case 308: return "permanent redirect";
    case 400: return "bad request";
    case 401: return "unauthorized";
    case 403: return "forbidden";
    case 404: return "not found";
    case 405: return "method not allowed";
    case 408: return "request timed out";
    case 409: return "conflict";
    case 410: return "no longer exists";
    case 413: return "request too large";
    case 415: return "unsupported media type";
    case 429: return "too many requests";
    case 500: return "internal server error";
    case 501: return "unimplemented";
    case 502: return "bad gateway";
    case 503: return "service unavailable";
    case 504: return "gateway timed out";
    default: break;
    }
    // Statuses without a phrase of their own fall back to their class. The tests run upwards and
    // each relies on the ones before it: 206 gives "success", 418 "client error" and 599 "server
    // error".
    if (status >= 100 && status < 200) return "informational";
    if (status < 300) return "success";
    if (status < 400) return "redirected";
    if (status < 500) return "client error";
    return "server error";
}

HttpError ResponseDecoder::statusError(const HttpResponse& response) {
    HttpError error;
    error.code = kUrlErrorBadServerResponse;
    // Status 404 gives "Request failed: not found (404)".
    error.description = "Request failed: " + reasonPhraseForStatus(response.statusCode) + " (" +
                        std::to_string(response.statusCode) + ")";
    error.response = response;
    return error;
}

TaskOutcome ResponseDecoder::decode(const HttpResponse& response, std::string&& body) const {
    TaskOutcome outcome;
    outcome.response = response;
    if (!acceptableStatus(response.statusCode)) {
        // The body is not passed on in this case, and object keeps its initial value.
        outcome.error = statusError(response);
        return outcome;
    }
    // The bytes are kept as they are, with no charset or content type applied; an empty body
    // becomes an empty binary value, not null.
    outcome.object = Json::binary(Bytes::container_type(body.begin(), body.end()));
    return outcome;
}

}  // namespace platform::http
