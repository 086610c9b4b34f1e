// The sign-in screen: the provider's authorization page in an in-app browser sheet. The sheet
// follows the provider's pages and hands a redirect to the app's own scheme to the shell's
// open-URL path, as the system does for a URL it is asked to open. Where the device draws it (the
// window) the user goes through the provider's pages there; a tap answers it on every device:
// "Continue" (the provider's page is approved as it stands) or "Cancel".
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/Url.h"
#include "platform/ViewController.h"

namespace platform::oidc {

class RedirectFollower;

class SignInSheet : public ViewController {
public:
    // `redirectScheme`: the app's scheme the provider redirects to; `cancelled` runs when the user
    // closes the sheet without finishing.
    SignInSheet(std::string url, std::string redirectScheme, std::function<void()> cancelled);

    const std::string& url() const { return url_; }
    // Called when shown: tells observers ({"event": "signInSheet", "url": ...}) and offers itself to taps.
    void didShow();
    // The user goes on from the provider's page; the pages are followed until the redirect.
    void proceed();
    void cancel();

private:
    void finished();
    void returned(const Url& redirect);

    std::string url_;
    std::string redirectScheme_;
    std::function<void()> cancelled_;
    std::shared_ptr<RedirectFollower> follower_;
    std::shared_ptr<void> page_;  // the provider's pages, where the device shows them
    std::shared_ptr<void> tapToken_;
    bool done_ = false;
};

}  // namespace platform::oidc
