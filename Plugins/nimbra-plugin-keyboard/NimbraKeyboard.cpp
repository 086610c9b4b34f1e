/*
 * Reports the on-screen keyboard's coming and going to the page as script events, and lets the
 * page hide the accessory bar, lock scrolling and close the keyboard. pluginInitialize sets the
 * defaults and subscribes to the device's keyboard; from then on each notice is turned into two
 * scripts that are run through the command delegate. The two settings go through setters that act
 * only on a change.
 */
#include "NimbraKeyboard.h"

#include <charconv>

#include "TSRCommandDelegate.h"
#include "TSRPluginClassRegistry.h"
#include "TSRSettings.h"
#include "platform/Device.h"
#include "platform/Keyboard.h"
#include "platform/Log.h"
#include "platform/WebView.h"

TSR_REGISTER_PLUGIN(NimbraKeyboard)

NimbraKeyboard::NimbraKeyboard() {
    registerAction("hideKeyboardAccessoryBar", &NimbraKeyboard::hideKeyboardAccessoryBar);
    registerAction("disableScroll", &NimbraKeyboard::disableScroll);
    registerAction("close", &NimbraKeyboard::close);
    registerAction("show", &NimbraKeyboard::show);
}

NimbraKeyboard::~NimbraKeyboard() = default;  // the observer tokens go with the plug-in

// Both flags start as false, so the first setter really hides the bar, while the second returns at
// once and leaves the web view's scrolling as it is.
void NimbraKeyboard::pluginInitialize() {
    setHideKeyboardAccessoryBar(true);
    setDisableScroll(false);
    if (!platform::Device::hasCurrent()) return;
    auto& keyboard = platform::Device::current().keyboard();
    // The lambdas hold a bare this, so the tokens must not outlive the plug-in; keeping them in
    // its own fields ensures that.
    keyboardShowObserver_ = keyboard.observeWillShow([this](platform::Rect end) { keyboardWillShow(end); });
    keyboardHideObserver_ = keyboard.observeWillHide([this] { keyboardWillHide(); });
}

std::string NimbraKeyboard::formatHeight(double height) {
    char text[64];
    // With no format given, to_chars writes the shortest text that reads back as the same double,
    // and 64 characters are ample for it. It adds no terminating zero, hence the string built from
    // the range up to end.
    auto [end, ec] = std::to_chars(text, text + sizeof text, height);
    if (ec != std::errc()) return "0";
    return std::string(text, end);
}

std::string NimbraKeyboard::showScripts(double height, int which) {
    const std::string h = formatHeight(height);
    // Script 0 also sets isVisible; other values of which give only the second event name. A
    // height of 291.5 yields { 'keyboardHeight': 291.5 } in both.
    if (which == 0)
        return "tessaro.plugins.Keyboard.isVisible = true; tessaro.fireWindowEvent('native.keyboardshow', { "
               "'keyboardHeight': " + h + " }); ";
    return "tessaro.fireWindowEvent('native.showkeyboard', { 'keyboardHeight': " + h + " }); ";
}

std::string NimbraKeyboard::hideScripts(int which) {
    if (which == 0) return "tessaro.plugins.Keyboard.isVisible = false; tessaro.fireWindowEvent('native.keyboardhide'); ";
    return "tessaro.fireWindowEvent('native.hidekeyboard'); ";
}

void NimbraKeyboard::keyboardWillShow(platform::Rect endFrame) {
    // The end frame comes in window coordinates; the host view fills the window from its origin,
    // so its height is the same in the host view's.
    auto delegate = commandDelegate();
    if (!delegate) return;
    // Script 0 goes first, so isVisible is already true when the second event is fired.
    delegate->evalJs(showScripts(endFrame.height, 0));
    delegate->evalJs(showScripts(endFrame.height, 1));
}

void NimbraKeyboard::keyboardWillHide() {
    auto delegate = commandDelegate();
    if (!delegate) return;
    delegate->evalJs(hideScripts(0));
    delegate->evalJs(hideScripts(1));
}

namespace {
// The boolean argument, or none when the list is empty or it is null.
std::optional<bool> boolArgument(const TSRInvokedUrlCommand& command) {
    if (command.arguments().empty()) return std::nullopt;
    Json value = command.argumentAtIndex(0);
    if (value.is_null()) return std::nullopt;
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    if (value.is_string()) return tsrBoolValueOfText(value.get<std::string>());
    // What is left here is an array or an object, and it counts as true whatever it holds.
    return true;
}
}  // namespace

void NimbraKeyboard::hideKeyboardAccessoryBar(const TSRInvokedUrlCommand& command) {
    // A missing or null argument leaves the setting as it was instead of counting as false.
    if (auto value = boolArgument(command)) setHideKeyboardAccessoryBar(*value);
}

void NimbraKeyboard::disableScroll(const TSRInvokedUrlCommand& command) {
    if (auto value = boolArgument(command)) setDisableScroll(*value);
}

void NimbraKeyboard::close(const TSRInvokedUrlCommand&) {
    if (platform::Device::hasCurrent()) platform::Device::current().keyboard().endEditing();
}

void NimbraKeyboard::show(const TSRInvokedUrlCommand&) {
    TSRLog("Showing keyboard not supported in iOS due to platform limitations.");
}

void NimbraKeyboard::setHideKeyboardAccessoryBar(bool hide) {
    if (hide == hideKeyboardAccessoryBar_) return;
    // Applies to the whole device, as swapping the accessory view of the web views' classes does.
    if (platform::Device::hasCurrent()) platform::Device::current().keyboard().setAccessoryBarHidden(hide);
    hideKeyboardAccessoryBar_ = hide;
}

void NimbraKeyboard::setDisableScroll(bool disable) {
    if (disable == disableScroll_) return;
    if (auto web = webView()) {
        auto scroll = web->scrollView();
        scroll->scrollEnabled = !disable;
        // This aliasing shared_ptr shares ownership with the plug-in's own pointer but points at
        // its ScrollViewDelegate base. Scroll notices then reach scrollViewDidScroll below, which
        // undoes the movement.
        if (disable)
            scroll->delegate = std::shared_ptr<platform::ScrollViewDelegate>(shared_from_this(), this);
        else
            scroll->delegate.reset();
    }
    disableScroll_ = disable;
}

void NimbraKeyboard::scrollViewDidScroll(platform::ScrollView& scrollView) {
    // Only a non-zero offset is set back. If setting it reports another scroll, that nested call
    // finds the offset at zero and ends there.
    if (scrollView.contentOffset() != platform::ScrollView::Offset{}) scrollView.setContentOffset({0, 0});
}
