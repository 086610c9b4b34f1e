/*
 * Shows one web page at a time in an in-app browser and reports its progress to the page through
 * the callback of the `show` call. `show` turns its JSON argument into browser options or an error
 * text, then keeps the browser in `vc_` and the callback id in `callbackId_`. The browser's own
 * callbacks lead back to `browserLoaded` and `browserClosedByUser`, which send further events to
 * that id. The "opened" and "loaded" events keep the callback open, and "closed" ends it.
 */
#include "SafariViewController.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>

#include "TSRPluginClassRegistry.h"
#include "platform/ColorText.h"
#include "platform/Device.h"

TSR_REGISTER_PLUGIN(SafariViewController)

namespace {
// Only the JSON value true or a number equal to 1 count as true.
bool optionIsTrue(const Json& options, const char* key) {
    auto it = options.find(key);
    if (it == options.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    return it->is_number() && it->get<double>() == 1.0;
}

// Only a string counts as a colour; a number, null or missing key gives nullopt, the same as no
// colour given.
std::optional<std::string> colorText(const Json& options, const char* key) {
    auto it = options.find(key);
    if (it == options.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<platform::Color> colorOf(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return platform::colorFromHexText(*text);
}

// The cast to unsigned char is needed because `std::tolower` is undefined for negative values,
// which bytes of non-ASCII text can be.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TSRPluginResult eventResult(const char* name, bool keep) {
    auto result = TSRPluginResult::resultWithStatusMessageAsDictionary(TSRCommandStatus_OK, Json{{"event", name}});
    result.setKeepCallbackAsBool(keep);
    return result;
}
}  // namespace

SafariViewController::SafariViewController() {
    registerAction("isAvailable", &SafariViewController::isAvailable);
    registerAction("show", &SafariViewController::show);
    registerAction("hide", &SafariViewController::hide);
}

SafariViewController::~SafariViewController() {
    if (vc_) vc_->dismiss(false);
}

// Clearing `vc_` here means the destructor finds no browser left to dismiss a second time.
void SafariViewController::dispose() {
    if (vc_) vc_->dismiss(false);
    vc_.reset();
    TSRPlugin::dispose();
}

void SafariViewController::isAvailable(const TSRInvokedUrlCommand& command) {
    sendResult(TSRPluginResult::resultWithStatusMessageAsBool(TSRCommandStatus_OK, true), command.callbackId());
}

// Checks run from coarse to fine, so each kind of bad input gets its own text: a missing or
// non-string url, then a wrong prefix, then a URL that does not parse as a web address. Colours
// depend on `systemVersion`, which is passed in so that the method needs no device.
std::variant<platform::BrowserOptions, std::string> SafariViewController::optionsFromArgument(
    const Json& options, const std::string& systemVersion) {
    const Json url = options.is_object() && options.contains("url") ? options["url"] : Json();
    if (!url.is_string()) return std::string("url can't be empty");
    const std::string text = url.get<std::string>();
    if (lower(text).rfind("http", 0) != 0) return std::string("url must start with http or https");
    // The browser shows web pages only: "httpx:" or a URL without a host is not one.
    const bool blank = std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
    auto parsed = blank ? std::nullopt : platform::Url::parse(text);
    if (!parsed || (lower(parsed->scheme()) != "http" && lower(parsed->scheme()) != "https") || parsed->host().empty())
        return std::string("bad url");

    platform::BrowserOptions o;
    o.url = *parsed;
    o.readerMode = optionIsTrue(options, "enterReaderModeIfAvailable");
    o.animated = optionIsTrue(options, "animated");
    o.hidden = optionIsTrue(options, "hidden");
    if (o.animated) {
        // The transition is read only for an animated browser. "flip" is kept, while "slide" or a
        // missing value becomes "coverVertical".
        auto it = options.find("transition");
        const std::string transition = it != options.end() && it->is_string() ? it->get<std::string>() : "";
        o.transition = transition == "curl" || transition == "fade" || transition == "flip" ? transition
                                                                                              : "coverVertical";
    }

    auto tint = colorText(options, "tintColor");
    auto controlTint = colorText(options, "controlTintColor");
    auto bar = colorText(options, "barColor");
    // A single tint serves both roles. With only tintColor "#ff0000", `controlTint` takes that
    // value; with only controlTintColor, `tint` takes it, so the test below passes.
    if (!bar && !controlTint)
        controlTint = tint;
    else if (!tint)
        tint = controlTint;
    if (tint) {
        // `strtod` stops at the second dot, so "10.3.1" reads as 10.3 and takes the control and
        // bar colours, while "9.3" takes the single view tint.
        if (std::strtod(systemVersion.c_str(), nullptr) >= 10) {
            o.controlTintColor = colorOf(controlTint);
            if (bar) o.barTintColor = colorOf(bar);
        } else {
            o.viewTintColor = colorOf(tint);
        }
    }
    return o;
}

void SafariViewController::show(const TSRInvokedUrlCommand& command) {
    auto& device = platform::Device::current();
    auto parsed = optionsFromArgument(command.argumentAtIndex(0), device.profile().systemVersion);
    if (auto* error = std::get_if<std::string>(&parsed)) {
        sendResult(TSRPluginResult::resultWithStatusMessageAsString(TSRCommandStatus_ERROR, *error),
                   command.callbackId());
        return;
    }
    auto options = std::get<platform::BrowserOptions>(std::move(parsed));
    // One browser at a time: a browser still shown goes before the next comes.
    if (vc_) vc_->dismiss(false);
    // Read before `options` is moved into the browser; `hide` later dismisses with the same
    // animation choice.
    animated_ = options.animated;
    callbackId_ = command.callbackId();
    vc_ = device.makeBrowser(std::move(options));
    // The browser is owned by this plugin, so its callbacks hold the plugin weakly: no ownership
    // cycle arises, and a callback that comes after the plugin has gone does nothing. Both are set
    // before `present`, so no early event is missed.
    std::weak_ptr<TSRPlugin> weak = weak_from_this();
    vc_->onLoaded = [weak] {
        if (auto self = std::static_pointer_cast<SafariViewController>(weak.lock())) self->browserLoaded();
    };
    vc_->onClosedByUser = [weak] {
        if (auto self = std::static_pointer_cast<SafariViewController>(weak.lock())) self->browserClosedByUser();
    };
    vc_->present();
    sendResult(eventResult("opened", true), callbackId_);
}

void SafariViewController::browserLoaded() {
    if (callbackId_) sendResult(eventResult("loaded", true), callbackId_);
}

// The id is taken out before the result is sent, so "closed" goes out at most once per `show` and
// a late load event finds no id to answer.
void SafariViewController::browserClosedByUser() {
    vc_.reset();
    auto callbackId = std::exchange(callbackId_, std::nullopt);
    if (callbackId) sendResult(eventResult("closed", false), callbackId);
}

// Succeeds even when no browser is open. The answer goes to the callback of `hide` itself, not to
// the one kept from `show`.
void SafariViewController::hide(const TSRInvokedUrlCommand& command) {
    // The hidden browser and the presented one are the same object here; either way it goes
    // without a "closed" event.
    if (vc_) vc_->dismiss(animated_);
    vc_.reset();
    sendResult(TSRPluginResult::resultWithStatus(TSRCommandStatus_OK), command.callbackId());
}
