// Serves the alternate engine's local scheme (nimbra://localhost/... by default) from the folder
// currently used as web root: its files, index.html for routes without a file extension, and
// device files under "/_app_file_". Requests never leave the web root through "..".
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "platform/WebView.h"

class LocalAssetHandler : public platform::URLSchemeHandler {
public:
    LocalAssetHandler(std::string basePath, std::string scheme);

    void startURLSchemeTask(platform::WebView& webView, const std::shared_ptr<platform::URLSchemeTask>& task) override;
    void stopURLSchemeTask(platform::WebView& webView, const std::shared_ptr<platform::URLSchemeTask>& task) override;

    // Replaces the web root.
    void setAssetPath(std::string path) { basePath_ = std::move(path); }
    const std::string& basePath() const { return basePath_; }
    const std::string& scheme() const { return scheme_; }

    // The file a request maps to; nullopt for another scheme or a path that climbs out of the web root.
    std::optional<std::string> filePathForURL(const platform::Url& url) const;

private:
    std::string basePath_;
    std::string scheme_;
};
