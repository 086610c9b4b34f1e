#include "platform/http/CurlErrors.h"

#include <cerrno>

namespace platform::http {

const char* describeUrlError(int code) {
    switch (code) {
    case kUrlErrorCancelled: return "cancelled";
    case kUrlErrorBadURL: return "unsupported URL";
    case kUrlErrorTimedOut: return "The request timed out.";
    case kUrlErrorUnsupportedURL: return "unsupported URL";
    case kUrlErrorCannotFindHost: return "A server with the specified hostname could not be found.";
    case kUrlErrorCannotConnectToHost: return "Could not connect to the server.";
    case kUrlErrorNetworkConnectionLost: return "The network connection was lost.";
    case kUrlErrorHTTPTooManyRedirects: return "too many HTTP redirects";
    case kUrlErrorNotConnectedToInternet: return "The Internet connection appears to be offline.";
    case kUrlErrorBadServerResponse: return "The server returned a bad response.";
    case kUrlErrorSecureConnectionFailed:
        return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case kUrlErrorServerCertificateHasBadDate: return "The certificate for this server has expired.";
    case kUrlErrorServerCertificateUntrusted: return "The certificate for this server is invalid.";
    case kUrlErrorServerCertificateHasUnknownRoot: return "The certificate for this server was signed by an unknown certifying authority.";
    case kUrlErrorServerCertificateNotYetValid: return "The certificate for this server is not yet valid.";
    case kUrlErrorClientCertificateRejected: return "The server did not accept the certificate.";
    case kUrlErrorClientCertificateRequired: return "The server requires a client certificate.";
    case kUrlErrorFileDoesNotExist: return "The requested URL was not found on this server.";
    case kUrlErrorNoPermissionsToReadFile: return "The file could not be read.";
    case kUrlErrorCannotWriteToFile: return "The file could not be written.";
    default: return "An unknown error occurred.";
    }
}

HttpError errorForCurl(CURLcode code, long osErrno, int tlsError, const char* detail) {
    int url = kUrlErrorUnknown;
    switch (code) {
    // Names that do not resolve (the host, or the proxy on the way to it).
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: url = kUrlErrorCannotFindHost; break;
    case CURLE_OPERATION_TIMEDOUT: url = kUrlErrorTimedOut; break;
    // The client speaks http and https only; any other scheme is refused by curl as unsupported.
    case CURLE_UNSUPPORTED_PROTOCOL: url = kUrlErrorUnsupportedURL; break;
    case CURLE_URL_MALFORMAT: url = kUrlErrorBadURL; break;
    // A refused connection is a host that cannot be reached; no route or a network that is down
    // (the socket's errno) is no network at all.
    case CURLE_COULDNT_CONNECT:
        url = (osErrno == ENETUNREACH || osErrno == ENETDOWN) ? kUrlErrorNotConnectedToInternet
                                                              : kUrlErrorCannotConnectToHost;
        break;
    // TLS: a refused server trust carries the evaluation's reason; other handshake failures are
    // a failed secure connection; a client certificate the server refused or missed is its own code.
    case CURLE_PEER_FAILED_VERIFICATION: url = tlsError ? tlsError : kUrlErrorServerCertificateUntrusted; break;
    case CURLE_SSL_CONNECT_ERROR: url = tlsError ? tlsError : kUrlErrorSecureConnectionFailed; break;
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CLIENTCERT: url = kUrlErrorClientCertificateRejected; break;
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED: url = kUrlErrorSecureConnectionFailed; break;
    // Cancelled by the caller (the task was removed) or by a callback that stopped it.
    case CURLE_ABORTED_BY_CALLBACK: url = kUrlErrorCancelled; break;
    case CURLE_TOO_MANY_REDIRECTS: url = kUrlErrorHTTPTooManyRedirects; break;
    // The server went away or sent what is not HTTP.
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE: url = tlsError ? tlsError : kUrlErrorNetworkConnectionLost; break;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING: url = kUrlErrorBadServerResponse; break;
    // A sink that could not store the body.
    case CURLE_WRITE_ERROR: url = kUrlErrorCannotWriteToFile; break;
    // Everything else (out of memory, a body file that could not be read, ...).
    default: url = kUrlErrorUnknown; break;
    }
    HttpError error;
    error.code = url;
    error.description = describeUrlError(url);
    if (url == kUrlErrorUnknown && detail && *detail) error.description = detail;
    return error;
}

}  // namespace platform::http
