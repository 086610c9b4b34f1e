/*
 * Walks from an authorization URL through the provider's redirects, one request at a time, until
 * one has the app's scheme. Automatic redirects are switched off, so each one reaches the failure
 * callback in step, which either requests the next address or ends in finish. The scheme and
 * callback belong to the current walk, so run one at a time.
 */
#include "platform/oidc/RedirectFollower.h"

#include "platform/http/HttpSession.h"

namespace platform::oidc {

RedirectFollower::RedirectFollower() : session_(http::HttpSession::create()) {
    // Each hop is looked at here: a redirect to the app's scheme is not for the network.
    session_->redirectHook = [](const http::HttpResponse&, const http::HttpRequest&) -> std::optional<http::HttpRequest> {
        // Declining each redirect makes it arrive in step as an error that carries the response
        // and its Location.
        return std::nullopt;
    };
}

void RedirectFollower::follow(const std::string& url, const std::string& scheme, Done done) {
    scheme_ = scheme;
    done_ = std::move(done);
    step(url, 0);
}

void RedirectFollower::step(const std::string& url, int hops) {
    // The request callbacks own the follower, so it outlives its caller until the answer comes; it
    // must therefore be held by a shared_ptr.
    auto self = shared_from_this();
    http::HttpRequest request;
    try {
        request = session_->requestSerializer->requestWithMethod("GET", url, nullptr);
    } catch (const http::RequestError& e) {
        return finish(std::nullopt, std::string("cannot load the sign-in page: ") + e.what());
    }
    session_->taskWithRequest(
        std::move(request),
        [self](const auto&, const http::HttpResponse& response, Json&&) {
            // A page that loads normally is a dead end here, since nobody can fill it in.
            self->finish(std::nullopt, "the sign-in page did not lead back to the app (status " +
                                          std::to_string(response.statusCode) + ")");
        },
        [self, hops](const auto&, const http::HttpError& error) {
            const auto location = error.response ? error.response->header("Location") : std::nullopt;
            const int status = error.response ? error.response->statusCode : 0;
            if (!location || status < 300 || status > 399)
                return self->finish(std::nullopt, error.response ? "the sign-in page answered status " + std::to_string(status)
                                                                : "cannot load the sign-in page: " + error.description);
            // Location may be relative, so it is resolved against the address that answered.
            auto base = Url::parse(error.response->url);
            auto next = base ? base->resolve(*location) : std::nullopt;
            if (!next) return self->finish(std::nullopt, "the sign-in page redirects to a bad address");
            // Must come before the http check below, which would refuse the app's scheme.
            if (next->scheme() == self->scheme_) return self->finish(*next, "");
            // The count starts at 0, so ten redirects are followed and an eleventh is refused
            // unless it leads to the app.
            if (hops >= 10 || (next->scheme() != "http" && next->scheme() != "https"))
                return self->finish(std::nullopt, "the sign-in page redirects somewhere the sheet does not go");
            self->step(next->absoluteString(), hops + 1);
        });
}

void RedirectFollower::finish(std::optional<Url> redirect, std::string error) {
    // Callers keep the follower alive from inside `done`; letting it go here ends that cycle.
    auto done = std::move(done_);
    // A moved-from std::function has no specified content, so it is cleared; a second finish then
    // does nothing.
    done_ = nullptr;
    if (done) done(std::move(redirect), std::move(error));
}

}  // namespace platform::oidc
