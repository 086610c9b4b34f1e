/*
 * Controls the device's status bar for the page and fits the web view around it. The bar either
 * lies over the web view or sits above it, in which case a coloured strip fills the space behind
 * the bar. Actions, settings and bar notifications change the mode, colour or visibility;
 * `resizeWebView` then recomputes the frame and `reportLayout` passes the result to the device's
 * bar. Visibility changes and taps reach the page through one kept callback, which `_ready` sets
 * and `onReset` drops.
 */
#include "TSRStatusBar.h"

#include <cctype>
#include <map>

#include "TSRCommandDelegate.h"
#include "TSRPluginClassRegistry.h"
#include "TSRViewController.h"
#include "platform/Bundle.h"
#include "platform/ColorText.h"
#include "platform/Device.h"
#include "platform/Dispatch.h"
#include "platform/StatusBar.h"
#include "platform/WebView.h"

TSR_REGISTER_PLUGIN(TSRStatusBar)

namespace {
// Needs a current device. `pluginInitialize`, `resizeWebView` and `reportLayout` test `hasCurrent`
// before they touch it.
platform::StatusBar& deviceStatusBar() { return platform::Device::current().statusBar(); }
}  // namespace

TSRStatusBar::TSRStatusBar() {
    registerAction("_ready", &TSRStatusBar::_ready);
    registerAction("overlaysWebView", &TSRStatusBar::overlaysWebView);
    registerAction("styleDefault", &TSRStatusBar::styleDefault);
    registerAction("styleLightContent", &TSRStatusBar::styleLightContent);
    registerAction("styleBlackTranslucent", &TSRStatusBar::styleBlackTranslucent);
    registerAction("styleBlackOpaque", &TSRStatusBar::styleBlackOpaque);
    registerAction("backgroundColorByName", &TSRStatusBar::backgroundColorByName);
    registerAction("backgroundColorByHexString", &TSRStatusBar::backgroundColorByHexString);
    registerAction("hide", &TSRStatusBar::hide);
    registerAction("show", &TSRStatusBar::show);
}

// The notification observer captures a raw `this`, so it must be gone before the object is.
TSRStatusBar::~TSRStatusBar() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

// Brings a setting to text whatever its JSON type: true becomes "true" and 1 becomes "1", so
// callers can use `tsrBoolValueOfText` on all of them. Null, arrays, objects and a missing
// settings object give nullopt, which callers treat as not set.
std::optional<std::string> TSRStatusBar::settingForKey(const std::string& name) const {
    auto delegate = commandDelegate();
    auto settings = delegate ? delegate->settings() : nullptr;
    if (!settings) return std::nullopt;
    Json value = settings->tessaroSettingForKey(name);
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (value.is_number()) return value.dump();
    return std::nullopt;
}

void TSRStatusBar::pluginInitialize() {
    if (!platform::Device::hasCurrent()) return;
    // The bundle value may be a boolean, text or a number. When it is absent or of another type,
    // the member keeps its initial value. It decides whether style and visibility go through the
    // view controller or straight to the bar.
    Json based = platform::Bundle::mainBundle()
                     ? platform::Bundle::mainBundle()->objectForInfoDictionaryKey("UIViewControllerBasedStatusBarAppearance")
                     : Json();
    if (based.is_boolean())
        uiviewControllerBasedStatusBarAppearance_ = based.get<bool>();
    else if (based.is_string())
        uiviewControllerBasedStatusBarAppearance_ = tsrBoolValueOfText(based.get<std::string>());
    else if (based.is_number())
        uiviewControllerBasedStatusBarAppearance_ = based.get<double>() != 0;

    hiddenObservation_ = deviceStatusBar().observeHidden([this](bool hidden) { updateIsVisible(!hidden); });
    frameObservation_ = deviceStatusBar().observeFrame([this] { statusBarDidChangeFrame(); });
    platform::NotificationCenter::defaultCenter().addObserver(
        this, kTSRViewWillAppearNotification, [this](const platform::Notification&) { resizeWebView(); });

    // Set directly rather than through the setter, which would also resize the web view and attach
    // a strip. The strip made next exists but has no parent until overlaying is turned off. The
    // StatusBarOverlaysWebView setting is applied later, in `_ready`.
    statusBarOverlaysWebView_ = true;
    initializeStatusBarBackgroundView();

    if (auto color = settingForKey("StatusBarBackgroundColor")) _backgroundColorByHexString(*color);
    if (auto style = settingForKey("StatusBarStyle")) setStatusBarStyle(*style);
    auto scrollToTop = settingForKey("StatusBarDefaultScrollToTop");
    // A missing setting counts as false, so by default the page's scroll view does not compete
    // with the tap detector below.
    if (auto web = webView()) web->scrollView()->scrollsToTop = scrollToTop && tsrBoolValueOfText(*scrollToTop);

    // The system scrolls the one scroll-to-top view to the top on a tap on the bar, asking its
    // delegate first: a full-screen scroll view behind everything, whose delegate answers no.
    const platform::Size screen = platform::Device::current().profile().screen;
    tapDetector_ = std::make_shared<platform::ScrollView>(platform::Rect{0, 0, screen.width, screen.height});
    tapDetector_->setRole("statusBarTapDetector");
    // The aliasing constructor shares ownership with the plugin's existing pointer while pointing
    // at its `ScrollViewDelegate` base.
    tapDetector_->delegate = std::shared_ptr<platform::ScrollViewDelegate>(shared_from_this(), this);
    tapDetector_->scrollsToTop = true;
    // The content is two screens high and scrolled down by one, so there is always room above to
    // scroll to. On a screen 800 high, the content is 1600 and the offset 800.
    tapDetector_->contentSize = {screen.width, screen.height * 2};
    tapDetector_->setContentOffset({0, screen.height});
    if (auto vc = viewController()) vc->view()->insertSubviewAtBack(tapDetector_);
    reportLayout();
}

// The page that owned the callback is gone; events are dropped until the next page calls `_ready`.
void TSRStatusBar::onReset() { eventsCallbackId_.reset(); }

// Keeps the callback open, since one id serves every event. The payload tells the events apart: a
// tap is an object with a "type", a visibility change is a bare boolean.
void TSRStatusBar::sendEvent(const Json& message) {
    if (!eventsCallbackId_) return;
    TSRPluginResult result(TSRCommandStatus_OK, message);
    result.setKeepCallbackAsBool(true);
    sendResult(result, eventsCallbackId_);
}

void TSRStatusBar::fireTappedEvent() { sendEvent(Json{{"type", "tap"}}); }

void TSRStatusBar::updateIsVisible(bool visible) { sendEvent(Json(visible)); }

// Being asked is the tap signal itself. Refusing leaves the detector's offset one screen down,
// ready for the next tap.
bool TSRStatusBar::scrollViewShouldScrollToTop(platform::ScrollView&) {
    fireTappedEvent();
    return false;
}

void TSRStatusBar::_ready(const TSRInvokedUrlCommand& command) {
    eventsCallbackId_ = command.callbackId();
    // The page learns the current visibility at once, without waiting for a change.
    updateIsVisible(!deviceStatusBar().isHidden());
    if (auto overlays = settingForKey("StatusBarOverlaysWebView")) {
        setStatusBarOverlaysWebView(tsrBoolValueOfText(*overlays));
        // The setter returns early when overlaying was already on, so the web view is sized here
        // for that case.
        if (statusBarOverlaysWebView_) resizeWebView();
    }
}

// Makes a fresh strip without a parent, in the last hex colour or transparent; callers attach it.
// The previous strip must already be detached, which holds because a strip has a parent only while
// overlaying is off, and this runs at start or on the change from on to off.
void TSRStatusBar::initializeStatusBarBackgroundView() {
    platform::Rect frame = deviceStatusBar().frame();
    // The strip is a plain view: on the phone it is made from the bar's frame in portrait, which
    // is the only orientation this device turns to.
    statusBarBackgroundView_ = std::make_shared<platform::View>(frame);
    statusBarBackgroundView_->setRole("statusBarBackground");
    statusBarBackgroundView_->setBackgroundColor(statusBarBackgroundColor_.value_or(platform::Color::clear()));
    statusBarBackgroundView_->setAutoresizesWithParent(false);
}

void TSRStatusBar::setStatusBarOverlaysWebView(bool overlays) {
    if (overlays == statusBarOverlaysWebView_) return;
    statusBarOverlaysWebView_ = overlays;
    resizeWebView();
    if (!overlays) {
        initializeStatusBarBackgroundView();
        auto web = webView();
        // The strip becomes a sibling of the web view, added after it, so it takes its place in
        // the same parent.
        if (auto parent = web ? web->superview() : nullptr) parent->addSubview(statusBarBackgroundView_);
    } else if (statusBarBackgroundView_) {
        statusBarBackgroundView_->removeFromSuperview();
    }
    reportLayout();
}

void TSRStatusBar::overlaysWebView(const TSRInvokedUrlCommand& command) {
    Json value = command.argumentAtIndex(0);
    bool overlays = true;  // anything but a number or a boolean counts as yes
    if (value.is_boolean())
        overlays = value.get<bool>();
    else if (value.is_number())
        overlays = value.get<double>() != 0;
    setStatusBarOverlaysWebView(overlays);
}

void TSRStatusBar::refreshStatusBarAppearance() {
    if (auto vc = viewController()) vc->setNeedsStatusBarAppearanceUpdate();
}

// With controller-based appearance the style is stored on the view controller, which is then asked
// to refresh; otherwise it is set on the bar directly. `hideStatusBar` and `showStatusBar` choose
// between the same two routes.
void TSRStatusBar::setStyleForStatusBar(int style) {
    if (uiviewControllerBasedStatusBarAppearance_) {
        if (auto vc = viewController()) vc->sb_statusBarStyle = style;
        refreshStatusBarAppearance();
    } else {
        deviceStatusBar().setStyle(style);
    }
}

// Case does not matter: "LightContent" matches "lightcontent". The two black styles map to the
// light one, as the matching actions do, and an unknown name leaves the style as it is.
void TSRStatusBar::setStatusBarStyle(const std::string& name) {
    std::string lower = tsrLowercase(name);
    if (lower == "default")
        setStyleForStatusBar(platform::StatusBar::kStyleDefault);
    else if (lower == "lightcontent" || lower == "blacktranslucent" || lower == "blackopaque")
        setStyleForStatusBar(platform::StatusBar::kStyleLightContent);
}

void TSRStatusBar::styleDefault(const TSRInvokedUrlCommand&) { setStyleForStatusBar(platform::StatusBar::kStyleDefault); }
void TSRStatusBar::styleLightContent(const TSRInvokedUrlCommand&) {
    setStyleForStatusBar(platform::StatusBar::kStyleLightContent);
}
void TSRStatusBar::styleBlackTranslucent(const TSRInvokedUrlCommand&) {
    setStyleForStatusBar(platform::StatusBar::kStyleLightContent);
}
void TSRStatusBar::styleBlackOpaque(const TSRInvokedUrlCommand&) {
    setStyleForStatusBar(platform::StatusBar::kStyleLightContent);
}

// Names match exactly, so "darkGray" is found and "darkgray" is not. Components run from 0 to 1
// with alpha last; the divisions use 3.0 because 1 / 3 in integers would be 0.
std::optional<platform::Color> TSRStatusBar::namedColor(const std::string& name) {
    static const std::map<std::string, platform::Color> colors{
        {"black", {0, 0, 0, 1}},          {"darkGray", {1 / 3.0, 1 / 3.0, 1 / 3.0, 1}},
        {"lightGray", {2 / 3.0, 2 / 3.0, 2 / 3.0, 1}}, {"white", {1, 1, 1, 1}},
        {"gray", {0.5, 0.5, 0.5, 1}},      {"red", {1, 0, 0, 1}},
        {"green", {0, 1, 0, 1}},          {"blue", {0, 0, 1, 1}},
        {"cyan", {0, 1, 1, 1}},           {"yellow", {1, 1, 0, 1}},
        {"magenta", {1, 0, 1, 1}},        {"orange", {1, 0.5, 0, 1}},
        {"purple", {0.5, 0, 0.5, 1}},     {"brown", {0.6, 0.4, 0.2, 1}},
        {"clear", {0, 0, 0, 0}}};
    auto it = colors.find(name);
    if (it == colors.end()) return std::nullopt;
    return it->second;
}

void TSRStatusBar::backgroundColorByName(const TSRInvokedUrlCommand& command) {
    Json arg = command.argumentAtIndex(0);
    // An argument that is not a string means black, whereas a string that names no known colour
    // changes nothing.
    const std::string name = arg.is_string() ? arg.get<std::string>() : "black";
    auto color = namedColor(name);
    if (!color || !statusBarBackgroundView_) return;
    // The strip only: a strip made later takes the last hex colour again.
    statusBarBackgroundView_->setBackgroundColor(*color);
    reportLayout();
}

void TSRStatusBar::backgroundColorByHexString(const TSRInvokedUrlCommand& command) {
    Json arg = command.argumentAtIndex(0);
    const std::string text = arg.is_string() ? arg.get<std::string>() : "#000000";
    // Takes "#" and at least six more characters: "#ff8800" has 7 and passes, the short form
    // "#fff" has 4 and is ignored.
    if (!text.starts_with("#") || text.size() < 7) return;
    _backgroundColorByHexString(text);
}

// The colour is stored as well as applied, so that a strip made later by
// `initializeStatusBarBackgroundView` starts with it.
void TSRStatusBar::_backgroundColorByHexString(const std::string& text) {
    statusBarBackgroundColor_ = platform::colorFromHexText(text);
    if (statusBarBackgroundView_) statusBarBackgroundView_->setBackgroundColor(*statusBarBackgroundColor_);
    reportLayout();
}

void TSRStatusBar::hideStatusBar() {
    if (uiviewControllerBasedStatusBarAppearance_) {
        if (auto vc = viewController()) vc->sb_hideStatusBar = true;
        refreshStatusBarAppearance();
    } else {
        deviceStatusBar().setHidden(true);
    }
}

void TSRStatusBar::showStatusBar() {
    if (uiviewControllerBasedStatusBarAppearance_) {
        if (auto vc = viewController()) vc->sb_hideStatusBar = false;
        refreshStatusBarAppearance();
    } else {
        deviceStatusBar().setHidden(false);
    }
}

// The bar is hidden first because `resizeWebView` reads the bar's frame. The strip is both
// detached and marked hidden, and the closing `reportLayout` passes on the state after both.
void TSRStatusBar::hide(const TSRInvokedUrlCommand&) {
    if (deviceStatusBar().isHidden()) return;
    hideStatusBar();
    if (statusBarBackgroundView_) statusBarBackgroundView_->removeFromSuperview();
    resizeWebView();
    if (statusBarBackgroundView_) statusBarBackgroundView_->setHidden(true);
    reportLayout();
}

void TSRStatusBar::show(const TSRInvokedUrlCommand&) {
    if (!deviceStatusBar().isHidden()) return;
    showStatusBar();
    resizeWebView();
    // The strip goes back only when overlaying is off, and takes the bar's present size first,
    // since it may have changed while the strip was detached. With overlaying on, it stays without
    // a parent and only its hidden flag is cleared.
    if (!statusBarOverlaysWebView_ && statusBarBackgroundView_) {
        resizeStatusBarBackgroundView();
        auto web = webView();
        if (auto parent = web ? web->superview() : nullptr) parent->addSubview(statusBarBackgroundView_);
    }
    if (statusBarBackgroundView_) statusBarBackgroundView_->setHidden(false);
    reportLayout();
}

// The sizes are read a tenth of a second after the change, not during the notification. The weak
// pointer covers a plugin that goes away within that delay.
void TSRStatusBar::statusBarDidChangeFrame() {
    std::weak_ptr<TSRPlugin> weak = weak_from_this();
    platform::dispatchMainAfter(0.1, [weak] {
        auto self = std::static_pointer_cast<TSRStatusBar>(weak.lock());
        if (!self) return;
        self->resizeStatusBarBackgroundView();
        self->resizeWebView();
    });
}

void TSRStatusBar::resizeStatusBarBackgroundView() {
    if (!statusBarBackgroundView_) return;
    platform::Rect frame = statusBarBackgroundView_->frame();
    const platform::Rect bar = deviceStatusBar().frame();
    // Only the size follows the bar; the strip's position stays as it was.
    frame.width = bar.width;
    frame.height = bar.height;
    statusBarBackgroundView_->setFrame(frame);
}

void TSRStatusBar::resizeWebView() {
    auto web = webView();
    if (!web || !platform::Device::hasCurrent()) return;
    platform::Device& device = platform::Device::current();
    const bool version11 = platform::systemVersionAtLeast("11.0");
    auto window = device.keyWindow();
    platform::Rect bounds = window ? window->view()->bounds() : platform::Rect{};
    // With no key window, or one without a size yet, the device's screen size stands in.
    if (bounds == platform::Rect{}) bounds = {0, 0, device.profile().screen.width, device.profile().screen.height};
    if (auto vc = viewController(); vc && vc->isViewLoaded()) vc->view()->setFrame(bounds);
    // The web view is set to the full bounds before anything is subtracted. Otherwise each call
    // would take the top offset from an already reduced height, and the view would shrink every
    // time.
    web->setFrame(bounds);

    const double h = device.statusBar().frame().height;
    platform::Rect frame = web->frame();
    if (!statusBarOverlaysWebView_) {
        // Below the bar: with a bar 20 high and bounds 800 high, the web view starts at 20 and is
        // 780 high.
        frame.y = h;
    } else {
        // When overlaying, a normal bar 20 high costs nothing and only the excess pushes the page
        // down: a bar 40 high gives 20.
        frame.y = h >= 20 ? h - 20 : 0;
        if (version11) {
            const float s = static_cast<float>(device.statusBar().safeAreaInsets(*web).top);
            // From 11.0 on, the top safe area replaces the fixed 20. Bar 44 with inset 44 gives 0,
            // and bar 40 with inset 20 gives 20. An inset of exactly 40 always gives 20, where the
            // subtraction would give 0 for a bar of 40. No inset, or one larger than the bar,
            // gives 0.
            if (h >= s && s > 0)
                frame.y = s == 40 ? 20 : h - s;
            else
                frame.y = 0;
        }
    }
    // Takes the offset off the height so the lower edge stays where it was.
    frame.height -= frame.y;
    web->setFrame(frame);
    reportLayout();
}

// Must follow each change to the overlay mode, the strip or the web view's frame, because the bar
// is handed a snapshot and not a live view of them.
void TSRStatusBar::reportLayout() {
    if (!platform::Device::hasCurrent()) return;
    platform::StatusBar::Layout layout;
    layout.overlaysWebView = statusBarOverlaysWebView_;
    if (auto web = webView()) layout.webViewFrame = web->frame();
    const auto& strip = statusBarBackgroundView_;
    // A strip colour is reported only for a strip that can be seen: attached, not hidden and not
    // fully transparent. Otherwise `stripColor` keeps its default.
    if (strip && strip->superview() && !strip->isHidden() && strip->backgroundColor().alpha > 0)
        layout.stripColor = strip->backgroundColor();
    deviceStatusBar().setLayout(layout);
}
