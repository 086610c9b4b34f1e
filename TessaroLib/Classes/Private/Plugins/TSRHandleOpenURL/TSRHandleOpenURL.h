// Passes a URL with which another application opened this one to the page's global function
// handleOpenURL, holding it back until the first page has loaded.
#pragma once
#include <optional>
#include <string>

#include "TSRPlugin.h"
#include "platform/NotificationCenter.h"
#include "platform/Url.h"

class TSRHandleOpenURL : public TSRPlugin {
public:
    TSR_PLUGIN_CLASS(TSRHandleOpenURL)

    // Subscribes to open-URL requests and page loads.
    void pluginInitialize() override;

    void applicationLaunchedWithUrl(const platform::Notification& notification);
    void applicationPageDidLoad(const platform::Notification& notification);
    // Delivers the URL when a page has loaded; otherwise keeps it (a later URL replaces it).
    void processOpenUrl(const platform::Url& url, bool pageLoaded);

    // The script that hands the URL to the page once it is ready.
    static std::string openURLScript(const platform::Url& url);

    const std::optional<platform::Url>& url() const { return url_; }
    bool pageLoaded() const { return pageLoaded_; }

private:
    void deliver(const platform::Url& url);

    std::optional<platform::Url> url_;
    bool pageLoaded_ = false;
    bool observing_ = false;
};
