/*
 * Serves file-system URLs to the loading service by reading the file through the file plug-in.
 * protocolClass hands the static functions and a factory to the service; startLoading then finds
 * the filesystem the URL names, has it read the whole file, and turns the one read answer into
 * response, data and finish calls on the client, in that order.
 */
#include "TSRFilesystemURLProtocol.h"

#include "TSRFile.h"
#include "TSRFilesystemURL.h"

namespace {
// The URL's scheme as written (case kept): the text before the first ":".
std::string schemeOf(const std::string& url) {
    size_t colon = url.find(':');
    return colon == std::string::npos ? std::string() : url.substr(0, colon);
}
// Everything after the first ":"; a text without one is returned whole.
std::string resourceSpecifier(const std::string& url) {
    size_t colon = url.find(':');
    return colon == std::string::npos ? url : url.substr(colon + 1);
}
}  // namespace

// The comparison is case-sensitive, so a URL written "TSRFILE:" is not taken.
bool TSRFilesystemURLProtocol::canInitWithRequest(const platform::UrlLoadRequest& request) {
    return schemeOf(request.url) == kTSRFilesystemURLPrefix;
}

platform::UrlLoadRequest TSRFilesystemURLProtocol::canonicalRequestForRequest(const platform::UrlLoadRequest& request) {
    return request;
}

// Two URLs that differ only in their scheme count as the same.
bool TSRFilesystemURLProtocol::requestIsCacheEquivalent(const platform::UrlLoadRequest& a,
                                                        const platform::UrlLoadRequest& b) {
    return resourceSpecifier(a.url) == resourceSpecifier(b.url);
}

platform::UrlProtocolClass TSRFilesystemURLProtocol::protocolClass() {
    platform::UrlProtocolClass c;
    c.name = "TSRFilesystemURLProtocol";
    c.canInitWithRequest = &TSRFilesystemURLProtocol::canInitWithRequest;
    c.canonicalRequestForRequest = &TSRFilesystemURLProtocol::canonicalRequestForRequest;
    c.requestIsCacheEquivalent = &TSRFilesystemURLProtocol::requestIsCacheEquivalent;
    c.create = [](platform::UrlLoadRequest request, std::shared_ptr<platform::UrlProtocolClient> client) {
        return std::make_shared<TSRFilesystemURLProtocol>(std::move(request), std::move(client));
    };
    return c;
}

void TSRFilesystemURLProtocol::startLoading() {
    TSRFilesystemURL url(request().url);
    auto plugin = TSRFile::filePlugin();
    std::shared_ptr<TSRFileSystem> fs = plugin ? plugin->filesystemForURL(url) : nullptr;
    // Weak, because a filesystem may answer after the request has been dropped; stopLoading does
    // nothing, so a late answer is discarded by the failed lock below.
    std::weak_ptr<UrlProtocol> weak = weak_from_this();
    auto answer = [weak](std::optional<std::vector<uint8_t>> data, std::optional<std::string> mimeType, int error) {
        auto self = weak.lock();
        if (!self) return;
        platform::UrlLoadResponse response;
        response.url = self->request().url;
        response.httpVersion = "HTTP/1.1";
        response.headers.emplace_back("Cache-Control", "no-cache");
        if (error != 0 || !data) {
            response.statusCode = 404;
            // No data follows a 404, and the load still ends as finished, so the client sees an
            // HTTP answer and not a broken load.
            response.expectedContentLength = -1;
            self->client()->didReceiveResponse(response, false);
            self->client()->didFinishLoading();
            return;
        }
        response.statusCode = 200;
        response.headers.emplace_back("Content-Type", mimeType.value_or("application/octet-stream"));
        response.expectedContentLength = static_cast<int64_t>(data->size());
        self->client()->didReceiveResponse(response, false);
        self->client()->didLoadData(std::string(data->begin(), data->end()));
        self->client()->didFinishLoading();
    };
    // No filesystem of that name: the same 404 as a file that cannot be read.
    if (!fs) {
        // The code itself is not passed on: every nonzero one leads to the 404 branch.
        answer(std::nullopt, std::nullopt, 1);
        return;
    }
    fs->readFileAtURL(url, 0, -1, answer);
}
