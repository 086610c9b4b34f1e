// Follows a provider's pages from an authorization URL the way a browser would, until the provider
// redirects to the app's own scheme (the answer), without sending that redirect to the network.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Url.h"

namespace platform::http {
class HttpSession;
}

namespace platform::oidc {

class RedirectFollower : public std::enable_shared_from_this<RedirectFollower> {
public:
    RedirectFollower();
    // `done` gets the redirect to `scheme`, or the reason the pages did not lead there.
    using Done = std::function<void(std::optional<Url> redirect, std::string error)>;
    void follow(const std::string& url, const std::string& scheme, Done done);

private:
    void step(const std::string& url, int hops);
    void finish(std::optional<Url> redirect, std::string error);
    std::shared_ptr<http::HttpSession> session_;
    std::string scheme_;
    Done done_;
};

}  // namespace platform::oidc
