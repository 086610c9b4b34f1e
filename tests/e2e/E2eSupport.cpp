/*
 * Gives end-to-end tests a page in a real GTK window, together with handlers and delegates that
 * record what happens. PageFixture wires these to a web view under the root controller and removes
 * it again at the end. Waiting is done by running the GLib main loop in waitUntil(), on which
 * evaluate(), waitForValue() and PageFixture::load() are built, so callbacks arrive while a test
 * waits. Events are collected in one process-wide list, which each new fixture empties.
 */
#include "E2eSupport.h"

#include <glib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/Device.h"
#include "platform/Dispatch.h"

namespace e2e {

std::vector<Json>& deviceEvents() {
    static std::vector<Json> events;
    return events;
}

// The matches are copies, so they stay valid when the list grows or is cleared. An event without
// an "event" key counts as having an empty name.
std::vector<Json> eventsNamed(const std::string& name) {
    std::vector<Json> found;
    for (const auto& e : deviceEvents())
        if (e.value("event", "") == name) found.push_back(e);
    return found;
}

// Parsing the text again into nlohmann::json sorts object keys, so two values that differ only in
// key order compare equal.
nlohmann::json unordered(const Json& value) { return nlohmann::json::parse(value.dump()); }

bool waitUntil(const std::function<bool()>& done, double seconds) {
    const double deadline = platform::now() + seconds;
    // A steady tick, so the loop wakes to check even when nothing else happens.
    guint tick = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool ok = true;
    // The condition is tested before the deadline, so something already true succeeds without
    // running the loop, even with zero seconds.
    while (!done()) {
        if (platform::now() > deadline) {
            ok = false;
            break;
        }
        // This blocks until a source is ready. The 5 ms tick bounds that wait, but a slow callback
        // can still carry it past the deadline.
        g_main_context_iteration(nullptr, TRUE);
    }
    // The tick's callback asks to continue, so the source would go on firing after the wait if it
    // were not removed.
    g_source_remove(tick);
    return ok;
}

Evaluation evaluate(platform::WebView& view, const std::string& script, double seconds) {
    // The result is shared with the callback because an answer may arrive after the wait has timed
    // out and this function has returned. In that case the caller gets a copy with finished still
    // false.
    auto result = std::make_shared<Evaluation>();
    view.evaluateJavaScript(script, [result](const Json& value, const std::optional<std::string>& error) {
        result->value = value;
        result->error = error;
        result->finished = true;
    });
    waitUntil([&] { return result->finished; }, seconds);
    return *result;
}

Json waitForValue(platform::WebView& view, const std::string& script, double seconds) {
    Json value;
    waitUntil(
        [&] {
            // The script runs anew on each pass until it gives something other than null, so it
            // must bear repetition. Each pass has its own time limit: with 5 seconds, an
            // evaluation begun at 4.9 can last until about 9.9.
            value = evaluate(view, script, seconds).value;
            return !value.is_null();
        },
        seconds);
    return value;
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tsr-e2e-XXXXXX").string();
    // g_mkdtemp replaces the X characters inside the string's own buffer, so the pattern has to be
    // writable.
    gchar* made = g_mkdtemp(pattern.data());
    path_ = made ? std::filesystem::path(made) : std::filesystem::temp_directory_path();
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The overload with an error code is used so that a failed removal does not throw out of the
    // destructor.
    std::filesystem::remove_all(path_, ignored);
}

void TempFolder::write(const std::string& relative, const std::string& content) const {
    auto file = path_ / relative;
    // Opening an output file does not create its parent folders, so a path such as "a/b.txt" needs
    // them made first.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

void FolderSchemeHandler::startURLSchemeTask(platform::WebView&, const std::shared_ptr<platform::URLSchemeTask>& task) {
    const platform::Url url = task->request().url;
    std::string path = url.path();
    // The URL is recorded before the path is looked at, so refused and dropped requests are listed
    // as well.
    requested.push_back(url.absoluteString());
    if (path.ends_with("/fail")) {
        task->didFailWithError("The test handler refused it");
        return;
    }
    if (path.ends_with("/drop")) return;  // the task is released unanswered

    // Files under /background/ are answered from a worker thread.
    const bool inBackground = path.starts_with("/background/");
    // The prefix is 11 characters long, so "/background/a.txt" becomes "/a.txt" and names the same
    // file as the direct request. The response still carries the original URL.
    if (inBackground) path.erase(0, std::string("/background").size());
    // Everything is captured by value because the answer may run on a worker thread after this
    // method has returned; the captured task stays alive until then.
    auto answer = [root = root_, url, path, task] {
        platform::UrlResponse response;
        response.url = url;
        response.isHTTP = true;
        std::string body;
        // The leading slash is stripped because joining a folder with an absolute path would
        // discard the folder.
        auto file = root / std::filesystem::path(path).relative_path();
        std::ifstream in(file, std::ios::binary);
        // A path containing "..", a file that cannot be opened and a folder all end as a 404 with
        // an empty body. The regular-file check is needed since opening a folder as a stream can
        // succeed.
        if (path.find("..") == std::string::npos && in && std::filesystem::is_regular_file(file)) {
            std::ostringstream content;
            content << in.rdbuf();
            body = content.str();
            response.statusCode = 200;
        } else {
            response.statusCode = 404;
        }
        static const std::map<std::string, std::string> types = {
            {"html", "text/html"}, {"js", "text/javascript"}, {"json", "application/json"}, {"txt", "text/plain"}};
        // The type follows the URL's extension and not the outcome, so a missing "page.html" is
        // still answered as text/html.
        auto type = types.find(url.pathExtension());
        response.mimeType = type != types.end() ? type->second : "application/octet-stream";
        response.expectedContentLength = static_cast<long long>(body.size());
        response.headers = {{"Content-Type", response.mimeType}, {"Cache-Control", "no-cache"}, {"X-Test", "served"}};
        // The task ignores calls after its end, so the response and data have to be delivered
        // before didFinish().
        task->didReceiveResponse(response);
        if (!body.empty()) task->didReceiveData(std::move(body));
        task->didFinish();
    };
    if (inBackground)
        platform::dispatchBackground(std::move(answer));
    else
        answer();
}

void RecordingNavigationDelegate::decidePolicyForNavigationAction(
    platform::WebView&, const platform::NavigationAction& action,
    std::function<void(platform::NavigationPolicy)> decisionHandler) {
    actions.push_back(action);
    // The action is recorded before the decision, so cancelled navigations appear in the list too.
    // Without a decide function everything is allowed.
    decisionHandler(decide ? decide(action) : platform::NavigationPolicy::Allow);
}

void AlertingUIDelegate::present(const std::shared_ptr<platform::AlertController>& alert) {
    // Presenting from the topmost controller puts the alert above child windows and earlier alerts
    // that are still open.
    rootController()->topPresentedViewController()->presentViewController(alert, true);
}

void AlertingUIDelegate::runJavaScriptAlertPanel(platform::WebView&, const std::string& message,
                                                 const platform::FrameInfo&, std::function<void()> completion) {
    auto alert = std::make_shared<platform::AlertController>("Test App", message);
    // The alert owns its actions, so an action holding the alert strongly would form a cycle and
    // keep it alive for good.
    std::weak_ptr<platform::AlertController> weak = alert;
    alert->addAction({"OK", platform::AlertController::Action::Style::Default, [completion, weak] {
                          completion();
                          if (auto a = weak.lock()) a->dismissViewController(true);
                      }});
    present(alert);
}

void AlertingUIDelegate::runJavaScriptConfirmPanel(platform::WebView&, const std::string& message,
                                                   const platform::FrameInfo&, std::function<void(bool)> completion) {
    auto alert = std::make_shared<platform::AlertController>("Test App", message);
    std::weak_ptr<platform::AlertController> weak = alert;
    // The order of this list is the order in which the buttons are added: OK first, then Cancel.
    for (bool ok : {true, false}) {
        alert->addAction({ok ? "OK" : "Cancel", platform::AlertController::Action::Style::Default,
                          [completion, weak, ok] {
                              completion(ok);
                              if (auto a = weak.lock()) a->dismissViewController(true);
                          }});
    }
    present(alert);
}

void AlertingUIDelegate::runJavaScriptTextInputPanel(platform::WebView&, const std::string& prompt,
                                                     const std::optional<std::string>& defaultText,
                                                     const platform::FrameInfo&,
                                                     std::function<void(std::optional<std::string>)> completion) {
    auto alert = std::make_shared<platform::AlertController>("Test App", prompt);
    alert->addTextField(defaultText.value_or(""));
    std::weak_ptr<platform::AlertController> weak = alert;
    alert->addAction({"OK", platform::AlertController::Action::Style::Default, [completion, weak] {
                          auto a = weak.lock();
                          // The text is read when the button is pressed, so it includes what was
                          // typed, and before the alert is dismissed. An empty field gives an
                          // empty string, which the page can tell from the std::nullopt of Cancel.
                          completion(a ? std::optional<std::string>(a->textFields()[0].text) : std::nullopt);
                          if (a) a->dismissViewController(true);
                      }});
    alert->addAction({"Cancel", platform::AlertController::Action::Style::Default, [completion, weak] {
                          completion(std::nullopt);
                          if (auto a = weak.lock()) a->dismissViewController(true);
                      }});
    present(alert);
}

std::shared_ptr<platform::WebView> AlertingUIDelegate::createWebView(
    platform::WebView& webView, const std::shared_ptr<platform::WebViewConfiguration>& configuration,
    const platform::NavigationAction& action) {
    newWindowActions.push_back(action);
    // A request aimed at the main frame gets no window and is not loaded here either; it is only
    // recorded.
    if (action.targetFrame && action.targetFrame->isMainFrame) return nullptr;
    // With new windows turned off, the request is loaded in the asking web view instead, and the
    // null result tells it that there is no child.
    if (!allowNewWindows) {
        webView.loadRequest(action.request);
        return nullptr;
    }
    auto child = platform::Device::current().createWebView(webView.frame(), configuration);
    child->setUIDelegate(weak_from_this());
    // The child shares its opener's navigation delegate, so its policy questions and finished
    // loads go to the same object.
    child->setNavigationDelegate(webView.navigationDelegate());
    auto controller = std::make_shared<platform::ViewController>();
    controller->setView(child);
    controller->modalPresentationStyle = platform::ViewController::PresentationStyle::OverCurrentContext;
    // The list keeps the controller so that webViewDidClose() can find it by its view and the
    // fixture can dismiss windows left open.
    windows.push_back(controller);
    rootController()->topPresentedViewController()->presentViewController(controller, true);
    return child;
}

void AlertingUIDelegate::webViewDidClose(platform::WebView& webView) {
    for (auto it = windows.begin(); it != windows.end(); ++it) {
        if ((*it)->view().get() != &webView) continue;
        // The copy keeps the controller alive once its entry is erased. Erasing also invalidates
        // the iterator, so the method returns instead of going on with the loop.
        auto controller = *it;
        windows.erase(it);
        controller->dismissViewController(true);
        return;
    }
}

PageFixture::PageFixture(const std::function<void(platform::WebViewConfiguration&)>& configure)
    : schemes(std::make_shared<FolderSchemeHandler>(folder.path())),
      configuration(std::make_shared<platform::WebViewConfiguration>()),
      messages(std::make_shared<RecordingMessageHandler>()),
      navigation(std::make_shared<RecordingNavigationDelegate>()),
      ui(std::make_shared<AlertingUIDelegate>()) {
    deviceEvents().clear();
    configuration->setURLSchemeHandler(schemes, "tsrtest");
    configuration->userContentController->addScriptMessageHandler(messages, "tessaro");
    // The caller's changes come after the default handlers and before the web view is made, so
    // they can add to the defaults and are in place when the view is created.
    if (configure) configure(*configuration);
    auto root = rootController()->view();
    auto made = device().createWebView(root->bounds(), configuration);
    // The tests need the GTK web view; on another device this cast gives null and the next line
    // cannot work.
    webView = std::dynamic_pointer_cast<platform::GtkWebView>(made);
    webView->setNavigationDelegate(navigation);
    webView->setUIDelegate(ui);
    root->addSubview(webView);
}

PageFixture::~PageFixture() {
    // Child windows are dismissed first, then alerts from the top down until none is left, so the
    // next fixture starts with a bare root controller.
    for (const auto& window : ui->windows) window->dismissViewController(false);
    while (auto alert = device().topAlert()) alert->dismissViewController(false);
    webView->removeFromSuperview();
}

bool PageFixture::load(const std::string& path) {
    // The count is taken before the load starts, so an earlier finish is not mistaken for this
    // one. Only finished loads raise it: a failed load waits out the time limit and returns false.
    const int before = navigation->finished;
    webView->loadRequest(platform::UrlRequest(*platform::Url::parse("tsrtest://app/" + path)));
    return waitUntil([&] { return navigation->finished > before; });
}

GtkWidget* findWidget(GtkWidget* root, const std::function<bool(GtkWidget*)>& match) {
    if (!root) return nullptr;
    // The widget itself is tested before its children, so an outer match wins over one nested
    // inside it, and siblings are searched in order.
    if (match(root)) return root;
    for (GtkWidget* child = gtk_widget_get_first_child(root); child; child = gtk_widget_get_next_sibling(child))
        if (GtkWidget* found = findWidget(child, match)) return found;
    return nullptr;
}

GtkWidget* buttonLabelled(const std::string& label) {
    return findWidget(GTK_WIDGET(device().gtkWindow()), [&](GtkWidget* w) {
        // Unmapped buttons are skipped, so one with the same label on a hidden page is not
        // returned. g_strcmp0 accepts the null label of a button that has none.
        return GTK_IS_BUTTON(w) && gtk_widget_get_mapped(w) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(w)), label.c_str()) == 0;
    });
}

std::string screenshotPath(const std::string& name) {
    const char* folder = std::getenv("TSR_E2E_SCREENSHOTS");
    // An unset variable and an empty one both lead to the system's temporary folder.
    std::filesystem::path dir = folder && *folder ? folder : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(dir);
    return (dir / name).string();
}

std::string bridgeScriptSource() {
    // The script is read from the source tree on each call, so a test uses the file as it is on
    // disk.
    std::ifstream in(std::string(TSR_SOURCE_DIR) + "/js/tessaro.js", std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace e2e
