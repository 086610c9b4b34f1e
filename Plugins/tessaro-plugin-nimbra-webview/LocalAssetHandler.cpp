#include "LocalAssetHandler.h"

#include <glib.h>

#include "TSRURLSchemeHandler.h"
#include "platform/Log.h"

LocalAssetHandler::LocalAssetHandler(std::string basePath, std::string scheme)
    : basePath_(std::move(basePath)), scheme_(std::move(scheme)) {}

std::optional<std::string> LocalAssetHandler::filePathForURL(const platform::Url& url) const {
    // WebKit asks in lower case whatever case the preference has.
    if (g_ascii_strcasecmp(url.scheme().c_str(), scheme_.c_str()) != 0) return std::nullopt;
    // Joined to the web root only after the path's ".." segments are known to stay inside it, so
    // neither "../" nor its percent-encoded forms reach other files ("/_app_file_" is the way to
    // device files, and the app sandbox judges those).
    return TSRURLSchemeHandler::mapRequestPath(basePath_, url.path(), "index.html");
}

void LocalAssetHandler::startURLSchemeTask(platform::WebView& webView,
                                           const std::shared_ptr<platform::URLSchemeTask>& task) {
    (void)webView;
    TSRURLSchemeHandler::answerWithFile(task, filePathForURL(task->request().url), "the local asset server");
}

void LocalAssetHandler::stopURLSchemeTask(platform::WebView& webView,
                                          const std::shared_ptr<platform::URLSchemeTask>& task) {
    (void)webView;
    (void)task;
    TSRLog("stop");
}
