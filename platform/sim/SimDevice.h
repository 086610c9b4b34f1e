// The simulated device: no display, deterministic and scriptable. Every platform effect is an
// event (see Device::emit); every input a test or the headless runner sends is one of its calls.
#pragma once
#include <deque>
#include <memory>
#include <set>
#include <vector>

#include "platform/Device.h"

namespace platform {

class SimWebView;

class SimDevice : public Device, public std::enable_shared_from_this<SimDevice> {
public:
    std::shared_ptr<WebView> createWebView(Rect frame, std::shared_ptr<WebViewConfiguration> configuration) override;
    void showWindow(const std::shared_ptr<Window>& window) override;
    void didPresent(ViewController& presenter, const std::shared_ptr<ViewController>& presented) override;
    void didDismiss(const std::shared_ptr<ViewController>& dismissed) override;
    void openExternalURL(const Url& url) override;
    // Whether an installed application answers the URL's scheme (see installedSchemes()).
    bool canOpenURL(const Url& url) override;
    InputResult installApp(const std::string& scheme, bool installed) override;

    InputResult postScriptMessage(const std::string& name, const Json& body) override;
    InputResult queuePageReturn(const Json& value) override;
    InputResult startPageNavigation(const NavigationAction& action) override;
    InputResult requestSchemeURL(const Url& url) override;
    InputResult failCurrentLoad(const std::string& errorDescription) override;
    InputResult terminateWebContent() override;
    InputResult runPageDialog(DialogKind kind, const std::string& message,
                              const std::optional<std::string>& defaultText) override;
    InputResult openPageWindow(const NavigationAction& action) override;
    InputResult closePageWindow() override;

    // The page's web view: the most recently created one still alive that is not a child window.
    std::shared_ptr<SimWebView> pageWebView() const;
    // The newest child window whose page has not asked to close it.
    std::shared_ptr<SimWebView> topChildWindow() const;
    // The value the page returns for the next script evaluation (null when none was queued).
    Json takePageReturn();
    // URLs other applications were asked to open, in order.
    const std::vector<Url>& openedExternalURLs() const { return externalURLs_; }
    // The URL schemes other applications answer, lower-cased; a phone's own apps to begin with.
    const std::set<std::string>& installedSchemes() const { return schemes_; }

private:
    std::vector<std::weak_ptr<SimWebView>> webViews_;
    std::deque<Json> pageReturns_;
    std::vector<Url> externalURLs_;
    std::set<std::string> schemes_{"http", "https", "mailto", "tel", "sms", "facetime", "maps", "itms-apps"};
};

}  // namespace platform
