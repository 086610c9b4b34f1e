#include "TSRHandleOpenURL.h"

#include "TSRCommandDelegate.h"
#include "TSRPluginClassRegistry.h"
#include "TSRWebViewEngineProtocol.h"
#include "platform/Json.h"
#include "platform/Log.h"

TSR_REGISTER_PLUGIN(TSRHandleOpenURL)

namespace {

// The URL comes from outside the app: it goes into the script only as an escaped string literal.
// JSON's escaping (ASCII only) covers quotes, backslashes, control characters and the line and
// paragraph separators; the single quote and "<" are escaped too, so the literal is inert anywhere.
std::string javaScriptStringLiteral(const std::string& text) {
    std::string json = Json(text).dump(-1, ' ', true, Json::error_handler_t::replace);
    std::string out;
    out.reserve(json.size() + 8);
    for (char c : json) {
        if (c == '\'')
            out += "\\u0027";
        else if (c == '<')
            out += "\\u003c";
        else
            out.push_back(c);
    }
    return out;
}

std::optional<platform::Url> urlOf(const std::any& object) {
    if (const auto* url = std::any_cast<platform::Url>(&object)) return *url;
    if (const auto* maybe = std::any_cast<std::optional<platform::Url>>(&object)) return *maybe;
    if (const auto* text = std::any_cast<std::string>(&object)) return platform::Url::parse(*text);
    return std::nullopt;
}

}  // namespace

void TSRHandleOpenURL::pluginInitialize() {
    if (observing_) return;
    observing_ = true;
    auto& center = platform::NotificationCenter::defaultCenter();
    std::shared_ptr<const void> self = shared_from_this();
    center.addObserver(self, kTSRPluginHandleOpenURLNotification,
                       [this](const platform::Notification& n) { applicationLaunchedWithUrl(n); });
    center.addObserver(self, kTSRPageDidLoadNotification,
                       [this](const platform::Notification& n) { applicationPageDidLoad(n); });
}

void TSRHandleOpenURL::applicationLaunchedWithUrl(const platform::Notification& notification) {
    auto url = urlOf(notification.object);
    if (!url) {
        TSRLog("%s without a URL, nothing to open", notification.name.c_str());
        return;
    }
    processOpenUrl(*url, pageLoaded_);
}

void TSRHandleOpenURL::applicationPageDidLoad(const platform::Notification&) {
    pageLoaded_ = true;
    if (url_) {
        platform::Url pending = std::move(*url_);
        url_.reset();
        deliver(pending);
    }
}

void TSRHandleOpenURL::processOpenUrl(const platform::Url& url, bool pageLoaded) {
    if (pageLoaded) {
        url_.reset();
        deliver(url);
    } else {
        url_ = url;
    }
}

std::string TSRHandleOpenURL::openURLScript(const platform::Url& url) {
    return "document.addEventListener('deviceready',function(){if (typeof handleOpenURL === 'function') { "
           "handleOpenURL(" +
           javaScriptStringLiteral(url.absoluteString()) + ");}});";
}

void TSRHandleOpenURL::deliver(const platform::Url& url) {
    // Straight into the page, now, and nothing waits for what it returns.
    if (auto engine = webViewEngine()) engine->evaluateJavaScript(openURLScript(url), nullptr);
}
