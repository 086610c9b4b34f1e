// Answers "tsrfile" requests made through the app's URL loading service with the file's bytes,
// as an HTTP server would: 200 with the file's MIME type, or 404; never cached.
#pragma once
#include "platform/UrlProtocol.h"

class TSRFilesystemURLProtocol : public platform::UrlProtocol {
public:
    using platform::UrlProtocol::UrlProtocol;

    static bool canInitWithRequest(const platform::UrlLoadRequest& request);
    static platform::UrlLoadRequest canonicalRequestForRequest(const platform::UrlLoadRequest& request);
    static bool requestIsCacheEquivalent(const platform::UrlLoadRequest& a, const platform::UrlLoadRequest& b);
    // The class as the loading service knows it.
    static platform::UrlProtocolClass protocolClass();

    void startLoading() override;
    void stopLoading() override {}
};
