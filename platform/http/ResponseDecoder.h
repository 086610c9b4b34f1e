// Response decoders of the HTTP client. The plain decoder accepts statuses 200 to 299 and any
// content type and hands the body over as bytes; other decoders override decode.
#pragma once
#include <string>

#include "platform/http/HttpClient.h"

namespace platform::http {

class ResponseDecoder {
public:
    virtual ~ResponseDecoder() = default;
    // Runs on the network thread: the decoded body, or an error that carries the response.
    virtual TaskOutcome decode(const HttpResponse& response, std::string&& body) const;

    static bool acceptableStatus(int status) { return status >= 200 && status <= 299; }
    // The failure of an unacceptable status: "Request failed: <reason> (<status>)".
    static HttpError statusError(const HttpResponse& response);
};

// The reason phrase of a status ("not found").
std::string reasonPhraseForStatus(int status);

}  // namespace platform::http
