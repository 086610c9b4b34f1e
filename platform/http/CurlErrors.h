// curl's result codes as the platform's URL-loading errors.
#pragma once
#include <curl/curl.h>

#include "platform/http/HttpTypes.h"

namespace platform::http {

// tlsError: the URL-loading code of a refused server trust seen during the handshake, or 0.
HttpError errorForCurl(CURLcode code, long osErrno, int tlsError, const char* detail);
// The description of a URL-loading error code.
const char* describeUrlError(int code);

}  // namespace platform::http
