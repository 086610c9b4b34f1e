/*
 * Plays the part of a browser engine without rendering or running script. The public load calls
 * build a NavigationAction and pass it to begin(), which queues a main-loop turn, asks the policy
 * where needed and goes on to commit(). That picks the content from given text, a scheme handler,
 * a file or nothing, and ends in finish() or fail(). The counter generation_ ties these steps
 * together: a newer main-frame load, a forced failure or a terminated process raises it, and steps
 * holding an older number then leave the page state alone.
 */
#include "platform/sim/SimWebView.h"

#include <cctype>

#include "platform/Dispatch.h"
#include "platform/GLibPtr.h"
#include "platform/sim/SimDevice.h"
#include "platform/sim/SimURLSchemeTask.h"

namespace platform {
namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The text of the page's <title> element; empty when it has none (as a loaded page without a title).
std::string titleOf(const std::optional<std::string>& content) {
    if (!content) return "";
    // Lowering works byte by byte and keeps the length, so positions found in the copy also fit
    // the original text, whose letter case is returned. Only the first 65536 bytes are searched.
    std::string text = lower(content->substr(0, 64 * 1024));
    size_t open = text.find("<title");
    if (open == std::string::npos) return "";
    size_t start = text.find('>', open);
    if (start == std::string::npos) return "";
    size_t end = text.find("</title", start);
    if (end == std::string::npos) return "";
    // For "<TITLE>Hi</TITLE>" start is 6 and end is 9, so two characters from position 7 are
    // taken: "Hi".
    return content->substr(start + 1, end - start - 1);
}

// As a real web view fills it in: a top-level load is its own main document; a subframe belongs
// to the page shown in the main frame. A main document the caller gave is kept.
void fillMainDocument(NavigationAction& action, const std::optional<Url>& shownPage) {
    if (action.request.mainDocumentURL) return;
    // An action without a target frame counts as top-level here, since it is meant for a new
    // window. A subframe with no page shown yet keeps its main document unset.
    const bool subframe = action.targetFrame && !action.targetFrame->isMainFrame;
    if (!subframe)
        action.request.mainDocumentURL = action.request.url;
    else if (shownPage)
        action.request.mainDocumentURL = *shownPage;
}

}  // namespace

std::shared_ptr<SimWebView> SimWebView::create(Rect frame, std::shared_ptr<WebViewConfiguration> configuration,
                                               std::weak_ptr<SimDevice> device) {
    auto view = std::make_shared<SimWebView>(frame, std::move(configuration), std::move(device));
    view->buildScrollHierarchy();
    return view;
}

SimWebView::SimWebView(Rect frame, std::shared_ptr<WebViewConfiguration> configuration,
                       std::weak_ptr<SimDevice> device)
    : WebView(frame, std::move(configuration)), device_(std::move(device)) {}

SimWebView::~SimWebView() = default;

void SimWebView::emit(Json event) {
    if (auto device = device_.lock()) device->emit(std::move(event));
}

std::shared_ptr<URLSchemeHandler> SimWebView::handlerForScheme(const std::string& scheme) const {
    // Both names are lowered, so a handler registered as "MyApp" also serves "myapp:" URLs.
    const std::string wanted = lower(scheme);
    for (const auto& [name, handler] : configuration()->urlSchemeHandlers)
        if (lower(name) == wanted) return handler;
    return nullptr;
}

void SimWebView::stopPendingTask() {
    // The members are emptied before the handler is called, so a load started from inside
    // stopURLSchemeTask() finds no pending task to stop twice. A task that already finished is
    // dropped without telling its handler.
    auto task = std::move(pendingTask_);
    auto handler = std::move(pendingHandler_);
    if (task && handler && !task->isFinished()) handler->stopURLSchemeTask(*this, task);
}

void SimWebView::loadRequest(const UrlRequest& request) {
    emit({{"event", "load"}, {"url", request.url.absoluteString()}});
    NavigationAction action;
    action.request = request;
    action.navigationType = NavigationType::Other;
    action.targetFrame = FrameInfo{true};
    fillMainDocument(action, url_);
    begin(std::move(action), true, std::nullopt);
}

void SimWebView::loadFileURL(const Url& url, const Url& readAccessURL) {
    emit({{"event", "load"}, {"url", url.absoluteString()}});
    readAccessURL_ = readAccessURL;
    NavigationAction action;
    action.request = UrlRequest(url);
    action.targetFrame = FrameInfo{true};
    fillMainDocument(action, url_);
    begin(std::move(action), true, std::nullopt);
}

void SimWebView::loadHTMLString(const std::string& html, const std::optional<Url>& baseURL) {
    emit({{"event", "load"}, {"html", html}, {"baseURL", baseURL ? Json(baseURL->absoluteString()) : Json()}});
    NavigationAction action;
    action.request = UrlRequest(baseURL ? *baseURL : *Url::parse("about:blank"));
    action.targetFrame = FrameInfo{true};
    // Content handed over as text is not a navigation the policy is asked about.
    begin(std::move(action), false, html);
}

void SimWebView::reload() {
    // Before the first load there is nothing to repeat, so neither an event nor a navigation
    // results.
    if (!url_) return;
    emit({{"event", "load"}, {"url", url_->absoluteString()}});
    NavigationAction action;
    action.request = UrlRequest(*url_);
    action.navigationType = NavigationType::Reload;
    action.targetFrame = FrameInfo{true};
    fillMainDocument(action, url_);
    // A page that came as text is replayed from that text without asking the policy, just as when
    // it was first loaded. Other pages are fetched again through the policy.
    if (lastHtml_)
        begin(std::move(action), false, lastHtml_);
    else
        begin(std::move(action), true, std::nullopt);
}

// Unlike the load calls, this emits no "load" event and keeps the target frame the caller gave, so
// it can also stand for a subframe or new-window navigation.
void SimWebView::startNavigation(const NavigationAction& action) {
    NavigationAction filled = action;
    fillMainDocument(filled, url_);
    begin(std::move(filled), true, std::nullopt);
}

void SimWebView::begin(NavigationAction action, bool askPolicy, std::optional<std::string> html) {
    // Only a main-frame navigation replaces the one in progress.
    const bool mainFrame = action.targetFrame && action.targetFrame->isMainFrame;
    // With generation_ at 4, a main-frame load takes 5. If another follows before the queued turn
    // runs, the counter is 6 and the first load's turn ends at the comparison below. Other
    // navigations borrow the current number without raising it, so they do not cancel the page's
    // load.
    const unsigned generation = mainFrame ? ++generation_ : generation_;
    if (mainFrame) {
        stopPendingTask();
        loading_ = true;
    }
    // The queued turn and the decision handler hold the view weakly, so a view released in the
    // meantime is simply skipped.
    std::weak_ptr<SimWebView> weakSelf = std::static_pointer_cast<SimWebView>(shared_from_this());
    dispatchMain([weakSelf, action = std::move(action), generation, mainFrame, askPolicy,
                  html = std::move(html)]() mutable {
        auto self = weakSelf.lock();
        if (!self || (mainFrame && self->generation_ != generation)) return;
        if (!askPolicy) {
            self->commit(action, generation, std::move(html));
            return;
        }
        // The handler is a std::function and may be copied. The flag is shared so that the copies
        // together count as one answer.
        auto decided = std::make_shared<bool>(false);
        auto decide = [weakSelf, action, generation, mainFrame, decided](NavigationPolicy policy) {
            if (*decided) return;  // a decision handler answers once
            *decided = true;
            auto self = weakSelf.lock();
            if (!self) return;
            const bool allow = policy == NavigationPolicy::Allow;
            self->emit({{"event", "navigation"},
                        {"url", action.request.url.absoluteString()},
                        {"decision", allow ? "allow" : "cancel"}});
            if (!mainFrame) {
                // A subframe loads on its own; a navigation without a target frame wants a new window.
                if (allow && !action.targetFrame) self->openWindow(action);
                return;
            }
            // The delegate may answer much later, so the number is compared again. A late answer
            // has still been reported as an event but no longer touches the page.
            if (self->generation_ != generation) return;
            if (!allow) {
                self->loading_ = false;
                return;
            }
            self->commit(action, generation, std::nullopt);
        };
        if (auto delegate = self->navigationDelegate())
            delegate->decidePolicyForNavigationAction(*self, action, decide);
        else
            decide(NavigationPolicy::Allow);
    });
}

void SimWebView::commit(const NavigationAction& action, unsigned generation, std::optional<std::string> html) {
    // The shown page is saved before it is overwritten, so that fail() can put its URL and title
    // back.
    previousUrl_ = url_;
    previousTitle_ = title_;
    url_ = action.request.url;
    // This is empty for a load that did not come as text, which makes a later reload() fetch the
    // page again.
    lastHtml_ = html;
    loading_ = true;
    title_.reset();
    content_.reset();
    if (auto delegate = navigationDelegate()) delegate->didStartProvisionalNavigation(*this);
    if (generation != generation_) return;  // the delegate started another load
    if (html) {
        finish(generation, std::move(html));
        return;
    }
    const Url& url = action.request.url;
    // Registered handlers are looked up first, so they take precedence over the file and built-in
    // scheme branches below.
    if (auto handler = handlerForScheme(url.scheme())) {
        std::weak_ptr<SimWebView> weakSelf = std::static_pointer_cast<SimWebView>(shared_from_this());
        auto task = std::make_shared<SimURLSchemeTask>(action.request, [weakSelf, generation](SimURLSchemeTask& t) {
            auto self = weakSelf.lock();
            if (!self) return;
            self->emit(t.responseEvent());
            // A newer load may have stored its own task by now, so the members are cleared only if
            // they still hold this one. The response event above is emitted even for a replaced
            // load; finish() and fail() then discard its result by the number.
            if (self->pendingTask_.get() == &t) {
                self->pendingTask_.reset();
                self->pendingHandler_.reset();
            }
            if (t.error())
                self->fail(generation, *t.error());
            else
                self->finish(generation, t.body());
        });
        // The task is stored before the handler starts because a handler may answer inside
        // startURLSchemeTask(). Stored afterwards, a completed task would stay behind as pending.
        pendingTask_ = task;
        pendingHandler_ = handler;
        handler->startURLSchemeTask(*this, task);
        return;
    }
    if (url.isFileURL()) {
        gchar* raw = nullptr;
        gsize length = 0;
        if (g_file_get_contents(url.path().c_str(), &raw, &length, nullptr)) {
            GCharPtr owned(raw);
            // The length is passed along, so zero bytes inside the file do not cut the content
            // short.
            finish(generation, std::string(owned.get(), length));
        } else {
            fail(generation, "The file \xE2\x80\x9C" + url.lastPathComponent() +
                                 "\xE2\x80\x9D couldn\xE2\x80\x99t be opened because there is no such file.");
        }
        return;
    }
    // The simulated device has no network: pages of the schemes the web view serves itself load empty.
    if (WebViewConfiguration::handlesURLScheme(url.scheme())) {
        finish(generation, std::nullopt);
        return;
    }
    fail(generation, "unsupported URL");
}

void SimWebView::finish(unsigned generation, std::optional<std::string> content) {
    // A result that belongs to a replaced or aborted load is dropped here without a delegate call.
    if (generation != generation_) return;
    // State is updated before the delegate is told, so the delegate already sees the new title and
    // content and may start another load.
    loading_ = false;
    title_ = titleOf(content);
    content_ = std::move(content);
    if (auto delegate = navigationDelegate()) delegate->didFinishNavigation(*this);
}

void SimWebView::fail(unsigned generation, const std::string& errorDescription) {
    if (generation != generation_) return;
    loading_ = false;
    // The page that was shown before stays.
    url_ = previousUrl_;
    title_ = previousTitle_;
    if (auto delegate = navigationDelegate()) delegate->didFailProvisionalNavigation(*this, errorDescription);
}

void SimWebView::failLoad(const std::string& errorDescription) {
    // While a load is running it is aborted: the raised number makes its remaining steps stale and
    // its scheme task is stopped. When nothing is loading, the shown page is reported as failed
    // and its state stays as it is.
    if (loading_) {
        ++generation_;
        stopPendingTask();
        loading_ = false;
        if (auto delegate = navigationDelegate()) delegate->didFailProvisionalNavigation(*this, errorDescription);
        return;
    }
    if (auto delegate = navigationDelegate()) delegate->didFailNavigation(*this, errorDescription);
}

void SimWebView::terminateWebContent() {
    // Raising the number keeps a load in progress from finishing after the process is gone. The
    // URL is kept, so the delegate can answer with reload().
    ++generation_;
    stopPendingTask();
    loading_ = false;
    title_.reset();  // a page whose process is gone has no title
    if (auto delegate = navigationDelegate()) delegate->webContentProcessDidTerminate(*this);
}

std::optional<std::string> SimWebView::runSchemeRequest(const Url& url) {
    auto handler = handlerForScheme(url.scheme());
    if (!handler) return "no URL scheme handler for \"" + url.scheme() + "\"";
    std::weak_ptr<SimWebView> weakSelf = std::static_pointer_cast<SimWebView>(shared_from_this());
    // The task is not stored as pending, so later navigations do not stop it, and its result
    // becomes an event without changing the page. After this call it lives only as long as the
    // handler keeps it.
    auto task = std::make_shared<SimURLSchemeTask>(UrlRequest(url), [weakSelf](SimURLSchemeTask& t) {
        if (auto self = weakSelf.lock()) self->emit(t.responseEvent());
    });
    handler->startURLSchemeTask(*this, task);
    return std::nullopt;
}

std::shared_ptr<WebView> SimWebView::openWindow(const NavigationAction& action) {
    auto ui = uiDelegate();
    if (!ui) return nullptr;
    auto child = ui->createWebView(*this, configuration(), action);
    if (auto sim = std::dynamic_pointer_cast<SimWebView>(child)) {
        // The child is marked before it loads, so pageWebView() does not take it for the page. The
        // "opened" event also comes ahead of the child's own "load" event. A child that is not a
        // SimWebView is returned without either step.
        sim->setChildWindow(true);
        emit({{"event", "window"}, {"action", "opened"}, {"url", action.request.url.absoluteString()}});
        sim->loadRequest(action.request);
    }
    return child;
}

void SimWebView::evaluateJavaScript(const std::string& script, JavaScriptCompletion completion) {
    emit({{"event", "eval"}, {"script", script}});
    auto device = device_.lock();
    // The value is taken at the time of the call rather than when the answer is delivered, so
    // queued values match the order of evaluations. One is used up even when there is no
    // completion.
    Json value = device ? device->takePageReturn() : Json();
    if (!completion) return;
    // The page answers at a later turn, as a real one does.
    dispatchMain([completion = std::move(completion), value = std::move(value)] { completion(value, std::nullopt); });
}

}  // namespace platform
