/*
 * Runs one sign-in screen to a single outcome. The answer can come from the page the device shows
 * or, after a "Continue" tap, from a RedirectFollower; both end in returned, which passes the
 * redirect to the application, while giving up ends in cancel. done_ lets only the first outcome
 * through.
 */
#include "platform/oidc/SignInSheet.h"

#include "platform/Application.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/Log.h"
#include "platform/SystemSheets.h"
#include "platform/Url.h"
#include "platform/oidc/RedirectFollower.h"

namespace platform::oidc {

SignInSheet::SignInSheet(std::string url, std::string redirectScheme, std::function<void()> cancelled)
    : url_(std::move(url)), redirectScheme_(std::move(redirectScheme)), cancelled_(std::move(cancelled)) {}

// The sheet must already be owned by a shared_ptr. The callbacks hold it weakly, so neither the
// device nor the page keeps a dropped sheet alive.
void SignInSheet::didShow() {
    if (!Device::hasCurrent()) return;
    auto& device = Device::current();
    std::weak_ptr<SignInSheet> weak = std::static_pointer_cast<SignInSheet>(shared_from_this());
    tapToken_ = device.showTapTarget([weak](const Json& tap) {
        auto self = weak.lock();
        if (!self || self->done_) return false;
        // A missing or non-string button becomes empty and matches neither name.
        const std::string button = tap.value("button", Json("")).is_string() ? tap["button"].get<std::string>() : "";
        if (button == "Continue") {
            self->proceed();
            return true;
        }
        if (button == "Cancel") {
            self->cancel();
            return true;
        }
        return false;
    });
    // The address only: the query carries one-time values of this sign-in.
    std::string shown = url_.substr(0, url_.find('?'));
    device.emit({{"event", "signInSheet"}, {"url", shown}, {"buttons", {"Cancel", "Continue"}}});

    // An address that does not parse shows no page, but the tap buttons still work.
    if (auto address = Url::parse(url_)) {
        page_ = SystemSheets::showAuthenticationPage(
            {*address, redirectScheme_,
             [weak](const Url& redirect) {
                 if (auto self = weak.lock()) self->returned(redirect);
             },
             [weak] {
                 if (auto self = weak.lock()) self->cancel();
             }});
    }
}

void SignInSheet::proceed() {
    std::weak_ptr<SignInSheet> weak = std::static_pointer_cast<SignInSheet>(shared_from_this());
    follower_ = std::make_shared<RedirectFollower>();
    follower_->follow(url_, redirectScheme_, [weak](std::optional<Url> redirect, std::string error) {
        auto self = weak.lock();
        if (!self) return;
        // A walk that fails counts as a cancel; its reason goes only to the log.
        if (!redirect) {
            platform::log("Sign-in sheet: " + error);
            return self->cancel();
        }
        self->returned(*redirect);
    });
}

// Closes the sheet before opening the URL, so anything that calls back meanwhile finds it done.
void SignInSheet::returned(const Url& redirect) {
    if (done_) return;
    finished();
    // As the system does with a URL of the app's scheme: the app is asked to open it.
    Application::shared().openURL(redirect);
}

void SignInSheet::finished() {
    // Set before the releases, so a callback they trigger is ignored. A walk in flight is not
    // stopped; its result meets done_ too.
    done_ = true;
    tapToken_.reset();
    page_.reset();
}

void SignInSheet::cancel() {
    if (done_) return;
    finished();
    if (cancelled_) cancelled_();
}

}  // namespace platform::oidc
