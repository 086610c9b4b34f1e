// Serves the application scheme (app://localhost/... by default): files of the web folder, the
// start page for routes without a file extension, and device files under "/_app_file_".
// Plug-ins may take over single requests.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/WebView.h"

class TSRPlugin;
class TSRViewController;

class TSRURLSchemeHandler : public platform::URLSchemeHandler {
public:
    explicit TSRURLSchemeHandler(std::weak_ptr<TSRViewController> viewController);

    void startURLSchemeTask(platform::WebView& webView, const std::shared_ptr<platform::URLSchemeTask>& task) override;
    void stopURLSchemeTask(platform::WebView& webView, const std::shared_ptr<platform::URLSchemeTask>& task) override;

    // "text/html" for no extension; the type database's MIME type, or "application/octet-stream".
    static std::string getMimeType(const std::string& extension);
    // Audio and video extensions (any case), which are read memory-mapped.
    static bool isMediaExtension(const std::string& extension);

    // The file a request maps to; nullopt when the request may not read any file (it answers 404).
    std::optional<std::string> filePathForURL(const platform::Url& url) const;

    // What the app's schemes share (this one and the alternate engine's local server):
    // A decoded request path as a file: "/_app_file_" paths as device paths, routes without a file
    // extension as `folder`/`indexFile`, anything else inside `folder` (nullopt when it climbs out).
    static std::optional<std::string> mapRequestPath(const std::string& folder, const std::string& path,
                                                     const std::string& indexFile);
    // Answers the task with the file (what the app sandbox lets `feature` read), or 404, and finishes it.
    static void answerWithFile(const std::shared_ptr<platform::URLSchemeTask>& task, std::optional<std::string> path,
                               std::string_view feature);
    // The plug-in examined last while the latest task was offered to plug-ins.
    std::shared_ptr<TSRPlugin> schemePlugin() const { return schemePlugin_.lock(); }

private:
    // The bundle's web folder, normalised again only when the bundle or the folder's name changes
    // (tasks come on the main thread).
    const std::string& webFolder(const std::string& bundlePath, const std::string& wwwFolderName) const;

    std::weak_ptr<TSRViewController> viewController_;
    std::weak_ptr<TSRPlugin> schemePlugin_;
    struct WebFolder {
        std::string bundlePath, wwwFolderName, path;
    };
    mutable WebFolder webFolder_;
};
