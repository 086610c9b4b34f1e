// The in-app browser: shows a web page in a browser sheet over the app (or loads it invisibly) and
// tells the page when it opened, loaded and was closed.
#pragma once
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "TSRPlugin.h"
#include "platform/InAppBrowser.h"

class SafariViewController : public TSRPlugin {
public:
    TSR_PLUGIN_CLASS(SafariViewController)
    SafariViewController();
    ~SafariViewController() override;

    void isAvailable(const TSRInvokedUrlCommand& command);
    void show(const TSRInvokedUrlCommand& command);
    void hide(const TSRInvokedUrlCommand& command);

    void dispose() override;

    // The browser options of a `show`, or the error text it is refused with.
    static std::variant<platform::BrowserOptions, std::string> optionsFromArgument(const Json& options,
                                                                                   const std::string& systemVersion);

private:
    void browserLoaded();
    void browserClosedByUser();

    std::shared_ptr<platform::InAppBrowser> vc_;
    bool animated_ = false;
    std::optional<std::string> callbackId_;
};
