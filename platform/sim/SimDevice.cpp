/*
 * Turns platform calls into emitted events, and test inputs into calls on the page's web view.
 * Created web views are held weakly in creation order, and the input methods search that list from
 * its newest end for the page or the top child window. An input that needs a web view returns an
 * error text when there is none and std::nullopt once it is handed on; its outcome then shows
 * through delegates and events. Script return values wait in a queue here until
 * SimWebView::evaluateJavaScript takes them one by one.
 */
#include "platform/sim/SimDevice.h"

#include <cctype>

#include "platform/Alert.h"
#include "platform/sim/SimWebView.h"

namespace platform {
namespace {
const char* kNoWebView = "no web view";
}

std::shared_ptr<WebView> SimDevice::createWebView(Rect frame, std::shared_ptr<WebViewConfiguration> configuration) {
    auto view = SimWebView::create(frame, std::move(configuration), weak_from_this());
    // Dead entries go before the new one is added, so the list does not grow with views long gone.
    // The order of the rest is kept, which the newest-first searches below rely on.
    std::erase_if(webViews_, [](const auto& w) { return w.expired(); });
    webViews_.push_back(view);
    return view;
}

void SimDevice::showWindow(const std::shared_ptr<Window>& window) {
    // The window appears: its root controller goes through layout and appearance.
    auto root = window ? window->rootViewController() : nullptr;
    // A null window and a window without a root controller are both accepted and do nothing.
    if (!root) return;
    root->viewWillAppear(false);
    root->viewWillLayoutSubviews();
    root->viewDidLayoutSubviews();
    root->viewDidAppear(false);
}

void SimDevice::didPresent(ViewController& presenter, const std::shared_ptr<ViewController>& presented) {
    (void)presenter;
    auto alert = std::dynamic_pointer_cast<AlertController>(presented);
    // Only alerts are reported; presenting another kind of controller, such as one holding a child
    // window, emits nothing here.
    if (!alert) return;
    Json buttons = Json::array();
    for (const auto& action : alert->actions()) buttons.push_back(action.title);
    Json event = {{"event", "alert"}, {"title", alert->title()}, {"message", alert->message()}, {"buttons", buttons}};
    // Only the first field's text is reported. The key is absent when the alert has no field, so a
    // reader can tell that from a field with empty text.
    if (!alert->textFields().empty()) event["textField"] = alert->textFields().front().text;
    emit(std::move(event));
}

void SimDevice::didDismiss(const std::shared_ptr<ViewController>& dismissed) {
    // The loaded check comes before view() is asked for, so a controller whose view was not loaded
    // is left alone.
    if (!dismissed || !dismissed->isViewLoaded()) return;
    auto child = std::dynamic_pointer_cast<SimWebView>(dismissed->view());
    if (!child || !child->isChildWindow()) return;
    auto url = child->url();
    emit({{"event", "window"}, {"action", "closed"}, {"url", url ? Json(url->absoluteString()) : Json()}});
}

void SimDevice::openExternalURL(const Url& url) {
    externalURLs_.push_back(url);
    emit({{"event", "openExternal"}, {"url", url.absoluteString()}});
}

namespace {
std::string lowerScheme(std::string scheme) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which a plain char may hold.
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}
}  // namespace

// The stored schemes are lower-case, so the URL's scheme is lowered before the lookup: "HTTPS"
// finds "https".
bool SimDevice::canOpenURL(const Url& url) { return schemes_.count(lowerScheme(url.scheme())) != 0; }

Device::InputResult SimDevice::installApp(const std::string& scheme, bool installed) {
    // A scheme as RFC 3986 writes it: a letter, then letters, digits, "+", "-" or ".".
    bool valid = !scheme.empty() && std::isalpha(static_cast<unsigned char>(scheme[0]));
    // "my-app" passes, while "1app" has already failed on its first character. An empty string
    // fails before scheme[0] is read and skips this loop.
    for (char c : scheme)
        valid = valid && (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
    if (!valid) return "not a URL scheme: \"" + scheme + "\"";
    // Both directions can be repeated: installing a known scheme or removing an absent one changes
    // nothing and still succeeds.
    if (installed)
        schemes_.insert(lowerScheme(scheme));
    else
        schemes_.erase(lowerScheme(scheme));
    return std::nullopt;
}

std::shared_ptr<SimWebView> SimDevice::pageWebView() const {
    for (auto it = webViews_.rbegin(); it != webViews_.rend(); ++it) {
        auto view = it->lock();
        if (view && !view->isChildWindow()) return view;
    }
    return nullptr;
}

std::shared_ptr<SimWebView> SimDevice::topChildWindow() const {
    for (auto it = webViews_.rbegin(); it != webViews_.rend(); ++it) {
        auto view = it->lock();
        // A child that was asked to close is skipped even while something still keeps it alive, so
        // a second closePageWindow() reaches the window below it.
        if (view && view->isChildWindow() && !view->closeRequested()) return view;
    }
    return nullptr;
}

Json SimDevice::takePageReturn() {
    // The nullptr becomes a JSON null, so an empty queue and a queued null look the same to the
    // caller.
    if (pageReturns_.empty()) return nullptr;
    Json value = std::move(pageReturns_.front());
    pageReturns_.pop_front();
    return value;
}

Device::InputResult SimDevice::postScriptMessage(const std::string& name, const Json& body) {
    auto page = pageWebView();
    if (!page) return kNoWebView;
    const auto& handlers = page->configuration()->userContentController->handlers();
    auto it = handlers.find(name);
    // A name registered with an empty handler is reported like an unknown name.
    if (it == handlers.end() || !it->second) return "no script message handler named \"" + name + "\"";
    auto handler = it->second;  // the handler may replace itself while it runs
    handler->didReceiveScriptMessage(ScriptMessage{name, body});
    return std::nullopt;
}

Device::InputResult SimDevice::queuePageReturn(const Json& value) {
    pageReturns_.push_back(value);
    return std::nullopt;
}

Device::InputResult SimDevice::startPageNavigation(const NavigationAction& action) {
    auto page = pageWebView();
    if (!page) return kNoWebView;
    // Success means only that the navigation was started. The policy decides at a later turn of
    // the main loop and is reported as a "navigation" event.
    page->startNavigation(action);
    return std::nullopt;
}

Device::InputResult SimDevice::requestSchemeURL(const Url& url) {
    auto page = pageWebView();
    if (!page) return kNoWebView;
    // The web view's own result is passed on, so a scheme without a handler comes back as an error
    // text.
    return page->runSchemeRequest(url);
}

Device::InputResult SimDevice::failCurrentLoad(const std::string& errorDescription) {
    auto page = pageWebView();
    if (!page) return kNoWebView;
    page->failLoad(errorDescription);
    return std::nullopt;
}

Device::InputResult SimDevice::terminateWebContent() {
    auto page = pageWebView();
    if (!page) return kNoWebView;
    page->terminateWebContent();
    return std::nullopt;
}

Device::InputResult SimDevice::runPageDialog(DialogKind kind, const std::string& message,
                                             const std::optional<std::string>& defaultText) {
    auto page = pageWebView();
    if (!page) return kNoWebView;
    // The answer may come long after this call, when a button is pressed. A weak reference lets
    // the pending callback outlive the device without keeping it alive.
    std::weak_ptr<SimDevice> weakSelf = weak_from_this();
    auto answer = [weakSelf](Json value) {
        if (auto self = weakSelf.lock()) self->emit({{"event", "dialogResult"}, {"value", std::move(value)}});
    };
    auto ui = page->uiDelegate();
    FrameInfo frame{true};
    switch (kind) {
        case DialogKind::Alert:
            // Without a UI delegate the page's dialogs return at once, as they do in a real web view.
            if (!ui) answer(nullptr);
            else ui->runJavaScriptAlertPanel(*page, message, frame, [answer] { answer(nullptr); });
            break;
        case DialogKind::Confirm:
            // A confirm without a UI delegate answers false, as if cancelled; alert and prompt
            // answer null in that case.
            if (!ui) answer(false);
            else ui->runJavaScriptConfirmPanel(*page, message, frame, [answer](bool ok) { answer(ok); });
            break;
        case DialogKind::Prompt:
            if (!ui) answer(nullptr);
            else
                ui->runJavaScriptTextInputPanel(*page, message, defaultText, frame,
                                                [answer](const std::optional<std::string>& text) {
                                                    // A cancelled prompt gives null, while a confirmed
                                                    // empty field gives the string "".
                                                    answer(text ? Json(*text) : Json());
                                                });
            break;
    }
    return std::nullopt;
}

Device::InputResult SimDevice::openPageWindow(const NavigationAction& action) {
    auto page = pageWebView();
    if (!page) return kNoWebView;
    page->openWindow(action);
    return std::nullopt;
}

Device::InputResult SimDevice::closePageWindow() {
    auto child = topChildWindow();
    if (!child) return std::string("no child window is open");
    // The mark is set before the delegate runs, so topChildWindow() already passes over this child
    // if the delegate asks for it.
    child->setCloseRequested();
    if (auto ui = child->uiDelegate()) ui->webViewDidClose(*child);
    return std::nullopt;
}

}  // namespace platform
